# The cost per unit of work of each exact builder, which algorithm = "auto"
# weighs the builders' predicted work by (unit_cost() in
# inst/include/korvane/choose_builder.h).
#
# For each data set and builder, bench/auto_cost.cpp (compiled here against
# the headers of this source tree) prints the work "auto" predicts for all
# points from its samples, counted at one cost per unit, the work the
# builder counts on all points, and its processor time on one thread (the
# least of up to three builds).  Processor time of the one thread, not
# elapsed time, so that other work on the machine disturbs the measurement
# little; it is only measured here, never by the package.  Per builder,
# nanoseconds per predicted unit are fitted as a + b d (least squares of
# the relative error); the Euclidean metric compares the trees with blocked
# brute force, the others (measured in the Manhattan metric) with Prim's
# algorithm.  The table then shows, per data set, the builder that the
# fitted costs predict to be the cheapest, and its time over the fastest
# builder's.
#
# Run from the package root (no installed korvane needed):
#   Rscript bench/auto-cost.R [--quick]
# Writes bench/results/auto-cost.txt (not with --quick, which runs a few
# small sets only).

bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench"
}
source(file.path(bench_dir(), "common.R"))
args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args

make_points <- function(kind, n, d) {
  switch(kind,
    uniform = uniform(n, d, seed = 1),
    blobs = blobs(n, d, k = 10, seed = 1)$X,
    moderate = moderate_blobs(n, d),
    manifold = manifold(n, d))
}

compile <- function() {
  bin <- file.path(tempdir(), "auto_cost")
  include <- normalizePath(file.path(bench_dir(), "..", "inst", "include"))
  cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                 stdout = TRUE)), " +")[[1]]
  status <- system2(cxx[1], c(cxx[-1], "-O2", "-pthread", paste0("-I", include),
                              file.path(bench_dir(), "auto_cost.cpp"), "-o", bin))
  if (status != 0) stop("bench/auto_cost.cpp does not compile", call. = FALSE)
  bin
}
bin <- compile()

M <- 5L
euclidean_cases <- list(
  c("uniform", 1e5, 2), c("uniform", 1e5, 3), c("uniform", 1e5, 5), c("uniform", 5e4, 8),
  c("uniform", 2e4, 12), c("uniform", 2e4, 20), c("uniform", 2e4, 50),
  c("blobs", 1e5, 2), c("blobs", 5e4, 5), c("blobs", 2e4, 10), c("blobs", 2e4, 20),
  c("blobs", 2e4, 50),
  c("moderate", 5e4, 5), c("moderate", 2e4, 10), c("moderate", 2e4, 20),
  c("moderate", 2e4, 50), c("moderate", 1e4, 100),
  c("manifold", 2e4, 20), c("manifold", 2e4, 50), c("manifold", 1e4, 200)
)
other_cases <- list(
  c("uniform", 2e4, 3), c("uniform", 2e4, 8), c("uniform", 2e4, 20),
  c("blobs", 2e4, 10), c("moderate", 2e4, 50), c("manifold", 1e4, 100)
)
if (quick) {
  euclidean_cases <- list(c("uniform", 2e4, 3), c("moderate", 1e4, 20))
  other_cases <- list(c("uniform", 1e4, 5))
}

# One builder on one data set: predicted units, counted units, seconds;
# NAs when it fails or takes more than `limit` seconds.
measure <- function(file, n, d, metric, builder, limit = 90) {
  out <- suppressWarnings(system2("timeout", c(limit, bin, file, format(n, scientific = FALSE),
                                               d, M, metric, builder, 3), stdout = TRUE))
  # the prediction comes first: a build that runs out of time leaves it
  v <- suppressWarnings(as.numeric(strsplit(paste(out, collapse = " "), " +")[[1]]))
  c(v, NA, NA, NA)[1:3]
}

rows <- list()
run_cases <- function(cases, metric, builders) {
  for (cs in cases) {
    kind <- cs[1]
    n <- as.numeric(cs[2])
    d <- as.integer(cs[3])
    f <- tempfile()
    writeBin(as.double(make_points(kind, n, d)), f)
    for (b in builders) {
      v <- measure(f, n, d, metric, b)
      cat(sprintf("%-9s %-8s %6d %4d %-9s predicted %10.4g  counted %10.4g  %8.3f s\n",
                  metric, kind, as.integer(n), d, b, v[1], v[2], v[3]))
      rows[[length(rows) + 1]] <<- data.frame(metric = metric, kind = kind, n = n, d = d,
                                              builder = b, predicted = v[1], counted = v[2],
                                              seconds = v[3])
    }
    unlink(f)
  }
}
run_cases(euclidean_cases, "euclidean", c("kdtree", "balltree", "brute"))
run_cases(other_cases, "manhattan", c("kdtree", "balltree", "prim"))
res <- do.call(rbind, rows)
res$ns <- res$seconds * 1e9 / res$predicted

lines <- character()
say <- function(...) {
  s <- sprintf(...)
  cat(s, "\n", sep = "")
  lines <<- c(lines, s)
}

say("Cost per unit of predicted work of each exact builder, one thread, M = %d.", M)
say("ns = processor nanoseconds of the whole build per unit of work predicted from the samples;")
say("fit = a + b d fitted per builder and metric (relative least squares).")
fits <- list()
for (metric in unique(res$metric)) {
  for (b in unique(res$builder[res$metric == metric])) {
    s <- res[res$metric == metric & res$builder == b & is.finite(res$ns), ]
    fit <- stats::lm(ns ~ d, data = s, weights = 1 / s$ns^2)
    co <- unname(stats::coef(fit))
    fits[[paste(metric, b)]] <- co
    say("  %-9s %-9s a = %.4g, b = %.4g  (ns per unit at d = 2: %.3g, 20: %.3g, 200: %.3g)",
        metric, b, co[1], co[2], co[1] + 2 * co[2], co[1] + 20 * co[2], co[1] + 200 * co[2])
  }
}
res$fit <- mapply(function(m, b, d) sum(fits[[paste(m, b)]] * c(1, d)), res$metric,
                  res$builder, res$d)
res$cost <- res$fit * res$predicted

say("")
say("Per data set: seconds, predicted work, ns per unit measured / fitted.")
say("  %-9s %-8s %6s %4s %-9s %9s %10s %10s %8s %6s", "metric", "family", "n", "d", "builder",
    "seconds", "predicted", "counted", "ns", "/fit")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  say("  %-9s %-8s %6d %4d %-9s %9.3f %10.4g %10.4g %8.3g %6.2f", r$metric, r$kind,
      as.integer(r$n), r$d, r$builder, r$seconds, r$predicted, r$counted, r$ns, r$ns / r$fit)
}

say("")
say("Per data set: the builder of least fitted cost against the fastest (time ratio).")
key <- paste(res$metric, res$kind, res$n, res$d)
for (k in unique(key)) {
  s <- res[key == k, ]
  ok <- is.finite(s$seconds)
  fastest <- s$builder[ok][which.min(s$seconds[ok])]
  pick <- s$builder[which.min(ifelse(is.finite(s$cost), s$cost, Inf))]
  ratio <- s$seconds[s$builder == pick] / min(s$seconds[ok])
  say("  %-32s fastest %-9s cheapest %-9s ratio %s", k, fastest, pick,
      ifelse(is.finite(ratio), sprintf("%.2f", ratio), "-"))
}
if (!quick) write_results(lines, "auto-cost.txt", "Cost per unit of work of the builders, Rscript bench/auto-cost.R")
