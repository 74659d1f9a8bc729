test_that("trees match brute-force Prim in low and high dimensions", {
  cases <- expand.grid(d = c(1, 2, 3, 5, 12, 30), M = c(1, 4),
                       method = c("kdtree", "prim"), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(100 + i)
    # uneven density so that mutual reachability differs from Euclidean
    n <- 70
    X <- matrix(rnorm(n * cs$d) * rep(c(1, 4), length.out = n), n, cs$d)
    info <- sprintf("d = %d, M = %d, %s", cs$d, cs$M, cs$method)
    got <- korvane:::build_tree(X, cs$M, FALSE, cs$method)$edges
    want <- brute_mst(X, cs$M)
    expect_equal(sum(got[, 3]), sum(want[, 3]), info = info)
    expect_equal(unname(got[, 3]), want[, 3], info = info)
    expect_true(spans_all(got, n), info = info)
    if (cs$M == 1) expect_identical(edge_pairs(got), edge_pairs(want), info = info)
  }
})

test_that("both algorithms give the same tree, ties included", {
  set.seed(7)
  # integer grid coordinates: many equal distances
  for (M in c(1, 3, 6)) {
    X <- matrix(sample(0:6, 300, replace = TRUE), ncol = 3)
    kd <- korvane:::build_tree(X, M, FALSE, "kdtree")$edges
    pr <- korvane:::build_tree(X, M, FALSE, "prim")$edges
    expect_identical(kd, pr, info = sprintf("M = %d", M))
    expect_equal(unname(kd[, 3]), brute_mst(X, M)[, 3], info = sprintf("M = %d", M))
  }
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
  for (method in c("kdtree", "prim")) {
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
  expect_equal(unname(mst_points(X3)), rbind(c(1, 3, 1), c(2, 3, sqrt(18))))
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
  expect_error(mst_points(1:5), "`X` must be a numeric matrix")
  expect_error(mst_points(matrix(0, 0, 2)), "`X` must have at least one row")
  expect_error(mst_points(X, M = 11), "`M` must be between 1 and 10")
  expect_error(mst_points(X, M = 0), "`M` must be between")
  expect_error(mst_points(X, M = 1.5), "`M` must be a single whole number")
  expect_error(mst_points(X, verbose = NA), "`verbose` must be a single TRUE or FALSE")
})

test_that("verbose progress goes to the error console", {
  X <- matrix(rnorm(40), ncol = 2)
  for (method in c("kdtree", "prim")) {
    msg <- capture.output(invisible(korvane:::build_tree(X, 2, TRUE, method)),
                          type = "message")
    expect_true(length(msg) > 0 && all(startsWith(msg, "[korvane] ")), info = method)
  }
  expect_length(capture.output(invisible(mst_points(X)), type = "message"), 0)
})

