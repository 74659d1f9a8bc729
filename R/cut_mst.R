#' Cluster a minimum spanning tree by size-controlled edge cutting
#'
#' Splits a spanning tree into `k` clusters by removing edges from the
#' heaviest down. An edge is removed only when both pieces it leaves are at
#' least as large as a size threshold; edges that would split off a piece
#' that is too small are passed over. Removal stops when `k` clusters exist
#' or when no remaining edge qualifies, in which case fewer clusters are
#' returned.
#'
#' The threshold is the larger of `min_cluster_size` and
#' \eqn{\lfloor n' \cdot f / q \rfloor}{floor(n' * f / q)}, where \eqn{n'} is
#' the number of counted vertices (all of them, or only the non-leaves with
#' `skip_leaves = TRUE`), \eqn{f} is `min_cluster_factor` and the divisor
#' \eqn{q} is `k` or, with `adaptive = TRUE`, one more than the number of
#' clusters formed so far. With `adaptive = TRUE` the threshold falls as
#' clusters form and the scan restarts at the heaviest edge after every cut,
#' so heavy edges that were passed over earlier may still be removed later.
#'
#' The tree is given as an edge matrix: one row per edge, the two endpoints
#' (1-based vertex numbers) in columns 1 and 2 and the weight in column 3;
#' further columns are ignored. A tree with `m` rows has `m + 1` vertices.
#' The cut depends only on the order of the weights: any number that is
#' not missing will do, negative and infinite ones included (as
#' [as.hclust()][as.hclust.korvane] takes them; [korvane()] takes the
#' weights of a tree it reuses as distances and refuses negative and
#' infinite ones). Endpoints that are not whole numbers from 1 to
#' `m + 1`, an edge from a vertex to itself, a missing weight and edges
#' that do not form a tree are errors, worded alike by every function that
#' takes an edge matrix.
#' Rows need not be sorted: they are put in order of nondecreasing weight
#' (ties keep their order) before the edges are examined, heaviest first,
#' and among equal weights the later row first.
#'
#' @param mst A numeric matrix or a data frame with at least three columns
#'   describing a spanning tree, as above.
#' @param k The number of clusters wanted: a whole number from 1 to the
#'   number of vertices.
#' @param min_cluster_size The smallest size a cluster may have: a whole
#'   number (0 lets `min_cluster_factor` alone set the threshold).
#' @param min_cluster_factor A number in (0, 1): the fraction of an even
#'   share of the data (`n / k` points) that every cluster must reach.
#' @param skip_leaves `TRUE` or `FALSE`: if `TRUE`, leaves of the tree (often
#'   outliers) do not count toward cluster sizes and edges that touch a leaf
#'   are never removed.
#' @param adaptive `TRUE` or `FALSE`: whether the threshold adapts to the
#'   number of clusters formed so far (see Details).
#' @param verbose `TRUE` or `FALSE`: print progress messages.
#'
#' When fewer than `k` clusters can be formed, the clusters found come back
#' with a warning of class `korvane_fewer_clusters` that names the
#' threshold that stopped the cutting.
#'
#' @return An integer vector with one cluster number (from 1 upwards) for
#'   each vertex of the tree. Its attribute `cut_edges` gives the rows of
#'   `mst` whose edges were removed, in the order of removal; it has one
#'   element fewer than the number of clusters found. When at least one
#'   edge was removed, every cluster holds at least as many (counted)
#'   vertices as the threshold in force when the cutting stopped, which is
#'   at least the threshold for `k` above. When no edge could be removed
#'   (`k = 1`, or no edge leaves two pieces that large), the one cluster
#'   holds every vertex, however few: the threshold, which the warning
#'   names, can then exceed its size.
#'
#' @examples
#' # two groups of four vertices joined by a heavy edge, plus an outlier
#' mst <- rbind(
#'   c(1, 2, 1), c(2, 3, 1), c(3, 4, 1),
#'   c(5, 6, 1), c(6, 7, 1), c(7, 8, 1),
#'   c(4, 5, 5),
#'   c(8, 9, 10)
#' )
#' # plain single linkage would split off the outlier (vertex 9) ...
#' cut_mst(mst, k = 2, min_cluster_size = 1)
#' # ... a minimum size of 2 keeps it with its neighbours
#' cut_mst(mst, k = 2, min_cluster_size = 2)
#' @export
cut_mst <- function(mst, k = 2, min_cluster_size = 1,
                    min_cluster_factor = 0.25, skip_leaves = FALSE,
                    adaptive = FALSE, verbose = FALSE) {
  mst <- check_edges(mst, "mst")
  check_int(k, "k")
  check_int(min_cluster_size, "min_cluster_size")
  check_number(min_cluster_factor, "min_cluster_factor")
  check_flag(skip_leaves, "skip_leaves")
  check_flag(adaptive, "adaptive")
  check_flag(verbose, "verbose")
  # the values in `mst` and of the settings are checked by the native
  # routine, before it cuts
  labels <- cut_tree(mst, k, min_cluster_size, min_cluster_factor, skip_leaves,
                     adaptive, verbose)
  warn_fewer_clusters(list(k = as.integer(k), found = length(attr(labels, "cut_edges")) + 1L,
                           threshold = attr(labels, "threshold"),
                           quotient = attr(labels, "quotient"),
                           shortfall = attr(labels, "shortfall"), plain_found = NA_integer_),
                      skip_leaves, adaptive, min_cluster_size, min_cluster_factor)
  attr(labels, "threshold") <- NULL
  attr(labels, "n_counted") <- NULL
  attr(labels, "quotient") <- NULL
  attr(labels, "shortfall") <- NULL
  labels
}

# Cuts the edges from as_edge_columns() with arguments of checked form.
# The native routine checks the settings, reads and checks the edges, puts
# them in order of weight and maps the cut edges back to the caller's
# rows; a bad edge list is reported as the argument `name`. Besides
# `cut_edges`, the labels carry the attributes `threshold` (the size
# threshold in force when the cutting stopped: every cluster has at least
# that many counted points), `n_counted` (the points that count toward
# sizes), `quotient` and `shortfall` (what stopped the cutting).
cut_tree <- function(mst, k, min_cluster_size, min_cluster_factor,
                     skip_leaves, adaptive, verbose, name = "mst") {
  tryCatch(
    .Call(`_korvane_cut_mst`, mst, as.integer(k), as.integer(min_cluster_size),
          as.double(min_cluster_factor), skip_leaves, adaptive, verbose),
    korvane_edge_error = function(e) stop_edge_error(e, name, edge_count(mst) + 1)
  )
}
