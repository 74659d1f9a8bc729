# Extra peak memory (MiB) of one tree-cutting call, measured in a fresh
# process so that no memory freed earlier is reused; run by bench/cut/cut.R.
#
#   Rscript bench/cut/peak.R <tree name> <k> <adaptive> [sorted|cut_mst]
#
# "sorted" (the default) cuts the edge matrix as the benchmark trees come,
# sorted by weight (sorted_cut(), bench/common.R); "cut_mst" calls
# cut_mst() with the defaults of its other arguments.

library(korvane)
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "..", "common.R"))
mst <- bench_trees[[args[1]]]()
k <- as.integer(args[2])
adaptive <- as.logical(args[3])
call <- if (length(args) >= 4 && args[4] == "cut_mst") {
  function() cut_mst(mst, k, adaptive = adaptive)
} else {
  function() sorted_cut(mst, k, adaptive = adaptive)
}
mib <- extra_peak(call)
cat(sprintf("%.1f\n", mib))
