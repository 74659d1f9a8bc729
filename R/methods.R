# Methods for the result of korvane().

#' @export
print.korvane <- function(x, ...) {
  n <- length(x$cluster)
  cat(header_line(x), "\n", sep = "")
  why_M <- M_note(x)
  if (!is.null(why_M)) cat(why_M, "\n", sep = "")
  if (!is.null(x$k_evidence)) {
    cat("evidence: ", choice_reason(x), "\n", sep = "")
    take <- take_best_line(x)
    if (!is.null(take)) cat(take, "\n", sep = "")
  }
  found <- sprintf("%d cluster%s", x$n_clusters, if (x$n_clusters == 1L) "" else "s")
  if (x$n_clusters < x$suggested_k) found <- paste(found, "(fewer than asked for)")
  if (x$n_noise > 0L) found <- sprintf("%s and %s noise point%s", found,
                                       format(x$n_noise), if (x$n_noise == 1L) "" else "s")
  cat(found, "\n", sep = "")
  cat("cluster sizes:\n")
  sizes <- x$size
  names(sizes) <- seq_along(sizes)
  print(sizes, ...)
  invisible(x)
}

# The first line print() and summary() show: the points, the tree's M,
# and the k asked or how it was chosen.
header_line <- function(x) {
  n <- count_of(length(x$cluster), "point")
  M <- if (is.na(x$M)) "M unknown" else sprintf("M = %d", x$M)
  if (is.null(x$k_evidence)) {
    return(sprintf("korvane clustering (%s) of %s, k = %s", M, n, format_k(x$k)))
  }
  range <- if (is.null(x$k)) sprintf("k chosen from %s", format_k(x$k_evidence$k)) else
    sprintf("k = %s", format_k(x$k))
  sprintf("korvane clustering (%s) of %s, %s: %ssuggested k = %d", M, n, range,
          if (x$suggested_k == 1L) "no clear structure, " else "", x$suggested_k)
}

# "row 5", "rows 5, 6 and 10", "rows 5, 6, 10, ..." for the numbers i
# (the first three of them).
first_of <- function(i, what) {
  shown <- format(utils::head(i, 3L), trim = TRUE)
  sprintf("%s%s %s", what, if (length(i) == 1L) "" else "s",
          if (length(i) > 3L) paste0(paste(shown, collapse = ", "), ", ...") else
            if (length(i) == 1L) shown else
              paste(paste(shown[-length(shown)], collapse = ", "), "and", shown[length(shown)]))
}

# "1 point", "900 points".
count_of <- function(n, what) {
  sprintf("%s %s%s", format(n), what, if (n == 1) "" else "s")
}

# Why the tree's M is below korvane()'s default: the default rule lowered
# it (for the largest k asked, or the chosen k), or the tree was reused;
# NULL otherwise (an M given says itself).
M_note <- function(x) {
  default <- formals(korvane)$M
  call <- x$call
  if (is.null(call) || is.na(x$M) || x$M >= default) return(NULL)
  if (!is.null(call$mst)) {
    return(sprintf("M = %d, not the default %d: the M of the tree reused (`mst`)", x$M, default))
  }
  if (!is.null(call$M)) return(NULL)
  n <- length(x$cluster)
  k <- if (!is.null(x$k_evidence)) x$suggested_k else max(x$k)
  # the smallest cluster the size rule allows at k (see ?korvane, Defaults)
  smallest <- if (k >= 2L) max(x$min_cluster_size, floor(n * x$min_cluster_factor / k)) else Inf
  if (x$M == n && n <= smallest) {
    return(sprintf("M = %d, not the default %d: lowered to the number of points", x$M, default))
  }
  sprintf(paste0("M = %d, not the default %d: lowered to the smallest cluster the size rule ",
                 "allows at k = %d%s (%s), so that such a cluster keeps its core distances ",
                 "inside it"),
          x$M, default, k, if (!is.null(x$k_evidence)) ", the chosen k" else "",
          count_of(x$M, "point"))
}

