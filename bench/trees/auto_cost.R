# The cost per unit of work of each exact builder, which algorithm = "auto"
# weighs the builders' predicted work by (unit_cost() in
# inst/include/korvane/mst/builder_choice.h).
#
# For each data set and builder, bench/trees/auto_cost.cpp (compiled here against
# the headers of this source tree) prints the work "auto" predicts for all
# points from its samples, counted at one cost per unit, the work the
# builder counts on all points, and its processor time on one thread (the
# least of up to three builds).  Processor time of the one thread, not
# elapsed time, so that other work on the machine disturbs the measurement
# little; it is only measured here, never by the package.  Per builder,
# nanoseconds per predicted unit are fitted as b d^p for the trees and
# Prim's algorithm (least squares on logarithms) and as a + b d for blocked
# brute force (least squares of the relative error), whose unit is a pair
# of its first pass, a pair of its later passes costing the share of one
# that fits best.  The Euclidean metric compares the trees with blocked
# brute force, the others (measured in the Manhattan metric) with Prim's
# algorithm.  The table then shows, per data set, the builder that the
# fitted costs predict to be the cheapest, and its time over the fastest
# builder's.
#
# Run from the package root (no installed korvane needed):
#   Rscript bench/trees/auto_cost.R [--quick]
# Writes bench/results/trees/auto_cost.txt (not with --quick, which runs a few
# small sets only).

bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/trees"
}
source(file.path(bench_dir(), "..", "common.R"))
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
  include <- normalizePath(file.path(bench_top(), "..", "inst", "include"))
  cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                 stdout = TRUE)), " +")[[1]]
  status <- system2(cxx[1], c(cxx[-1], "-O2", "-pthread", paste0("-I", include),
                              file.path(bench_dir(), "auto_cost.cpp"), "-o", bin))
  if (status != 0) stop("bench/trees/auto_cost.cpp does not compile", call. = FALSE)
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
measure <- function(file, n, d, metric, builder, limit = 45) {
  out <- suppressWarnings(system2("timeout", c(limit, bin, file, format(n, scientific = FALSE),
                                               d, M, metric, builder, 3), stdout = TRUE))
  # the prediction comes first: a build that runs out of time leaves it
  v <- suppressWarnings(as.numeric(strsplit(paste(out, collapse = " "), " +")[[1]]))
  c(v, NA, NA, NA, NA)[1:4]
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
                  metric, kind, as.integer(n), d, b, v[1], v[3], v[4]))
      rows[[length(rows) + 1]] <<- data.frame(metric = metric, kind = kind, n = n, d = d,
                                              builder = b, predicted = v[1], pairs = v[2],
                                              counted = v[3], seconds = v[4])
    }
    unlink(f)
  }
}
run_cases(euclidean_cases, "euclidean", c("kdtree", "balltree", "brute"))
run_cases(other_cases, "manhattan", c("kdtree", "balltree", "prim"))
res <- do.call(rbind, rows)

lines <- character()
say <- function(...) {
  s <- sprintf(...)
  cat(s, "\n", sep = "")
  lines <<- c(lines, s)
}

# Blocked brute force: the pairs of its sample's first pass and of its
# later passes, carried over to all points as n^2; a later pair costs
# `later` first-pass pairs.
brute <- res$builder == "brute"
m <- pmin(res$n, 1024)
first <- pmin(res$pairs, m * (m - 1) / 2)
extra <- res$pairs - first
brute_units <- function(later) (first + later * extra) * (res$n / m)^2

# a + b d^p per unit: the trees and Prim's algorithm by least squares on
# logarithms (a = 0); brute force as a + b d by relative least squares,
# at the share of later pairs that fits best.
fit_power <- function(s) {
  co <- unname(stats::coef(stats::lm(log(ns) ~ log(d), data = s)))
  c(a = 0, b = exp(co[1]), p = co[2])
}
fit_linear <- function(s) {
  co <- unname(stats::coef(stats::lm(ns ~ d, data = s, weights = 1 / s$ns^2)))
  c(a = co[1], b = co[2], p = 1)
}
at <- function(f, d) f[["a"]] + f[["b"]] * d^f[["p"]]
later_grid <- seq(0, 1, by = 0.05)
misfit <- vapply(later_grid, function(later) {
  s <- res[brute & is.finite(res$seconds), ]
  s$ns <- s$seconds * 1e9 / brute_units(later)[brute & is.finite(res$seconds)]
  f <- fit_linear(s)
  sum(log(s$ns / at(f, s$d))^2)
}, 0)
later <- later_grid[which.min(misfit)]
res$predicted[brute] <- brute_units(later)[brute]
res$ns <- res$seconds * 1e9 / res$predicted

say("Cost per unit of predicted work of each exact builder, one thread, M = %d.", M)
say("ns = processor nanoseconds of the whole build per unit of work predicted from the samples;")
say("fit = a + b d^p fitted per builder and metric; brute force's unit is a pair of its first pass.")
say("  brute force: a later pair costs %.2f first-pass pairs (kBruteLaterPair).", later)
fits <- list()
for (metric in unique(res$metric)) {
  for (b in unique(res$builder[res$metric == metric])) {
    s <- res[res$metric == metric & res$builder == b & is.finite(res$ns), ]
    f <- if (b == "brute") fit_linear(s) else fit_power(s)
    fits[[paste(metric, b)]] <- f
    say("  %-9s %-9s a = %.3g, b = %.4g, p = %.3f  (ns per unit at d = 2: %.3g, 20: %.3g, 200: %.3g)",
        metric, b, f[["a"]], f[["b"]], f[["p"]], at(f, 2), at(f, 20), at(f, 200))
  }
}
res$fit <- mapply(function(m, b, d) at(fits[[paste(m, b)]], d), res$metric, res$builder, res$d)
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
  if (!any(ok)) {
    say("  %-32s every build ran out of time", k)
    next
  }
  fastest <- s$builder[ok][which.min(s$seconds[ok])]
  pick <- s$builder[which.min(ifelse(is.finite(s$cost), s$cost, Inf))]
  ratio <- s$seconds[s$builder == pick] / min(s$seconds[ok])
  say("  %-32s fastest %-9s cheapest %-9s ratio %s", k, fastest, pick,
      ifelse(is.finite(ratio), sprintf("%.2f", ratio), "-"))
}
if (!quick) write_results(lines, "auto_cost.txt", "Cost per unit of work of the builders, Rscript bench/trees/auto_cost.R")
