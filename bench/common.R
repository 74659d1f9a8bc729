# Helpers shared by every benchmark script: the call of the raw routine,
# reproducible trees and points, timing, peak memory and the header of a
# results file.  Scripts source this file with
#   source(file.path(bench_dir(), "common.R"))
# after defining bench_dir() as below, or simply source("bench/common.R")
# from the package root.

bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench"
}

# ---- the routines -----------------------------------------------------------

# The registered tree-cutting routine, without the R layer's checks and
# sorting: `mst` must be sorted by weight.
raw_cut <- function(mst, k, min_cluster_size = 1L, min_cluster_factor = 0.5,
                    skip_leaves = FALSE, adaptive = FALSE) {
  .Call(korvane:::`_korvane_dot_korvane`, mst, as.integer(k),
        as.integer(min_cluster_size), as.double(min_cluster_factor),
        skip_leaves, adaptive, FALSE)
}

# ---- trees ------------------------------------------------------------------

# A random recursive tree: vertex i hangs from a random earlier vertex;
# vertices renumbered and rows shuffled at random, weights sorted.
random_tree <- function(n, seed) {
  set.seed(seed)
  parent <- ceiling(runif(n - 1) * seq_len(n - 1))
  perm <- sample.int(n)
  edges <- cbind(perm[2:n], perm[parent])
  edges <- edges[sample.int(n - 1), ]
  cbind(edges, sort(runif(n - 1)))
}

path_tree <- function(n, seed) {
  set.seed(seed)
  perm <- sample.int(n)
  edges <- cbind(perm[-n], perm[-1])
  o <- sample.int(n - 1)
  cbind(edges[o, ], sort(runif(n - 1)))
}

# A path whose weights grow along it (as the tree of one-dimensional data
# with a long tail): the heaviest edges all lie at one end.
tail_path_tree <- function(n, seed) {
  set.seed(seed)
  perm <- sample.int(n)
  cbind(perm[-n], perm[-1], seq_len(n - 1))
}

# Deepest and widest trees, in vertex order, weights 1..n-1.
line_tree <- function(n) cbind(seq_len(n - 1), seq_len(n - 1) + 1, seq_len(n - 1))
star_tree <- function(n) cbind(1, seq_len(n - 1) + 1, seq_len(n - 1))

# A spanning tree shaped like that of clustered points: `n_groups` random
# trees with light edges, joined by heavier edges into one tree.
clustered_tree <- function(n, n_groups, seed) {
  set.seed(seed)
  group <- sort(sample.int(n_groups, n, TRUE))
  first <- match(seq_len(n_groups), group)
  idx <- seq_len(n)
  within <- idx - first[group]
  keep <- within > 0
  parent <- first[group[keep]] + floor(runif(sum(keep)) * within[keep])
  light <- cbind(idx[keep], parent, rexp(sum(keep)) * 0.1)
  joins <- cbind(first[-1], first[-n_groups], 5 + runif(n_groups - 1))
  edges <- rbind(light, joins)
  perm <- sample.int(n)
  edges[, 1:2] <- perm[edges[, 1:2]]
  edges[order(edges[, 3]), ]
}

# The tree of 500,000 points in 20 Gaussian blobs in the plane.
points_tree <- function() {
  korvane::mst_points(blobs(5e5, 2, 20, seed = 4, spread = 100)$X)
}

# The trees the tree-cutting benchmarks run on, by name.
bench_trees <- list(
  "random 1e5" = function() random_tree(1e5, 1),
  "random 1e6" = function() random_tree(1e6, 2),
  "path 1e6"   = function() path_tree(1e6, 3),
  "tail 1e6"   = function() tail_path_tree(1e6, 5),
  "points 5e5" = points_tree
)

# ---- points -----------------------------------------------------------------

# n points in d dimensions around `k` Gaussian blob centres drawn uniformly
# from [0, spread]^d (standard deviation 1); labels in y.
blobs <- function(n, d, k = 10, seed = 1, spread = 10 * sqrt(d)) {
  set.seed(seed)
  centres <- matrix(runif(k * d, 0, spread), k, d)
  y <- sample.int(k, n, TRUE)
  list(X = centres[y, , drop = FALSE] + matrix(rnorm(n * d), n, d), y = y, k = k)
}

uniform <- function(n, d, seed = 1) {
  set.seed(seed)
  matrix(runif(n * d), n, d)
}

# Adjusted Rand index of two labellings.
ari <- function(a, b) {
  tab <- table(a, b)
  pairs <- function(x) sum(x * (x - 1) / 2)
  n <- sum(tab)
  index <- pairs(tab)
  ra <- pairs(rowSums(tab))
  cb <- pairs(colSums(tab))
  expected <- ra * cb / (n * (n - 1) / 2)
  (index - expected) / ((ra + cb) / 2 - expected)
}

# ---- time -------------------------------------------------------------------

# Median elapsed seconds of `runs` evaluations of f(); stops repeating once
# one run is longer than `long` seconds.
median_time <- function(f, runs = 5, long = 20) {
  times <- numeric(0)
  for (i in seq_len(runs)) {
    gc(FALSE)
    t <- system.time(f())[["elapsed"]]
    times <- c(times, t)
    if (t > long) break
  }
  median(times)
}

# Seconds per evaluation of a fast f(), from enough repetitions to last
# about `total` seconds; the median of `runs` such measurements.
tiny_time <- function(f, runs = 5, total = 0.2) {
  reps <- 1
  repeat {
    t <- system.time(for (i in seq_len(reps)) f())[["elapsed"]]
    if (t >= total) break
    reps <- reps * 4
  }
  median(vapply(seq_len(runs), function(r) {
    system.time(for (i in seq_len(reps)) f())[["elapsed"]] / reps
  }, 0))
}

# ---- memory (Linux: /proc/self/status; NA elsewhere) --------------------------

# A field of /proc/self/status in MiB: "VmRSS" (resident now) or "VmHWM"
# (resident high-water mark).
status_mib <- function(field) {
  st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  line <- grep(paste0("^", field, ":"), st, value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Starts a new high-water mark.
reset_peak <- function() {
  invisible(tryCatch(cat("5\n", file = "/proc/self/clear_refs"), error = function(e) NULL))
}

# Extra resident memory (MiB) needed by one evaluation of f(): the rise of
# the high-water mark over the resident size before the call.
extra_peak <- function(f) {
  gc(FALSE)
  reset_peak()
  before <- status_mib("VmRSS")
  f()
  status_mib("VmHWM") - before
}

# ---- results ------------------------------------------------------------------

# First lines of a results file: what was run, at which commit and when.
results_header <- function(what) {
  commit <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE,
                             stderr = FALSE), error = function(e) "unknown",
                     warning = function(w) "unknown")
  dirty <- tryCatch(length(system2("git", c("status", "--porcelain", "--untracked-files=no"),
                                   stdout = TRUE, stderr = FALSE)) > 0,
                    error = function(e) FALSE, warning = function(w) FALSE)
  c(sprintf("# %s", what),
    sprintf("# commit %s%s, %s, %s, %d cores", commit[1],
            if (dirty) " (with uncommitted changes)" else "",
            format(Sys.time(), "%Y-%m-%d %H:%M %Z"), R.version.string,
            parallel::detectCores()))
}

# Writes `lines` to bench/results/<name> under a results header.
write_results <- function(lines, name, what) {
  dir <- file.path(bench_dir(), "results")
  dir.create(dir, showWarnings = FALSE)
  writeLines(c(results_header(what), lines), file.path(dir, name))
}
