# Methods for the result of korvane().

#' @export
print.korvane <- function(x, ...) {
  n <- length(x$cluster)
  if (length(x$k) > 1L) {
    cat(sprintf("korvane clustering of %s points, k = %s: %ssuggested k = %d\n",
                format(n), format_k(x$k),
                if (x$suggested_k == 1L && !1L %in% x$k) "no clear structure, " else "",
                x$suggested_k))
  } else {
    cat(sprintf("korvane clustering of %s points, k = %d\n", format(n), x$k))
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

# "2:10" for a run of whole numbers, else the numbers separated by commas.
format_k <- function(k) {
  if (length(k) > 2L && all(diff(k) == 1L)) sprintf("%d:%d", k[1], k[length(k)])
  else paste(k, collapse = ", ")
}

#' Summarise a clustering
#'
#' Describes each cluster of a [korvane()] result (size, how it was split
#' off, how dense it is and how many outliers it has) and, when several
#' values of `k` were tried, the separations and gaps that the suggested
#' `k` was chosen from.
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
#'   score above 2/3) and `gaps` (as in the result).
#' @seealso [korvane()] for the meaning of levels, scores and gaps.
#' @examples
#' X <- rbind(matrix(rnorm(100), ncol = 2), matrix(rnorm(100, 5), ncol = 2))
#' summary(korvane(X, k = 2:5))
#' @export
summary.korvane <- function(object, ...) {
  cl <- object$cluster
  n_cl <- object$n_clusters
  cut_w <- c(NA_real_, unname(object$mst[object$cut_edges, 3]))
  length(cut_w) <- n_cl
  outlying <- object$outlier_score > noise_cutoff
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
    noise = object$noise, clusters = clusters, gaps = object$gaps
  ), class = "summary.korvane")
}

#' @rdname summary.korvane
#' @export
print.summary.korvane <- function(x, ...) {
  cat("korvane clustering of", format(x$n), "points\n")
  cat("call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  cat(sprintf("tree: M = %s; size controls: min_cluster_size = %s, min_cluster_factor = %s%s%s\n",
              if (is.na(x$M)) "unknown" else x$M,
              paste(unique(x$min_cluster_size), collapse = "/"),
              format(x$min_cluster_factor),
              if (x$skip_leaves) ", skip_leaves" else "",
              if (x$adaptive) ", adaptive" else ""))
  cat(sprintf("k = %s%s: %d cluster%s found", format_k(x$k),
              if (length(x$k) > 1L) sprintf(", suggested k = %d", x$suggested_k) else "",
              x$n_clusters, if (x$n_clusters == 1L) "" else "s"))
  if (x$noise) cat(sprintf(", %s noise point%s", format(x$n_noise),
                           if (x$n_noise == 1L) "" else "s"))
  cat("\n\nclusters:\n")
  print(x$clusters, row.names = FALSE, digits = 4)
  if (length(x$k) > 1L) {
    cat("\nseparation of the clusters and gap to the next k:\n")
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
#' labels under it. A cluster whose reference level is 0 (more than half of
#' its points are exact copies) gives no scale to compare with: near it,
#' new points are noise only when their nearest point is.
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
  cosine <- identical(object$metric, "cosine")
  if (cosine) {
    # Euclidean distances between rows of length 1, in whose scale the
    # tree was built: 1 - cos = d^2 / 2
    data <- unit_rows(data, "data")
    Q <- unit_rows(Q, "newdata")
  }
  metric <- if (is.null(object$metric) || is.na(object$metric) || cosine) "euclidean" else
    object$metric
  p <- if (identical(metric, "minkowski")) object$p else 2
  # plain distances: no core distances
  near <- .Call(`_korvane_dot_nearest`, data, numeric(n), Q, n_threads, metric, as.double(p))
  dist <- if (cosine) near$dist^2 / 2 else near$dist
  label <- unname(object$cluster)[near$index]
  if (isTRUE(object$noise)) {
    # a reference level of 0 gives no scale: distance alone makes no noise
    ref <- object$reference[pmax(label, 1L)]
    far <- label > 0L & !is.na(ref) & ref > 0 & outlier_score(dist, ref) > noise_cutoff
    label[far] <- 0L
  }
  names(label) <- rownames(Q)
  label
}

