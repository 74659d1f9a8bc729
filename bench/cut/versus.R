# The registered tree-cutting routine of this build against another build of
# korvane, on the trees of bench/cut/cut.R, side by side in one run.
#
#   Rscript bench/cut/versus.R <baseline library> [rounds] [runs]
#
# The baseline library holds the other build, for example one of main:
#   git archive main | tar -x -C /tmp/korvane-base
#   R CMD INSTALL -l /tmp/lib-base /tmp/korvane-base
# This build is the korvane found on the library path.  For each tree a
# fresh R process of either build, in turn for `rounds` rounds, times each
# case `runs` times; the table gives the medians of both builds and their
# ratio (below 1: this build is faster).  Results go to
# bench/results/cut/cut_versus.txt.

here <- local({
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/cut"
})
args <- commandArgs(trailingOnly = TRUE)

cases <- expand.grid(k = c(1L, 1000L), adaptive = c(FALSE, TRUE))
tree_names <- c("random 1e6", "path 1e6", "tail 1e6", "points 5e5")

if (length(args) && args[1] == "--child") {
  # one process of one build: median times of every case on one tree
  lib <- args[2]
  library(korvane, lib.loc = if (nzchar(lib)) lib else NULL)
  source(file.path(here, "..", "common.R"))
  mst <- bench_trees[[args[3]]]()
  runs <- as.integer(args[4])
  for (i in seq_len(nrow(cases))) {
    t <- median_time(function() sorted_cut(mst, cases$k[i], adaptive = cases$adaptive[i]),
                     runs = runs)
    cat(sprintf("%.4f\n", t))
  }
  quit(save = "no")
}

source(file.path(here, "..", "common.R"))
if (!length(args)) stop("usage: Rscript bench/cut/versus.R <baseline library> [rounds] [runs]")
base_lib <- normalizePath(args[1])
rounds <- if (length(args) >= 2) as.integer(args[2]) else 2L
runs <- if (length(args) >= 3) as.integer(args[3]) else 3L
this_lib <- dirname(find.package("korvane"))

child_times <- function(lib, tree) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(file.path(here, "versus.R"), "--child", shQuote(lib), shQuote(tree), runs),
                 stdout = TRUE)
  as.numeric(tail(out, nrow(cases)))
}

rows <- list()
for (tree in tree_names) {
  base <- this <- matrix(NA_real_, rounds, nrow(cases))
  for (r in seq_len(rounds)) {
    base[r, ] <- child_times(base_lib, tree)
    this[r, ] <- child_times(this_lib, tree)
  }
  b <- apply(base, 2, median)
  t <- apply(this, 2, median)
  rows[[tree]] <- data.frame(tree = tree, adaptive = cases$adaptive, k = cases$k,
                             base_s = round(b, 3), this_s = round(t, 3),
                             ratio = round(t / b, 2))
  print(rows[[tree]], row.names = FALSE)
}
res <- do.call(rbind, rows)
cat("\n")
print(res, row.names = FALSE)
write_results(utils::capture.output(print(res, row.names = FALSE)), "cut_versus.txt",
              sprintf("The registered routine of this build (this_s) against the build in %s (base_s), Rscript bench/cut/versus.R <lib> %d %d",
                      basename(base_lib), rounds, runs))
