# Tidy summaries and ggplot2's autoplot(), registered only where their
# packages are installed.

test_that("tidy(), glance() and augment() describe clusters, fit and points", {
  set.seed(301)
  X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 5), ncol = 2),
             matrix(runif(10, -5, 10), ncol = 2))
  colnames(X) <- c("a", "b")
  cl <- korvane(X, k = 2, noise = TRUE)
  td <- tidy_korvane(cl)
  expect_identical(names(td), c("cluster", "size", "a", "b", "separation", "reference", "outliers"))
  expect_identical(td$size, cl$size)
  keep <- cl$cluster > 0
  expect_equal(unname(as.matrix(td[, c("a", "b")])),
               unname(rowsum(X[keep, ], cl$cluster[keep]) / cl$size))
  expect_identical(td$separation, unname(c(NA, cl$mst[cl$cut_edges, 3])))
  gl <- glance_korvane(cl)
  expect_identical(nrow(gl), 1L)
  expect_identical(gl$n, nrow(X))
  expect_identical(gl$n_noise, cl$n_noise)
  expect_equal(gl$tree_weight, sum(cl$mst[, 3]))
  au <- augment_korvane(cl)
  expect_identical(names(au), c("a", "b", ".cluster", ".outlier_score"))
  expect_identical(as.integer(as.character(au$.cluster)), unname(cl$cluster))
  expect_identical(au$.outlier_score, cl$outlier_score)
  # without coordinates: no centres, and augment() needs the points
  cd <- korvane(dist(X), k = 2)
  expect_identical(names(tidy_korvane(cd)), c("cluster", "size", "separation", "reference", "outliers"))
  expect_identical(nrow(augment_korvane(cd)), nrow(X))
  expect_error(augment_korvane(cl, data = X[-1, ]), "`data` must have one row per clustered point")
  expect_error(tidy_korvane(cl, 1), "unknown argument")
})

test_that("the generics dispatch to korvane's methods where installed", {
  skip_if_not_installed("generics")
  cl <- korvane(rbind(matrix(rnorm(40), ncol = 2), matrix(rnorm(40, 5), ncol = 2)), k = 2)
  expect_identical(generics::tidy(cl), tidy_korvane(cl))
  expect_identical(generics::glance(cl), glance_korvane(cl))
  expect_identical(generics::augment(cl), augment_korvane(cl))
})

test_that("autoplot() draws what plot() draws", {
  skip_if_not_installed("ggplot2")
  set.seed(302)
  X <- rbind(matrix(rnorm(40), ncol = 2), matrix(rnorm(40, 5), ncol = 2))
  cl <- korvane(X, k = 2, noise = TRUE)
  p <- ggplot2::autoplot(cl)
  expect_s3_class(p, "ggplot")
  built <- ggplot2::ggplot_build(p)
  # the tree's edges, the points, the cut edge
  expect_identical(vapply(built$data, nrow, 0L), c(nrow(cl$mst), nrow(X), length(cl$cut_edges)))
  cl$data <- NULL
  expect_error(ggplot2::autoplot(cl), "keeps no points")
})
