# How soon a running computation answers Ctrl-C, for the package's tests
# (tests/testthat/test-interrupt.R) and benchmarks (bench/runtime/interrupt.R).

# Seconds from a SIGINT, sent `after` seconds into `call` in a child R
# process (after `setup` ran there), to the call's interrupt handler; NA
# when the call finished first.
sigint_latency <- function(setup, call, after) {
  ready <- tempfile()
  stamp <- tempfile()
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(ready, stamp, script)), add = TRUE)
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("korvane")))),
    "suppressPackageStartupMessages(library(korvane))",
    setup,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(ready)),
    sprintf("r <- tryCatch({ %s; 'finished' }, interrupt = function(e) format(as.numeric(Sys.time()), digits = 16))", call),
    sprintf("writeLines(r, %s)", deparse(stamp))
  ), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), wait = FALSE)
  for (i in 1:1200) if (file.exists(ready) && length(readLines(ready)) == 1) break else Sys.sleep(0.05)
  pid <- as.integer(readLines(ready))
  Sys.sleep(after)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  for (i in 1:1200) if (file.exists(stamp) && length(readLines(stamp)) == 1) break else Sys.sleep(0.05)
  got <- readLines(stamp)
  if (identical(got, "finished")) NA_real_ else as.numeric(got) - sent
}
