# Extra peak memory (MiB) of one tree-cutting call, measured in a fresh
# process so that no memory freed earlier is reused; run by bench/cut.R.
#
#   Rscript bench/peak.R <tree name> <k> <adaptive>

library(korvane)
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "common.R"))
mst <- bench_trees[[args[1]]]()
mib <- extra_peak(function() raw_cut(mst, as.integer(args[2]), adaptive = as.logical(args[3])))
cat(sprintf("%.1f\n", mib))
