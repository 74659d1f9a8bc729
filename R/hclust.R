#' The hierarchy of a clustering's tree, as an hclust or a dendrogram
#'
#' A minimum spanning tree holds the whole single-linkage hierarchy of its
#' points: joining them along the tree's edges from the lightest up gives
#' the merges that [stats::hclust()] with `method = "single"` gives on the
#' same distances, at heights equal to the edge weights. `as.hclust()` turns
#' the tree of a [korvane()] result (or an edge matrix from [mst_points()])
#' into that hierarchy, so that [plot()][stats::plot.hclust],
#' [stats::cutree()], [stats::as.dendrogram()] and dendrogram tools work
#' on it, in the tree's metric (mutual reachability distances for
#' `M > 1`). It takes time linear in the number of points (a second or so
#' for a million), where `hclust()` needs the `n^2` distances.
#'
#' The clusters of the korvane result itself are cut with size controls
#' and may be refined; those of `cutree()` on the hierarchy are plain
#' single linkage.
#'
#' @param x,object A result of [korvane()], or for `as.hclust()` an edge
#'   matrix as from [mst_points()] (rows in any order), checked as
#'   [cut_mst()] checks one; its weights become the heights, in their
#'   order. A hierarchy needs two points or more, as [stats::hclust()]
#'   does: `as.hclust()` of a single point is an error, and
#'   `as.dendrogram()` of one gives a dendrogram of one leaf.
#' @param labels Labels of the points: by default the row names of the
#'   points the result keeps (or the names of its labels), none for an
#'   edge matrix.
#' @param ... Passed to [stats::as.dendrogram()] by `as.dendrogram()`; not
#'   used otherwise.
#'
#' @return An object of class `"hclust"` (method `"single"`), or a
#'   `"dendrogram"`.
#' @examples
#' X <- rbind(matrix(rnorm(40), ncol = 2), matrix(rnorm(40, 4), ncol = 2))
#' cl <- korvane(X, k = 2, M = 1)
#' h <- as.hclust(cl)
#' plot(h)
#' table(cutree(h, k = 2), cl$cluster)
#' # the same merge heights as hclust() on the distances
#' all.equal(sort(h$height), sort(hclust(dist(X), "single")$height))
#' str(as.dendrogram(cl), max.level = 2)
#' @importFrom stats as.hclust as.dendrogram
#' @name as.hclust.korvane
#' @export
as.hclust.korvane <- function(x, labels = names(x$cluster), ...) {
  check_dots(...)
  if (is.null(labels) && !is.null(x$data)) labels <- point_names(x$data)
  tree_hclust(x$mst, length(x$cluster), labels,
              tree_metric(x$M, if (is.null(x$metric)) "euclidean" else metric_label(x$metric, x$p)),
              match.call())
}

#' @rdname as.hclust.korvane
#' @export
as.dendrogram.korvane <- function(object, ...) {
  if (length(object$cluster) == 1L) {
    # one point: a dendrogram of one leaf (an hclust object needs two)
    label <- names(object$cluster)
    if (is.null(label) && !is.null(object$data)) label <- point_names(object$data)
    return(structure(1L, label = if (is.null(label)) 1L else label[1],
                     members = 1L, height = 0, leaf = TRUE, class = "dendrogram"))
  }
  stats::as.dendrogram(as.hclust(object), ...)
}

#' @rdname as.hclust.korvane
#' @export
as.hclust.korvane_mst <- function(x, labels = NULL, ...) {
  check_dots(...)
  M <- attr(x, "M")
  metric <- attr(x, "metric")
  if (!is.null(metric)) metric <- metric_label(metric, attr(x, "p"))
  tree_hclust(x, nrow(x) + 1, labels,
              tree_metric(if (is.null(M)) NA else M, if (is.null(metric)) "euclidean" else metric),
              match.call())
}

# The distances of a tree built with M (NA: not known) in `metric`.
tree_metric <- function(M, metric = "euclidean") {
  if (is.na(M) || is.na(metric)) "unknown" else if (M == 1L) metric else
    sprintf("mutual reachability (M = %d) of %s distances", M, metric)
}

# The hclust object of the tree with edge matrix (or data frame) `edges`
# on n points, checked as every edge matrix is (check_edges(), then the
# native reading, whose complaints are worded about `x`).
tree_hclust <- function(edges, n, labels, dist_method, call) {
  edges <- check_edges(edges, "x")
  if (n < 2) {
    stop_arg("x", "is the tree of a single point: a hierarchy needs two points or more, as ",
             "hclust() does (as.dendrogram() gives one leaf)")
  }
  merged <- tryCatch(
    with_input_names(.Call(`_korvane_tree_merges`, edges, as.double(n)), names = c(tree = "x")),
    korvane_edge_error = function(e) stop_edge_error(e, "x", edge_count(edges) + 1))
  if (!is.null(labels) && length(labels) != n) labels <- NULL
  structure(list(merge = merged$merge, height = merged$height, order = merged$order,
                 labels = labels, method = "single", call = call,
                 dist.method = dist_method),
            class = "hclust")
}
