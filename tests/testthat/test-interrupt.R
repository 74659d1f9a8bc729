# A long computation abandoned at an interrupt check (user interrupt or time
# limit) or an error must release everything it holds and leave the session
# able to compute.  Under the AddressSanitizer build (LD_PRELOAD of libasan)
# the child process also runs the leak checker, and no leak may come from
# korvane's own code.

# A spider (a spine of light edges with long legs hanging off it by heavier
# edges) whose clustering into many pieces in adaptive mode takes far
# longer than the tests wait: while the threshold is above the legs'
# length, only spine edges can be cut, and after every cut the threshold
# falls and the scan starts again above the legs' edges, which qualify
# later but not yet.
long_run_code <- "
ns <- 2e5
legs <- 8000
len <- 200
set.seed(2)
base <- ns + (seq_len(legs) - 1) * len
steps <- rep(base, each = len - 1) + rep(seq_len(len - 1), legs)
leg_edges <- rbind(cbind(sample.int(ns, legs, TRUE), base + 1), cbind(steps, steps + 1))
long_mst <- rbind(cbind(seq_len(ns - 1), seq_len(ns - 1) + 1, runif(ns - 1)),
                  cbind(leg_edges, 1 + runif(nrow(leg_edges))))
long_mst <- long_mst[order(long_mst[, 3]), ]
long_k <- 10000L
"

under_asan <- function() grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)

# Leak reports of a sanitizer log that involve korvane's frames.
korvane_leaks <- function(log) {
  starts <- grep("^(Direct|Indirect) leak of", log)
  if (!length(starts)) return(character(0))
  ends <- c(starts[-1] - 1, length(log))
  blocks <- mapply(function(a, b) paste(log[a:b], collapse = "\n"), starts, ends)
  blocks[grepl("korvane\\.so|RcppKorvane|c_korvane|CKorvane|dot_korvane|graph_incidences",
               blocks)]
}

test_that("a time limit at a check point is an error, ends the run soon and keeps the session", {
  skip_unless_long()
  eval(parse(text = long_run_code))
  # the tree builders take the points as an argument: their cost grows as
  # the square of their number here (uniform points in 50 columns)
  outcomes <- list(
    wrapper = function(X) cut_mst(long_mst, k = long_k, min_cluster_size = 2,
                                  min_cluster_factor = 0.5, adaptive = TRUE),
    raw = function(X) native_cut(long_mst, long_k, 2L, 0.5, FALSE, TRUE, FALSE),
    # the tree builders' worker threads stop with the calling thread
    prim = function(X) mst_points(X, algorithm = "prim", n_threads = 2),
    # with a progress bar drawn meanwhile
    boruvka = function(X) {
      utils::capture.output(res <- mst_points(X, M = 5, algorithm = "balltree", n_threads = 2,
                                              progress = TRUE), type = "message")
      res
    }
  )
  set.seed(3)
  long_X <- matrix(runif(4e4 * 50), ncol = 50)
  for (name in names(outcomes)) {
    # a time limit is R's own error wherever it strikes, in R code or at
    # the engine's check, so tryCatch(error = ) and try() catch it; every
    # call here runs for minutes, and the limit ends it within seconds
    took <- system.time(got <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      invisible(outcomes[[name]](long_X))
      "finished"
    }, error = function(e) conditionMessage(e)))[["elapsed"]]
    setTimeLimit()
    expect_match(got, "time limit", info = name)
    if (name %in% c("prim", "boruvka")) {
      # the whole run would take 16 times one on a quarter of the points:
      # the limit ended it well before
      quarter <- system.time(outcomes[[name]](long_X[1:1e4, ]))[["elapsed"]]
      expect_lt(took, 16 * quarter / 3, label = name)
    }
    expect_known_answer()
  }
  setTimeLimit(elapsed = 1, transient = TRUE)
  res <- try(mst_points(long_X, M = 5, algorithm = "balltree", n_threads = 2), silent = TRUE)
  setTimeLimit()
  expect_s3_class(res, "try-error")
  expect_equal(mst_points(long_X[1:50, ], n_threads = 2), brute_mst(long_X[1:50, ]),
               ignore_attr = TRUE)
})

