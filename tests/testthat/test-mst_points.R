algorithms <- c("auto", "kdtree", "balltree", "prim", "brute")

test_that("trees match brute-force Prim in low and high dimensions", {
  # 30 and 40 columns take the blocked distance sums, the bounding balls of
  # the k-d tree and Prim's pivot bounds
  cases <- expand.grid(d = c(1, 2, 3, 5, 12, 30, 40), M = c(1, 4),
                       method = algorithms, stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(100 + i)
    # uneven density so that mutual reachability differs from Euclidean
    n <- 70
    X <- matrix(rnorm(n * cs$d) * rep(c(1, 4), length.out = n), n, cs$d)
    want <- brute_mst(X, cs$M)
    for (threads in 1:2) {
      info <- sprintf("d = %d, M = %d, %s, %d threads", cs$d, cs$M, cs$method, threads)
      got <- korvane:::build_tree(X, cs$M, FALSE, cs$method, "X", threads)$edges
      expect_equal(unname(got[, 3]), want[, 3], info = info)
      expect_true(spans_all(got, n), info = info)
      if (cs$M == 1) expect_identical(edge_pairs(got), edge_pairs(want), info = info)
    }
  }
})

test_that("every algorithm and thread count gives the same tree, ties included", {
  set.seed(7)
  # integer grid coordinates with duplicates: many equal weights, where
  # only the order of the point numbers decides; 3 columns search leaf by
  # leaf, 6 and 20 point by point, and M = 8 asks for more than the
  # candidates kept without M
  for (M in c(1, 3, 6, 8)) {
    for (d in c(3, 6, 20)) {
      X <- matrix(sample(0:3, 100 * d, replace = TRUE), ncol = d)
      X <- X[c(1:100, 1:20), ]
      info <- sprintf("M = %d, d = %d", M, d)
      want <- brute_mst(X, M)
      first <- NULL
      for (method in algorithms) for (threads in 1:2) {
        got <- korvane:::build_tree(X, M, FALSE, method, "X", threads)$edges
        if (is.null(first)) first <- got
        expect_identical(got, first, info = paste(info, method, threads))
      }
      expect_equal(unname(first[, 3]), want[, 3], info = info)
      expect_identical(unname(first[, 1:2]), want[, 1:2], info = info)
    }
  }
})

test_that("trees of many edges come out in the edge order on any thread count", {
  # more than 65,536 edges: two threads sort halves of the edges and merge
  # them; grid points with duplicates make runs of equal weights
  set.seed(11)
  X <- matrix(sample(0:299, 2 * 7e4, replace = TRUE), ncol = 2)
  one <- korvane:::build_tree(X, 1L, FALSE, "kdtree", "X", 1L)$edges
  two <- korvane:::build_tree(X, 1L, FALSE, "kdtree", "X", 2L)$edges
  expect_identical(two, one)
  expect_identical(order(one[, 3], one[, 1], one[, 2]), seq_len(nrow(one)))
  expect_true(spans_all(one, nrow(X)))
})

# The builder "auto" took and its messages.
auto_choice <- function(X, M, metric = "euclidean", n_threads = 2L) {
  msg <- capture.output(tree <- korvane:::build_tree(X, M, TRUE, "auto", "X", n_threads,
                                                     metric = metric),
                        type = "message")
  taking <- grep("Taking ", msg, value = TRUE)
  list(tree = tree$edges, msg = msg, taking = sub(".*Taking ([^:]*):.*", "\\1", taking))
}

