# Time of the tree-cutting routine against a floor measured in the same run.
#
#   Rscript bench/cut.R [runs] [max_seconds]
#
# For each tree (random trees of 1e5 and 1e6 vertices, a path of 1e6) and
# each k in 1, 2, 10, 100, 1000, in both threshold modes, prints the median
# elapsed time of the .Call, the ratio to the floor (one pass over the edge
# matrix, mst[, 1] + 0), the ratio to the same tree with k = 1 and the
# extra peak memory of one call. A case whose single run exceeds
# `max_seconds` is run once, and larger k for that tree and mode are
# skipped (marked "capped").

library(korvane)
here <- tryCatch(dirname(sys.frame(1)$ofile), error = function(e) "bench")
source(file.path(if (is.null(here)) "bench" else here, "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 5L
cap <- if (length(args) >= 2) as.numeric(args[2]) else 60

cut_call <- function(mst, k, adaptive) {
  .Call(korvane:::`_korvane_dot_korvane`, mst, as.integer(k), 1L, 0.5,
        FALSE, adaptive, FALSE)
}

trees <- list(
  "random 1e5" = function() random_tree(1e5, 1),
  "random 1e6" = function() random_tree(1e6, 2),
  "path 1e6"   = function() path_tree(1e6, 3)
)
ks <- c(1, 2, 10, 100, 1000)

rows <- list()
for (tname in names(trees)) {
  mst <- trees[[tname]]()
  floor_t <- tiny_time(function() mst[, 1] + 0)
  input_mib <- as.numeric(object.size(mst)) / 2^20
  for (adaptive in c(FALSE, TRUE)) {
    base <- NA
    capped <- FALSE
    for (k in ks) {
      if (capped) {
        rows[[length(rows) + 1]] <- data.frame(tree = tname, adaptive = adaptive,
          k = k, median_s = NA, vs_floor = NA, vs_k1 = NA, peak_mib = NA,
          note = "capped")
        next
      }
      t <- median_time(function() cut_call(mst, k, adaptive), runs = runs, long = cap / 3)
      if (k == 1) base <- t
      mem <- if (t < cap) extra_peak(function() cut_call(mst, k, adaptive)) else NA
      if (t > cap) capped <- TRUE
      rows[[length(rows) + 1]] <- data.frame(tree = tname, adaptive = adaptive,
        k = k, median_s = round(t, 3), vs_floor = round(t / floor_t, 1),
        vs_k1 = round(t / base, 2), peak_mib = round(mem, 1), note = "")
      cat(sprintf("%-11s adaptive=%-5s k=%-5d %8.3f s  x%7.1f floor  x%6.2f k=1  %7.1f MiB\n",
                  tname, adaptive, k, t, t / floor_t, t / base, mem))
    }
  }
  cat(sprintf("%-11s floor %.4f s, edge matrix %.1f MiB\n", tname, floor_t, input_mib))
}
res <- do.call(rbind, rows)
cat("\n")
print(res, row.names = FALSE)