test_that("a time limit stops an approximate tree on two threads and keeps the session", {
  skip_unless_long()
  set.seed(3)
  X <- matrix(runif(3e5 * 20), ncol = 20)
  got <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    korvane:::build_tree_approx(X, 5, 2, FALSE)
    "finished"
  }, error = function(e) conditionMessage(e))
  setTimeLimit()
  expect_match(got, "time limit")
  expect_known_answer()
  # the threads are gone and new ones work
  Y <- X[1:300, 1:3]
  expect_identical(approx_tree(Y, 2, n_threads = 2, n_neighbors = 299)$edges, mst_points(Y, M = 2))
})

# Seconds past a time limit of `limit` seconds until f() stops with R's
# time-limit error; NA when it finished first.  An error of any other kind
# fails the test.
time_limit_latency <- function(f, limit) {
  # the limit is lifted inside the handled expression: a call that ends
  # just before it would otherwise meet it outside the handler
  took <- system.time(got <- tryCatch({
    setTimeLimit(elapsed = limit, transient = TRUE)
    invisible(f())
    setTimeLimit()
    "finished"
  }, error = function(e) {
    setTimeLimit()
    conditionMessage(e)
  }))[["elapsed"]]
  if (identical(got, "finished")) return(NA_real_)
  expect_match(got, "time limit")
  took - limit
}

# Each of the named calls, stopped by a time limit at each of `limits`
# seconds, stops within 3 s past it (or finishes first).
expect_limits_answered <- function(calls, limits) {
  for (name in names(calls)) {
    for (limit in limits) {
      late <- time_limit_latency(calls[[name]], limit)
      if (!is.na(late)) expect_lt(late, 3, label = sprintf("%s, limit %g s", name, limit))
    }
  }
}

# sigint_latency(setup, call, after), shared with the benchmarks.
source(system.file("testhelpers", "interrupts.R", package = "korvane", mustWork = TRUE),
       local = TRUE)

# Every phase of a long computation is to answer an interrupt or a time
# limit within a second, also on a loaded machine: the limits below fall
# into different phases of each run (spatial tree or neighbour graph,
# searches, rounds, the last pass), and each answer must come within 3 s.
# (bench/runtime/interrupt.R measures the latencies themselves.)
test_that("every phase of the tree builders answers a time limit soon", {
  skip_unless_long()
  set.seed(5)
  X50 <- matrix(runif(1e5 * 50), ncol = 50)
  X20 <- X50[, 1:20]
  X3 <- matrix(runif(1e6 * 3), ncol = 3)
  builders <- list(
    "approx, 2 threads" = function() mst_points(X50, algorithm = "approx", n_threads = 2),
    "approx, 1 thread" = function() mst_points(X50, M = 5, algorithm = "approx", n_threads = 1),
    "ball tree, 2 threads" = function() mst_points(X20, M = 5, algorithm = "balltree", n_threads = 2),
    "k-d tree, 2 threads" = function() mst_points(X3, M = 3, algorithm = "kdtree", n_threads = 2),
    "brute force, 2 threads" = function() mst_points(X50, algorithm = "brute", n_threads = 2),
    "Prim, 1 thread" = function() mst_points(X50[1:3e4, ], algorithm = "prim", n_threads = 1),
    "auto, 1 thread" = function() mst_points(X20, n_threads = 1)
  )
  expect_limits_answered(builders, c(0.5, 1.5, 3))
  expect_known_answer()
})

test_that("every phase after the tree answers a time limit soon", {
  skip_unless_long()
  set.seed(7)
  X <- matrix(rnorm(2e5 * 2), ncol = 2)
  X5 <- matrix(runif(1e5 * 5), ncol = 5)
  cl <- korvane(X, k = 2)
  phases <- list(
    "cuts for 199 k" = function() korvane(X, k = 2:200, mst = cl),
    "choice of k on a reused tree" = function() korvane(X, mst = cl),
    "tree and choice of k" = function() korvane(X5),
    "refinement and noise" = function() korvane(X, k = 50, noise = TRUE, mst = cl,
                                                min_cluster_size = 1)
  )
  expect_limits_answered(phases, c(0.2, 0.5, 1.5))
  expect_known_answer()
})

