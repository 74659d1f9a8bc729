# Time of tree cutting against yardsticks measured in the same run.
#
#   Rscript bench/cut/cut.R [runs] [max_seconds]
#
# First cut_mst() on a random tree of 1e6 vertices (rows sorted by weight,
# and shuffled) against building an igraph graph of the same edges and
# finding its components (igraph::graph_from_edgelist + igraph::components),
# the timings interleaved round by round; with the extra peak memory of
# cut_mst() beside the size of its input.  Skipped without igraph.
#
# Then cut_mst() on rows sorted by weight (sorted_cut(), bench/common.R).
# For each tree (random trees of 1e5 and 1e6 vertices, a path of 1e6) and
# each k in 1, 2, 10, 100, 1000, in both threshold modes, prints the median
# elapsed time of the call, the ratio to the floor (one pass over the edge
# matrix, mst[, 1] + 0), the ratio to the same tree with k = 1 and the
# extra peak memory of one call. A case whose single run exceeds
# `max_seconds` is run once, and larger k for that tree and mode are
# skipped (marked "capped").

library(korvane)
options(width = 200)
here <- local({
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/cut"
})
source(file.path(here, "..", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 5L
cap <- if (length(args) >= 2) as.numeric(args[2]) else 60

trees <- bench_trees
only <- Sys.getenv("KORVANE_BENCH_TREES")
if (nzchar(only)) trees <- trees[strsplit(only, ",")[[1]]]
ks <- c(1, 2, 10, 100, 1000)

# Peak memory is measured in a fresh R process per case.
child_peak <- function(tname, k, adaptive, caller = "sorted") {
  script <- file.path(here, "peak.R")
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(script, shQuote(tname), k, adaptive, caller), stdout = TRUE)
  suppressWarnings(as.numeric(tail(out, 1)))
}

lean_lines <- character(0)
say <- function(...) {
  line <- sprintf(...)
  cat(line, "\n", sep = "")
  lean_lines <<- c(lean_lines, line)
}
if (requireNamespace("igraph", quietly = TRUE) && !nzchar(only)) {
  mst <- bench_trees[["random 1e6"]]()
  shuffled <- mst[sample.int(nrow(mst)), ]
  input_mib <- as.numeric(object.size(mst)) / 2^20
  tm <- interleaved_times(list(
    igraph = function() igraph::components(igraph::graph_from_edgelist(mst[, 1:2], directed = FALSE)),
    k1 = function() cut_mst(mst, k = 1),
    k1000 = function() cut_mst(mst, k = 1000),
    k1000_adaptive = function() cut_mst(mst, k = 1000, adaptive = TRUE),
    k1_shuffled = function() cut_mst(shuffled, k = 1),
    k1000_shuffled = function() cut_mst(shuffled, k = 1000)
  ), runs = max(runs, 5L))
  say("cut_mst() on random 1e6 (%d rounds, medians)", max(runs, 5L))
  say("  igraph graph + components  %7.3f s", tm[["igraph"]])
  say("  cut_mst k = 1              %7.3f s  x%5.2f igraph", tm[["k1"]], tm[["k1"]] / tm[["igraph"]])
  say("  cut_mst k = 1000           %7.3f s  x%5.2f igraph  x%5.2f k = 1",
      tm[["k1000"]], tm[["k1000"]] / tm[["igraph"]], tm[["k1000"]] / tm[["k1"]])
  say("  cut_mst k = 1000 adaptive  %7.3f s  x%5.2f igraph  x%5.2f k = 1",
      tm[["k1000_adaptive"]], tm[["k1000_adaptive"]] / tm[["igraph"]],
      tm[["k1000_adaptive"]] / tm[["k1"]])
  say("  rows shuffled: k = 1       %7.3f s  x%5.2f igraph", tm[["k1_shuffled"]],
      tm[["k1_shuffled"]] / tm[["igraph"]])
  say("  rows shuffled: k = 1000    %7.3f s  x%5.2f igraph  x%5.2f k = 1",
      tm[["k1000_shuffled"]], tm[["k1000_shuffled"]] / tm[["igraph"]],
      tm[["k1000_shuffled"]] / tm[["k1"]])
  for (k in c(1, 1000)) {
    mib <- child_peak("random 1e6", k, FALSE, "cut_mst")
    say("  peak memory of cut_mst k = %-4d %6.1f MiB for an edge matrix of %.1f MiB (x%.2f)",
        k, mib, input_mib, mib / input_mib)
  }
  rm(mst, shuffled)
}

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
      t <- median_time(function() sorted_cut(mst, k, adaptive = adaptive), runs = runs, long = cap / 3)
      if (k == 1) base <- t
      mem <- if (t < cap) child_peak(tname, k, adaptive) else NA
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

# Figures of the earlier engine, which relabelled the whole cluster it split
# at every cut, measured the same way (bench/results/cut/baseline_cut.csv), beside
# these.
base_file <- file.path(results_dir(), "baseline_cut.csv")
if (file.exists(base_file)) {
  old <- read.csv(base_file, comment.char = "#")
  old <- old[, c("tree", "adaptive", "k", "median_s", "vs_k1")]
  names(old)[4:5] <- c("old_median_s", "old_vs_k1")
  res <- merge(res, old, by = c("tree", "adaptive", "k"), all.x = TRUE, sort = FALSE)
  res <- res[order(match(res$tree, names(trees)), res$adaptive, res$k), ]
}
cat("\n")
print(res, row.names = FALSE)
write_results(c(lean_lines, "", utils::capture.output(print(res, row.names = FALSE))), "cut.txt",
              sprintf("Tree-cutting times, Rscript bench/cut/cut.R %d %g", runs, cap))
