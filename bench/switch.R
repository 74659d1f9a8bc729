# Times the two tree builders of mst_points() on standard normal points in
# d dimensions, to place the switch from the k-d tree to Prim's algorithm.
# Run after installing the package: Rscript bench/switch.R
library(korvane)
set.seed(2)
n <- 20000
for (d in c(5, 8, 10, 12, 16, 20, 30)) {
  X <- matrix(rnorm(n * d), ncol = d)
  tm <- function(M, method) {
    system.time(korvane:::build_tree(X, M, FALSE, method))[["elapsed"]]
  }
  cat(sprintf("n=%d d=%2d  M=1 kdtree %6.2fs prim %6.2fs | M=5 kdtree %6.2fs prim %6.2fs\n",
              n, d, tm(1, "kdtree"), tm(1, "prim"), tm(5, "kdtree"), tm(5, "prim")))
}