# The strength of the evidence for the chosen k (or, when none was
# clearly supported, for the best partition seen), in a word: "clear",
# "moderate", "weak" or "none".
evidence_strength <- function(x) {
  s <- x$choice$strength
  if (is.null(s)) "none" else s
}

# How sure the choice is and why, in one line: the clusters and the
# strength of the evidence, then what it rests on, every number in
# spreads beyond data without clusters, or, for the clusters coming back
# on copies of the data, as a share of their points.
choice_reason <- function(x) {
  ev <- x$k_evidence
  ch <- x$choice
  k <- x$suggested_k
  strength <- evidence_strength(x)
  one <- 1L %in% ev$k
  best <- if (k > 1L) k else ch$best_k
  row <- if (!is.null(best) && best > 1L) ev[ev$k == best, , drop = FALSE] else ev[0, ]
  words <- c(clear = "clearly separated", moderate = "moderately supported",
             weak = "weakly supported", none = "not supported")
  head <- if (k > 1L && (one || strength %in% c("clear", "moderate"))) {
    sprintf("%d clusters, %s", k, words[[strength]])
  } else if (k > 1L) {
    sprintf("no clear clusters; the best split in %s is k = %d, %s", format_k(ev$k), k,
            words[[strength]])
  } else if (nrow(row)) {
    sprintf("no clear clusters; the best split is k = %d, %s", best, words[[strength]])
  } else {
    "no clear clusters"
  }
  if (ch$draws == 0L) {
    why <- if (nrow(row) && isTRUE(row$gap_tier))
      sprintf("every cut is a gap (weakest gap ratio %.2f; distances alone: no data without clusters to compare with)",
              row$gap_ratio)
    else "no k whose cuts are all gaps (distances alone: no data without clusters to compare with)"
    return(paste0(head, ": ", why))
  }
  if (!nrow(row)) {
    top <- suppressWarnings(max(ev$gap_ratio_z, na.rm = TRUE))
    return(sprintf("%s: no k beats data without clusters%s", head,
                   if (is.finite(top)) sprintf(" (at most %.1f spreads)", top) else ""))
  }
  comes_back <- function(r) {
    if (is.na(r$stability)) return(NULL)
    sprintf("%s on copies of the data (%.2f of their points; %.2f without clusters)",
            if (isTRUE(r$stable)) "the clusters come back" else "the clusters do not all come back",
            r$stability, r$stability_reference)
  }
  gaps <- function(r) {
    if (is.na(r$gap_ratio_z)) return(NULL)
    sprintf("%s %.1f spreads beyond data without clusters",
            if (isTRUE(r$gap_tier)) "every cut is a gap" else "the weakest cut lies",
            r$gap_ratio_z)
  }
  if (ch$rule == "sums" || (!isTRUE(row$gap_tier) && !is.na(row$sums_z))) {
    why <- if (isTRUE(row$sums_z > 0)) {
      sprintf("the best silhouette (%.2f), its spread %.1f spreads below data without clusters, and no gaps set the clusters apart",
              row$silhouette, row$sums_z)
    } else {
      sprintf("the best silhouette (%.2f), its spread no smaller than in data without clusters, and no gaps set the clusters apart",
              row$silhouette)
    }
    return(paste0(head, ": ", why))
  }
  parts <- c(gaps(row), comes_back(row))
  nxt <- ev[ev$k == best + 1L, , drop = FALSE]
  if (strength == "moderate" && nrow(nxt) && isTRUE(nxt$stable))
    return(sprintf("%s: %s, but k = %d comes back too", head, paste(parts, collapse = ", and "),
                   best + 1L))
  paste0(head, ": ", paste(parts, collapse = ", and "))
}

