# Approximate spanning trees (korvane:::build_tree_approx) against exact
# ones (korvane:::build_tree, the engine behind mst_points()): total tree
# weight, the clustering cut from each tree (as korvane() cuts: M = 5,
# min_cluster_size = 10, min_cluster_factor = 0.25, at the true number of
# blobs) and time, measured side by side in one run; the neighbour-graph
# step alone, one thread against two, and the graphs of rnndescent and
# RcppHNSW (time, recall, and whether two runs on two threads agree).
#
# Run from the package root after installing korvane:
#   Rscript bench/approx.R [--quick]
# Results: bench/results/approx.txt

source(file.path(local({
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench"
}), "common.R"))

quick <- "--quick" %in% commandArgs(trailingOnly = TRUE)
options(width = 160)
suppressPackageStartupMessages(library(korvane))

threads <- 2L
M <- 5L
cut_settings <- list(min_cluster_size = 10, min_cluster_factor = 0.25)

# Data sets: well-separated blobs (bench/common.R), blobs close enough to
# overlap (so that the clustering is not trivial), and uniform points.
make_data <- function(kind, n, d, seed = 1) {
  switch(kind,
    blobs = blobs(n, d, 10, seed),
    close = blobs(n, d, 10, seed, spread = 3),
    uniform = list(X = uniform(n, d, seed), y = NULL, k = 10L)
  )
}

# A case c(kind, n, d) of the tables below: its fields and its data, with
# the points as X.
case_data <- function(cs) {
  kind <- cs[1]
  n <- as.numeric(cs[2])
  d <- as.numeric(cs[3])
  data <- make_data(kind, n, d)
  list(kind = kind, n = n, d = d, data = data, X = data$X)
}

labels_of <- function(tree, k) {
  as.integer(do.call(cut_mst, c(list(tree, k = k), cut_settings)))
}

