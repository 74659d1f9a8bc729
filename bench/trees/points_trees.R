# Exact spanning trees of points on the data families users have, every
# builder side by side: each exact algorithm of mst_points() and the one
# "auto" takes, the approximate tree, mlpack's dual-tree Boruvka tree
# (bench/trees/mlpack_emst.cpp), one exact k-nearest-neighbour search (nabor::knn
# with k = 2, dbscan::kNN with k = M) and the arithmetic floor of an exact
# tree in many dimensions: one brute-force nearest-neighbour pass as
# blocked products with OpenBLAS's dgemm (bench/trees/blas_floor.cpp).
#
# Families: far-apart Gaussian blobs (centres uniform in [0, 10 sqrt(d)]),
# moderately separated blobs (centres drawn with sd 2, unit noise), uniform
# points, a 5-dimensional latent mixture mapped linearly into 50 and 200
# columns with small noise, and real data sets with 23 to 166 numeric
# columns from installed packages (columns scaled, as a user would).
#
# Every measurement runs in a fresh R process, one after the other, so
# that its peak memory (the rise of VmHWM over the process with its data
# loaded) is its own; the ratios compare measurements of the same run.
# The machine is shared: read the ratios, not the absolute times.
#
# Run from the package root after installing korvane:
#   Rscript bench/trees/points_trees.R [--quick] [--only=1,2] [--threads] [--large] [--no-peers]
# (--only runs the numbered cases alone and writes points_trees_only.txt;
# --no-peers measures korvane's builders and "auto" alone, the figures
# that auto / fastest needs, and writes points_trees_auto.txt, or with
# --only points_trees_auto_only.txt;
# --threads times one and two threads at 10^6 x 2, 10^6 x 5 and
# 2 10^4 x 100 and writes points_trees_threads.txt; --large runs ten
# million points in the plane through korvane() and writes
# points_trees_large.txt.)
#
# Peers, installed here when missing and never by CI: nabor from CRAN;
# mlpack: the CRAN package needs a newer R than 4.2, so the benchmark
# compiles bench/trees/mlpack_emst.cpp against the mlpack 1.0.10 headers of
# Debian's r-cran-rcppmlpack (installed with apt-get when the script runs
# as root), with Debian's own Rcpp, RcppArmadillo and BH first on the
# library path: a newer BH breaks those headers; OpenBLAS: Debian's
# libopenblas packages are downloaded (apt-get download) and unpacked into
# a cache directory, not installed, so that R's own BLAS stays as it is.

bench_dir <- function() {
  f <- grep("^--file=", commandArgs(), value = TRUE)
  if (length(f)) dirname(sub("^--file=", "", f[1])) else "bench/trees"
}
source(file.path(bench_dir(), "..", "common.R"))
args <- commandArgs(trailingOnly = TRUE)

# ---- one measurement, in a child process -----------------------------------

real_sets <- c(satellite = "mlbench::Satellite", spam = "kernlab::spam",
               ticdata = "kernlab::ticdata", musk = "kernlab::musk", sonar = "mlbench::Sonar",
               wdbc = "mclust::wdbc")

# The numeric columns of a data set from an installed package, scaled
# (constant columns set to 0).
real_points <- function(name) {
  what <- strsplit(real_sets[[name]], "::")[[1]]
  e <- new.env()
  utils::data(list = what[2], package = what[1], envir = e)
  x <- e[[what[2]]]
  X <- as.matrix(x[, vapply(x, is.numeric, NA), drop = FALSE])
  X <- scale(X)
  X[!is.finite(X)] <- 0
  unname(X)
}

make_points <- function(kind, n, d) {
  switch(kind,
    uniform = uniform(n, d, seed = 1),
    blobs = blobs(n, d, k = 10, seed = 1)$X,
    moderate = moderate_blobs(n, d),
    manifold = manifold(n, d),
    real_points(kind))
}

