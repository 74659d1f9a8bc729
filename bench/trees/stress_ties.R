# Tie-heavy trees built many times on two threads, several processes at
# once, each compared edge for edge with the tree of one thread (and the
# exact builders' trees of the same points with each other); the cost of
# the check that every builder's tree is a spanning tree; and the same
# builds under ThreadSanitizer.  The inputs, builders, metrics and M are
# those of bench/trees/stress_ties.cpp, compiled here against the headers
# of this source tree (no installed korvane needed).  Not a timed test: a
# race shows in few builds of many, so this runs long.
#
# Run from the package root:
#   Rscript bench/trees/stress_ties.R [--builds=25] [--procs=4] [--tsan-only]
# Writes bench/results/trees/stress_ties.txt, except with --tsan-only (what
# `make tsan-stress` runs), which prints the sanitizer's result and fails
# on any report.

bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/trees"
}
source(file.path(bench_dir(), "..", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit)) as.numeric(sub(".*=", "", hit[1])) else default
}
builds <- option("builds", 25)
procs <- option("procs", 4)
tsan_only <- "--tsan-only" %in% args
threads <- 2L
# the sanitizer's builds run several times slower: smaller inputs (still
# large enough that every parallel loop splits), one build per case
tsan_scale <- 0.3
top <- normalizePath(bench_top())

compile <- function(name, flags) {
  bin <- file.path(tempdir(), name)
  include <- normalizePath(file.path(top, "..", "inst", "include"))
  cxx <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX"),
                                 stdout = TRUE)), " +")[[1]]
  status <- system2(cxx[1], c(cxx[-1], flags, "-pthread", paste0("-I", include),
                              file.path(bench_dir(), "stress_ties.cpp"), "-o", bin))
  if (status != 0) stop("bench/trees/stress_ties.cpp does not compile", call. = FALSE)
  bin
}

# Runs `procs` processes of the driver at once, part i of procs each;
# returns their output lines and, per process, the standard error's lines.
run_parts <- function(bin, builds, scale, env = character()) {
  out <- file.path(tempdir(), sprintf("stress_%d.out", seq_len(procs)))
  err <- sub("out$", "err", out)
  cmd <- paste(vapply(seq_len(procs), function(i) {
    sprintf("%s %s stress %d %d %d %d %s >%s 2>%s &", paste(env, collapse = " "),
            shQuote(bin), i - 1L, procs, builds, threads, format(scale), shQuote(out[i]),
            shQuote(err[i]))
  }, ""), collapse = " ")
  system(paste(cmd, "wait"))
  list(lines = unlist(lapply(out, readLines)), err = lapply(err, readLines))
}

# The "case" lines as a data frame.
parse_cases <- function(lines) {
  cases <- grep("^case ", lines, value = TRUE)
  f <- strsplit(cases, " ")
  field <- function(i) vapply(f, `[`, "", i)
  value <- function(i) sub("^[^=]*=", "", field(i))
  data.frame(input = field(2), builder = field(3), metric = field(4),
             M = as.integer(value(5)), n = as.integer(value(6)),
             builds = as.integer(value(7)), differing = as.integer(value(8)),
             tree = value(9), stringsAsFactors = FALSE)
}

# Groups of exact trees of the same points, metric and M whose builders
# gave more than one tree.
across_builders <- function(cases) {
  exact <- cases[cases$builder != "approx", ]
  key <- paste(exact$input, exact$metric, exact$M, exact$n)
  groups <- split(exact, key)
  groups <- groups[vapply(groups, nrow, 0L) > 1]
  split_groups <- groups[vapply(groups, function(g) length(unique(g$tree)) > 1, NA)]
  list(groups = length(groups), differing = length(split_groups),
       which = vapply(split_groups, function(g) {
         paste(g$input[1], g$metric[1], paste0("M=", g$M[1]), paste0("n=", g$n[1]), ":",
               paste(tapply(g$builder, g$tree, paste, collapse = "+"), collapse = " / "))
       }, ""))
}

