# Runs the test suite against the installed package and ends with one line
# "N passed, N failed" (", N skipped" when some were); exits non-zero when
# anything failed or errored.

suppressPackageStartupMessages(library(testthat))
testthat::set_max_fails(Inf)
res <- testthat::test_dir("tests/testthat", package = "korvane",
                          load_package = "installed",
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                          stop_on_failure = FALSE)
df <- as.data.frame(res)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
line <- sprintf("%d passed, %d failed", passed, failed)
if (skipped > 0) line <- sprintf("%s, %d skipped", line, skipped)
cat(line, "\n", sep = "")
quit(status = if (failed > 0) 1L else 0L)
