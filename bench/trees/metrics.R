# Trees in every metric beside the Euclidean one, on the same data in one
# run (ratios, interleaved runs), and as.hclust() on a million points
# against the tree it converts.
#
# Goals: every Minkowski metric within 1.5 times the Euclidean tree, the
# cosine tree within 1.2 times; as.hclust() at 10^6 points in seconds.
#
# Run from the package root after installing korvane (make install):
#   R_LIBS=lib Rscript bench/trees/metrics.R

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
suppressPackageStartupMessages(library(korvane))
options(width = 150)

# (p is given to "minkowski" only; orders above 16 take the scaled form)
metrics <- list(euclidean = list("euclidean"), manhattan = list("manhattan"),
                maximum = list("maximum"), minkowski3 = list("minkowski", 3),
                minkowski40 = list("minkowski", 40), cosine = list("cosine"))

cases <- list(
  list(name = "uniform 10^5 x 2", X = function() uniform(1e5, 2, seed = 1)),
  list(name = "uniform 10^5 x 5", X = function() uniform(1e5, 5, seed = 2)),
  list(name = "blobs (sd 2) 10^5 x 5", X = function() blobs(1e5, 5, k = 10, seed = 3, spread = 2)$X),
  list(name = "blobs (sd 2) 10^4 x 20", X = function() blobs(1e4, 20, k = 10, seed = 4, spread = 2)$X),
  list(name = "uniform 3000 x 50", X = function() uniform(3000, 50, seed = 5))
)

rows <- list()
for (cs in cases) {
  X <- cs$X()
  # cosine distances of points around the origin mean directions
  fs <- lapply(metrics, function(m) {
    force(m)
    if (length(m) > 1L) function() mst_points(X, M = 5, metric = m[[1]], p = m[[2]], n_threads = 1)
    else function() mst_points(X, M = 5, metric = m[[1]], n_threads = 1)
  })
  t <- interleaved_times(fs, runs = 3)
  rows[[length(rows) + 1L]] <- data.frame(
    case = cs$name, euclidean_s = round(t[["euclidean"]], 3),
    t(round(t[-1] / t[["euclidean"]], 2)), check.names = FALSE)
  cat(cs$name, "done\n")
}
tab <- do.call(rbind, rows)

big <- uniform(1e6, 2, seed = 6)
t_tree <- median_time(function() mst_points(big, n_threads = 2), runs = 3)
E <- mst_points(big, n_threads = 2)
t_hclust <- median_time(function() as.hclust(E), runs = 3)

lines <- c(
  "Tree of mst_points(X, M = 5) in each metric, one thread: seconds of the Euclidean tree and",
  "the time of each other metric relative to it (medians of 3 interleaved runs).",
  "Goals: Minkowski metrics (manhattan, maximum, minkowski p = 3) <= 1.5, cosine <= 1.2;",
  "minkowski p = 40 (differences scaled by their largest before the powers) measured only.",
  "", utils::capture.output(print(tab, row.names = FALSE)), "",
  sprintf("as.hclust() of the tree of 10^6 uniform points in the plane: %.2f s (the tree itself: %.2f s on 2 threads)",
          t_hclust, t_tree)
)
writeLines(lines)
write_results(lines, "metrics.txt", "Metrics and the hierarchy, R_LIBS=lib Rscript bench/trees/metrics.R")
