# Cost of korvane()'s refinement step: time of korvane() with and without
# `refine`, side by side in one run, on points where the refinement acts
# (overlapping Gaussian blobs: every cut edge is no gap) and where it does
# not (well separated blobs), with the tree built once and passed as `mst`
# (what is left is cutting and refining) and built in the call.
#
# Run from the package root after installing korvane:
#   Rscript bench/quality/quality_cost.R
# Results go to bench/results/quality/quality_cost.txt.

options(width = 200)
source("bench/common.R")
suppressPackageStartupMessages(library(korvane))

blobs <- function(n, d, k, spread, seed) {
  set.seed(seed)
  centres <- matrix(rnorm(k * d, 0, spread), k)
  g <- sample.int(k, n, TRUE)
  centres[g, , drop = FALSE] + matrix(rnorm(n * d), n)
}

cases <- expand.grid(n = c(1e5, 1e6), d = c(2, 5), k = c(3, 10),
                     data = c("overlapping", "separated"), stringsAsFactors = FALSE)
rows <- list()
for (i in seq_len(nrow(cases))) {
  cs <- cases[i, ]
  X <- blobs(cs$n, cs$d, cs$k, if (cs$data == "overlapping") 1 else 20, i)
  t_tree <- median_time(function() mst_points(X, M = 5), runs = 1)
  cl <- korvane(X, k = cs$k, refine = FALSE)
  t_cut <- median_time(function() korvane(X, k = cs$k, mst = cl, refine = FALSE), runs = 3)
  t_ref <- median_time(function() korvane(X, k = cs$k, mst = cl), runs = 3)
  moved <- mean(as.integer(korvane(X, k = cs$k, mst = cl)) != as.integer(cl))
  rows[[i]] <- data.frame(cs, tree_s = t_tree, cut_s = t_cut, refined_s = t_ref,
                          `refined/cut` = t_ref / t_cut,
                          `refined/(tree+cut)` = (t_ref + t_tree) / (t_cut + t_tree),
                          moved = moved, check.names = FALSE)
  print(rows[[i]], digits = 3)
}
res <- do.call(rbind, rows)
commit <- system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE)
out <- c(sprintf("commit %s", commit),
         sprintf("date %s", format(Sys.time(), "%Y-%m-%d %H:%M %Z")),
         "korvane() seconds: tree_s builds the tree (M = 5), cut_s cuts it (refine = FALSE, tree passed as mst),",
         "refined_s cuts and refines; refined/(tree+cut) is the ratio for a call that builds the tree;",
         "moved is the share of points whose label the refinement changed.",
         capture.output(print(res, digits = 3, row.names = FALSE)))
writeLines(out)
writeLines(out, "bench/results/quality/quality_cost.txt")
