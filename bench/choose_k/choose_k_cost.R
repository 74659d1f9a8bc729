# The cost of choosing k: korvane(X) with no k given against one
# korvane(X, k = 5) (both build the tree) and against the peers' choosers
# run on the same data in the same run:
#   sil     k-means (nstart 10, at most 50 iterations) for k = 2 .. 10 and
#           the mean silhouette of each (cluster::silhouette() on dist());
#           only up to 5000 points (it needs all distances);
#   mclust  mclust::Mclust(X, G = 1:10); only where n * d <= 20,000 and
#           d <= 10 (bench/choose_k/choose_k.R runs it on the same sets);
#   hdb10   dbscan::hdbscan(X, minPts = 10); only up to 10,000 points.
# korvane runs on 2 threads.
# Data: for each size, separated blobs (8 centres, bench/common.R
# blobs()), overlapping blobs (moderate_blobs()), a cloud without clusters
# (Gaussian), and scikit-learn's handwritten digits (1797 x 64, scaled,
# constant columns dropped). 10^5 points in 64 columns are left out: their
# tree alone takes minutes on the shared machine, and the choice's fixed
# cost (samples of at most 2000 points) is then a small part. Each time is the median of `runs` runs taken
# in turn (interleaved_times()), so that a change of load weighs on all
# alike. Writes bench/results/choose_k/choose_k_cost.txt; the Python binding's
# figures are bench/choose_k/choose_k_cost.py's (bench/results/choose_k/choose_k_cost_python.txt).
#
# Run from the package root after installing korvane:
#   Rscript bench/choose_k/choose_k_cost.R [--runs 3] [--quick]

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
options(width = 200, warn = 1)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
for (p in c("korvane", "mclust", "cluster", "dbscan")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench/choose_k/choose_k_cost.R needs ", p, call. = FALSE)
}
suppressPackageStartupMessages(library(mclust))
runs <- as.integer(opt("runs", "3"))
quick <- "--quick" %in% args

sil_chooser <- function(X) {
  D <- stats::dist(X)
  set.seed(1)
  w <- vapply(2:10, function(k) {
    l <- stats::kmeans(X, k, nstart = 10, iter.max = 50)$cluster
    mean(cluster::silhouette(l, D)[, "sil_width"])
  }, 0)
  which.max(w) + 1L
}

digits <- function() {
  f <- "/usr/lib/python3/dist-packages/sklearn/datasets/data/digits.csv.gz"
  if (!file.exists(f)) return(NULL)
  dg <- utils::read.csv(gzfile(f), header = FALSE)
  X <- as.matrix(dg[-65])
  X <- scale(X[, apply(X, 2, stats::sd) > 0])
  attributes(X) <- list(dim = dim(X))
  X
}

cases <- list()
sizes <- if (quick) rbind(c(200, 2), c(2000, 16)) else
  rbind(c(200, 2), c(200, 16), c(2000, 2), c(2000, 16), c(2000, 64), c(1e5, 2), c(1e5, 16))
for (i in seq_len(nrow(sizes))) {
  n <- sizes[i, 1]
  d <- sizes[i, 2]
  cases[[sprintf("blobs %g x %d", n, d)]] <- function(n, d) blobs(n, d, k = 8, seed = 1,
                                                                    spread = 8 * sqrt(d))$X
  cases[[sprintf("overlap %g x %d", n, d)]] <- function(n, d) moderate_blobs(n, d, k = 4, seed = 2)
  cases[[sprintf("gaussian %g x %d", n, d)]] <- function(n, d) {
    set.seed(3)
    matrix(stats::rnorm(n * d), n, d)
  }
}
size_of <- function(name) as.numeric(strsplit(sub("^[a-z]+ ", "", name), " x ")[[1]])

lines <- c("Cost of choosing k: korvane(X) against one korvane(X, k = 5) and the peers' choosers,",
           sprintf("medians of %d runs taken in turn, seconds (ratios in the same run).", runs),
           paste("korvane on 2 threads; sil: k-means + best silhouette over k = 2..10; mclust:",
                 "Mclust(G = 1:10); hdb10: dbscan's hdbscan(minPts = 10); '-': not run"),
           "at this size (see the head of bench/choose_k/choose_k_cost.R). chosen: korvane's k and the",
           "strength of its evidence; draws: of each kind of data without clusters.", "")
rows <- list()
run_case <- function(name, X) {
  n <- nrow(X)
  d <- ncol(X)
  fs <- list(one = function() korvane::korvane(X, k = 5, n_threads = 2),
             chosen = function() korvane::korvane(X, n_threads = 2))
  if (n <= 5000) fs$sil <- function() sil_chooser(X)
  if (n <= 1e4) fs$hdb10 <- function() dbscan::hdbscan(X, minPts = 10)
  if (n * d <= 2e4 && d <= 10) fs$mclust <- function() mclust::Mclust(X, G = 1:10, verbose = FALSE)
  tm <- interleaved_times(fs, runs = runs)
  cl <- korvane::korvane(X, n_threads = 2)
  peer <- suppressWarnings(min(tm[intersect(names(tm), c("sil", "mclust", "hdb10"))]))
  data.frame(case = name, n = n, d = d,
             one = sprintf("%.3f", tm[["one"]]), choose = sprintf("%.3f", tm[["chosen"]]),
             ratio_one = sprintf("%.2f", tm[["chosen"]] / tm[["one"]]),
             sil = if ("sil" %in% names(tm)) sprintf("%.3f", tm[["sil"]]) else "-",
             mclust = if ("mclust" %in% names(tm)) sprintf("%.3f", tm[["mclust"]]) else "-",
             hdb10 = if ("hdb10" %in% names(tm)) sprintf("%.3f", tm[["hdb10"]]) else "-",
             ratio_peer = if (is.finite(peer)) sprintf("%.2f", tm[["chosen"]] / peer) else "-",
             chosen = sprintf("%d (%s)", cl$suggested_k, cl$choice$strength),
             draws = cl$choice$draws, stringsAsFactors = FALSE)
}
for (nm in names(cases)) {
  sz <- size_of(nm)
  X <- cases[[nm]](sz[1], sz[2])
  rows[[nm]] <- run_case(nm, X)
  message(nm, ": ", rows[[nm]]$choose, " s, ratio ", rows[[nm]]$ratio_one)
}
dg <- digits()
if (!is.null(dg)) rows$digits <- run_case("digits 1797 x 61", dg)
tab <- do.call(rbind, rows)
lines <- c(lines, utils::capture.output(print(tab, row.names = FALSE)), "",
           "ratio_one: korvane(X) / korvane(X, k = 5); ratio_peer: korvane(X) / the fastest peer.")
writeLines(lines)
write_results(lines, "choose_k_cost.txt", paste(c("Rscript bench/choose_k/choose_k_cost.R", args),
                                                collapse = " "))
