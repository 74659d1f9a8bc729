# Every metric against a plain-R model: the tree's weights and its merge
# heights equal those of the brute-force distances (dist() for the
# Minkowski family, a model for cosine distances), for every algorithm,
# thread count, M, ties and duplicates.

# A random data set: Gaussian, integer (ties) or with duplicated rows.
metric_points <- function(n, d) {
  switch(sample(3, 1),
    matrix(rnorm(n * d), ncol = d),
    matrix(sample(0:3, n * d, TRUE), ncol = d),
    matrix(rexp(n * d), ncol = d)[rep_len(seq_len(ceiling(n / 2)), n), , drop = FALSE])
}

# mst_points() with the order p given only to the "minkowski" metric.
mst_order <- function(X, ..., metric, p) {
  if (metric == "minkowski") mst_points(X, ..., metric = metric, p = p) else
    mst_points(X, ..., metric = metric)
}

# Mutual reachability distances of order M from the distance matrix D.
reachability <- function(D, M) {
  if (M > 1) {
    core <- apply(D, 1, function(r) sort(r)[M])
    D[] <- pmax(D, outer(core, core, pmax))
    diag(D) <- 0
  }
  D
}

test_that("Minkowski-family trees are the minimum spanning trees of dist()'s distances", {
  set.seed(400)
  metrics <- list(list("manhattan", 2), list("maximum", 2), list("minkowski", 3),
                  list("minkowski", 1.5), list("minkowski", 2))
  for (case in 1:40) {
    mt <- metrics[[(case %% length(metrics)) + 1]]
    n <- sample(c(3, 12, 70), 1)
    d <- sample(c(1:4, 17), 1)
    X <- metric_points(n, d)
    M <- min(sample(c(1, 1, 3), 1), n)
    algorithm <- sample(c("auto", "kdtree", "balltree", "prim"), 1)
    threads <- sample(1:2, 1)
    info <- sprintf("case %d: %s p = %g, n = %d, d = %d, M = %d, %s, %d threads",
                    case, mt[[1]], mt[[2]], n, d, M, algorithm, threads)
    E <- mst_order(X, M = M, metric = mt[[1]], p = mt[[2]], algorithm = algorithm,
                   n_threads = threads)
    D <- reachability(as.matrix(dist(X, method = mt[[1]], p = mt[[2]])), M)
    ref <- hclust(as.dist(D), "single")
    expect_equal(sort(unname(E[, 3])), sort(ref$height), tolerance = 1e-12, info = info)
    expect_equal(unname(E[, 3]), D[E[, 1:2]], tolerance = 1e-12, info = info)
    # the same tree in edges, not only in weights, where weights are distinct
    if (!anyDuplicated(round(D[upper.tri(D)], 10))) {
      E2 <- mst_order(X, M = M, metric = mt[[1]], p = mt[[2]], algorithm = "prim")
      expect_identical(E[, 1:2], E2[, 1:2], info = info)
    }
  }
})

test_that("Minkowski-family trees keep their distances at any scale", {
  set.seed(403)
  X <- matrix(rnorm(60), ncol = 3)
  for (mt in list(list("manhattan", 2), list("maximum", 2), list("minkowski", 4))) {
    E <- mst_order(X, metric = mt[[1]], p = mt[[2]])
    for (j in c(-600, 300)) {
      S <- mst_order(X * 2^j, metric = mt[[1]], p = mt[[2]])
      expect_identical(S[, 1:2], E[, 1:2], info = mt[[1]])
      expect_equal(unname(S[, 3]), unname(E[, 3]) * 2^j, tolerance = 1e-14, info = mt[[1]])
    }
  }
})

test_that("korvane() and predict() work in the Minkowski family", {
  set.seed(404)
  X <- rbind(matrix(rnorm(60), ncol = 3), matrix(rnorm(60, 6), ncol = 3))
  Q <- matrix(runif(30, -2, 8), ncol = 3)
  for (mt in list(list("manhattan", 2), list("maximum", 2), list("minkowski", 3))) {
    cl <- if (mt[[1]] == "minkowski") korvane(X, k = 2, M = 3, metric = mt[[1]], p = mt[[2]]) else
      korvane(X, k = 2, M = 3, metric = mt[[1]])
    expect_identical(cl$metric, mt[[1]])
    expect_identical(predict(cl, X), unname(cl$cluster))
    # the nearest point in the metric, by brute force
    D <- as.matrix(dist(rbind(X, Q), method = mt[[1]], p = mt[[2]]))[nrow(X) + seq_len(nrow(Q)), seq_len(nrow(X))]
    want <- cl$cluster[apply(D, 1, which.min)]
    expect_identical(predict(cl, Q), unname(want), info = mt[[1]])
    expect_match(as.hclust(cl)$dist.method, mt[[1]])
  }
})