test_that("auto says what it takes and why, and gives the same tree", {
  set.seed(8)
  # below 10^4 points nothing is tried: brute force from 8 columns on
  small <- list(list(X = matrix(runif(600), ncol = 2), taking = "k-d tree"),
                list(X = matrix(rnorm(3000 * 8), ncol = 8), taking = "blocked brute force"))
  for (cs in small) {
    got <- auto_choice(cs$X, 3)
    expect_identical(got$taking, cs$taking)
    expect_true(any(grepl("nothing is tried", got$msg)))
    expect_identical(got$tree, korvane:::build_tree(cs$X, 3, FALSE, "prim")$edges)
  }
  # trials on samples: in the plane brute force is hundreds of times
  # slower than a tree, in 60 spread columns trees are many times slower
  X <- matrix(runif(2 * 12000), ncol = 2)
  got <- auto_choice(X, 3)
  expect_true(got$taking %in% c("k-d tree", "ball tree"))
  expect_true(any(grepl("Trial of blocked brute force: .* predicted on 12000", got$msg)))
  expect_identical(got$tree, korvane:::build_tree(X, 3, FALSE, "kdtree")$edges)
  Y <- matrix(rnorm(10000 * 60), ncol = 60)
  got <- auto_choice(Y, 3)
  expect_identical(got$taking, "blocked brute force")
  expect_identical(got$tree, korvane:::build_tree(Y, 3, FALSE, "balltree")$edges)
  # outside the Euclidean metric, Prim's algorithm is the brute force,
  # tried at any size
  Y <- Y[1:3000, ]
  got <- auto_choice(Y[, 1:20], 2, "manhattan")
  expect_true(any(grepl("Trial of Prim's algorithm", got$msg)))
  expect_false(any(grepl("blocked brute force", got$msg)))
  expect_identical(got$tree, korvane:::build_tree(Y[, 1:20], 2, FALSE, "prim",
                                                  metric = "manhattan")$edges)
})

test_that("auto makes the same choice on every run, with every core busy or not", {
  skip_on_cran()
  skip_on_os("windows")
  set.seed(12)
  # trials in the plane (where brute force was once taken under load), in
  # 12 columns of blobs, and outside the Euclidean metric (Prim's algorithm
  # against the trees)
  centres <- matrix(rnorm(5 * 12, sd = 3), 5, 12)
  cases <- list(
    list(X = matrix(runif(2 * 12000), ncol = 2), M = 3, metric = "euclidean"),
    list(X = centres[sample.int(5, 10000, TRUE), ] + rnorm(10000 * 12), M = 5,
         metric = "euclidean"),
    list(X = matrix(rnorm(10000 * 6), ncol = 6), M = 2, metric = "manhattan"))
  # what the choice says: its trials, predictions and pick
  choice <- function(cs, n_threads) {
    got <- auto_choice(cs$X, cs$M, cs$metric, n_threads)
    grep("^\\[korvane\\] (Trial|Taking)", got$msg, value = TRUE)
  }
  quiet <- lapply(cases, choice, n_threads = 1L)
  for (q in quiet) expect_length(grep("Taking", q), 1)
  # a busy loop on every core, each ending by itself after two minutes
  # should this process die before it stops them
  n_busy <- min(parallel::detectCores(), 16L)
  busy <- list()
  on.exit({
    for (job in busy) tools::pskill(job$pid, tools::SIGKILL)
    # killed jobs deliver no result, and say so
    suppressWarnings(parallel::mccollect(busy, wait = TRUE))
  }, add = TRUE)
  for (i in seq_len(n_busy)) {
    busy[[i]] <- parallel::mcparallel({
      t0 <- proc.time()[[3]]
      while (proc.time()[[3]] - t0 < 120) NULL
    }, silent = TRUE)
  }
  for (i in seq_along(cases)) {
    for (n_threads in 1:2) {
      expect_identical(choice(cases[[i]], n_threads), quiet[[i]],
                       info = sprintf("case %d, %d threads, busy", i, n_threads))
    }
  }
})

test_that("huge and tiny coordinates give the exact tree or an error naming X", {
  set.seed(9)
  for (d in c(2, 12)) {
    X <- matrix(rnorm(60 * d), ncol = d)
    E <- mst_points(X, M = 3)
    # scaling by a power of two is exact, and so must the trees be
    for (e in c(-900, -600, 200, 600, 1000)) {
      for (method in algorithms) {
        info <- sprintf("d = %d, 2^%d, %s", d, e, method)
        got <- mst_points(X * 2^e, M = 3, algorithm = method)
        expect_identical(got[, 1:2], E[, 1:2], info = info)
        expect_equal(got[, 3], E[, 3] * 2^e, tolerance = 1e-14, info = info)
      }
    }
    # the approximate tree, too, scales exactly: same seed, same tree (the
    # float search included, whose squares overflow from 2^64 on and
    # underflow below 2^-64)
    set.seed(1)
    A <- mst_points(X, M = 3, algorithm = "approx")
    for (e in c(-900, -600, -140, 100, 600, 1000)) {
      info <- sprintf("d = %d, 2^%d, approx", d, e)
      set.seed(1)
      got <- mst_points(X * 2^e, M = 3, algorithm = "approx")
      expect_identical(got[, 1:2], A[, 1:2], info = info)
      expect_equal(got[, 3], A[, 3] * 2^e, tolerance = 1e-14, info = info)
    }
  }
  # subnormal numbers are exact multiples of the smallest one
  tiny <- 2^-1074
  got <- mst_points(cbind(c(0, 1, 3, 7) * tiny))
  expect_identical(unname(got[, ]), cbind(c(1, 2, 3), c(2, 3, 4), c(1, 2, 4) * tiny))
  # largest distance just inside and just outside the range of doubles
  big <- .Machine$double.xmax
  expect_equal(unname(mst_points(cbind(c(0, big), 0))[, 3]), big)
  expect_equal(unname(mst_points(cbind(c(-big, big) / 2, 0))[, 3]), big)
  for (method in algorithms) {
    expect_error(mst_points(cbind(c(-big, big), 0), algorithm = method),
                 "`X` has points so far apart", info = method)
    expect_error(korvane(cbind(c(-big, big), 0), k = 1, M = 1, algorithm = method),
                 "`X` has points so far apart", info = method)
  }
  expect_error(mst_points(rbind(rep(-1e308, 4), rep(1e308, 4))), "`X` has points so far apart")
})

