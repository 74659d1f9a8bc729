# Helpers shared by every benchmark script: the cut of a sorted tree,
# reproducible trees and points, timing, peak memory and the header of a
# results file.  The scripts live in folders by question (bench/trees,
# bench/cut, ...) and source this file with
#   source(file.path(bench_dir(), "..", "common.R"))
# after defining bench_dir() as below, or simply source("bench/common.R")
# from the package root.

# The folder of the running script (its siblings are found there).
bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench"
}

# The top of bench/, where this file and results/ are.
bench_top <- function() {
  d <- bench_dir()
  if (file.exists(file.path(d, "common.R"))) d else file.path(d, "..")
}

# Where the running script's results go: bench/results/<its folder>.
results_dir <- function() {
  d <- bench_dir()
  if (file.exists(file.path(d, "common.R"))) return(file.path(d, "results"))
  file.path(bench_top(), "results", basename(normalizePath(d)))
}

# ---- the routines -----------------------------------------------------------

# cut_mst() on a tree whose rows are already sorted by weight, the cut's
# fastest path (no sorting).
sorted_cut <- function(mst, k, min_cluster_size = 1L, min_cluster_factor = 0.5,
                       skip_leaves = FALSE, adaptive = FALSE) {
  korvane::cut_mst(mst, k = k, min_cluster_size = min_cluster_size,
                   min_cluster_factor = min_cluster_factor, skip_leaves = skip_leaves,
                   adaptive = adaptive)
}

# ---- trees ------------------------------------------------------------------

# path_tree(n), star_tree(n) and random_tree(n, shape, weights), the
# tests' trees.
source(file.path(bench_top(), "..", "inst", "testhelpers", "trees.R"))

# A random tree of the given shape with sorted uniform weights, drawn
# after set.seed(seed).
seeded_tree <- function(n, seed, shape = "random") {
  set.seed(seed)
  random_tree(n, shape, sort(runif(n - 1)))
}

# A path whose weights grow along it (as the tree of one-dimensional data
# with a long tail): the heaviest edges all lie at one end.
tail_path_tree <- function(n, seed) {
  set.seed(seed)
  perm <- sample.int(n)
  cbind(perm[-n], perm[-1], seq_len(n - 1))
}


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
  "random 1e5" = function() seeded_tree(1e5, 1),
  "random 1e6" = function() seeded_tree(1e6, 2),
  "path 1e6"   = function() seeded_tree(1e6, 3, "path"),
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

# Blobs whose centres are drawn with sd 2 around the origin: moderately
# separated, as measured data often are.
moderate_blobs <- function(n, d, k = 10, seed = 1) {
  set.seed(seed)
  centres <- matrix(rnorm(k * d, sd = 2), k, d)
  centres[sample.int(k, n, TRUE), , drop = FALSE] + matrix(rnorm(n * d), n, d)
}