exact <- function(algorithm) {
  function(X, M, threads) korvane::mst_points(X, M = M, algorithm = algorithm, n_threads = threads)
}
methods <- list(
  auto = exact("auto"), kdtree = exact("kdtree"), balltree = exact("balltree"),
  prim = exact("prim"), brute = exact("brute"), approx = exact("approx"),
  korvane = function(X, M, threads) korvane::korvane(X, k = 10, M = M, n_threads = threads),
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
  if (what == "floor") {
    # the binary times its own pass (the fastest of 3)
    f <- tempfile()
    writeBin(as.double(X), f)
    out <- system2(Sys.getenv("KORVANE_BLAS_FLOOR"),
                   c(f, nrow(X), ncol(X), threads, 3), stdout = TRUE)
    cat(sprintf("RESULT %s NA\n", strsplit(out, " ")[[1]][1]))
    quit(save = "no")
  }
  if (what == "pick") {
    # the builder "auto" takes, from its messages
    msg <- utils::capture.output(
      invisible(korvane::mst_points(X, M = M, verbose = TRUE, n_threads = threads)),
      type = "message")
    taking <- grep("Taking ", msg, value = TRUE)
    cat(sprintf("PICK %s\n", sub(".*Taking ([^:]*):.*", "\\1", taking[1])))
    quit(save = "no")
  }
  if (what == "emst" && !load_emst(Sys.getenv("KORVANE_EMST_CACHE"))) quit(save = "no")
  f <- methods[[what]]
  # a first call on a few points loads what the method needs, so that
  # small data sets time the method rather than the loading
  invisible(f(X[seq_len(min(nrow(X), 50)), , drop = FALSE], min(M, 5L), threads))
  t <- NA_real_
  peak <- extra_peak(function() t <<- system.time(f(X, M, threads))[["elapsed"]])
  # runs under 2 s are repeated, at least three times in all and for at
  # least half a second (at most 50 times), and their median reported:
  # single runs of milliseconds are mostly the clock's resolution, and
  # single runs of a second on the shared machine were off by up to 30%
  if (t < 2) {
    times <- t
    while ((length(times) < 3 || sum(times) < 0.5) && length(times) < 50) {
      times <- c(times, system.time(f(X, M, threads))[["elapsed"]])
    }
    t <- stats::median(times)
  }
  cat(sprintf("RESULT %.5f %.1f\n", t, peak))
  quit(save = "no")
}

# ---- the driver ------------------------------------------------------------

quick <- "--quick" %in% args
no_peers <- "--no-peers" %in% args
have <- function(p) requireNamespace(p, quietly = TRUE)
if (!no_peers && !have("nabor")) {
  # a peer to compare with; never installed by CI
  utils::chooseCRANmirror(graphics = FALSE, ind = 1)
  utils::install.packages("nabor")
}
for (p in c("korvane", if (!no_peers) c("nabor", "dbscan"), "kernlab", "mlbench", "mclust")) {
  if (!have(p)) stop("bench/trees/points_trees.R needs the package ", p, call. = FALSE)
}
mlpack_header <- file.path(debian_lib, "RcppMLPACK/include/mlpack/methods/emst/dtb.hpp")
if (!no_peers && !file.exists(mlpack_header) && identical(Sys.info()[["user"]], "root")) {
  system2("apt-get", c("install", "-y", "r-cran-rcppmlpack"))
}
emst_cache <- file.path(tempdir(), "mlpack-emst")
has_emst <- !no_peers && file.exists(mlpack_header) && load_emst(emst_cache)

# The floor's binary, built against Debian's OpenBLAS unpacked into a cache
# directory; "" when that fails.
blas_floor <- function() {
  cache <- file.path(Sys.getenv("XDG_CACHE_HOME", file.path(Sys.getenv("HOME"), ".cache")),
                     "korvane-bench")
  root <- file.path(cache, "openblas")
  lib <- file.path(root, "usr/lib/x86_64-linux-gnu/openblas-pthread")
  inc <- file.path(root, "usr/include/x86_64-linux-gnu/openblas-pthread")
  src <- normalizePath(file.path(bench_dir(), "blas_floor.cpp"))
  if (!file.exists(file.path(inc, "cblas.h"))) {
    dir.create(root, recursive = TRUE, showWarnings = FALSE)
    old <- setwd(cache)
    system2("apt-get", c("download", "libopenblas0-pthread", "libopenblas-pthread-dev"))
    setwd(old)
    for (deb in list.files(cache, "^libopenblas.*[.]deb$", full.names = TRUE)) {
      system2("dpkg", c("-x", deb, root))
    }
  }
  bin <- file.path(cache, "blas_floor")
  ok <- file.exists(file.path(inc, "cblas.h")) &&
    system2("g++", c("-O2", paste0("-I", inc), src,
                     "-o", bin, paste0("-L", lib), "-lopenblas",
                     paste0("-Wl,-rpath,", lib))) == 0
  if (ok) bin else ""
}
floor_bin <- if (no_peers) "" else blas_floor()

# Runs one measurement in a child process; NA when it fails or runs out of
# `limit` seconds.
measure <- function(what, kind, n, d, M = 1L, threads = 1L, limit = 600) {
  if (what == "emst" && !has_emst) return(c(time = NA, peak = NA))
  if (what == "floor" && !nzchar(floor_bin)) return(c(time = NA, peak = NA))
  env <- c(paste0("KORVANE_EMST_CACHE=", emst_cache), paste0("KORVANE_BLAS_FLOOR=", floor_bin))
  script <- file.path(bench_dir(), "points_trees.R")
  out <- suppressWarnings(system2(
    "timeout", c(limit, file.path(R.home("bin"), "Rscript"), script, "--child", what, kind,
                 format(n, scientific = FALSE), d, M, threads),
    stdout = TRUE, stderr = FALSE, env = env))
  line <- grep("^RESULT ", out, value = TRUE)
  if (!length(line)) return(c(time = NA, peak = NA))
  v <- suppressWarnings(as.numeric(strsplit(line, " ")[[1]][2:3]))
  c(time = v[1], peak = v[2])
}

