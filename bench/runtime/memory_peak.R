# Memory of one clustering beside the size of its input: the peak of
# korvane(X, k = 5) beyond the input (the rise of the resident high-water
# mark over the resident size before the call) for uniform points in the
# plane, 10^6 and 10^7 of them (the goal at 10^7: at most 4 times the
# input), the size of the result without the points it shares with the
# caller (the goal: at most 2 times the input), and the memory the
# brute-force builder takes per thread, from the peaks of mst_points() on
# 10^5 x 50 blobs with 1, 4, 8 and 14 threads. With --large, also
# korvane(X, k = 10) on 10^8 x 2 points (1.5 GiB of input), its time and
# peak. Run from the package root after installing korvane:
#   Rscript bench/runtime/memory_peak.R [--large]

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
suppressPackageStartupMessages(library(korvane))

large <- "--large" %in% commandArgs(trailingOnly = TRUE)
cores <- parallel::detectCores()
th <- min(8, cores)
mib <- function(x) as.numeric(object.size(x)) / 2^20
lines <- sprintf("korvane(X, k) on uniform points in 2 columns, %d threads; MiB and ratio to the input:", th)
lines <- c(lines, sprintf("%8s %4s %10s %10s %8s %10s %8s %9s %8s", "n", "k", "input", "peak", "ratio",
                          "result", "ratio", "seconds", "keep"))
measure <- function(n, k, keep_core = FALSE) {
  X <- uniform(n, 2, seed = 1)
  input <- mib(X)
  res <- NULL
  secs <- system.time(peak <- extra_peak(function() {
    res <<- korvane(X, k = k, n_threads = th, keep_core = keep_core)
  }))[["elapsed"]]
  kept <- mib(res[setdiff(names(res), "data")])
  sprintf("%8.0e %4d %10.0f %10.0f %8.2f %10.0f %8.2f %9.1f %8s", n, k, input, peak, peak / input,
          kept, kept / input, secs, if (keep_core) "core" else "-")
}
lines <- c(lines, measure(1e6, 5), measure(1e7, 5), measure(1e7, 5, keep_core = TRUE))
if (large) lines <- c(lines, measure(1e8, 10))

# memory per thread of the brute-force builder
B <- blobs(1e5, 50, k = 10, seed = 3)$X
bt <- c(1, 4, 8, if (cores >= 14) 14)
bt <- bt[bt <= cores]
peaks <- vapply(bt, function(t) extra_peak(function() mst_points(B, algorithm = "brute",
                                                                 n_threads = t)), 0)
slope <- if (length(bt) > 1) unname(stats::coef(stats::lm(peaks ~ bt))[2]) else NA
lines <- c(lines, "",
           sprintf("mst_points(algorithm = \"brute\") on 10^5 x 50 blobs (input %.0f MiB): peak MiB by threads", mib(B)),
           paste(sprintf("%d: %.0f", bt, peaks), collapse = ", "),
           sprintf("growth per thread: %.1f MiB", slope))
writeLines(lines)
write_results(lines, if (large) "memory_peak_large.txt" else "memory_peak.txt",
              "Memory of korvane() and per thread, Rscript bench/runtime/memory_peak.R")
