# What asking for more threads than the machine has cores costs: no more
# run than it has (the library caps n_threads at the cores), so 1024 asked
# cost what as many as the cores cost. korvane(X, k = 2) and mst_points()
# on 50 and on 20,000 points in 2 columns, with 1, 2 and 1024 threads
# asked, each time taken as the median of 5 measurements in one run (a
# fast call repeated to last 0.2 s). Run from the package root after
# installing korvane:
#   Rscript bench/runtime/threads.R

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
suppressPackageStartupMessages(library(korvane))

threads <- c(1, 2, 1024)
lines <- c(sprintf("Seconds per call with n_threads asked (the machine has %d cores), and the ratio to one thread:",
                   parallel::detectCores()),
           sprintf("%-30s %10s %10s %10s %8s", "call", "1", "2", "1024", "1024/1"))
for (n in c(50, 20000)) {
  X <- uniform(n, 2, seed = n)
  calls <- list(
    korvane = function(t) korvane(X, k = 2, n_threads = t),
    mst_points = function(t) mst_points(X, M = 5, n_threads = t))
  for (name in names(calls)) {
    secs <- vapply(threads, function(t) tiny_time(function() calls[[name]](t)), 0)
    lines <- c(lines, sprintf("%-30s %10.5f %10.5f %10.5f %8.2f",
                              sprintf("%s, %g points", name, n), secs[1], secs[2], secs[3],
                              secs[3] / secs[1]))
  }
}
writeLines(lines)
write_results(lines, "threads.txt", "Threads beyond the cores, Rscript bench/runtime/threads.R")
