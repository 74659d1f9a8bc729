#' Cluster points by cutting their minimum spanning tree
#'
#' The main entry point of the package: builds the minimum spanning tree of
#' the points with [mst_points()] and splits it into `k` clusters with
#' [cut_mst()], which removes the heaviest edges whose removal leaves two
#' pieces that are both large enough.
#'
#' Building the tree is the expensive step; cutting it is fast. To try other
#' values of `k` or of the size controls, pass the result of an earlier call
#' as `mst`: its tree is reused (it must have been built from the same
#' points, with the `M` wanted). `mst` may also be an edge matrix from
#' [mst_points()].
#'
#' The defaults were chosen on labelled two-dimensional shape data sets
#' with uniform noise (spirals, smiley, Cassini ovals, moons and blobs; see
#' `bench/points.R` in the sources): `M = 5` keeps sparse noise points from
#' bridging clusters (on noisy spirals it is the difference between
#' finding the two arms and not), and `min_cluster_factor = 0.25`, a
#' quarter of an even share `n / k`, stops clumps of noise from being split
#' off as clusters while still allowing clusters of quite different sizes.
#' `min_cluster_size = 10` sets the floor on small data sets; when it is
#' left at its default it is lowered to `n / k` on data sets of fewer than
#' `10 * k` points.
#'
#' @inheritParams mst_points
#' @inheritParams cut_mst
#' @param X A numeric matrix or data frame with one point per row, or a
#'   `dist` object. Must not contain `NA`, `NaN` or infinite values.
#' @param M Smoothing parameter of the distances, as in [mst_points()]:
#'   1 for Euclidean distances, larger for mutual reachability distances.
#'   Ignored when `mst` is given.
#' @param mst `NULL` to build the tree, or a tree to reuse: an earlier
#'   result of `korvane()` or an edge matrix as returned by [mst_points()].
#'
#' @return An object of class `c("korvane", "integer")`: an integer vector
#'   with one cluster number (from 1 upwards) per point, with attributes
#'   \describe{
#'     \item{`cut_edges`}{the rows of the tree whose edges were removed, in
#'       the order of removal, as from [cut_mst()];}
#'     \item{`mst`}{the tree, as from [mst_points()];}
#'     \item{`M`}{the smoothing parameter the tree was built with (`NA` when
#'       a bare edge matrix was passed as `mst`).}
#'   }
#'   `as.integer()` gives the plain labels. Printing shows the cluster
#'   sizes; [plot.korvane()] draws the clusters and the tree.
#'
#' @examples
#' X <- rbind(
#'   cbind(rnorm(50), rnorm(50)),
#'   cbind(rnorm(50, 6), rnorm(50)),
#'   cbind(rnorm(50, 3), rnorm(50, 6))
#' )
#' cl <- korvane(X, k = 3)
#' cl
#' table(cl)
#' # another k, reusing the tree
#' cl2 <- korvane(X, k = 2, mst = cl)
#' table(cl2)
#' @export
korvane <- function(X, k = 2, M = 5, min_cluster_size = 10,
                    min_cluster_factor = 0.25, skip_leaves = FALSE,
                    adaptive = FALSE, verbose = FALSE, mst = NULL) {
  check_flag(verbose, "verbose")
  n <- if (inherits(X, "dist")) attr(X, "Size") else NROW(X)
  check_count(k, "k", 1, max(n, 1))
  if (is.null(mst)) {
    check_whole(M, "M", 1, max(n, 1))
    M <- min(M, n)
    tree <- build_tree(X, M, verbose)$edges
  } else if (inherits(mst, "korvane")) {
    tree <- attr(mst, "mst")
    M <- attr(mst, "M")
  } else {
    tree <- mst
    M <- NA_integer_
  }
  if (is.null(tree) || !is.matrix(tree) || nrow(tree) + 1L != n) {
    stop_arg("mst", sprintf(
      "must be a tree on the %s points of `X`: a result of korvane() or mst_points() for the same data",
      format(n)))
  }
  if (missing(min_cluster_size)) {
    # the default must not forbid every cut on small data
    min_cluster_size <- min(min_cluster_size, max(1, floor(n / k)))
  }
  check_whole(min_cluster_size, "min_cluster_size", 0, .Machine$integer.max)
  check_open_unit(min_cluster_factor, "min_cluster_factor")
  check_flag(skip_leaves, "skip_leaves")
  check_flag(adaptive, "adaptive")
  labels <- cut_tree(as_edge_matrix(tree, "mst"), k, min_cluster_size,
                     min_cluster_factor, skip_leaves, adaptive, verbose)
  structure(as.integer(labels), cut_edges = attr(labels, "cut_edges"),
            mst = tree, M = as.integer(M), class = c("korvane", "integer"))
}

#' @export
print.korvane <- function(x, ...) {
  sizes <- tabulate(x)
  cat(sprintf("korvane clustering of %s points into %d cluster%s\n",
              format(length(x)), length(sizes),
              if (length(sizes) == 1L) "" else "s"))
  cat("cluster sizes:\n")
  print(table(cluster = as.integer(x)), ...)
  invisible(x)
}