# When k = 1 was chosen but a best partition was seen, the call that takes
# it: the result's own call with that k (as lm() prints its call, so the
# caller's expression for the data), with a word on reusing the tree where
# the best k's default M is the tree's; NULL otherwise.
take_best_line <- function(x) {
  best <- x$choice$best_k
  if (x$suggested_k != 1L || is.null(best) || best < 2L) return(NULL)
  call <- if (is.call(x$call)) x$call else quote(korvane(X))
  if (!is.name(call[[1]]) && !is.call(call[[1]])) call[[1]] <- quote(korvane)
  # values put into the call by do.call() stand for themselves by name
  for (arg in setdiff(names(call), "")) {
    v <- call[[arg]]
    if (!is.name(v) && !is.call(v) && !(is.atomic(v) && length(v) <= 20L)) {
      call[[arg]] <- as.name(arg)
    }
  }
  call$k <- as.double(best)
  if (!is.null(names(call))) names(call)[names(call) == "X"] <- ""
  n <- length(x$cluster)
  # the tree is the one korvane(X, k = best) would build when M was given
  # or its default for best is the tree's
  same_M <- is.null(call$mst) && (!is.null(call$M) || (!is.na(x$M) &&
    identical(as.integer(x$M), default_M(n, best, x$min_cluster_size, x$min_cluster_factor))))
  sprintf("to take the best partition seen anyway: %s%s",
          paste(deparse(call, width.cutoff = 500L), collapse = " "),
          if (same_M) " (or add `mst =` this result, to reuse its tree)" else "")
}

# "2:10" for a run of whole numbers, else the numbers separated by commas.
format_k <- function(k) {
  if (length(k) > 2L && all(diff(k) == 1L)) sprintf("%d:%d", k[1], k[length(k)])
  else paste(k, collapse = ", ")
}

#' Summarise a clustering
#'
#' Describes each cluster of a [korvane()] result (size, how it was split
#' off, how dense it is and how many outliers it has) and, when `k` was
#' chosen (no `k` given, or several), the evidence for each `k` considered
#' and why the chosen one was taken (see the section Choosing k of
#' [korvane()]).
#'
#' @param object A result of [korvane()].
#' @param x A summary, as returned by `summary()`.
#' @param ... Not used.
#'
#' @return An object of class `"summary.korvane"`: a list with the call,
#'   the number of points, the parameters, `clusters` (a data frame with one
#'   row per cluster: `cluster`; `size`; `cut_weight`, the weight of the
#'   tree edge cut to split it off, `NA` for cluster 1; `reference`, its
#'   reference level; `outliers`, the number of its points with an outlier
#'   score above 2/3), `gaps`, `k_evidence` and `choice` (as in the
#'   result), and `header` and `reason`, the lines that say what was
#'   chosen and why. Its `print()` method leaves out the columns of
#'   these tables that hold only `NA` (statistics that were not measured
#'   for this result, such as the sums of squares when the gap ratios
#'   decided, or the cut weight of a single cluster).
#' @seealso [korvane()] for the meaning of levels, scores and gaps.
#' @examples
#' X <- rbind(matrix(rnorm(100), ncol = 2), matrix(rnorm(100, 5), ncol = 2))
#' summary(korvane(X))
#' @export
summary.korvane <- function(object, ...) {
  cl <- object$cluster
  n_cl <- object$n_clusters
  cut_w <- c(NA_real_, unname(object$mst[object$cut_edges, 3]))
  length(cut_w) <- n_cl
  outlying <- object$outlier_score > library_names$noise_cutoff
  clusters <- data.frame(
    cluster = seq_len(n_cl),
    size = object$size,
    cut_weight = cut_w,
    reference = object$reference,
    outliers = tabulate(cl[outlying & cl > 0L], n_cl)
  )
  structure(list(
    call = object$call, n = length(cl), k = object$k,
    suggested_k = object$suggested_k, n_clusters = n_cl,
    n_noise = object$n_noise, M = object$M,
    min_cluster_size = object$min_cluster_size,
    min_cluster_factor = object$min_cluster_factor,
    skip_leaves = object$skip_leaves, adaptive = object$adaptive,
    noise = object$noise, clusters = clusters, gaps = object$gaps,
    k_evidence = object$k_evidence, choice = object$choice,
    header = header_line(object),
    reason = if (!is.null(object$k_evidence)) choice_reason(object)
  ), class = "summary.korvane")
}

