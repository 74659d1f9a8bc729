# Peak memory of one clustering call relative to the size of its input (the
# m x 3 double edge matrix, 24 m bytes), for random trees of 1e5 and 1e6
# vertices, through cut_mst() and the raw routine.
#
#   Rscript bench/memory.R [N ...]      (default 1e5 1e6)
#
# The peak is the rise of the resident high-water mark (VmHWM, reset through
# /proc/self/clear_refs just before the call) over the resident size before
# the call.

library(korvane)

args <- as.numeric(commandArgs(trailingOnly = TRUE))
sizes <- if (length(args)) args else c(1e5, 1e6)

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}
peak_of <- function(expr) {
  gc()
  writeLines("5", "/proc/self/clear_refs")
  before <- status_kb("VmRSS")
  force(expr)
  (status_kb("VmHWM") - before) * 1024
}

set.seed(1)
cat(sprintf("%-8s %-8s %12s %12s %7s\n", "n", "caller", "input_MB", "peak_MB", "ratio"))
for (n in sizes) {
  # random recursive tree, weights in random order
  mst <- cbind(2:n, vapply(2:n, function(i) sample.int(i - 1, 1), 1), runif(n - 1))
  sorted <- mst[order(mst[, 3]), ]
  input <- as.numeric(object.size(mst))
  calls <- list(
    cut_mst = function() cut_mst(mst, k = 10),
    raw = function() .Call(korvane:::`_korvane_dot_korvane`, sorted, 10L, 1L,
                           0.25, FALSE, FALSE, FALSE)
  )
  for (caller in names(calls)) {
    peak <- peak_of(calls[[caller]]())
    cat(sprintf("%-8s %-8s %12.1f %12.1f %7.2f\n", format(n, scientific = TRUE),
                caller, input / 2^20, peak / 2^20, peak / input))
  }
}
