#' korvane: size-controlled clustering by cutting a minimum spanning tree
#'
#' A minimum spanning tree joins all points of a data set with the shortest
#' possible total edge length. Removing its heaviest edges splits it into
#' groups of points that lie far from each other: clusters. On its own this
#' rule (single linkage) tends to split off lone outliers; korvane removes an
#' edge only when both pieces it leaves are at least as large as a size
#' threshold, so every cluster it reports has a guaranteed size.
#'
#' [korvane()] clusters points: it builds their minimum spanning tree with
#' [mst_points()] and cuts it, for one or several numbers of clusters, with
#' a suggested number, outlier scores and optional noise labels; its result
#' has `print()`, `summary()`, `plot()`, `fitted()` and `predict()` methods.
#' [cut_mst()] clusters a spanning tree given as an edge matrix.
#' `vignette("korvane")` walks through them.
#'
#' @keywords internal
#' @aliases korvane-package
#' @useDynLib korvane, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
