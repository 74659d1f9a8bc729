# Thread scaling of the whole clustering against the tree alone:
# korvane(X, k = 10) and mst_points(X) on 10^6 uniform points in the
# plane, with 1, 2, 4 and 8 threads (and 14 where the machine has them),
# each the median of 3 runs in one process; the speed-up of each over one
# thread, and the ratio of the two speed-ups (the goal: at least 0.8 at 8
# threads). Then the phases one by one, from bench/runtime/pipeline_phases.cpp
# compiled against the installed package's headers: the trials of
# algorithm = "auto", the tree, the cut (the tree-cutting engine, serial),
# the refinement, the scores, each the median of 3 runs, and each phase's
# share of the 8-thread korvane() (the goal: no serial phase above 10%).
# With --trials, also the trials of "auto" alone at 10^6 x 8 and x 50
# (about a minute). Run from the package root after installing korvane:
#   Rscript bench/runtime/pipeline_threads.R [n] [--trials]

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
suppressPackageStartupMessages(library(korvane))

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(setdiff(args, "--trials"))) as.numeric(setdiff(args, "--trials")[1]) else 1e6
cores <- parallel::detectCores()
threads <- c(1, 2, 4, 8, if (cores >= 14) 14)
threads <- threads[threads <= cores]
X <- uniform(n, 2, seed = 1)
median_time <- function(f, times = 3) median(vapply(seq_len(times), function(i) {
  gc(FALSE)
  system.time(f())[["elapsed"]]
}, 0))

tree <- korv <- numeric(length(threads))
for (i in seq_along(threads)) {
  t <- threads[i]
  tree[i] <- median_time(function() mst_points(X, n_threads = t))
  korv[i] <- median_time(function() korvane(X, k = 10, n_threads = t))
}
lines <- c(sprintf("%g x 2 uniform points; seconds (median of 3) and speed-up over one thread; %d cores",
                   n, cores),
           sprintf("%8s %10s %10s %10s %10s %12s", "threads", "tree", "korvane", "tree_x",
                   "korvane_x", "ratio_of_x"))
for (i in seq_along(threads)) {
  lines <- c(lines, sprintf("%8d %10.3f %10.3f %10.2f %10.2f %12.2f", threads[i], tree[i],
                            korv[i], tree[1] / tree[i], korv[1] / korv[i],
                            (korv[1] / korv[i]) / (tree[1] / tree[i])))
}

# the phases
include <- system.file("include", package = "korvane")
exe <- tempfile("pipeline_phases")
src <- file.path(bench_dir(), "pipeline_phases.cpp")
status <- system2("g++", c("-std=c++14", "-O2", "-pthread", "-I", include, src, "-o", exe))
if (status == 0) {
  runs <- lapply(1:3, function(r) {
    out <- system2(exe, c(format(n, scientific = FALSE), 2, 10, threads), stdout = TRUE)
    utils::read.table(text = out, header = TRUE)
  })
  phases <- setdiff(names(runs[[1]]), c("threads", "checksum"))
  med <- sapply(phases, function(p) apply(sapply(runs, `[[`, p), 1, median))
  if (!is.matrix(med)) med <- matrix(med, nrow = 1, dimnames = list(NULL, phases))
  same <- length(unique(unlist(lapply(runs, `[[`, "checksum")))) == 1L
  at8 <- which(threads == 8)
  lines <- c(lines, "",
             sprintf("Phases, seconds (median of 3; labels and scores the same for every thread count: %s):",
                     same),
             sprintf("%8s %s", "threads", paste(sprintf("%12s", phases), collapse = "")))
  for (i in seq_along(threads))
    lines <- c(lines, sprintf("%8d %s", threads[i], paste(sprintf("%12.4f", med[i, ]),
                                                          collapse = "")))
  if (length(at8)) {
    share <- 100 * med[at8, ] / korv[at8]
    lines <- c(lines, sprintf("%8s %s", "% of 8t", paste(sprintf("%12.1f", share), collapse = "")),
               sprintf("speed-up at 8 threads %s", paste(sprintf("%s %.2f", phases,
                                                                 med[1, ] / med[at8, ]),
                                                         collapse = ", ")))
  }
}
if (status == 0 && "--trials" %in% args) {
  # the trials of algorithm = "auto" alone, in more columns
  lines <- c(lines, "", "Trials of algorithm = \"auto\" alone, 10^6 points in 10 blobs, seconds (median of 3):")
  for (d in c(8, 50)) {
    tt <- c(1, 8)
    runs <- lapply(1:3, function(r) utils::read.table(
      text = system2(exe, c(format(1e6, scientific = FALSE), d, 0, tt), stdout = TRUE), header = TRUE))
    secs <- apply(sapply(runs, `[[`, "trials"), 1, median)
    lines <- c(lines, sprintf("%d columns: %s, taking %s", d,
                              paste(sprintf("%d thread%s %.3f", tt, ifelse(tt == 1, "", "s"), secs),
                                    collapse = ", "), runs[[1]]$algorithm[1]))
  }
}
writeLines(lines)
write_results(lines, "pipeline_threads.txt",
              "Threads of korvane(X, k = 10) against the tree, Rscript bench/runtime/pipeline_threads.R")