# A mixture in 5 latent dimensions mapped linearly into d columns, with
# noise of sd 0.1 in every column.
manifold <- function(n, d, k = 10, seed = 1) {
  set.seed(seed)
  centres <- matrix(rnorm(k * 5, sd = 3), k, 5)
  Z <- centres[sample.int(k, n, TRUE), , drop = FALSE] + matrix(rnorm(n * 5), n, 5)
  Z %*% matrix(rnorm(5 * d), 5, d) + matrix(rnorm(n * d, sd = 0.1), n, d)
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

# ---- labelled data ------------------------------------------------------------

# Blobs of different sizes, two interleaved half-moons and 5% uniform noise
# in the plane (noise labelled 0); `d` > 2 adds standard normal columns
# scaled down to 0.2.
shapes <- function(n, d = 2, seed = 1) {
  set.seed(seed)
  n_noise <- round(0.05 * n)
  n_moon <- round(0.25 * n)
  n_blob <- n - n_noise - 2 * n_moon
  sizes <- c(round(n_blob * 0.5), round(n_blob * 0.3))
  sizes <- c(sizes, n_blob - sum(sizes))
  centres <- rbind(c(0, 0), c(5, 0), c(0, 5))
  blobs <- lapply(1:3, function(i) {
    cbind(rnorm(sizes[i], centres[i, 1], 0.6), rnorm(sizes[i], centres[i, 2], 0.6))
  })
  t1 <- runif(n_moon, 0, pi)
  t2 <- runif(n_moon, 0, pi)
  moon1 <- cbind(6 + 2 * cos(t1), 5 + 2 * sin(t1)) + rnorm(2 * n_moon, 0, 0.15)
  moon2 <- cbind(8 - 2 * cos(t2), 5.5 - 2 * sin(t2)) + rnorm(2 * n_moon, 0, 0.15)
  noise <- cbind(runif(n_noise, -2, 11), runif(n_noise, -2, 8))
  X <- rbind(do.call(rbind, blobs), moon1, moon2, noise)
  y <- c(rep(1:3, sizes), rep(4:5, each = n_moon), rep(0L, n_noise))
  if (d > 2) X <- cbind(X, matrix(rnorm(n * (d - 2), 0, 0.2), n))
  list(X = X, y = y, k = 5L)
}


# An mlbench data set with 5% uniform noise (labelled 0) over its range.
with_noise <- function(s, k) {
  r <- apply(s$x, 2, range)
  m <- round(0.05 * nrow(s$x))
  X <- rbind(s$x, cbind(runif(m, r[1, 1], r[2, 1]), runif(m, r[1, 2], r[2, 2])))
  list(X = unname(X), y = c(as.integer(s$classes), rep(0L, m)), k = k)
}

labelled_sets <- function() {
  set.seed(42)
  sp <- mlbench::mlbench.spirals(1500, cycles = 1.5, sd = 0.05)
  sm <- mlbench::mlbench.smiley(1500, sd1 = 0.15, sd2 = 0.1)
  ca <- mlbench::mlbench.cassini(1500)
  sh <- shapes(2000, seed = 7)
  list(
    spirals = with_noise(sp, 2L),
    smiley = with_noise(sm, 4L),
    cassini = with_noise(ca, 3L),
    shapes = list(X = sh$X, y = sh$y, k = 5L),
    korvane_shapes = list(X = as.matrix(korvane::korvane_shapes[, 1:2]),
                          y = korvane::korvane_shapes$group, k = 4L)
  )
}

# A data set of the FCPS package as list(X, y), labels from 1.
fcps_set <- function(name) {
  e <- new.env()
  utils::data(list = name, package = "FCPS", envir = e)
  d <- e[[name]]
  list(X = unname(as.matrix(d$Data)), y = as.integer(d$Cls))
}

# Adds a fraction `frac` of points drawn uniformly over the bounding box of
# s$X, labelled 0; k is the number of true groups.
add_uniform_noise <- function(s, frac = 0.05, seed = 1) {
  set.seed(seed)
  r <- apply(s$X, 2, range)
  m <- round(frac * nrow(s$X))
  N <- vapply(seq_len(ncol(s$X)), function(j) runif(m, r[1, j], r[2, j]), numeric(m))
  list(X = rbind(s$X, matrix(N, m)), y = c(s$y, rep(0L, m)), k = length(unique(s$y[s$y > 0])))
}

# Labelled sets with 5% uniform noise: labelled_sets() and FCPS sets in two
# and three dimensions.
noisy_sets <- function() {
  sets <- labelled_sets()
  for (nm in c("Hepta", "Lsun3D", "Tetra", "TwoDiamonds", "WingNut", "Chainlink",
               "Atom", "EngyTime")) {
    sets[[nm]] <- add_uniform_noise(fcps_set(nm))
  }
  sets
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

# Median elapsed seconds of each function of the named list `fs`, run in
# turn for `runs` rounds, so that a change of load on a shared machine
# weighs on all of them alike.
interleaved_times <- function(fs, runs = 5) {
  times <- matrix(NA_real_, runs, length(fs), dimnames = list(NULL, names(fs)))
  for (r in seq_len(runs)) {
    for (f in names(fs)) {
      gc(FALSE)
      times[r, f] <- system.time(fs[[f]]())[["elapsed"]]
    }
  }
  apply(times, 2, median)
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
  # results written earlier in the same session do not make the code dirty
  dirty <- tryCatch(length(system2("git", c("status", "--porcelain", "--untracked-files=no",
                                            "--", ".", shQuote(":!bench/results")),
                                   stdout = TRUE, stderr = FALSE)) > 0,
                    error = function(e) FALSE, warning = function(w) FALSE)
  # the machine is shared: how busy it was when the run ended
  load <- load_average()
  c(sprintf("# %s", what),
    sprintf("# commit %s%s, %s, %s, %d cores%s", commit[1],
            if (dirty) " (with uncommitted changes)" else "",
            format(Sys.time(), "%Y-%m-%d %H:%M %Z"), R.version.string,
            parallel::detectCores(),
            if (nzchar(load)) paste0(", load average ", load) else ""))
}

# The load averages over 1, 5 and 15 minutes, as "a b c" ("" where the
# system does not tell).
load_average <- function() {
  load <- tryCatch(strsplit(readLines("/proc/loadavg", warn = FALSE), " ")[[1]][1:3],
                   error = function(e) NULL, warning = function(w) NULL)
  if (length(load) == 3) paste(load, collapse = " ") else ""
}

# Writes `lines` to bench/results/<the script's folder>/<name> under a
# results header.
write_results <- function(lines, name, what) {
  dir <- results_dir()
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  writeLines(c(results_header(what), lines), file.path(dir, name))
}