#' @rdname summary.korvane
#' @export
print.summary.korvane <- function(x, ...) {
  cat(x$header, "\n", sep = "")
  cat("call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("tree: M = %s; size controls: min_cluster_size = %s, min_cluster_factor = %s%s%s\n",
              if (is.na(x$M)) "unknown" else x$M,
              paste(unique(x$min_cluster_size), collapse = "/"),
              format(x$min_cluster_factor),
              if (x$skip_leaves) ", skip_leaves" else "",
              if (x$adaptive) ", adaptive" else ""))
  cat(sprintf("%d cluster%s found", x$n_clusters, if (x$n_clusters == 1L) "" else "s"))
  if (x$noise) cat(sprintf(", %s noise point%s", format(x$n_noise),
                           if (x$n_noise == 1L) "" else "s"))
  cat("\n\nclusters:\n")
  print(measured_columns(x$clusters), row.names = FALSE, digits = 4)
  if (!is.null(x$k_evidence)) {
    ev <- x$k_evidence
    shown <- data.frame(k = ev$k, found = ev$found, gap_ratio = ev$gap_ratio,
                        gap_ratio_z = ev$gap_ratio_z)
    if (any(!is.na(ev$stability))) {
      shown$stability <- ev$stability
      shown$stability_without <- ev$stability_reference
    }
    if (isTRUE(x$choice$sums_measured)) {
      shown$sums_z <- ev$sums_z
      shown$silhouette <- ev$silhouette
    }
    shown$chosen <- ifelse(ev$k == x$suggested_k, "<--",
                           ifelse(ev$k == x$choice$best_k, "best seen", ""))
    cat(sprintf(paste0("\nevidence for each k (a sample of %s, %s of it, against %d draw%s ",
                       "of each of two kinds of data without clusters):\n"),
                count_of(x$choice$sample_points, "point"),
                if (x$choice$copies == 1L) "1 copy" else sprintf("%d copies", x$choice$copies),
                x$choice$draws, if (x$choice$draws == 1L) "" else "s"))
    print(measured_columns(shown), row.names = FALSE, digits = 3)
    cat("why: ", x$reason, "\n", sep = "")
  }
  if (length(x$k) > 1L) {
    cat("\nseparation of the clusters for each k asked:\n")
    print(x$gaps, row.names = FALSE, digits = 4)
  }
  invisible(x)
}

# A table as summary() prints it: without the columns that hold only NA
# (statistics not measured for this result, such as the sums of squares
# when the gap ratios decided, or the cut weight of a single cluster).
measured_columns <- function(d) {
  d[, vapply(d, function(v) !all(is.na(v)), TRUE), drop = FALSE]
}

#' @export
fitted.korvane <- function(object, ...) object$cluster

#' @export
as.integer.korvane <- function(x, ...) x$cluster

#' @export
as.data.frame.korvane <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(cluster = x$cluster, row.names = row.names)
}

