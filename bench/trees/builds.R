# Two installed builds of korvane side by side: the time of each tree
# builder of mst_points() on a few data families, one and two threads,
# each timing in a fresh R process, the builds alternating round by round
# so that a change of load on the shared machine weighs on both alike.
# Prints the median seconds of each build and their ratio (this build /
# the other; above 1: this build is slower).
#
# Run from the package root after installing korvane (into ./lib by
# `make install`) and another build into BASELINE:
#   Rscript bench/trees/builds.R BASELINE [rounds] [--out=NAME]
# Results: bench/results/trees/builds.txt (or NAME)

here <- local({
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/trees"
})
args <- commandArgs(trailingOnly = TRUE)

cases <- data.frame(
  kind = c("uniform", "uniform", "uniform", "uniform", "blobs", "uniform", "uniform",
           "uniform", "uniform", "blobs", "uniform"),
  n = c(2e5, 2e5, 1e5, 3e4, 2e4, 2e4, 2e4, 5000, 5000, 5e4, 2e4),
  d = c(2, 2, 5, 5, 20, 50, 50, 50, 50, 50, 10),
  M = c(1, 1, 1, 5, 5, 1, 5, 1, 1, 5, 1),
  algorithm = c("kdtree", "kdtree", "kdtree", "balltree", "balltree", "brute", "brute",
                "prim", "prim", "approx", "auto"),
  threads = c(1, 2, 1, 1, 2, 1, 2, 1, 2, 2, 1),
  stringsAsFactors = FALSE
)

if (length(args) && args[1] == "--child") {
  library(korvane, lib.loc = if (nzchar(args[2])) args[2] else NULL)
  cs <- cases[as.integer(args[3]), ]
  set.seed(1)
  X <- if (cs$kind == "uniform") {
    matrix(runif(cs$n * cs$d), ncol = cs$d)
  } else {
    centres <- matrix(runif(10 * cs$d, 0, 10 * sqrt(cs$d)), 10, cs$d)
    centres[sample.int(10, cs$n, TRUE), , drop = FALSE] + matrix(rnorm(cs$n * cs$d), ncol = cs$d)
  }
  run <- function() mst_points(X, M = cs$M, algorithm = cs$algorithm, n_threads = cs$threads)
  run()
  cat(sprintf("%.4f\n", median(vapply(1:3, function(i) system.time(run())[["elapsed"]], 0))))
  quit(save = "no")
}

source(file.path(here, "..", "common.R"))
if (!length(args)) stop("usage: Rscript bench/trees/builds.R BASELINE [rounds] [--out=NAME]")
baseline <- args[1]
rounds <- if (length(args) >= 2 && !startsWith(args[2], "--")) as.integer(args[2]) else 2L
out <- sub("^--out=", "", grep("^--out=", args, value = TRUE))
out <- if (length(out)) out[1] else "builds.txt"
mine <- dirname(find.package("korvane"))

child <- function(lib, i) {
  res <- system2(file.path(R.home("bin"), "Rscript"),
                 c(file.path(here, "builds.R"), "--child", shQuote(lib), i), stdout = TRUE)
  as.numeric(tail(res, 1))
}

lines <- character(0)
say <- function(...) {
  line <- sprintf(...)
  cat(line, "\n", sep = "")
  lines <<- c(lines, line)
}
say("This build (%s) against %s: median seconds of %d rounds (each the median of", mine,
    baseline, rounds)
say("3 runs in a fresh process), and this / that.")
say("%-8s %7s %4s %2s %-9s %7s | %8s %8s %7s", "data", "n", "d", "M", "algorithm", "threads",
    "this s", "that s", "ratio")
ratios <- numeric(0)
for (i in seq_len(nrow(cases))) {
  t_mine <- t_base <- numeric(0)
  for (r in seq_len(rounds)) {
    t_base <- c(t_base, child(baseline, i))
    t_mine <- c(t_mine, child(mine, i))
  }
  cs <- cases[i, ]
  ratio <- median(t_mine) / median(t_base)
  ratios <- c(ratios, ratio)
  say("%-8s %7d %4d %2d %-9s %7d | %8.3f %8.3f %7.3f", cs$kind, cs$n, cs$d, cs$M, cs$algorithm,
      cs$threads, median(t_mine), median(t_base), ratio)
}
say("Geometric mean of the ratios: %.3f", exp(mean(log(ratios))))
say("Load average (1, 5, 15 minutes) after these runs: %s", load_average())
write_results(lines, out, "Two builds of the tree builders side by side (bench/trees/builds.R)")