# 1 - cos between the rows of X, and its mutual reachability version.
model_cosine <- function(X, M = 1) {
  U <- X / sqrt(rowSums(X^2))
  D <- 1 - tcrossprod(U)
  D[D < 0] <- 0
  diag(D) <- 0
  reachability(D, M)
}

test_that("cosine trees are the minimum spanning trees of the cosine distances", {
  set.seed(401)
  for (case in 1:24) {
    n <- sample(c(3, 10, 60), 1)
    d <- sample(2:6, 1)
    X <- switch(sample(3, 1),
      matrix(rnorm(n * d), ncol = d),
      matrix(sample(1:3, n * d, TRUE), ncol = d),             # ties of direction
      matrix(rexp(n * d), ncol = d)[rep_len(seq_len(ceiling(n / 2)), n), , drop = FALSE])
    M <- min(sample(c(1, 1, 3), 1), n)
    algorithm <- sample(c("auto", "kdtree", "balltree", "prim"), 1)
    threads <- sample(1:2, 1)
    info <- sprintf("case %d: n = %d, d = %d, M = %d, %s, %d threads", case, n, d, M,
                    algorithm, threads)
    E <- mst_points(X, M = M, metric = "cosine", algorithm = algorithm, n_threads = threads)
    D <- model_cosine(X, M)
    ref <- hclust(as.dist(D), "single")
    expect_equal(sort(unname(E[, 3])), sort(ref$height), tolerance = 1e-12, info = info)
    expect_equal(unname(E[, 3]), D[E[, 1:2]], tolerance = 1e-12, info = info)
    expect_identical(attr(E, "metric"), "cosine")
    # the same tree whatever the length of the rows
    E2 <- mst_points(X * runif(n, 0.1, 1e3), M = M, metric = "cosine",
                     algorithm = algorithm, n_threads = threads)
    expect_equal(sum(E2[, 3]), sum(E[, 3]), tolerance = 1e-12, info = info)
  }
  # approximate trees: exact when the neighbour graph is complete
  X <- matrix(rexp(60), ncol = 3)
  expect_equal(sum(mst_points(X, metric = "cosine", algorithm = "approx")[, 3]),
               sum(mst_points(X, metric = "cosine")[, 3]), tolerance = 1e-12)
})

test_that("korvane() and predict() work in the cosine metric", {
  set.seed(402)
  # three directions, at any length
  dirs <- rbind(c(1, 0, 0), c(0, 1, 0), c(0, 0, 1))
  X <- dirs[rep(1:3, each = 30), ] + matrix(rnorm(270, 0, 0.05), ncol = 3)
  X <- abs(X) * runif(90, 1, 100)
  cl <- korvane(X, k = 3, metric = "cosine")
  expect_identical(cl$metric, "cosine")
  expect_true(all(rowSums(table(cl$cluster, rep(1:3, each = 30)) > 0) == 1))
  expect_identical(predict(cl, X), unname(cl$cluster))
  expect_identical(predict(cl, dirs * 7)[order(predict(cl, dirs))], sort(predict(cl, dirs)))
  # a reused tree keeps its metric
  again <- korvane(X, k = 3, mst = cl)
  expect_identical(again$cluster, cl$cluster)
  expect_identical(korvane(X, k = 3, mst = mst_points(X, M = 5, metric = "cosine"))$metric, "cosine")
  expect_match(as.hclust(cl)$dist.method, "cosine")
})

test_that("bad metrics are refused by name", {
  X <- matrix(rnorm(20), ncol = 2)
  expect_error(mst_points(X, metric = "manhatten"), "`metric` must be one of \"euclidean\", \"manhattan\"")
  expect_error(mst_points(X, metric = "minkowski", p = 0.5), "`p` must be a single finite number of at least 1")
  expect_error(mst_points(X, metric = "manhattan", algorithm = "approx"),
               "\"approx\" works in the \"euclidean\" and \"cosine\" metrics only")
  expect_error(korvane(X, metric = NA), "`metric` must be one of")
  expect_error(mst_points(dist(X), metric = "cosine"), "`metric` is not used for a `dist` object")
  expect_error(korvane(rbind(X, 0), metric = "cosine"), "`X` has rows of length 0 \\(row 11\\)")
  cl <- korvane(abs(X) + 1, k = 2, metric = "cosine")
  expect_error(predict(cl, c(0, 0)), "`newdata` has rows of length 0")
})
