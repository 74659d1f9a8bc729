# How often the suggested k of korvane(X, k = 2:10) equals the true number
# of groups, next to the k with the largest mean silhouette width of
# k-means (cluster::silhouette, k = 2:10) and the number of clusters
# dbscan::hdbscan() finds. Labelled sets with 5% uniform noise (as in
# bench/noise.R), the same sets without the noise, iris, and Gaussian blobs
# in 2, 5 and 10 dimensions; then data without clusters (uniform, one
# Gaussian cloud), where the right answer is k = 1, and the cost of
# refining with several k.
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
             gap = round(max(kor$gaps$gap, na.rm = TRUE), 2),
             kmeans_silhouette = sil,
             hdbscan = length(setdiff(unique(h$cluster), 0)))
})
tab <- do.call(rbind, rows)
hits <- c(korvane = mean(tab$korvane == tab$true_k),
          kmeans_silhouette = mean(tab$kmeans_silhouette == tab$true_k),
          hdbscan = mean(tab$hdbscan == tab$true_k))
lines <- c(
  "Suggested k against the true number of groups (k = 2:10 tried).",
  "korvane: suggested_k of korvane(X, k = 2:10) (largest gap, shown; 1 = no clear structure);",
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
# Data without clusters: uniform points and one Gaussian cloud, where the
# right answer is "no clear structure" (suggested k = 1).
null_rows <- list()
for (n in c(150, 1000, 10000)) for (d in c(2, 5, 20)) for (gen in c("uniform", "gaussian")) {
  set.seed(n + d)
  X <- if (gen == "uniform") matrix(runif(n * d), ncol = d) else matrix(rnorm(n * d), ncol = d)
  kor <- suppressWarnings(korvane::korvane(X, k = ks))
  null_rows[[length(null_rows) + 1L]] <- data.frame(data = gen, n = n, d = d,
                                                    suggested_k = kor$suggested_k)
}
null_tab <- do.call(rbind, null_rows)
set.seed(5)
wide <- suppressWarnings(korvane::korvane(matrix(rnorm(2e4), ncol = 2), k = 2:500))
lines <- c(lines, "",
  "Data without clusters (right answer: suggested k = 1, no clear structure), k = 2:10:",
  utils::capture.output(print(null_tab, row.names = FALSE)),
  sprintf("share answered k = 1: %.2f of %d sets; Gaussian cloud of 10^4 points in 2-D with k = 2:500: suggested k = %d",
          mean(null_tab$suggested_k == 1L), nrow(null_tab), wide$suggested_k))

# The cost of the refinement with several k: only the suggested k is
# refined.
X4 <- blobs(1e4, 5, k = 10, seed = 4, spread = 2)$X
t_500 <- median_time(function() suppressWarnings(korvane::korvane(X4, k = 2:500)), runs = 1)
t_500_plain <- median_time(function() suppressWarnings(korvane::korvane(X4, k = 2:500, refine = FALSE)), runs = 1)
U <- matrix(runif(5e5 * 2), ncol = 2)
t_u <- median_time(function() korvane::korvane(U, k = 2:10), runs = 3)
t_u_plain <- median_time(function() korvane::korvane(U, k = 2:10, refine = FALSE), runs = 3)
lines <- c(lines, "",
  "Cost of the refinement with several k (only the suggested k is refined):",
  sprintf("10^4 points in 5 columns (10 blobs), k = 2:500: %.2f s, %.2f s with refine = FALSE (ratio %.2f)",
          t_500, t_500_plain, t_500 / t_500_plain),
  sprintf("5*10^5 uniform points in the plane, k = 2:10: %.2f s, %.2f s with refine = FALSE (ratio %.2f)",
          t_u, t_u_plain, t_u / t_u_plain))
writeLines(lines)
write_results(lines, "choose_k.txt", "Choosing k, Rscript bench/choose_k.R")
