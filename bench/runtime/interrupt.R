# How soon the long computations answer a time limit and an interrupt:
# each builder of mst_points() (on two threads and on one) and as.hclust()
# of a tree of 10^7 points run under setTimeLimit(elapsed = limit) for
# limits that fall into different phases of the run; the latency is the
# elapsed time past the limit when the error arrives.  The approximate
# builder, the ball tree and as.hclust() also get a SIGINT in a child
# process, whose latency is the time from the signal to the handler
# (as.hclust() turns every error inside its merges, a time limit's too,
# into its own error about the tree, so it shows no time limit here).  The goal is an
# answer within 1 s in every phase, also on a loaded machine.
#
# Run from the package root after installing korvane:
#   Rscript bench/runtime/interrupt.R [--quick] [--out=NAME] [--only=PATTERN]
# Results: bench/results/runtime/interrupt.txt (or NAME)

source(file.path(local({
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/runtime"
}), "..", "common.R"))
suppressPackageStartupMessages(library(korvane))

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
out <- sub("^--out=", "", grep("^--out=", args, value = TRUE))
out <- if (length(out)) out[1] else "interrupt.txt"
repeats <- if (quick) 1 else 3

# Seconds past `limit` until f() stops with the time-limit error (NA when
# it finished first).
overshoot <- function(f, limit) {
  gc(FALSE)
  took <- system.time(got <- tryCatch({
    setTimeLimit(elapsed = limit, transient = TRUE)
    f()
    "finished"
  }, error = function(e) conditionMessage(e)))[["elapsed"]]
  setTimeLimit()
  if (grepl("time limit", got)) took - limit else NA_real_
}

set.seed(1)
X50 <- uniform(1e5, 50, seed = 1)
X20 <- uniform(1e5, 20, seed = 2)
X5 <- uniform(1e6, 5, seed = 3)
# a random tree on 4 10^6 points, as an edge matrix of mst_points()
nt <- 4e6
big_tree <- structure(cbind(2:nt, ceiling(runif(nt - 1) * seq_len(nt - 1)), runif(nt - 1)),
                      M = 1L, class = c("korvane_mst", "matrix", "array"))

cases <- list(
  "approx 1e5 x 50, 2 threads" = function() mst_points(X50, algorithm = "approx", n_threads = 2),
  "approx 1e5 x 50, 1 thread" = function() mst_points(X50, algorithm = "approx", n_threads = 1),
  "balltree 1e5 x 20, M = 5, 2 threads" =
    function() mst_points(X20, M = 5, algorithm = "balltree", n_threads = 2),
  "balltree 1e5 x 20, 1 thread" = function() mst_points(X20, algorithm = "balltree", n_threads = 1),
  "kdtree 1e6 x 5, 2 threads" = function() mst_points(X5, algorithm = "kdtree", n_threads = 2),
  "brute 1e5 x 50, 2 threads" = function() mst_points(X50, algorithm = "brute", n_threads = 2),
  "prim 1e5 x 50, 2 threads" = function() mst_points(X50, algorithm = "prim", n_threads = 2),
  "auto 1e5 x 20, 1 thread" = function() mst_points(X20, n_threads = 1),
  "as.hclust 4e6" = function() stats::as.hclust(big_tree)
)
only <- sub("^--only=", "", grep("^--only=", args, value = TRUE))
if (length(only)) cases <- cases[grepl(only[1], names(cases))]
limits <- c(0.3, 1, 2.5)
# as.hclust() spends its first part in vectorised R code, which looks at
# the limit only when it ends: its limits fall at fractions of its whole
# time, the last ones inside the merges
hclust_full <- if (any(grepl("hclust", names(cases)))) {
  system.time(stats::as.hclust(big_tree))[["elapsed"]]
} else NA
limits_of <- function(nm) if (grepl("hclust", nm)) round(c(0.6, 0.75, 0.9) * hclust_full, 2) else limits

lines <- character(0)
say <- function(...) {
  line <- sprintf(...)
  cat(line, "\n", sep = "")
  lines <<- c(lines, line)
}
say("Seconds past a time limit until the error (median of %d; worst in brackets)", repeats)
say("%-38s %s", "case", paste(sprintf("%14s", paste0("limit ", limits, " s")), collapse = ""))
for (nm in names(cases)) {
  cells <- vapply(limits_of(nm), function(lim) {
    x <- vapply(seq_len(repeats), function(r) overshoot(cases[[nm]], lim), 0)
    if (all(is.na(x))) return("finished")
    sprintf("%.2f [%.2f]", median(x, na.rm = TRUE), max(x, na.rm = TRUE))
  }, "")
  say("%-38s %s", nm, paste(sprintf("%14s", cells), collapse = ""))
  if (grepl("hclust", nm)) {
    say("  (limits at %s s of its %.1f s)", paste(limits_of(nm), collapse = ", "), hclust_full)
  }
}

# ---- SIGINT in a child process ------------------------------------------------

# sigint_latency(setup, call, after), the tests' measure.
source(file.path(bench_top(), "..", "inst", "testhelpers", "interrupts.R"))

sig_cases <- list(
  "as.hclust 4e6" = list(
    data = c("n <- 4e6",
             "tree <- structure(cbind(2:n, ceiling(runif(n - 1) * seq_len(n - 1)), runif(n - 1)),",
             "                  M = 1L, class = c('korvane_mst', 'matrix', 'array'))"),
    call = "stats::as.hclust(tree)", after = c(0.5, 2, 4)),
  "approx 1e5 x 50, 2 threads" = list(
    data = "X <- matrix(runif(1e5 * 50), ncol = 50)",
    call = "mst_points(X, algorithm = 'approx', n_threads = 2)"),
  "balltree 1e5 x 20, M = 5, 2 threads" = list(
    data = "X <- matrix(runif(1e5 * 20), ncol = 20)",
    call = "mst_points(X, M = 5, algorithm = 'balltree', n_threads = 2)")
)
say("")
say("Seconds from SIGINT to the interrupt handler (median of %d; worst in brackets)", repeats)
say("%-38s %s", "case", paste(sprintf("%14s", paste0("after ", limits, " s")), collapse = ""))
if (length(only)) sig_cases <- sig_cases[grepl(only[1], names(sig_cases))]
for (nm in names(sig_cases)) {
  afters <- if (is.null(sig_cases[[nm]]$after)) limits else sig_cases[[nm]]$after
  cells <- vapply(afters, function(after) {
    x <- vapply(seq_len(repeats), function(r) sigint_latency(c("set.seed(1)", sig_cases[[nm]]$data),
                                                         sig_cases[[nm]]$call, after), 0)
    if (all(is.na(x))) return("finished")
    sprintf("%.2f [%.2f]", median(x, na.rm = TRUE), max(x, na.rm = TRUE))
  }, "")
  say("%-38s %s", nm, paste(sprintf("%14s", cells), collapse = ""))
  if (!is.null(sig_cases[[nm]]$after)) say("  (SIGINT after %s s)", paste(afters, collapse = ", "))
}

write_results(lines, out, "Latency of time limits and interrupts (bench/runtime/interrupt.R)")
