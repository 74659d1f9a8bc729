# Ten-million-vertex paths (deepest trees) and stars (widest) through
# cut_mst() on rows in any order and on rows sorted by weight: wall time and peak memory of each call.
#
#   Rscript bench/cut/deep.R [N] [--save]   (default N = 1e7; --save writes
#                                        bench/results/cut/deep.txt)
#
# Peak memory is the process's resident high-water mark (VmHWM), reset
# before each call through /proc/self/clear_refs, so each figure covers one
# call plus what the session already held (shown as VmRSS before).

library(korvane)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "..", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e7
save <- length(args) >= 2 && args[2] == "--save"

shapes <- list(path = path_tree, star = star_tree)
callers <- list(
  cut_mst = function(mst, k, adaptive) cut_mst(mst, k = k, adaptive = adaptive),
  sorted = function(mst, k, adaptive) sorted_cut(mst, k, 1L, 0.25, adaptive = adaptive)
)

lines <- c(sprintf("%-5s %-8s %3s %-8s %9s %8s %12s %12s",
                   "shape", "caller", "k", "adaptive", "clusters", "secs",
                   "rss_before_MB", "peak_MB"))
cat(lines, sep = "\n")
for (shape in names(shapes)) {
  mst <- shapes[[shape]](n)
  storage.mode(mst) <- "double"
  for (caller in names(callers)) {
    for (adaptive in c(FALSE, TRUE)) {
      for (k in c(1, 2, 10)) {
        gc(FALSE)
        reset_peak()
        before <- status_mib("VmRSS")
        t <- system.time(res <- callers[[caller]](mst, k, adaptive))[["elapsed"]]
        peak <- status_mib("VmHWM")
        line <- sprintf("%-5s %-8s %3d %-8s %9d %8.2f %12.0f %12.0f", shape, caller,
                        as.integer(k), adaptive, max(res), t, before, peak)
        cat(line, "\n", sep = "")
        lines <- c(lines, line)
        rm(res)
      }
    }
  }
  rm(mst)
}
if (save) {
  write_results(lines, "deep.txt", sprintf("Deep and wide trees of %s vertices, Rscript bench/cut/deep.R %s --save",
                                            format(n, scientific = TRUE), format(n, scientific = TRUE)))
}