#' Cluster new points
#'
#' Gives each new point the cluster of its nearest clustered point: the
#' one at the smallest distance in the metric of the tree (see `metric` in
#' [mst_points()]), plain distance, without the core distances of mutual
#' reachability; among equally near points the first one counts. The
#' nearest point is found through a k-d tree or a ball tree, whichever
#' prunes better on the data, without forming a matrix of distances.
#'
#' The rule is continuous: a new point equal to a clustered point is at
#' distance 0 from it and takes its label, and so does a point a hair away
#' from it, so the clustered points themselves get their own labels back.
#' A point equal to several clustered points (exact copies of one row)
#' takes the label of the first of them, which is each copy's own label
#' wherever the copies share one. The weight of the
#' edge that would join the new point to the tree, by mutual reachability,
#' does not serve: it is at least the core distance of the point it joins,
#' so that the nearest point by that weight jumps from a clustered point to
#' a denser neighbour as soon as a new point leaves it.
#'
#' A new point whose nearest point is noise is noise. When `object` was
#' computed with `noise = TRUE`, a new point is also noise when its
#' distance to its nearest point is more than three times the reference
#' level of that point's cluster (see Noise and outliers in [korvane()]):
#' the rule that labelled the points of `object`, with that distance in
#' place of the level. The clustered points, at distance 0, keep their
#' labels under it. A cluster whose reference level is 0 (all of its
#' points are copies of one point) gives no scale to compare with: near
#' it, new points are noise only when their nearest point is.
#'
#' When the clustered points have column names, the columns of `newdata`
#' are matched to them by name (in any order); further columns, of any
#' type, are ignored, and missing names or no names at all are an error.
#' When the clustered points have none, the columns are taken by position.
#'
#' @param object A result of [korvane()] on points (not on a `dist` object).
#' @param newdata The new points: a numeric matrix or data frame with the
#'   same columns as the clustered points, or a numeric vector: one point
#'   when the clustered points have several columns, one point per number
#'   when they have one.
#' @param data The clustered points, needed only when `object` does not
#'   keep them (its `data` was set to `NULL`).
#' @param ... Not used; anything given here is an error.
#'
#' @return An integer vector with one cluster label per new point (0 for
#'   noise), named by the row names of `newdata` when it has them;
#'   `integer(0)` for no rows. A row with a missing or infinite value has
#'   no nearest point: its label is `NA`, with a warning that says how many
#'   rows and which.
#' @examples
#' X <- rbind(matrix(rnorm(100), ncol = 2), matrix(rnorm(100, 5), ncol = 2))
#' cl <- korvane(X, k = 2)
#' predict(cl, rbind(c(0, 0), c(5, 5), c(2.5, 2.5)))
#' # the clustered points get their labels back, and so do points nearby
#' all(predict(cl, X) == cl$cluster)
#' all(predict(cl, X + 1e-9) == cl$cluster)
#' @export
predict.korvane <- function(object, newdata, data = object$data, ...) {
  check_dots(...)
  if (missing(newdata)) return(object$cluster)
  n <- length(object$cluster)
  data <- check_clustered_data(data, n)
  Q <- check_newdata(newdata, data)
  if (!nrow(Q)) return(integer(0))
  n_threads <- check_threads(NULL, "n_threads")
  metric <- if (is.null(object$metric) || is.na(object$metric)) "euclidean" else object$metric
  p <- if (identical(metric, "minkowski")) object$p else 2
  # rows with a missing or infinite value have no nearest point: NA
  placed <- rowSums(!is.finite(Q)) == 0
  if (!all(placed)) {
    warning(sprintf("%s of `newdata` %s values that are not finite (NA, NaN or Inf), %s: %s cluster%s NA",
                    count_of(sum(!placed), "row"), if (sum(!placed) == 1L) "holds" else "hold",
                    first_of(which(!placed), "row"), if (sum(!placed) == 1L) "its" else "their",
                    if (sum(!placed) == 1L) " is" else "s are"), call. = FALSE)
  }
  # (such rows stand in as the first clustered point, so that the library's
  # complaints about the others name their own rows)
  if (!all(placed)) Q[!placed, ] <- rep(data[1, ], each = sum(!placed))
  label <- with_input_names(
    .Call(`_korvane_dot_predict`, data, as.integer(unname(object$cluster)),
          as.double(object$reference), isTRUE(object$noise), Q, n_threads, metric, as.double(p)),
    names = c(points = "data", new_points = "newdata", labels = "object$cluster",
              reference = "object$reference"))
  label[!placed] <- NA_integer_
  names(label) <- rownames(Q)
  label
}

