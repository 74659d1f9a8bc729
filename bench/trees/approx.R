# Approximate spanning trees (mst_points(algorithm = "approx")) against
# exact ones (mst_points()): total tree weight, the clustering cut from each
# tree by cut_mst() (as korvane() cuts: M = 5, min_cluster_size = 10,
# min_cluster_factor = 0.25, at the true number of blobs) and time,
# measured side by side in one run; one thread against two.
#
# Run from the package root after installing korvane:
#   Rscript bench/trees/approx.R [--quick]
# Results: bench/results/trees/approx.txt

source(file.path(local({
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/trees"
}), "..", "common.R"))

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

exact_tree <- function(X, M) mst_points(X, M = M, n_threads = 1)
approx_tree <- function(X, M, threads) mst_points(X, M = M, algorithm = "approx", n_threads = threads)

say("Approximate (%d threads) against exact trees (exact: mst_points(), \"auto\", one", threads)
say("thread). weight = total weight approx / exact; ARI = adjusted Rand index of the cut")
say("at the true k against the true labels; agree = ARI of the approximate tree's")
say("clustering against the exact tree's. time: seconds, and exact / approx.")
say("")
say("%-8s %7s %4s | %9s %9s | %7s %7s %7s %7s | %8s %8s %7s",
    "data", "n", "d", "weight M1", "weight M5", "ARI ex", "ARI ap", "diff", "agree",
    "exact s", "approx s", "ex/ap")
for (cs in exact_cases) {
  list2env(case_data(cs), environment())
  ex1 <- timed(exact_tree(X, 1L))
  ex5 <- timed(exact_tree(X, M))
  set.seed(10)
  ap1 <- timed(approx_tree(X, 1L, threads))
  set.seed(10)
  ap5 <- timed(approx_tree(X, M, threads))
  w1 <- sum(ap1$value[, 3]) / sum(ex1$value[, 3])
  w5 <- sum(ap5$value[, 3]) / sum(ex5$value[, 3])
  lab_ex <- labels_of(ex5$value, data$k)
  lab_ap <- labels_of(ap5$value, data$k)
  if (is.null(data$y)) {
    ari_ex <- ari_ap <- NA
  } else {
    ari_ex <- ari(lab_ex, data$y)
    ari_ap <- ari(lab_ap, data$y)
  }
  say("%-8s %7d %4d | %9.5f %9.5f | %7.4f %7.4f %+7.4f %7.4f | %8.2f %8.2f %7.1f",
      kind, n, d, w1, w5, ari_ex, ari_ap, ari_ap - ari_ex, ari(lab_ap, lab_ex),
      ex5$time, ap5$time, ex5$time / ap5$time)
}

# ---- large sizes: approximate alone ---------------------------------------------

say("Load average (1, 5, 15 minutes) after these runs: %s", load_average())
say("")
say("Approximate trees alone (M = %d, %d threads); ARI against the true labels. cpu =", M, threads)
say("processor seconds of the tree (all threads) and cpu / elapsed; 1 thread = the tree")
say("on one thread (elapsed and cpu), and whether it is identical to the tree on two.")
say("%-8s %7s %4s | %8s %8s %6s | %8s %8s %9s | %7s",
    "data", "n", "d", "tree s", "cpu s", "cpu/s", "1 thr s", "1 thr cpu", "identical", "ARI")
big_cases <- if (quick) {
  list(c("blobs", 20000, 50))
} else {
  list(c("blobs", 50000, 50), c("blobs", 100000, 50), c("close", 100000, 50),
       c("uniform", 100000, 50), c("blobs", 20000, 784), c("blobs", 100000, 100))
}
for (cs in big_cases) {
  list2env(case_data(cs), environment())
  set.seed(20)
  ap <- timed(approx_tree(X, M, threads))
  set.seed(20)
  one <- timed(approx_tree(X, M, 1L))
  a <- if (is.null(data$y)) NA else ari(labels_of(ap$value, data$k), data$y)
  say("%-8s %7d %4d | %8.2f %8.2f %6.2f | %8.2f %8.2f %9s | %7.4f",
      kind, n, d, ap$time, ap$cpu, ap$cpu / ap$time,
      one$time, one$cpu, identical(one$value, ap$value), a)
}

say("Load average (1, 5, 15 minutes) after these runs: %s", load_average())

if (!quick) write_results(out, "approx.txt", "Approximate spanning trees: bench/trees/approx.R")
