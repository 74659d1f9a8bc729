# Largest number of dimensions for which mst_points() uses Boruvka's
# algorithm on a k-d tree; above it, Prim's algorithm. Measured with
# bench/switch.R: see the Details of ?mst_points.
kd_max_dim <- 10L

#' Minimum spanning tree of a set of points
#'
#' Builds an exact minimum spanning tree of the points (rows) of a numeric
#' matrix or data frame, or of the objects of a `dist` object, with
#' Euclidean distances or mutual reachability distances. The result is the
#' edge matrix that [cut_mst()] and [korvane()] take.
#'
#' With `M = 1` the edge weights are Euclidean distances. With `M > 1` they
#' are mutual reachability distances
#' \eqn{\max(c(a), c(b), d(a, b))}{max(c(a), c(b), d(a, b))}, where the core
#' distance \eqn{c(a)} is the distance from \eqn{a} to its `M`-th nearest
#' point, \eqn{a} itself counted as the first (so `M = 2` is the distance to
#' the nearest other point). Larger `M` smooths the density: points in
#' sparse regions get heavy edges and end up at the margins of the tree
#' rather than bridging clusters.
#'
#' Points in up to 10 dimensions are joined with Boruvka's
#' algorithm on a k-d tree, which also gives the core distances; in more
#' dimensions k-d trees prune poorly and Prim's algorithm, in \eqn{O(n^2)}
#' time, is faster. The switch was placed by timing both on standard normal
#' points (`bench/switch.R` in the sources): at 20,000 points the k-d tree
#' is about 12 times faster in 5 dimensions, as fast in 10 and 3 times
#' slower in 20; at 100,000 points it takes about half the time of Prim's
#' algorithm in 10 dimensions and twice as long in 12. `dist` objects always
#' go through Prim's algorithm. Memory
#' use grows linearly with the number of points in all cases: no distance
#' matrix is formed. The computation can be interrupted.
#'
#' Among edges of equal weight the tree is the one that prefers the edge
#' with the smaller pair of point numbers, so the result is fully
#' determined by the input.
#'
#' @param X A numeric matrix or data frame with one point per row, or a
#'   `dist` object. Must not contain `NA`, `NaN` or infinite values.
#' @param M Smoothing parameter: a whole number from 1 to the number of
#'   points. 1 gives Euclidean distances, larger values mutual reachability
#'   distances (see Details).
#' @param verbose `TRUE` or `FALSE`: print progress messages.
#'
#' @return A numeric matrix with `n - 1` rows for `n` points and columns
#'   `from`, `to` (point numbers, `from < to`) and `dist` (the edge weight),
#'   sorted by weight, then by `from`, then by `to`.
#'
#' @seealso [korvane()] to build and cut the tree in one call.
#'
#' @examples
#' X <- cbind(c(0, 1, 2, 10, 11), c(0, 0, 0, 0, 1))
#' mst_points(X)
#' mst_points(X, M = 2)
#' mst_points(dist(X))
#' cut_mst(mst_points(X), k = 2)
#' @export
mst_points <- function(X, M = 1L, verbose = FALSE) {
  check_flag(verbose, "verbose")
  build_tree(X, M, verbose)$edges
}

# Checks the points and M, then builds the tree with the algorithm chosen
# by `method` ("auto", "kdtree" or "prim"; the explicit choices let the
# tests compare them).  Returns list(edges = the edge matrix, core = the
# core distances of the points, zeros for M = 1).
build_tree <- function(X, M, verbose, method = "auto", name = "X") {
  if (inherits(X, "dist")) {
    n <- attr(X, "Size")
    dv <- as.double(X)
    if (is.null(n) || length(dv) != n * (n - 1) / 2) {
      stop_arg(name, "must be a valid `dist` object")
    }
    if (!all(is.finite(dv))) {
      stop_arg(name, "must hold only finite distances (no NA, NaN or Inf)")
    }
    if (any(dv < 0)) stop_arg(name, "must not hold negative distances")
    check_count(M, "M", 1, max(n, 1))
    return(.Call(`_korvane_dot_mst_dist`, dv, as.double(n), as.integer(M),
                 verbose))
  }
  X <- as_point_matrix(X, name)
  n <- nrow(X)
  check_count(M, "M", 1, max(n, 1))
  kdtree <- switch(method,
    auto = ncol(X) <= kd_max_dim,
    kdtree = TRUE,
    prim = FALSE
  )
  .Call(`_korvane_dot_mst_points`, X, as.integer(M), kdtree, verbose)
}
