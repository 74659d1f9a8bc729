# Neighbours per point of the graph behind approximate trees (raised to
# M - 1 when M is larger). Chosen with bench/trees/approx.R.
approx_n_neighbors <- 30L

# Approximate spanning tree of the points of X (a numeric matrix or data
# frame) from a nearest-neighbour graph: the minimum spanning forest of
# the graph, its components joined by short edges found through the graph.
# Weights are Euclidean (M = 1) or mutual reachability distances with core
# distances read from the graph. The tree's total weight is at least that
# of the exact tree; it is the exact tree when the graph is complete (fewer
# than n_neighbors + 2 points). The result depends on R's random numbers
# (one draw seeds the native code) but not on `n_threads` (NULL: the option
# korvane.n_threads or half the cores, as for the exact trees).
#
# Returns list(edges = edge matrix as mst_points() returns it, core = the
# core distances in the caller's point order, zeros for M = 1).
build_tree_approx <- function(X, M, n_threads, verbose, name = "X",
                              n_neighbors = approx_n_neighbors) {
  check_not_dist(X, name)
  X <- as_point_matrix(X, name)
  check_M(M)
  n_threads <- check_threads(n_threads, "n_threads")
  check_flag(verbose, "verbose")
  check_int(n_neighbors, "n_neighbors")
  build_tree(X, M, verbose, "approx", name, n_threads, n_neighbors)
}

# The approximate tree of a point matrix with arguments of checked form.
build_approx <- function(X, M, n_neighbors, n_threads, verbose, progress = FALSE,
                         metric = "euclidean") {
  .Call(`_korvane_dot_mst_approx`, X, as.integer(M), as.integer(n_neighbors),
        as.integer(n_threads), approx_seed(), verbose, progress, metric)
}

# The approximate nearest-neighbour graph alone, for measuring its recall
# (bench/trees/approx.R) and testing it: list(index = n x n_neighbors neighbour
# numbers, dist = their distances), nearest first, n_neighbors capped at
# n - 1.
knn_approx <- function(X, n_neighbors = approx_n_neighbors, n_threads = 1L, verbose = FALSE) {
  X <- as_point_matrix(X, "X")
  check_int(n_neighbors, "n_neighbors")
  n_threads <- check_threads(n_threads, "n_threads")
  check_flag(verbose, "verbose")
  with_input_names(names = c(points = "X"),
                   .Call(`_korvane_dot_knn_approx`, X, as.integer(n_neighbors),
                         as.integer(n_threads), approx_seed(), verbose))
}

# Two whole numbers in [0, 2^32) drawn from R's random number generator,
# which seed the native code.
approx_seed <- function() floor(stats::runif(2L) * 2^32)