tsan_run <- function() {
  bin <- compile("stress_ties_tsan", c("-O1", "-g", "-fsanitize=thread"))
  started <- Sys.time()
  res <- run_parts(bin, 1L, tsan_scale, "TSAN_OPTIONS='halt_on_error=0 exitcode=0'")
  reports <- sum(vapply(res$err, function(e) length(grep("^WARNING: ThreadSanitizer", e)), 0L))
  cases <- parse_cases(res$lines)
  errors <- grep("^error ", res$lines, value = TRUE)
  list(cases = nrow(cases), builds = sum(cases$builds) + nrow(cases),
       differing = sum(cases$differing) + length(grep("one thread", errors)),
       reports = reports, errors = errors,
       minutes = as.numeric(difftime(Sys.time(), started, units = "mins")),
       first = head(unlist(lapply(res$err, function(e) grep("ThreadSanitizer|#[0-3] ", e, value = TRUE))), 12))
}

tsan_lines <- function(t) {
  c(sprintf("ThreadSanitizer build (-O1 -fsanitize=thread), inputs scaled by %.1f, %d processes at once, %d threads each:",
            tsan_scale, procs, threads),
    sprintf("  %d cases, %d builds (per case one on one thread, then one on %d, ten for the k-d tree), %d differing, %d reports, %.0f min",
            t$cases, t$builds, threads, t$differing, t$reports, t$minutes),
    if (length(t$errors)) paste("  ", t$errors),
    if (t$reports > 0) paste("  ", t$first))
}

if (tsan_only) {
  t <- tsan_run()
  writeLines(tsan_lines(t))
  if (t$reports > 0 || t$differing > 0) quit(status = 1)
  quit(status = 0)
}

bin <- compile("stress_ties", "-O2")
cat("cost of the check (median of 5 builds)\n")
cost_line <- grep("^cost ", system2(bin, c("cost", "5"), stdout = TRUE), value = TRUE)
cost <- as.numeric(sub(".*=", "", strsplit(cost_line, " ")[[1]][-1]))
cat(cost_line, "\n")

cat(sprintf("stress: %d builds per case (k-d tree %d), %d processes, %d threads each\n",
            builds, 10 * builds, procs, threads))
started <- Sys.time()
res <- run_parts(bin, builds, 1)
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))
cases <- parse_cases(res$lines)
errors <- grep("^error ", res$lines, value = TRUE)
across <- across_builders(cases)
by_builder <- aggregate(cbind(cases = 1L, builds, differing) ~ builder, data = cases, FUN = sum)
by_input <- aggregate(cbind(cases = 1L, builds, differing) ~ input, data = cases, FUN = sum)

cat("ThreadSanitizer run\n")
t <- tsan_run()

table_lines <- function(df) {
  utils::capture.output(print(df, row.names = FALSE))
}
lines <- c(
  "",
  "Check that a builder's edges form a spanning tree (union-find), against a 10^6 x 2 build",
  "(uniform points, default builder, M = 1, 2 threads; medians of 5):",
  sprintf("  build %.3f s, check %.4f s: ratio %.4f (goal: at most 0.02)", cost[1], cost[2], cost[3]),
  "",
  sprintf("Stress: %d processes at once, %d threads each, %.0f min; each case's tree of one thread, then",
          procs, threads, minutes),
  sprintf("%d builds on %d threads (%d for the k-d tree), compared edge for edge, weights and core distances bit for bit.",
          builds, threads, 10 * builds),
  sprintf("  %d cases, %d builds on %d threads, %d differing (goal: 0 in at least 20000)",
          nrow(cases), sum(cases$builds), threads, sum(cases$differing) + length(errors)),
  sprintf("  exact builders' trees of the same points, metric and M: %d groups, %d with more than one tree",
          across$groups, across$differing),
  if (length(across$which)) paste("   ", across$which),
  if (length(errors)) paste("  ", errors),
  "",
  "By builder:", table_lines(by_builder),
  "",
  "By input:", table_lines(by_input),
  "",
  tsan_lines(t))
writeLines(lines)
write_results(lines, "stress_ties.txt",
              "bench/trees/stress_ties.R: tie-heavy trees on several threads against one thread")