test_that("nearest points in a tree's metric match a brute-force search", {
  set.seed(10)
  cases <- expand.grid(d = c(1, 2, 5, 30), core = c(FALSE, TRUE), grid = c(FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    n <- 120
    X <- if (cs$grid) matrix(sample(0:2, n * cs$d, TRUE), n) else matrix(rnorm(n * cs$d), n)
    Q <- if (cs$grid) matrix(sample(0:2, 40 * cs$d, TRUE), 40) else matrix(rnorm(40 * cs$d), 40)
    Q <- rbind(Q, X[1:5, , drop = FALSE])
    core <- if (cs$core) sample(c(0, 0.5, 1, 2), n, TRUE) else numeric(n)
    want <- model_nearest(X, core, Q)
    # the first row of X equal to each query, 0 for none
    want_same <- apply(Q, 1, function(q) {
      hit <- which(colSums(t(X) == q) == ncol(X))
      if (length(hit)) hit[1] else 0L
    })
    for (threads in 1:2) {
      got <- .Call(korvane:::`_korvane_dot_nearest`, X, core, Q, threads, "euclidean", 2)
      info <- sprintf("d = %d, core = %s, grid = %s, %d threads", cs$d, cs$core, cs$grid, threads)
      expect_identical(got$index, want$index, info = info)
      expect_equal(got$dist, want$dist, info = info)
      expect_identical(got$same, as.integer(want_same), info = info)
    }
  }
  # far beyond the squares' range
  X <- matrix(c(0, 1, 3) * 1e300, ncol = 1)
  got <- .Call(korvane:::`_korvane_dot_nearest`, X, numeric(3), matrix(2.1e300), 1L, "euclidean", 2)
  expect_identical(got$index, 3L)
  expect_equal(got$dist, 0.9e300)
  # (the routine's refusals: test-refusals.R)
})

test_that("the distance routine builds the tree of the distances", {
  d <- as.double(dist(matrix(1:4)))
  got <- .Call(korvane:::`_korvane_dot_mst_dist`, d, 4, 1L, "auto", "euclidean", 1L, FALSE, FALSE)
  expect_identical(got$edges[, 3], c(1, 1, 1))
  # (its refusals: test-refusals.R)
})

test_that("the edge matrix has the form cut_mst() takes", {
  set.seed(3)
  X <- matrix(runif(80), ncol = 2)
  E <- mst_points(X, M = 3)
  expect_true(is.matrix(E) && is.double(E))
  expect_identical(dim(E), c(39L, 3L))
  expect_identical(colnames(E), c("from", "to", "dist"))
  expect_true(all(E[, 1] < E[, 2]))
  expect_identical(order(E[, 3], E[, 1], E[, 2]), seq_len(39))
  expect_identical(mst_points(X, M = 3), E)
})

test_that("data frames and dist objects give the same tree as the matrix", {
  set.seed(4)
  X <- matrix(rnorm(90), ncol = 3)
  for (M in c(1, 5)) {
    E <- mst_points(X, M = M)
    expect_identical(mst_points(as.data.frame(X), M = M), E)
    Ed <- mst_points(dist(X), M = M)
    expect_equal(Ed, E)
    expect_equal(Ed, brute_mst(dist(X), M), ignore_attr = TRUE)
  }
})

test_that("duplicate points are joined by zero-length edges", {
  set.seed(5)
  base <- matrix(rnorm(20), ncol = 2)
  X <- base[c(1:10, 1, 1, 4, 7, 7, 7), ]
  for (method in algorithms) {
    for (M in c(1, 2, 4)) {
      E <- korvane:::build_tree(X, M, FALSE, method)$edges
      info <- sprintf("%s, M = %d", method, M)
      expect_true(spans_all(E, 16), info = info)
      expect_equal(unname(E[, 3]), brute_mst(X, M)[, 3], info = info)
      if (M == 1) expect_identical(sum(E[, 3] == 0), 6L, info = info)
    }
  }
  # all points equal
  E <- mst_points(matrix(1, 50, 2), M = 3)
  expect_true(spans_all(E, 50))
  expect_true(all(E[, 3] == 0))
})

test_that("one, two and three points work", {
  expect_identical(dim(mst_points(matrix(1:2, 1))), c(0L, 3L))
  expect_identical(dim(mst_points(dist(matrix(1:2, 1)))), c(0L, 3L))
  X3 <- rbind(c(0, 0), c(3, 4), c(0, 1))
  for (n in 2:3) {
    for (M in seq_len(n)) {
      X <- X3[seq_len(n), , drop = FALSE]
      expect_equal(mst_points(X, M), brute_mst(X, M), ignore_attr = TRUE,
                   info = sprintf("n = %d, M = %d", n, M))
    }
  }
  expect_equal(unname(mst_points(X3)[, ]), rbind(c(1, 3, 1), c(2, 3, sqrt(18))))
  expect_identical(attr(mst_points(X3, M = 2), "M"), 2L)
})

test_that("bad input is rejected with a message naming the argument", {
  X <- matrix(rnorm(20), ncol = 2)
  bad_values <- list(NA_real_, NaN, Inf, -Inf)
  for (v in bad_values) {
    Y <- X
    Y[3, 2] <- v
    expect_error(mst_points(Y), "`X` must hold only finite values", info = format(v))
    expect_error(mst_points(as.data.frame(Y)), "`X` must hold only finite values")
    expect_error(korvane(Y), "`X` must hold only finite values")
    d <- dist(X)
    d[2] <- v
    expect_error(mst_points(d), "`X` must hold only finite distances")
  }
  expect_error(mst_points(matrix(letters[1:4], 2)), "`X` must be a numeric matrix")
  expect_error(mst_points(data.frame(a = 1:3, b = factor(1:3))), "`X` must have only numeric")
  expect_error(mst_points(list(1, 2)), "`X` must be a numeric matrix")
  expect_error(mst_points(matrix(0, 0, 2)), "`X` must have at least one row")
  expect_error(mst_points(X, M = 11), "`M` must be between 1 and 10")
  expect_error(mst_points(X, M = 0), "`M` must be between")
  expect_error(mst_points(X, M = 1.5), "`M` must be a single whole number")
  expect_error(mst_points(X, verbose = NA), "`verbose` must be a single TRUE or FALSE")
  for (bad in list("fast", NA_character_, c("prim", "kdtree"), 1, NULL)) {
    expect_error(mst_points(X, algorithm = bad), "`algorithm` must be one of", info = format(bad))
    expect_error(korvane(X, algorithm = bad), "`algorithm` must be one of", info = format(bad))
  }
  for (method in c("kdtree", "balltree", "brute", "approx")) {
    expect_error(mst_points(dist(X), algorithm = method),
                 "`algorithm` must be \"auto\" or \"prim\" for a `dist` object")
  }
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2), 2000)) {
    expect_error(mst_points(X, n_threads = bad), "`n_threads` must be", info = format(bad))
    expect_error(korvane(X, n_threads = bad), "`n_threads` must be", info = format(bad))
  }
  old <- options(korvane.n_threads = 0)
  on.exit(options(old), add = TRUE)
  expect_error(mst_points(X), "`options\\(korvane.n_threads\\)` must be between 1")
})

