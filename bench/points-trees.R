# Exact spanning trees of points: mst_points() and korvane() against one
# exact k-nearest-neighbour search (nabor::knn with k = 2, dbscan::kNN with
# k = M), mlpack's dual-tree Boruvka tree (bench/mlpack_emst.cpp) and an
# earlier korvane, on uniform points and on 10 Gaussian blobs, with 1 and 2
# threads.
#
# Every measurement runs in a fresh R process, one after the other, so
# that its peak memory (the rise of VmHWM over the process with its data
# loaded) is its own; the ratios compare measurements of the same run.
# The machine is shared: read the ratios, not the absolute times.
#
# Run from the package root after installing korvane:
#   Rscript bench/points-trees.R [--quick] [--only=1,2] [--large]
# (--only runs the numbered cases alone and writes points-trees-only.txt;
# --large runs only ten million points in the plane through korvane() and
# writes points-trees-large.txt)
# With KORVANE_OLD_LIB set to a library holding an earlier korvane (for
# instance main's commit 7c0c20d, installed with R CMD INSTALL -l), that
# version's mst_points() is timed too, in a process of its own.
#
# mlpack: the CRAN package needs a newer R than 4.2, so the benchmark
# compiles bench/mlpack_emst.cpp against the mlpack 1.0.10 headers of
# Debian's r-cran-rcppmlpack (installed with apt-get when missing and the
# script runs as root), with Debian's own Rcpp, RcppArmadillo and BH first
# on the library path: a newer BH breaks those headers.

bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench"
}
source(file.path(bench_dir(), "common.R"))
args <- commandArgs(trailingOnly = TRUE)

# ---- one measurement, in a child process -----------------------------------

make_points <- function(kind, n, d) {
  if (kind == "uniform") uniform(n, d, seed = 1) else blobs(n, d, k = 10, seed = 1)$X
}

methods <- list(
  mst = function(X, M, threads) korvane::mst_points(X, M = M, n_threads = threads),
  korvane = function(X, M, threads) korvane::korvane(X, k = 10, M = M, n_threads = threads),
  old = function(X, M, threads) korvane::mst_points(X, M = M),
  nabor = function(X, M, threads) nabor::knn(X, X, k = 2),
  dbscan = function(X, M, threads) dbscan::kNN(X, k = M),
  emst = function(X, M, threads) utils::capture.output(mlpack_emst(X))
)

debian_lib <- "/usr/lib/R/site-library"
emst_source <- function() file.path(bench_dir(), "mlpack_emst.cpp")

# Compiles mlpack_emst() into `cache` (or loads it from there); FALSE when
# that fails.
load_emst <- function(cache) {
  .libPaths(c(debian_lib, .libPaths()))
  ok <- tryCatch({
    utils::capture.output(Rcpp::sourceCpp(emst_source(), cacheDir = cache))
    TRUE
  }, error = function(e) FALSE)
  ok && exists("mlpack_emst")
}

if (length(args) && args[1] == "--child") {
  what <- args[2]
  kind <- args[3]
  n <- as.numeric(args[4])
  d <- as.integer(args[5])
  M <- as.integer(args[6])
  threads <- as.integer(args[7])
  X <- make_points(kind, n, d)
  if (what == "emst" && !load_emst(Sys.getenv("KORVANE_EMST_CACHE"))) quit(save = "no")
  f <- methods[[what]]
  t <- NA_real_
  peak <- extra_peak(function() t <<- system.time(f(X, M, threads))[["elapsed"]])
  cat(sprintf("RESULT %.3f %.1f\n", t, peak))
  quit(save = "no")
}

# ---- the driver ------------------------------------------------------------

quick <- "--quick" %in% args
old_lib <- Sys.getenv("KORVANE_OLD_LIB")
have <- function(p) requireNamespace(p, quietly = TRUE)
for (p in c("korvane", "nabor", "dbscan")) {
  if (!have(p)) stop("bench/points-trees.R needs the package ", p, call. = FALSE)
}
mlpack_header <- file.path(debian_lib, "RcppMLPACK/include/mlpack/methods/emst/dtb.hpp")
if (!file.exists(mlpack_header) && identical(Sys.info()[["user"]], "root")) {
  # mlpack is a peer to compare with; never installed by CI
  system2("apt-get", c("install", "-y", "r-cran-rcppmlpack"))
}
emst_cache <- file.path(tempdir(), "mlpack-emst")
has_emst <- file.exists(mlpack_header) && load_emst(emst_cache)

# Runs one measurement in a child process; NA when it fails or runs out of
# `limit` seconds.
measure <- function(what, kind, n, d, M = 1L, threads = 1L, limit = 900) {
  if (what == "emst" && !has_emst) return(c(time = NA, peak = NA))
  if (what == "old" && !nzchar(old_lib)) return(c(time = NA, peak = NA))
  env <- c(if (what == "old") paste0("R_LIBS=", old_lib),
           paste0("KORVANE_EMST_CACHE=", emst_cache))
  script <- file.path(bench_dir(), "points-trees.R")
  out <- suppressWarnings(system2(
    "timeout", c(limit, file.path(R.home("bin"), "Rscript"), script, "--child", what, kind,
                 format(n, scientific = FALSE), d, M, threads),
    stdout = TRUE, stderr = FALSE, env = env))
  line <- grep("^RESULT ", out, value = TRUE)
  if (!length(line)) return(c(time = NA, peak = NA))
  v <- as.numeric(strsplit(line, " ")[[1]][2:3])
  c(time = v[1], peak = v[2])
}

