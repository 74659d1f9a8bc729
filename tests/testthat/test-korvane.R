test_that("korvane() is mst_points() followed by cut_mst()", {
  set.seed(8)
  X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 6), ncol = 2),
             matrix(rnorm(40, 12), ncol = 2))
  settings <- list(
    list(k = 3, M = 1, min_cluster_size = 5, min_cluster_factor = 0.25),
    list(k = 2, M = 5, min_cluster_size = 1, min_cluster_factor = 0.5),
    list(k = 4, M = 3, min_cluster_size = 10, min_cluster_factor = 0.1)
  )
  for (s in settings) {
    cl <- korvane(X, k = s$k, M = s$M, min_cluster_size = s$min_cluster_size,
                  min_cluster_factor = s$min_cluster_factor)
    E <- mst_points(X, M = s$M)
    ref <- cut_mst(E, k = s$k, min_cluster_size = s$min_cluster_size,
                   min_cluster_factor = s$min_cluster_factor)
    expect_identical(as.integer(cl), as.integer(ref))
    expect_identical(attr(cl, "cut_edges"), attr(ref, "cut_edges"))
    expect_identical(attr(cl, "mst"), E)
    expect_s3_class(cl, "korvane")
  }
})

test_that("a tree passed back to korvane() gives the result of recomputing", {
  set.seed(9)
  X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 5), ncol = 2),
             matrix(rnorm(60, 10), ncol = 2))
  first <- korvane(X, k = 2, M = 4)
  for (k in 1:4) {
    fresh <- korvane(X, k = k, M = 4)
    expect_identical(korvane(X, k = k, mst = first), fresh, info = k)
    expect_identical(as.integer(korvane(X, k = k, mst = attr(first, "mst"))),
                     as.integer(fresh), info = k)
  }
  expect_error(korvane(X[-1, ], k = 2, mst = first), "`mst` must be a tree on the 89 points")
})

test_that("korvane() finds well separated groups and prints their sizes", {
  set.seed(10)
  X <- rbind(matrix(rnorm(100, 0, 0.3), ncol = 2), matrix(rnorm(60, 5, 0.3), ncol = 2))
  truth <- rep(1:2, c(50, 30))
  cl <- korvane(X, k = 2)
  expect_identical(as.vector(table(cl, truth) > 0), c(TRUE, FALSE, FALSE, TRUE))
  out <- capture.output(print(cl))
  expect_match(out[1], "80 points into 2 clusters")
  expect_true(any(grepl("50", out)) && any(grepl("30", out)))
  # a dist object clusters the same way
  expect_identical(as.integer(korvane(dist(X), k = 2)), as.integer(cl))
  # small data: the default minimum size gives way
  expect_identical(as.vector(korvane(X[c(1:6, 51:56), ], k = 2)), rep(1:2, each = 6))
})

