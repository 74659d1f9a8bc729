# Ten-million-vertex paths (deepest trees) and stars (widest) through
# cut_mst() and the raw routine: wall time and peak memory of each call.
#
#   Rscript bench/deep.R [N] [OUTPUT]      (default N = 1e7, output on stdout)
#
# Peak memory is the process's resident high-water mark (VmHWM), reset
# before each call through /proc/self/clear_refs, so each figure covers one
# call plus what the session already held (shown as VmRSS before).

library(korvane)

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e7
out <- if (length(args) >= 2) args[2] else ""

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}
reset_peak <- function() {
  gc()
  ok <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE },
                 error = function(e) FALSE, warning = function(w) FALSE)
  if (!ok) warning("could not reset VmHWM; peaks are since start-up")
}

shapes <- list(
  path = function(n) cbind(seq_len(n - 1), seq_len(n - 1) + 1, seq_len(n - 1)),
  star = function(n) cbind(1, seq_len(n - 1) + 1, seq_len(n - 1))
)
raw_cut <- function(mst, k, adaptive) {
  .Call(korvane:::`_korvane_dot_korvane`, mst, as.integer(k), 1L, 0.25,
        FALSE, adaptive, FALSE)
}
callers <- list(
  cut_mst = function(mst, k, adaptive) cut_mst(mst, k = k, adaptive = adaptive),
  raw = raw_cut
)

lines <- c(sprintf("# korvane deep/wide trees, n = %s vertices, %s, R %s",
                   format(n, scientific = TRUE), format(Sys.time(), "%Y-%m-%d %H:%M %Z"),
                   getRversion()),
           sprintf("%-5s %-8s %3s %-8s %9s %8s %12s %12s",
                   "shape", "caller", "k", "adaptive", "clusters", "secs",
                   "rss_before_MB", "peak_MB"))
cat(lines, sep = "\n")
for (shape in names(shapes)) {
  mst <- shapes[[shape]](n)
  storage.mode(mst) <- "double"
  for (caller in names(callers)) {
    for (adaptive in c(FALSE, TRUE)) {
      for (k in c(1, 2, 10)) {
        reset_peak()
        before <- status_kb("VmRSS")
        t <- system.time(res <- callers[[caller]](mst, k, adaptive))[["elapsed"]]
        peak <- status_kb("VmHWM")
        line <- sprintf("%-5s %-8s %3d %-8s %9d %8.2f %12.0f %12.0f", shape, caller,
                        as.integer(k), adaptive, max(res), t, before / 1024, peak / 1024)
        cat(line, "\n", sep = "")
        lines <- c(lines, line)
        rm(res)
      }
    }
  }
  rm(mst)
}
if (nzchar(out)) writeLines(lines, out)
