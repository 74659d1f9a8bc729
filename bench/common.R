# Helpers shared by the benchmark scripts: reproducible trees, medians of
# repeated timings and the peak memory of one call.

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

# A spanning tree shaped like that of clustered points: `n_groups` random
# trees with light edges, joined by heavier edges into one tree.
clustered_tree <- function(n, n_groups, seed) {
  set.seed(seed)
  group <- sort(sample.int(n_groups, n, TRUE))
  first <- match(seq_len(n_groups), group)
  idx <- seq_len(n)
  # each vertex's parent: a random earlier vertex of its own group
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

# Resident-set high-water mark of this process in MiB; reset_peak() starts
# a new measurement (Linux only; NA elsewhere).
peak_mib <- function() {
  st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  line <- grep("^VmHWM:", st, value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
rss_mib <- function() {
  st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  line <- grep("^VmRSS:", st, value = TRUE)
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
reset_peak <- function() {
  invisible(tryCatch(cat("5\n", file = "/proc/self/clear_refs"), error = function(e) NULL))
}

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

# Extra resident memory (MiB) needed by one evaluation of f().
extra_peak <- function(f) {
  gc(FALSE)
  reset_peak()
  before <- rss_mib()
  f()
  peak_mib() - before
}
