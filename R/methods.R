# Methods for the result of korvane().

#' @export
print.korvane <- function(x, ...) {
  n <- length(x$cluster)
  cat(header_line(x), "\n", sep = "")
  if (!is.null(x$k_evidence)) cat("evidence: ", choice_reason(x), "\n", sep = "")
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

# The first line print() and summary() show: the points, and the k asked
# or how it was chosen.
header_line <- function(x) {
  n <- format(length(x$cluster))
  if (is.null(x$k_evidence)) {
    return(sprintf("korvane clustering of %s points, k = %d", n, x$k))
  }
  range <- if (is.null(x$k)) sprintf("k chosen from %s", format_k(x$k_evidence$k)) else
    sprintf("k = %s", format_k(x$k))
  sprintf("korvane clustering of %s points, %s: %ssuggested k = %d", n, range,
          if (x$suggested_k == 1L) "no clear structure, " else "", x$suggested_k)
}

# Why the choice went as it did, in a line.
choice_reason <- function(x) {
  ev <- x$k_evidence
  ch <- x$choice
  k <- x$suggested_k
  row <- ev[ev$k == k, , drop = FALSE]
  refs <- if (ch$draws > 0L) sprintf("%d draws each of a Gaussian and a uniform box like the data",
                                     ch$draws) else "no reference data (distances only)"
  if (ch$rule == "gap" && nrow(row)) {
    z <- if (is.na(row$sep_z)) "" else sprintf(", %.1f spreads above data without clusters (%s)",
                                               row$sep_z, row$sep_against)
    return(sprintf("every cut edge is a gap; weakest separation %.3g%s; %s",
                   row$separation, z, refs))
  }
  if (ch$rule == "sums" && nrow(row)) {
    return(sprintf("no k separated by gaps; the sums of squares of k = %d are %.1f spreads below data without clusters (%s); %s",
                   k, row$sums_z, row$sums_against, refs))
  }
  best <- suppressWarnings(max(ev$sep_z, na.rm = TRUE))
  at <- if (is.finite(best)) sprintf(" (largest separation z %.1f at k = %d)", best,
                                     ev$k[which.max(ev$sep_z)]) else ""
  sprintf("no k beats data without clusters%s; %s", at, refs)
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
#'   chosen and why.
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
  print(x$clusters, row.names = FALSE, digits = 4)
  if (!is.null(x$k_evidence)) {
    ev <- x$k_evidence
    shown <- data.frame(
      k = ev$k, found = ev$found, separation = ev$separation,
      reference = ev$sep_reference, z_sep = ev$sep_z,
      sums_gap = ev$sums_gap, z_sums = ev$sums_z,
      chosen = ifelse(ev$k == x$suggested_k, "<--", ""))
    cat(sprintf("\nevidence for each k (a sample of %s points against %d draws of each reference):\n",
                format(x$choice$sample_points), x$choice$draws))
    print(shown, row.names = FALSE, digits = 3)
    cat("why: ", x$reason, "\n", sep = "")
  }
  if (length(x$k) > 1L) {
    cat("\nseparation of the clusters for each k asked:\n")
    print(x$gaps, row.names = FALSE, digits = 4)
  }
  invisible(x)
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
#'   `integer(0)` for no rows.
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
  label <- with_input_names(
    .Call(`_korvane_dot_predict`, data, as.integer(unname(object$cluster)),
          as.double(object$reference), isTRUE(object$noise), Q, n_threads, metric, as.double(p)),
    names = c(points = "data", new_points = "newdata", labels = "object$cluster",
              reference = "object$reference"))
  names(label) <- rownames(Q)
  label
}