fmt_time <- function(t) ifelse(is.na(t), "      -", sprintf("%7.2f", t))
fmt_ratio <- function(r) ifelse(is.na(r), "    -", sprintf("%5.2f", r))

lines <- character()
say <- function(...) {
  s <- sprintf(...)
  cat(s, "\n", sep = "")
  lines <<- c(lines, s)
}

# Each case: the data, M and the measurements to take (name = method and
# threads), then the ratios to print as "a / b".
emst_case <- function(n, d) {
  list(kind = "uniform", n = n, d = d, M = 1,
       runs = c("mst 1", "mst 2", "emst 1"),
       ratios = list(c("emst 1", "mst 1"), c("emst 1", "mst 2")))
}
cases <- list(
  list(kind = "uniform", n = 1e6, d = 2, M = 1,
       runs = c("mst 1", "mst 2", "nabor 1", "emst 1"),
       ratios = list(c("mst 1", "nabor 1"), c("mst 1", "mst 2"), c("emst 1", "mst 1"),
                     c("emst 1", "mst 2"))),
  list(kind = "uniform", n = 1e6, d = 5, M = 5,
       runs = c("mst 1", "mst 2", "dbscan 1"),
       ratios = list(c("mst 1", "dbscan 1"), c("mst 1", "mst 2"))),
  list(kind = "blobs", n = 2e4, d = 100, M = 5,
       runs = c("mst 1", "mst 2", "old 1"),
       ratios = list(c("old 1", "mst 1"), c("old 1", "mst 2"))),
  list(kind = "blobs", n = 3e4, d = 50, M = 5,
       runs = c("mst 1", "mst 2", "old 1"),
       ratios = list(c("old 1", "mst 1"), c("old 1", "mst 2"))),
  list(kind = "blobs", n = 1e5, d = 20, M = 5,
       runs = c("korvane 1", "korvane 2"),
       ratios = list(c("korvane 1", "korvane 2"))),
  emst_case(1e5, 2),
  emst_case(1e5, 5),
  emst_case(1e5, 10),
  list(kind = "uniform", n = 1e6, d = 10, M = 1,
       runs = c("mst 1", "mst 2", "nabor 1"),
       ratios = list(c("mst 1", "nabor 1"), c("mst 2", "nabor 1")))
)
only <- sub("^--only=", "", grep("^--only=", args, value = TRUE))
if (length(only)) cases <- cases[as.integer(strsplit(only, ",")[[1]])]
large <- "--large" %in% args
if (large) {
  cases <- list(
    list(kind = "uniform", n = 1e7, d = 2, M = 5,
         runs = c("korvane 1", "korvane 2", "nabor 1"),
         ratios = list(c("korvane 1", "nabor 1"), c("korvane 1", "korvane 2")))
  )
}
out_file <- if (large) {
  "points-trees-large.txt"
} else if (length(only)) {
  "points-trees-only.txt"
} else {
  "points-trees.txt"
}
if (quick) {
  cases <- lapply(cases, function(cs) {
    cs$n <- min(cs$n, 2e4)
    cs
  })
}

say("Times in seconds (elapsed), peak = memory above the data in MiB.")
say("mst = mst_points(), korvane = korvane(k = 10), old = mst_points() of %s,",
    if (nzchar(old_lib)) old_lib else "(not measured: KORVANE_OLD_LIB unset)")
say("nabor = nabor::knn(X, X, k = 2), dbscan = dbscan::kNN(X, k = M),")
say("emst = mlpack 1.0.10's DualTreeBoruvka (Debian's r-cran-rcppmlpack, bench/mlpack_emst.cpp)%s;",
    if (has_emst) "" else " (not measured: its headers are missing or do not compile)")
say("the number after a method is n_threads.")
for (cs in cases) {
  say("")
  say("== %s, n = %s, d = %d, M = %d ==", cs$kind, format(cs$n, scientific = TRUE),
      as.integer(cs$d), as.integer(cs$M))
  res <- list()
  for (r in cs$runs) {
    p <- strsplit(r, " ")[[1]]
    res[[r]] <- measure(p[1], cs$kind, cs$n, cs$d, cs$M, as.integer(p[2]))
    say("  %-10s time %s s  peak %s MiB", r, fmt_time(res[[r]][["time"]]),
        ifelse(is.na(res[[r]][["peak"]]), "-", sprintf("%.0f", res[[r]][["peak"]])))
  }
  for (q in cs$ratios) {
    say("  %-10s / %-10s = %s", q[1], q[2],
        fmt_ratio(res[[q[1]]][["time"]] / res[[q[2]]][["time"]]))
  }
  # after every case, so that a long run leaves what it measured
  if (!quick) {
    write_results(lines, out_file,
                  "Exact spanning trees of points against kNN searches and emst(), Rscript bench/points-trees.R")
  }
}