# Elapsed seconds of evaluating expr, and the processor seconds of all the
# process's threads (user + system): on a shared machine the elapsed time
# depends on the other jobs, the processor time much less, and their ratio
# shows how many cores the run had.
timed <- function(expr) {
  gc(FALSE)
  t <- system.time(value <- expr)
  list(value = value, time = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}

out <- character(0)
say <- function(...) {
  line <- sprintf(...)
  cat(line, "\n", sep = "")
  out <<- c(out, line)
}

# ---- approximate against exact ------------------------------------------------

exact_cases <- if (quick) {
  list(c("blobs", 5000, 50), c("uniform", 5000, 50))
} else {
  list(c("blobs", 10000, 50), c("close", 10000, 50), c("uniform", 10000, 50),
       c("blobs", 20000, 50), c("close", 20000, 50), c("uniform", 20000, 50),
       c("blobs", 5000, 784), c("close", 5000, 784), c("uniform", 5000, 784),
       c("uniform", 50000, 50))
}

say("Approximate (%d threads) against exact trees (exact: main's mst_points() engine,", threads)
say("Prim's algorithm above 10 dimensions, one thread). weight = total weight approx / exact;")
say("ARI = adjusted Rand index of the cut at the true k against the true labels; agree = ARI")
say("of the approximate tree's clustering against the exact tree's. time: seconds, and")
say("exact / approx.  graph = the neighbour-graph step alone (k = %d).", korvane:::approx_n_neighbors)
say("")
say("%-8s %7s %4s | %9s %9s | %7s %7s %7s %7s | %8s %8s %8s %7s",
    "data", "n", "d", "weight M1", "weight M5", "ARI ex", "ARI ap", "diff", "agree",
    "exact s", "approx s", "graph s", "ex/ap")
for (cs in exact_cases) {
  list2env(case_data(cs), environment())
  ex1 <- timed(korvane:::build_tree(X, 1L, FALSE))
  ex5 <- timed(korvane:::build_tree(X, M, FALSE))
  set.seed(10)
  ap1 <- timed(korvane:::build_tree_approx(X, 1L, threads, FALSE))
  set.seed(10)
  ap5 <- timed(korvane:::build_tree_approx(X, M, threads, FALSE))
  set.seed(10)
  gr <- timed(korvane:::knn_approx(X, korvane:::approx_n_neighbors, threads))
  w1 <- sum(ap1$value$edges[, 3]) / sum(ex1$value$edges[, 3])
  w5 <- sum(ap5$value$edges[, 3]) / sum(ex5$value$edges[, 3])
  lab_ex <- labels_of(ex5$value$edges, data$k)
  lab_ap <- labels_of(ap5$value$edges, data$k)
  if (is.null(data$y)) {
    ari_ex <- ari_ap <- NA
  } else {
    ari_ex <- ari(lab_ex, data$y)
    ari_ap <- ari(lab_ap, data$y)
  }
  say("%-8s %7d %4d | %9.5f %9.5f | %7.4f %7.4f %+7.4f %7.4f | %8.2f %8.2f %8.2f %7.1f",
      kind, n, d, w1, w5, ari_ex, ari_ap, ari_ap - ari_ex, ari(lab_ap, lab_ex),
      ex5$time, ap5$time, gr$time, ex5$time / ap5$time)
}

# ---- large sizes: approximate alone ---------------------------------------------

say("Load average (1, 5, 15 minutes) after these runs: %s", load_average())
say("")
say("Approximate trees alone (M = %d, %d threads); ARI against the true labels. cpu =", M, threads)
say("processor seconds of the tree (all threads) and cpu / elapsed; graph = the")
say("neighbour-graph step alone; 1 thread = the tree on one thread (elapsed and cpu),")
say("and whether it is identical to the tree on two.")
say("%-8s %7s %4s | %8s %8s %6s | %8s %10s | %8s %8s %9s | %7s",
    "data", "n", "d", "tree s", "cpu s", "cpu/s", "graph s", "graph/tree", "1 thr s",
    "1 thr cpu", "identical", "ARI")
big_cases <- if (quick) {
  list(c("blobs", 20000, 50))
} else {
  list(c("blobs", 50000, 50), c("blobs", 100000, 50), c("close", 100000, 50),
       c("uniform", 100000, 50), c("blobs", 20000, 784), c("blobs", 100000, 100))
}
for (cs in big_cases) {
  list2env(case_data(cs), environment())
  set.seed(20)
  ap <- timed(korvane:::build_tree_approx(X, M, threads, FALSE))
  set.seed(20)
  one <- timed(korvane:::build_tree_approx(X, M, 1L, FALSE))
  set.seed(20)
  gr <- timed(korvane:::knn_approx(X, korvane:::approx_n_neighbors, threads))
  a <- if (is.null(data$y)) NA else ari(labels_of(ap$value$edges, data$k), data$y)
  say("%-8s %7d %4d | %8.2f %8.2f %6.2f | %8.2f %10.2f | %8.2f %8.2f %9s | %7.4f",
      kind, n, d, ap$time, ap$cpu, ap$cpu / ap$time, gr$time, gr$time / ap$time,
      one$time, one$cpu, identical(one$value, ap$value), a)
}

# ---- neighbour graphs of other packages ---------------------------------------

# Recall of a k-nearest-neighbour index matrix on `queries` rows, against
# neighbours found by brute force.
recall <- function(X, index, queries, k) {
  hits <- vapply(queries, function(i) {
    dd <- colSums((t(X) - X[i, ])^2)
    dd[i] <- Inf
    length(intersect(order(dd)[seq_len(k)], index[i, seq_len(k)]))
  }, 0)
  sum(hits) / (k * length(queries))
}

say("Load average (1, 5, 15 minutes) after these runs: %s", load_average())
say("")
k <- korvane:::approx_n_neighbors
data <- make_data("blobs", 20000, 50)
X <- data$X
set.seed(30)
queries <- sample.int(nrow(X), 300)
say("Neighbour graphs (k = %d) of %d x %d blobs on %d threads: seconds, relative to", k,
    nrow(X), ncol(X), threads)
say("korvane's, recall on 300 points, and whether two runs with the same seed agree.")
say("(korvane's lists leave out the point itself; the others list it first.)")
set.seed(31)
own <- timed(korvane:::knn_approx(X, k, threads))
set.seed(31)
own2 <- korvane:::knn_approx(X, k, threads)
base_time <- own$time
say("%-26s %8.2f %6.2f %7.4f %s", "korvane NN-descent", own$time, 1,
    recall(X, own$value$index, queries, k), identical(own$value, own2))
if (requireNamespace("rnndescent", quietly = TRUE)) {
  run_rnnd <- function() {
    set.seed(32)
    rnndescent::rnnd_knn(X, k = k + 1, n_threads = threads)
  }
  r1 <- timed(run_rnnd())
  r2 <- run_rnnd()
  say("%-26s %8.2f %6.2f %7.4f %s", "rnndescent::rnnd_knn", r1$time, r1$time / base_time,
      recall(X, r1$value$idx[, -1, drop = FALSE], queries, k),
      identical(r1$value$idx, r2$idx))
}
if (requireNamespace("RcppHNSW", quietly = TRUE)) {
  run_hnsw <- function() {
    set.seed(33)
    RcppHNSW::hnsw_knn(X, k = k + 1, distance = "euclidean", n_threads = threads)
  }
  h1 <- timed(run_hnsw())
  h2 <- run_hnsw()
  say("%-26s %8.2f %6.2f %7.4f %s", "RcppHNSW::hnsw_knn", h1$time, h1$time / base_time,
      recall(X, h1$value$idx[, -1, drop = FALSE], queries, k),
      identical(h1$value$idx, h2$idx))
}

if (!quick) write_results(out, "approx.txt", "Approximate spanning trees: bench/approx.R")