# The builder "auto" takes for a case (its choice reads no clock).
auto_pick <- function(kind, n, d, M) {
  out <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"),
    c(file.path(bench_dir(), "points_trees.R"), "--child", "pick", kind,
      format(n, scientific = FALSE), d, M, 1),
    stdout = TRUE, stderr = FALSE))
  line <- grep("^PICK ", out, value = TRUE)
  if (length(line)) sub("^PICK ", "", line[1]) else NA_character_
}
builder_names <- c("k-d tree" = "kdtree", "ball tree" = "balltree",
                   "blocked brute force" = "brute", "Prim's algorithm" = "prim")

fmt_time <- function(t) {
  ifelse(is.na(t), "      -", ifelse(t < 0.1, sprintf("%7.4f", t), sprintf("%7.2f", t)))
}
fmt_ratio <- function(r) ifelse(is.na(r), "    -", sprintf("%5.2f", r))

lines <- character()
say <- function(...) {
  s <- sprintf(...)
  cat(s, "\n", sep = "")
  lines <<- c(lines, s)
}

builders <- c("kdtree", "balltree", "prim", "brute")

# One case of a family: every exact builder on one thread, then on two
# those within twice the fastest, "auto" on one and two, and the peers.
family_case <- function(kind, n, d, M = 5) list(kind = kind, n = n, d = d, M = M)

