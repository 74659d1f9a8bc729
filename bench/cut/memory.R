# Peak memory of one clustering call relative to the size of its input (the
# m x 3 double edge matrix, 24 m bytes), for random trees of 1e5 and 1e6
# vertices, through cut_mst() on rows in any order and on rows sorted by weight.
#
#   Rscript bench/cut/memory.R [N ...]      (default 1e5 1e6)
#
# The peak is the rise of the resident high-water mark over the resident
# size before the call.

library(korvane)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "..", "common.R"))

args <- as.numeric(commandArgs(trailingOnly = TRUE))
sizes <- if (length(args)) args else c(1e5, 1e6)

cat(sprintf("%-8s %-8s %12s %12s %7s\n", "n", "caller", "input_MB", "peak_MB", "ratio"))
for (n in sizes) {
  mst <- seeded_tree(n, 1)
  mst <- mst[sample.int(nrow(mst)), ]        # rows in random order of weight
  sorted <- mst[order(mst[, 3]), ]
  input <- as.numeric(object.size(mst)) / 2^20
  calls <- list(
    cut_mst = function() cut_mst(mst, k = 10),
    sorted = function() sorted_cut(sorted, 10L, 1L, 0.25)
  )
  for (caller in names(calls)) {
    peak <- extra_peak(calls[[caller]])
    cat(sprintf("%-8s %-8s %12.1f %12.1f %7.2f\n", format(n, scientific = TRUE),
                caller, input, peak, peak / input))
  }
}
