# Runs the test suite against the installed package: one line per test
# file (its expectations passed, failed and skipped, and its time), the
# failures in full, and a last line "N passed, N failed" (", N skipped"
# when some were). Exits non-zero when anything failed or errored.

suppressPackageStartupMessages(library(testthat))
testthat::set_max_fails(Inf)
started <- proc.time()[["elapsed"]]
res <- testthat::test_dir("tests/testthat", package = "korvane",
                          load_package = "installed",
                          reporter = testthat::SilentReporter$new(),
                          stop_on_failure = FALSE, stop_on_warning = FALSE)

# What each expectation came to.
outcome <- function(e) {
  if (inherits(e, "expectation_error")) "error"
  else if (inherits(e, "expectation_failure")) "failed"
  else if (inherits(e, "expectation_skip")) "skipped"
  else if (inherits(e, "expectation_warning")) "warning"
  else "passed"
}

files <- vapply(res, function(t) t$file, "")
for (f in unique(files)) {
  tests <- res[files == f]
  kinds <- unlist(lapply(tests, function(t) vapply(t$results, outcome, "")))
  n <- function(k) sum(kinds == k)
  secs <- sum(vapply(tests, function(t) t$real, 0))
  cat(sprintf("%-22s %5d passed, %d failed%s%s (%.1f s)\n", f, n("passed"),
              n("failed") + n("error"),
              if (n("skipped")) sprintf(", %d skipped", n("skipped")) else "",
              if (n("warning")) sprintf(", %d warnings", n("warning")) else "", secs))
}

# The failures, errors and warnings in full.
for (t in res) {
  for (e in t$results) {
    k <- outcome(e)
    if (k %in% c("failed", "error", "warning")) {
      where <- if (!is.null(e$srcref)) sprintf("%s:%d", t$file, e$srcref[1]) else t$file
      cat(sprintf("\n== %s (%s): %s\n%s\n", toupper(k), where, t$test,
                  paste(conditionMessage(e), collapse = "\n")))
    }
  }
}

df <- as.data.frame(res)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
cat(sprintf("\nThe R tests took %.0f s.\n", proc.time()[["elapsed"]] - started))
line <- sprintf("%d passed, %d failed", passed, failed)
if (skipped > 0) line <- sprintf("%s, %d skipped", line, skipped)
cat(line, "\n", sep = "")
quit(status = if (failed > 0) 1L else 0L)