test_that("as.hclust() of a large tree answers an interrupt soon", {
  skip_unless_long()
  skip_on_os("windows")
  # a random tree of 4 10^6 points: its merges take seconds
  setup <- c("set.seed(6)", "n <- 4e6",
             "tree <- structure(cbind(2:n, ceiling(runif(n - 1) * seq_len(n - 1)), runif(n - 1)),",
             "                  M = 1L, class = c('korvane_mst', 'matrix', 'array'))")
  for (after in c(0.5, 2, 4)) {
    late <- sigint_latency(setup, "stats::as.hclust(tree)", after)
    if (!is.na(late)) expect_lt(late, 3, label = sprintf("SIGINT after %g s", after))
  }
})

test_that("SIGINT to a running clustering frees it and the process goes on", {
  skip_on_cran()
  skip_on_os("windows")
  pid_file <- tempfile()
  script <- tempfile(fileext = ".R")
  log_file <- tempfile()
  on.exit(unlink(c(pid_file, script, log_file)), add = TRUE)
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("korvane")))),
    "library(korvane)",
    long_run_code,
    # calls that fail after the engine has allocated its work space
    "cyc <- long_mst; cyc[nrow(cyc), 2] <- 1",
    "try(cut_mst(cyc, k = 2), silent = TRUE)",
    "try(cut_mst(replace(long_mst, 2 * nrow(long_mst), 0), k = 2), silent = TRUE)",
    "try(.Call(korvane:::`_korvane_dot_korvane`, cyc, 2L, 1L, .25, FALSE, FALSE, FALSE), silent = TRUE)",
    "try(.Call(korvane:::`_korvane_graph_incidences`, c(1, 2, 2, 2), 3), silent = TRUE)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pid_file)),
    # straight into native code, so that the signal lands in the engine
    "r <- tryCatch({ .Call(korvane:::`_korvane_dot_korvane`, long_mst, long_k, 2L, .5, FALSE, TRUE, FALSE); 'finished' },",
    "              interrupt = function(e) 'interrupted')",
    "cat('outcome:', r, '\\n')",
    "res <- cut_mst(rbind(c(1, 2, 1), c(2, 3, 5), c(3, 4, 1)), k = 2)",
    "cat('after:', res, '\\n')",
    "cat('sanitizer options:', Sys.getenv('ASAN_OPTIONS'), '\\n')"
  ), script)
  asan <- if (under_asan()) {
    c("ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0",
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  } else character(0)
  rscript <- file.path(R.home("bin"), "Rscript")
  system2(rscript, c("--vanilla", shQuote(script)), stdout = log_file,
          stderr = log_file, wait = FALSE, env = asan)

  # wait (bounded) for the child to start the long call, then interrupt it
  for (i in 1:600) if (file.exists(pid_file) && length(readLines(pid_file)) == 1) break else Sys.sleep(0.1)
  expect_true(file.exists(pid_file))
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(1)
  tools::pskill(pid, tools::SIGINT)
  for (i in 1:1200) {
    log <- readLines(log_file, warn = FALSE)
    if (!tools::pskill(pid, 0L)) break
    Sys.sleep(0.1)
  }
  log <- readLines(log_file, warn = FALSE)
  expect_true(any(grepl("outcome: interrupted", log, fixed = TRUE)),
              info = paste(log, collapse = "\n"))
  expect_true(any(grepl("after: 1 1 2 2", log, fixed = TRUE)),
              info = paste(log, collapse = "\n"))
  expect_false(any(grepl("runtime error:|ERROR: AddressSanitizer", log)))
  if (under_asan()) {
    expect_true(any(grepl("sanitizer options: detect_leaks=1", log, fixed = TRUE)))
  }
  leaks <- korvane_leaks(log)
  expect(length(leaks) == 0, paste(c("leaks from korvane:", leaks), collapse = "\n"))
})
