# Runs the test suite against the installed package: one line per test
# file (its expectations passed, failed and skipped, and its time), the
# failures in full, the skipped tests by name with what runs them, and a
# last line "N passed, N failed" (", N skipped" when some were). Exits
# non-zero when anything failed or errored.
#
# The files run in KORVANE_TEST_PROCESSES forked R processes (2 by default,
# the cores of a small machine; 1 runs them in this process), each file in
# one of them, the largest files first to balance the work. Every test
# uses at most 2 threads either way.
#
#   Rscript tools/run-tests.R [regular expression on the file names]

suppressPackageStartupMessages(library(testthat))
testthat::set_max_fails(Inf)
started <- proc.time()[["elapsed"]]
dir <- "tests/testthat"

args <- commandArgs(trailingOnly = TRUE)
files <- list.files(dir, "^test-.*\\.R$")
if (length(args)) files <- grep(args[1], files, value = TRUE)
if (!length(files)) stop("no test file matches ", args[1])

processes <- suppressWarnings(as.integer(Sys.getenv("KORVANE_TEST_PROCESSES", "2")))
if (is.na(processes) || processes < 1L) processes <- 1L
processes <- min(processes, length(files))

# Files to processes: the largest first, each to the process with the
# fewest lines so far (lines stand in for the time a file takes).
lines <- vapply(file.path(dir, files), function(f) length(readLines(f, warn = FALSE)), 0)
group <- integer(length(files))
load <- numeric(processes)
for (i in order(lines, decreasing = TRUE)) {
  g <- which.min(load)
  group[i] <- g
  load[g] <- load[g] + lines[i]
}

run_files <- function(fs) {
  names <- sub("^test-(.*)\\.R$", "\\1", fs)
  testthat::test_dir(dir, filter = paste0("^(", paste(names, collapse = "|"), ")$"),
                     package = "korvane", load_package = "installed",
                     reporter = testthat::SilentReporter$new(),
                     stop_on_failure = FALSE, stop_on_warning = FALSE)
}
groups <- split(files, group)
parts <- if (processes > 1L) {
  parallel::mclapply(groups, run_files, mc.cores = processes, mc.preschedule = FALSE)
} else {
  lapply(groups, run_files)
}
broken <- vapply(parts, function(p) inherits(p, "try-error") || is.null(p), TRUE)
if (any(broken)) {
  for (p in parts[broken]) cat("A test process failed:", if (is.null(p)) "it died" else p, "\n")
}
res <- do.call(c, lapply(parts[!broken], unclass))

# What each expectation came to.
outcome <- function(e) {
  if (inherits(e, "expectation_error")) "error"
  else if (inherits(e, "expectation_failure")) "failed"
  else if (inherits(e, "expectation_skip")) "skipped"
  else if (inherits(e, "expectation_warning")) "warning"
  else "passed"
}

files_run <- vapply(res, function(t) t$file, "")
for (f in sort(unique(files_run))) {
  tests <- res[files_run == f]
  kinds <- unlist(lapply(tests, function(t) vapply(t$results, outcome, "")))
  n <- function(k) sum(kinds == k)
  secs <- sum(vapply(tests, function(t) t$real, 0))
  cat(sprintf("%-22s %5d passed, %d failed%s%s (%.1f s)\n", f, n("passed"),
              n("failed") + n("error"),
              if (n("skipped")) sprintf(", %d skipped", n("skipped")) else "",
              if (n("warning")) sprintf(", %d warnings", n("warning")) else "", secs))
}

# The failures, errors and warnings in full; the skipped tests by name,
# under the reason they give (which says what runs them).
skips <- list()
for (t in res) {
  for (e in t$results) {
    k <- outcome(e)
    if (k %in% c("failed", "error", "warning")) {
      where <- if (!is.null(e$srcref)) sprintf("%s:%d", t$file, e$srcref[1]) else t$file
      cat(sprintf("\n== %s (%s): %s\n%s\n", toupper(k), where, t$test,
                  paste(conditionMessage(e), collapse = "\n")))
    } else if (k == "skipped") {
      why <- sub("^Reason: ", "", conditionMessage(e))
      skips[[why]] <- c(skips[[why]], sprintf("%s: %s", t$file, t$test))
    }
  }
}
for (why in names(skips)) {
  cat(sprintf("\nSkipped, %s:\n", why))
  cat(sprintf("  %s\n", skips[[why]]), sep = "")
}

passed <- failed <- skipped <- 0
for (t in res) {
  kinds <- vapply(t$results, outcome, "")
  passed <- passed + sum(kinds == "passed")
  failed <- failed + sum(kinds %in% c("failed", "error"))
  skipped <- skipped + sum(kinds == "skipped")
}
failed <- failed + sum(broken)
cat(sprintf("\nThe R tests took %.0f s.\n", proc.time()[["elapsed"]] - started))
line <- sprintf("%d passed, %d failed", passed, failed)
if (skipped > 0) line <- sprintf("%s, %d skipped", line, skipped)
cat(line, "\n", sep = "")
quit(status = if (failed > 0) 1L else 0L)
