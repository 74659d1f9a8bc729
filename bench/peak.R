# Extra peak memory (MiB) of one tree-cutting call, measured in a fresh
# process so that no memory freed earlier is reused; run by bench/cut.R.
#
#   Rscript bench/peak.R <tree name> <k> <adaptive>

library(korvane)
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
source(file.path(here, "common.R"))
source(file.path(here, "trees.R"))
mst <- bench_trees[[args[1]]]()
k <- as.integer(args[2])
adaptive <- as.logical(args[3])
mib <- extra_peak(function() {
  .Call(korvane:::`_korvane_dot_korvane`, mst, k, 1L, 0.5, FALSE, adaptive, FALSE)
})
cat(sprintf("%.1f\n", mib))
