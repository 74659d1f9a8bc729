# What another k costs when the tree is reused: korvane(X, k, mst = cl)
# with the refinement (the default) against the same call without it and
# against cutting the tree alone (cut_mst()), on 10^5 and 10^6 points in
# the plane (uniform points, where every cut edge is no gap and the whole
# data set is re-split by k-means, and Gaussian blobs), medians of 5 runs
# taken in turn, in one run. Run from the package root after installing
# korvane:
#   Rscript bench/cut/reuse.R

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
suppressPackageStartupMessages(library(korvane))

lines <- c("Reusing a tree for another k (k = 8), medians of 5 runs taken in turn:",
           sprintf("%-28s %8s %8s %8s %10s %10s", "data", "cut_mst", "plain", "refined",
                   "ref/cut", "ref/plain"))
for (n in c(1e5, 1e6)) {
  for (kind in c("uniform", "blobs")) {
    X <- if (kind == "uniform") {
      set.seed(n)
      matrix(runif(2 * n), ncol = 2)
    } else {
      blobs(n, 2, k = 8, seed = n, spread = 6)$X
    }
    cl <- korvane(X, k = 8)
    tm <- interleaved_times(list(
      cut = function() cut_mst(cl$mst, k = 8, min_cluster_size = 3),
      plain = function() korvane(X, k = 8, mst = cl, refine = FALSE),
      refined = function() korvane(X, k = 8, mst = cl)
    ), runs = 5)
    lines <- c(lines, sprintf("%-28s %8.3f %8.3f %8.3f %10.2f %10.2f",
                              sprintf("%s, %g points", kind, n), tm[["cut"]], tm[["plain"]],
                              tm[["refined"]], tm[["refined"]] / tm[["cut"]],
                              tm[["refined"]] / tm[["plain"]]))
  }
}
lines <- c(lines, "",
  "cut_mst: the cut alone; plain: korvane(X, k = 8, mst = cl, refine = FALSE) (the cut,",
  "scores, checks and the result); refined: korvane(X, k = 8, mst = cl), the default.")
writeLines(lines)
write_results(lines, "reuse.txt", "Reusing a tree, Rscript bench/cut/reuse.R")
