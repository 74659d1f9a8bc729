# The passes of the exact brute-force builder in 50 columns: how long the
# listing pass (one pass over all pairs) and the last pass (over the pairs
# of points in different components, when the lists stop settling them)
# take, from the times of the builder's own messages, and how the listing
# pass scales with the threads. Overlapping blobs (moderate_blobs(), 10
# centres of sd 2 around the origin) of n points (default 2e5; the issue's
# case is 1e6, about 3 minutes on 14 threads), M = 5, mst_points(algorithm
# = "brute"), with 2, 8 and 14 threads (those the machine has). The goal:
# the whole build at most 1.2 times the listing pass. Run from the package
# root after installing korvane:
#   Rscript bench/trees/brute_passes.R [n] [threads ...]

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
suppressPackageStartupMessages(library(korvane))

args <- as.numeric(commandArgs(trailingOnly = TRUE))
n <- if (length(args)) args[1] else 2e5
cores <- parallel::detectCores()
threads <- if (length(args) > 1) args[-1] else c(2, 8, 14)
threads <- threads[threads <= cores]
X <- moderate_blobs(n, 50, seed = 7)

# the messages of one build, with the seconds since its start
timed_build <- function(t) {
  t0 <- Sys.time()
  at <- numeric(0)
  said <- character(0)
  withCallingHandlers(
    mst_points(X, algorithm = "brute", n_threads = t, verbose = TRUE),
    message = function(m) {
      at <<- c(at, as.numeric(Sys.time() - t0, units = "secs"))
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
  list(total = as.numeric(Sys.time() - t0, units = "secs"), at = at, said = trimws(said))
}

lines <- c(sprintf("%g x 50 overlapping blobs, exact brute force, M = 5; seconds", n),
           sprintf("%8s %10s %10s %10s %12s %s", "threads", "total", "listing", "last", "total/list",
                   "last pass says"))
listing <- numeric(0)
for (t in threads) {
  b <- timed_build(t)
  start <- grep("^\\[korvane\\] Listing the", b$said)[1]
  list_s <- if (!is.na(start) && start < length(b$at)) b$at[start + 1] - b$at[start] else NA
  last <- grep("pairs of blocks were ruled out", b$said)
  join <- grep("^\\[korvane\\] Joining the last", b$said)
  last_s <- if (length(last) && length(join)) b$at[last[1]] - b$at[join[1]] else 0
  listing <- c(listing, list_s)
  lines <- c(lines, sprintf("%8d %10.1f %10.1f %10.1f %12.2f %s", t, b$total, list_s, last_s,
                            b$total / list_s, if (length(last)) sub("^\\[korvane\\] ", "", b$said[last[1]]) else "(no last pass)"))
}
if (length(threads) > 1)
  lines <- c(lines, sprintf("listing pass speed-up from %d to %d threads: %.2f (ideal %.1f)",
                            threads[1], threads[length(threads)], listing[1] / listing[length(listing)],
                            threads[length(threads)] / threads[1]))
writeLines(lines)
write_results(lines, sprintf("brute_passes_%s.txt", format(n, scientific = FALSE)),
              "Passes of the brute-force builder, Rscript bench/trees/brute_passes.R")