families <- read.table(header = TRUE, text = "
  kind        n    d
  blobs     2e4   50
  moderate  2e4   20
  moderate  2e4   50
  moderate  2e4  100
  uniform   2e4   20
  uniform   1e5    5
  manifold  2e4   50
  manifold  2e4  200
  satellite 6435  36
  spam      4601  57
  ticdata   9822  23
  musk       476 166
  sonar      208  60
  wdbc       569  30
")
cases <- mapply(family_case, families$kind, families$n, families$d, SIMPLIFY = FALSE,
                USE.NAMES = FALSE)
threads_mode <- "--threads" %in% args
large <- "--large" %in% args
only <- sub("^--only=", "", grep("^--only=", args, value = TRUE))
if (length(only)) cases <- cases[as.integer(strsplit(only, ",")[[1]])]
out_file <- if (large) {
  "points_trees_large.txt"
} else if (threads_mode) {
  "points_trees_threads.txt"
} else if (no_peers) {
  if (length(only)) "points_trees_auto_only.txt" else "points_trees_auto.txt"
} else if (length(only)) {
  "points_trees_only.txt"
} else {
  "points_trees.txt"
}
if (quick) {
  cases <- lapply(cases, function(cs) {
    cs$n <- min(cs$n, 5e3)
    cs
  })
}

report <- function(name, r) {
  say("  %-12s time %s s  peak %s MiB", name, fmt_time(r[["time"]]),
      ifelse(is.na(r[["peak"]]), "-", sprintf("%.0f", r[["peak"]])))
}
ratio <- function(label, a, b) say("  %-34s %s", label, fmt_ratio(a / b))

write_now <- function() {
  if (!quick) {
    write_results(lines, out_file,
                  "Exact spanning trees of points on users' data, Rscript bench/trees/points_trees.R")
  }
}

say("Times in seconds (elapsed; under 2 s, the median of at least 3 runs), peak = memory above the data in MiB; M = 5.")
say("kdtree, balltree, prim, brute, approx, auto = mst_points(algorithm = ...);")
say("nabor = nabor::knn(X, X, k = 2), dbscan = dbscan::kNN(X, k = M),")
say("emst = mlpack 1.0.10's DualTreeBoruvka (Debian's r-cran-rcppmlpack, bench/trees/mlpack_emst.cpp)%s,",
    if (no_peers) " (not measured: --no-peers)"
    else if (has_emst) "" else " (not measured: its headers are missing or do not compile)")
say("floor = one brute-force nearest-neighbour pass by OpenBLAS dgemm (bench/trees/blas_floor.cpp)%s;",
    if (no_peers) " (not measured: --no-peers)"
    else if (nzchar(floor_bin)) "" else " (not measured: OpenBLAS could not be unpacked or linked)")
say("the number after a method is n_threads.  fastest = the fastest exact builder.")

if (threads_mode) {
  for (cs in list(list(kind = "uniform", n = 1e6, d = 2, M = 1, alg = "kdtree"),
                  list(kind = "uniform", n = 1e6, d = 5, M = 5, alg = "kdtree"),
                  list(kind = "moderate", n = 2e4, d = 100, M = 5, alg = "brute"))) {
    say("")
    say("== %s, n = %s, d = %d, M = %d ==", cs$kind, format(cs$n, scientific = TRUE),
        as.integer(cs$d), as.integer(cs$M))
    t <- c()
    for (rep in 1:2) for (th in 1:2) {
      r <- measure(cs$alg, cs$kind, cs$n, cs$d, cs$M, th)
      report(sprintf("%s %d", cs$alg, th), r)
      t[sprintf("%d.%d", th, rep)] <- r[["time"]]
    }
    if (cs$d == 2) {
      r <- measure("nabor", cs$kind, cs$n, cs$d, cs$M, 1)
      report("nabor 1", r)
      ratio(sprintf("%s 1 / nabor 1", cs$alg), min(t[c("1.1", "1.2")]), r[["time"]])
    }
    ratio(sprintf("%s 1 / %s 2 (best of 2 each)", cs$alg, cs$alg), min(t[c("1.1", "1.2")]),
          min(t[c("2.1", "2.2")]))
    write_now()
  }
  quit(save = "no")
}

summary_rows <- character()
for (cs in cases) {
  say("")
  say("== %s, n = %s, d = %d, M = %d ==", cs$kind, format(cs$n, scientific = FALSE),
      as.integer(cs$d), as.integer(cs$M))
  square_ok <- cs$n <= 1e5
  one <- c()
  for (b in builders) {
    if (b %in% c("prim", "brute") && !square_ok) next
    r <- measure(b, cs$kind, cs$n, cs$d, cs$M, 1)
    report(paste(b, 1), r)
    one[b] <- r[["time"]]
  }
  fastest1 <- min(one, na.rm = TRUE)
  two <- c()
  for (b in names(one)) {
    if (is.na(one[b]) || one[b] > 2 * fastest1) next
    r <- measure(b, cs$kind, cs$n, cs$d, cs$M, 2)
    report(paste(b, 2), r)
    two[b] <- r[["time"]]
  }
  fastest2 <- min(two, na.rm = TRUE)
  auto <- c()
  for (th in 1:2) {
    r <- measure("auto", cs$kind, cs$n, cs$d, cs$M, th)
    report(paste("auto", th), r)
    auto[th] <- r[["time"]]
  }
  pick <- builder_names[auto_pick(cs$kind, cs$n, cs$d, cs$M)]
  say("  auto takes %s (the fastest on one thread: %s)", pick, names(one)[which.min(one)])
  peers <- list()
  for (w in if (no_peers) character() else c("approx 1", "emst 1", "nabor 1", "dbscan 1",
                                                "floor 1", "floor 2")) {
    p <- strsplit(w, " ")[[1]]
    peers[[w]] <- measure(p[1], cs$kind, cs$n, cs$d, cs$M, as.integer(p[2]))
    report(w, peers[[w]])
  }
  ratio("auto 1 / fastest 1", auto[1], fastest1)
  ratio("auto 2 / fastest 2", auto[2], fastest2)
  none <- c(time = NA, peak = NA)
  for (w in c("emst 1", "floor 1", "floor 2")) if (is.null(peers[[w]])) peers[[w]] <- none
  ratio("emst 1 / fastest 1", peers[["emst 1"]][["time"]], fastest1)
  ratio("fastest 1 / floor 1", fastest1, peers[["floor 1"]][["time"]])
  ratio("fastest 2 / floor 2", fastest2, peers[["floor 2"]][["time"]])
  ratio("fastest 1 / fastest 2", fastest1, fastest2)
  summary_rows <- c(summary_rows, sprintf(
    "  %-10s %7s %4d  %-9s %-9s %s  %s  %s  %s  %s",
    cs$kind, format(cs$n, scientific = FALSE), as.integer(cs$d),
    names(one)[which.min(one)], pick, fmt_ratio(auto[1] / fastest1), fmt_ratio(auto[2] / fastest2),
    fmt_ratio(peers[["emst 1"]][["time"]] / fastest1),
    fmt_ratio(fastest1 / peers[["floor 1"]][["time"]]), fmt_ratio(fastest1 / fastest2)))
  # after every case, so that a long run leaves what it measured
  write_now()
}
say("")
say("Summary: fastest = fastest exact builder on one thread; auto = the builder auto takes;")
say("auto1, auto2 = auto/fastest per thread count (trials included);")
say("emst/fastest (goal >= 2); fastest/floor on one thread (goal <= 3 from 50 columns);")
say("fastest 1 / fastest 2 (speed-up of two threads).")
say("  %-10s %7s %4s  %-9s %-9s %5s  %5s  %5s  %5s  %5s", "family", "n", "d", "fastest", "auto",
    "auto1", "auto2", "emst", "floor", "2thr")
for (row in summary_rows) say("%s", row)
write_now()
