test_that("plot() draws 1-, 2- and 5-dimensional data and dist objects", {
  set.seed(11)
  X5 <- matrix(rnorm(150), ncol = 5)
  inputs <- list(X5[, 1, drop = FALSE], X5[, 1:2], as.data.frame(X5), dist(X5))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (data in inputs) {
    cl <- korvane(data, k = 3, min_cluster_size = 2)
    expect_identical(plot(cl, data), cl)
  }
  expect_error(plot(cl, X5[-1, ]), "`data` must have one row per label")
})
