# How often the suggested k of korvane(X, k = 2:10) equals the true number
# of groups, next to the k with the largest mean silhouette width of
# k-means (cluster::silhouette, k = 2:10) and the number of clusters
# dbscan::hdbscan() finds. Labelled sets with 5% uniform noise (as in
# bench/noise.R), the same sets without the noise, iris, and Gaussian blobs
# in 2, 5 and 10 dimensions.
#
# Run from the package root after installing korvane:
#   Rscript bench/choose_k.R

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "common.R"))
for (p in c("korvane", "dbscan", "mlbench", "FCPS", "cluster")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench/choose_k.R needs the package ", p, call. = FALSE)
}
options(width = 150)
ks <- 2:10

noisy <- noisy_sets()
clean <- lapply(noisy, function(s) list(X = s$X[s$y > 0, , drop = FALSE], y = s$y[s$y > 0], k = s$k))
names(noisy) <- paste(names(noisy), "+noise")
blob_sets <- lapply(list(c(2, 4), c(5, 6), c(10, 8)), function(dk) {
  b <- blobs(1500, dk[1], k = dk[2], seed = dk[1], spread = 6 * sqrt(dk[1]))
  list(X = b$X, y = b$y, k = length(unique(b$y)))
})
names(blob_sets) <- c("blobs d=2", "blobs d=5", "blobs d=10")
sets <- c(clean, noisy, list(iris = list(X = unname(as.matrix(iris[, 1:4])),
                                          y = as.integer(iris$Species), k = 3L)), blob_sets)

silhouette_k <- function(X) {
  D <- stats::dist(X)
  widths <- vapply(ks, function(k) {
    set.seed(1)
    km <- stats::kmeans(X, k, nstart = 10, iter.max = 50)
    mean(cluster::silhouette(km$cluster, D)[, "sil_width"])
  }, 0)
  ks[which.max(widths)]
}

t_kor <- t_sil <- 0
rows <- lapply(names(sets), function(nm) {
  s <- sets[[nm]]
  t1 <- system.time(kor <- suppressWarnings(korvane::korvane(s$X, k = ks)))[["elapsed"]]
  t2 <- system.time(sil <- silhouette_k(s$X))[["elapsed"]]
  t_kor <<- t_kor + t1
  t_sil <<- t_sil + t2
  h <- dbscan::hdbscan(s$X, minPts = 10)
  data.frame(set = nm, n = nrow(s$X), d = ncol(s$X), true_k = s$k,
             korvane = kor$suggested_k,
             gap = round(kor$gaps$gap[kor$gaps$k == kor$suggested_k], 2),
             kmeans_silhouette = sil,
             hdbscan = length(setdiff(unique(h$cluster), 0)))
})
tab <- do.call(rbind, rows)
hits <- c(korvane = mean(tab$korvane == tab$true_k),
          kmeans_silhouette = mean(tab$kmeans_silhouette == tab$true_k),
          hdbscan = mean(tab$hdbscan == tab$true_k))
lines <- c(
  "Suggested k against the true number of groups (k = 2:10 tried).",
  "korvane: suggested_k of korvane(X, k = 2:10) (largest gap, shown);",
  "kmeans_silhouette: k of kmeans(nstart = 10) with the largest mean silhouette width;",
  "hdbscan: clusters found by dbscan::hdbscan(X, minPts = 10), for reference.",
  "", utils::capture.output(print(tab, row.names = FALSE)), "",
  sprintf("share of sets where the choice equals the true k (%d sets): %s", nrow(tab),
          paste(sprintf("%s %.2f", names(hits), hits), collapse = ", ")),
  sprintf("time for all sets, korvane(k = 2:10) / kmeans + silhouette over k = 2:10: %.3f",
          t_kor / t_sil)
)

# The cost of several k: one tree, one cut per k (and k + 1).
big <- shapes(5e5, seed = 3)$X
t_one <- median_time(function() korvane::korvane(big, k = 5), runs = 3)
t_many <- median_time(function() suppressWarnings(korvane::korvane(big, k = 2:10)), runs = 3)
tree <- korvane::korvane(big, k = 5)
t_reuse_one <- median_time(function() korvane::korvane(big, k = 5, mst = tree), runs = 3)
t_reuse_many <- median_time(function() suppressWarnings(korvane::korvane(big, k = 2:10, mst = tree)), runs = 3)
lines <- c(lines, "",
  "Cost of several k on 500,000 points of bench shapes (2-D), medians of 3 runs:",
  sprintf("korvane(k = 2:10) / korvane(k = 5), tree built in both: %.2f", t_many / t_one),
  sprintf("with the tree reused (mst = ), k = 2:10 / k = 5: %.2f; reusing the tree / building it, k = 2:10: %.2f",
          t_reuse_many / t_reuse_one, t_reuse_many / t_many))
writeLines(lines)
write_results(lines, "choose_k.txt", "Choosing k, Rscript bench/choose_k.R")
