# The trees the tree-cutting benchmark runs on, by name.

# The tree of 500,000 points in 20 Gaussian blobs in the plane, when the
# package can build it; a tree of the same shape otherwise.
points_tree <- function() {
  ns <- asNamespace("korvane")
  if (exists("mst_points", ns)) {
    set.seed(4)
    centres <- matrix(runif(40, 0, 100), 20)
    g <- sample.int(20, 5e5, TRUE)
    X <- centres[g, ] + matrix(rnorm(1e6), ncol = 2)
    get("mst_points", ns)(X)
  } else {
    clustered_tree(5e5, 20, 4)
  }
}

bench_trees <- list(
  "random 1e5" = function() random_tree(1e5, 1),
  "random 1e6" = function() random_tree(1e6, 2),
  "path 1e6"   = function() path_tree(1e6, 3),
  "tail 1e6"   = function() tail_path_tree(1e6, 5),
  "points 5e5" = points_tree
)