test_that("the number of threads comes from the argument, the option or the cores", {
  X <- matrix(rnorm(40), ncol = 2)
  old <- options(korvane.n_threads = NULL)
  on.exit(options(old), add = TRUE)
  half <- max(1L, as.integer(parallel::detectCores() %/% 2))
  saved_limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
  on.exit(if (is.na(saved_limit)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
          else Sys.setenv("_R_CHECK_LIMIT_CORES_" = saved_limit), add = TRUE)
  Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
  expect_identical(korvane:::check_threads(NULL, "n_threads"), half)
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
  expect_identical(korvane:::check_threads(NULL, "n_threads"), min(half, 2L))
  options(korvane.n_threads = 2)
  expect_identical(korvane:::check_threads(NULL, "n_threads"), 2L)
  expect_identical(korvane:::check_threads(1, "n_threads"), 1L)
  expect_identical(mst_points(X), mst_points(X, n_threads = 1))
})

test_that("neither the points nor the tree are copied between R and the native code", {
  skip_if_not(capabilities("profmem"))
  X <- matrix(runif(2e5), ncol = 20, dimnames = list(NULL, letters[1:20]))
  big <- function(expr) {
    f <- tempfile()
    utils::Rprofmem(f, threshold = 1e5)
    force(expr)
    utils::Rprofmem(NULL)
    lines <- if (file.exists(f)) readLines(f) else character()
    unlink(f)
    sum(as.numeric(sub(" *:.*", "", lines[grepl("^[0-9]+ *:", lines)])))
  }
  # the result (1e4 x 3 doubles, with one column read back) is smaller
  # than one copy of X
  expect_lt(big(mst_points(X)), 8 * length(X))
  # and the tree itself is not copied on its way back: R allocates the
  # edge matrix (24 bytes a point) and the core distances (8) once each
  Y <- matrix(runif(6e4), ncol = 2)
  for (metric in c("euclidean", "manhattan")) {
    expect_lt(big(mst_points(Y, metric = metric)), 40 * nrow(Y))
  }
})

test_that("verbose progress goes to the error console", {
  X <- matrix(rnorm(40), ncol = 2)
  for (method in algorithms) {
    msg <- capture.output(invisible(korvane:::build_tree(X, 2, TRUE, method)),
                          type = "message")
    expect_true(length(msg) > 0 && all(startsWith(msg, "[korvane] ")), info = method)
  }
  expect_length(capture.output(invisible(mst_points(X)), type = "message"), 0)
})


# ---- approximate trees (korvane:::build_tree_approx) ----------------------

test_that("algorithm = \"approx\" reaches the approximate builder from both entry points", {
  set.seed(31)
  X <- rbind(matrix(rnorm(300), ncol = 3), matrix(rnorm(300, 8), ncol = 3))
  set.seed(5)
  want <- korvane:::build_tree_approx(X, 4, 1, FALSE)
  set.seed(5)
  expect_identical(mst_points(X, M = 4, algorithm = "approx", n_threads = 2), want$edges)
  set.seed(5)
  cl <- korvane(X, k = 2, M = 4, algorithm = "approx", n_threads = 1, keep_core = TRUE)
  expect_identical(cl$mst, want$edges)
  expect_identical(cl$core, want$core)
  expect_identical(cl$size, c(100L, 100L))
})

test_that("approximate trees are spanning trees with weights as documented", {
  # clustered and uniform points, below and above the graph's size; the
  # graph holds k neighbours per point (raised to M - 1)
  cases <- expand.grid(n = c(30, 400), d = c(2, 8, 40), M = c(1, 3, 6),
                       data = c("blobs", "uniform"), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(200 + i)
    info <- sprintf("n = %d, d = %d, M = %d, %s", cs$n, cs$d, cs$M, cs$data)
    X <- if (cs$data == "blobs") {
      matrix(rnorm(cs$n * cs$d), cs$n) + 6 * sample(0:3, cs$n, TRUE)
    } else {
      matrix(runif(cs$n * cs$d), cs$n)
    }
    res <- approx_tree(X, cs$M, n_neighbors = 5)
    E <- res$edges
    expect_true(is.matrix(E) && is.double(E), info = info)
    expect_identical(colnames(E), c("from", "to", "dist"), info = info)
    expect_true(spans_all(E, cs$n), info = info)
    expect_true(all(E[, 1] < E[, 2]), info = info)
    expect_identical(order(E[, 3], E[, 1], E[, 2]), seq_len(cs$n - 1), info = info)
    # core distances: a distance to some other point, never below the exact one
    D <- as.matrix(dist(X))
    exact_core <- unname(apply(D, 1, function(r) sort(r)[cs$M]))
    expect_true(all(res$core >= exact_core - 1e-12), info = info)
    if (cs$M == 1) expect_identical(res$core, rep(0, cs$n), info = info)
    # each weight is the mutual reachability distance of its two points
    w <- pmax(D[E[, 1:2]], res$core[E[, 1]], res$core[E[, 2]])
    expect_equal(unname(E[, 3]), w, tolerance = 1e-12, info = info)
    exact <- mst_points(X, M = cs$M)
    expect_gte(sum(E[, 3]), sum(exact[, 3]) * (1 - 1e-12))
    # the graph of a few hundred points is close to complete here
    expect_lt(sum(E[, 3]), 1.1 * sum(exact[, 3]))
  }
})

test_that("a complete neighbour graph gives the exact tree and core distances", {
  set.seed(11)
  for (M in c(1, 2, 5)) {
    for (n in c(6, 21)) {
      X <- matrix(rnorm(n * 4), n) * rep(c(1, 5), length.out = n)
      info <- sprintf("n = %d, M = %d", n, M)
      res <- approx_tree(X, M, n_neighbors = n - 1)
      expect_identical(res$edges, mst_points(X, M = M), info = info)
      want_core <- unname(apply(as.matrix(dist(X)), 1, function(r) sort(r)[M]))
      expect_equal(res$core, want_core, tolerance = 1e-14, info = info)
    }
  }
  # ties among equal weights go to the smaller pair of point numbers
  X <- as.matrix(expand.grid(0:4, 0:3))
  for (M in c(1, 3)) expect_identical(approx_tree(X, M, n_neighbors = 19)$edges, mst_points(X, M = M))
})

test_that("the tree is the same for every thread count and set.seed() repeats it", {
  set.seed(12)
  X <- rbind(matrix(rnorm(1500), ncol = 5), matrix(runif(1000, 5, 9), ncol = 5))
  for (M in c(1, 4)) {
    trees <- lapply(c(1, 2, 1, 2), function(threads) {
      set.seed(99)
      approx_tree(X, M, n_threads = threads, n_neighbors = 6)
    })
    expect_identical(trees[[2]], trees[[1]])
    expect_identical(trees[[3]], trees[[1]])
    expect_identical(trees[[4]], trees[[1]])
  }
  # the neighbour graph too
  graphs <- lapply(1:2, function(threads) {
    set.seed(5)
    korvane:::knn_approx(X, n_neighbors = 8, n_threads = threads)
  })
  expect_identical(graphs[[2]], graphs[[1]])
})

test_that("the neighbour graph lists the nearest points it found, nearest first", {
  set.seed(13)
  X <- matrix(rnorm(3000), ncol = 6)
  n <- nrow(X)
  g <- korvane:::knn_approx(X, n_neighbors = 10, n_threads = 2)
  expect_identical(dim(g$index), c(n, 10L))
  D <- as.matrix(dist(X))
  expect_false(any(g$index == seq_len(n)))
  expect_true(all(apply(g$index, 1, anyDuplicated) == 0))
  expect_equal(g$dist, matrix(D[cbind(rep(seq_len(n), 10), as.vector(g$index))], n),
               tolerance = 1e-6)
  expect_true(all(t(apply(g$dist, 1, diff)) >= 0))
  # recall against the exact neighbours: NN-descent finds nearly all
  exact <- t(apply(D, 1, function(r) order(r)[2:11]))
  recall <- mean(vapply(seq_len(n), function(i) length(intersect(g$index[i, ], exact[i, ])), 0)) / 10
  expect_gt(recall, 0.95)
  # k at least n: every other point
  small <- korvane:::knn_approx(X[1:5, ], n_neighbors = 20)
  expect_identical(dim(small$index), c(5L, 4L))
})

test_that("duplicate points and ties give a spanning tree no lighter than the exact one", {
  set.seed(14)
  base <- matrix(rnorm(60), ncol = 3)
  cases <- list(
    duplicates = base[c(1:20, rep(1, 30), rep(7, 12), 3:9), ],
    grid = as.matrix(expand.grid(0:7, 0:7, 0:2)),
    equal = matrix(2.5, 80, 4)
  )
  for (name in names(cases)) {
    X <- cases[[name]]
    n <- nrow(X)
    for (M in c(1, 3)) {
      info <- sprintf("%s, M = %d", name, M)
      E <- approx_tree(X, M, n_threads = 2, n_neighbors = 4)$edges
      expect_true(spans_all(E, n), info = info)
      exact <- mst_points(X, M = M)
      expect_gte(sum(E[, 3]), sum(exact[, 3]))
      if (M == 1) {
        # every duplicate hangs on by a zero-length edge
        expect_identical(sum(E[, 3] == 0), sum(exact[, 3] == 0), info = info)
      }
    }
  }
  expect_true(all(approx_tree(cases$equal, 3, n_neighbors = 4)$edges[, 3] == 0))
})

test_that("one, two and three points give the exact tree", {
  X3 <- rbind(c(0, 0), c(3, 4), c(0, 1))
  for (n in 1:3) {
    for (M in seq_len(n)) {
      X <- X3[seq_len(n), , drop = FALSE]
      res <- approx_tree(X, M)
      expect_identical(res$edges, mst_points(X, M = M), info = sprintf("n = %d, M = %d", n, M))
      expect_length(res$core, n)
    }
  }
})

test_that("components the neighbour graph leaves apart are joined by their shortest links", {
  set.seed(15)
  cases <- list(
    list(groups = 5, size = 30, k = 5, at = 100 * 1:5),
    list(groups = 40, size = 8, k = 3, at = 100 * 1:40),
    # groups in pairs, pairs in fours: each group's nearest groups lie in
    # its own four, so joining takes a second round
    list(groups = 8, size = 10, k = 3,
         at = c(0, 60, 600, 660, 6000, 6060, 6600, 6660))
  )
  for (cs in cases) {
    X <- far_groups(cs$groups, cs$size, at = cs$at)
    n <- nrow(X)
    info <- sprintf("%d groups", cs$groups)
    for (M in c(1, 3)) {
      E <- approx_tree(X, M, n_threads = 2, n_neighbors = cs$k)$edges
      expect_true(spans_all(E, n), info = info)
      exact <- mst_points(X, M = M)
      # the links between groups are those of the exact tree
      long <- E[, 3] > 50
      expect_equal(sum(long), cs$groups - 1, info = info)
      expect_equal(sort(E[long, 3]), sort(exact[exact[, 3] > 50, 3]), tolerance = 1e-9,
                   info = info)
      # cutting them gives the groups
      hit <- table(attr(X, "y"), cut_mst(E, k = cs$groups, min_cluster_size = 2)) > 0
      expect_true(all(rowSums(hit) == 1) && all(colSums(hit) == 1), info = info)
    }
  }
})

test_that("the approximate builder checks its arguments", {
  X <- matrix(rnorm(40), ncol = 2)
  build <- korvane:::build_tree_approx
  expect_error(build(dist(X), 1, 1, FALSE), "`X` must be a numeric matrix or a data frame of points")
  Y <- X
  Y[2, 1] <- NaN
  expect_error(build(Y, 1, 1, FALSE), "`X` must hold only finite values")
  expect_error(build(X, 21, 1, FALSE), "`M` must be between 1 and 20")
  expect_error(build(X, 1, 0, FALSE), "`n_threads` must be between 1 and")
  expect_error(build(X, 1, 1.5, FALSE), "`n_threads` must be a single whole number")
  expect_error(build(X, 1, 1, NA), "`verbose` must be a single TRUE or FALSE")
  expect_error(build(data.frame(a = letters[1:3]), 1, 1, FALSE), "`X` must have only numeric")
  expect_identical(build(as.data.frame(X), 2, 1, FALSE, n_neighbors = 3)$edges[, 1:2],
                   build(X, 2, 1, FALSE, n_neighbors = 3)$edges[, 1:2])
  # (the raw routine's refusals: test-refusals.R)
})

test_that("approximate trees report progress when verbose, and nothing otherwise", {
  set.seed(16)
  X <- far_groups(3, 40)
  msg <- capture.output(invisible(korvane:::build_tree_approx(X, 2, 2, TRUE, n_neighbors = 4)),
                        type = "message")
  expect_true(any(grepl("NN-descent", msg)) && any(grepl("Joining", msg)))
  expect_true(all(startsWith(msg, "[korvane] ")))
  expect_length(capture.output(invisible(approx_tree(X, 2, n_neighbors = 4)), type = "message"), 0)
})

test_that("a progress bar is drawn when asked for, and only then", {
  set.seed(17)
  X <- matrix(rnorm(3000), ncol = 3)
  for (algorithm in c("kdtree", "balltree", "prim", "brute", "approx")) {
    out <- capture.output(res <- mst_points(X, M = 2, algorithm = algorithm, progress = TRUE),
                          type = "message")
    # one line, redrawn in place up to 100%, and the same tree
    expect_length(out, 1)
    expect_match(out, "^\r\\|[= ]{50}\\|   0%")
    expect_match(out, "\\|={50}\\| 100%$", info = algorithm)
    set.seed(1)
    quiet <- capture.output(plain <- mst_points(X, M = 2, algorithm = algorithm, progress = FALSE),
                            type = "message")
    expect_length(quiet, 0)
    if (algorithm != "approx") expect_identical(res, plain, info = algorithm)
  }
  expect_match(capture.output(invisible(mst_points(dist(X[1:100, ]), progress = TRUE)),
                              type = "message"), "100%$")
  expect_match(capture.output(invisible(korvane(X, k = 2, progress = TRUE)), type = "message"),
               "100%$")
  # not in tests and scripts unless asked for
  expect_length(capture.output(invisible(mst_points(X)), type = "message"), 0)
  expect_error(mst_points(X, progress = NA), "`progress` must be a single TRUE or FALSE")
})

test_that("blocked brute force gives the tree of a k-d tree on each of its paths", {
  # which pass settles the last components depends on the data: lists
  # alone, a pass over the pairs of the last components ("Joining the
  # last"), or searches from single points when many components are left
  # ("Searching all points"); far from the origin, the products lose
  # digits that the exact keys keep; rows repeated at least M times are
  # joined first ("copies of repeated rows"), those repeated fewer stay
  set.seed(21)
  g <- 300
  groups <- matrix(rnorm(g * 3, sd = 100), g)[rep(seq_len(g), each = 18), ] +
    matrix(rnorm(g * 18 * 3, sd = 0.01), ncol = 3)
  # clusters of lattice points along a line: far pairs of blocks are ruled
  # out by their distance, and many edges between clusters tie
  line <- do.call(rbind, lapply(1:8, function(i) {
    Z <- matrix(sample(0:3, 300 * 10, TRUE), 300)
    Z[, 1] <- Z[, 1] + 8 * i
    Z
  }))
  copies <- matrix(round(rnorm(40 * 9), 1), ncol = 9)
  copies <- copies[rep(1:40, times = sample(c(1, 2, 4, 5, 6, 40), 40, TRUE)), ]
  cases <- list(
    list(X = groups, path = "Searching all points"),
    list(X = copies[sample(nrow(copies)), ], path = "copies of repeated rows"),
    list(X = line[sample(nrow(line)), ], path = "] [1-9][0-9]* of [0-9]+ pairs of blocks were ruled out"),
    list(X = rbind(matrix(0.5, 60, 9), diag(9)), path = "points left: 10"),
    list(X = matrix(-0.25, 30, 9), path = "points left: 1$"),
    list(X = matrix(sample(0:1, 2000 * 12, TRUE), ncol = 12), path = "Joining the last"),
    list(X = matrix(rnorm(1500 * 40), ncol = 40) + 1e6, path = NULL),
    list(X = matrix(runif(600 * 20), ncol = 20)[rep(1:300, 2), ] * 1e-300, path = NULL),
    list(X = matrix(rnorm(17 * 5), ncol = 5), path = NULL),
    list(X = matrix(rnorm(400), ncol = 1), path = NULL)
  )
  for (i in seq_along(cases)) {
    X <- cases[[i]]$X
    for (M in c(1, 5)) {
      want <- korvane:::build_tree(X, M, FALSE, "kdtree", "X", 1L)
      for (threads in 1:2) {
        info <- sprintf("case %d, M = %d, %d threads", i, M, threads)
        msg <- capture.output(got <- korvane:::build_tree(X, M, TRUE, "brute", "X", threads),
                              type = "message")
        expect_identical(got, want, info = info)
        if (!is.null(cases[[i]]$path)) {
          expect_true(any(grepl(cases[[i]]$path, msg)), info = info)
        }
      }
    }
  }
  for (n in 1:3) {
    X <- matrix(as.double(seq_len(n)), n, 2)
    expect_identical(mst_points(X, algorithm = "brute"), mst_points(X, algorithm = "prim"))
  }
  X <- matrix(rnorm(300), ncol = 3)
  expect_equal(mst_points(X, algorithm = "brute", metric = "cosine"),
               mst_points(X, algorithm = "kdtree", metric = "cosine"))
  expect_error(mst_points(X, algorithm = "brute", metric = "manhattan"),
               "\"brute\" works in the \"euclidean\" and \"cosine\" metrics only")
})
