# The character strings and the colours passed to the graphics calls of
# the current plot.
drawn <- function() {
  calls <- grDevices::recordPlot()[[1]]
  args <- unlist(lapply(calls, function(cl) cl[[2]]), recursive = TRUE)
  args[vapply(args, is.character, TRUE)]
}

test_that("plot() draws 1-, 2- and 5-dimensional data and dist objects", {
  set.seed(11)
  X5 <- matrix(rnorm(150), ncol = 5)
  inputs <- list(X5[, 1, drop = FALSE], X5[, 1:2], as.data.frame(X5), dist(X5))
  local_null_device()
  for (data in inputs) {
    cl <- korvane(data, k = 3, min_cluster_size = 2)
    expect_identical(plot(cl, data), cl)
    expect_identical(plot(cl), cl)
  }
  expect_error(plot(cl, X5[-1, ]), "`data` must have one row per label")
})

test_that("plot() passes graphical arguments through, asp included", {
  set.seed(12)
  X <- blob_points(3, size = 20)
  cl <- korvane(X, k = 3)
  local_null_device()
  cases <- list(
    list(asp = NA),
    list(asp = 2, xlim = c(-5, 30)),
    list(log = "", las = 1, cex.main = 0.8),
    list(col = c("red", "blue", "green"), pch = 1, cex = 1, main = "mine",
         xlab = "a", ylab = "b", edges = FALSE, legend = FALSE)
  )
  for (args in cases) {
    expect_identical(do.call(plot, c(list(cl), args)), cl, info = names(args)[1])
  }
  # asp reaches the plot: with asp = 1 the ranges of the two axes match
  # in inches, without it they fill the device
  plot(cl, asp = NA)
  wide <- graphics::par("usr")
  plot(cl, asp = 1)
  square <- graphics::par("usr")
  expect_false(isTRUE(all.equal(wide, square)))
  # by default 1 only when the columns share a scale
  round_plot <- korvane(cbind(X[, 1], X[, 1] + rnorm(nrow(X))), k = 3)
  plot(round_plot, asp = 1)
  square <- graphics::par("usr")
  plot(round_plot)
  expect_identical(graphics::par("usr"), square)
  unscaled <- korvane(cbind(X[, 1], X[, 2] * 1000), k = 3)
  plot(unscaled, asp = NA)
  wide <- graphics::par("usr")
  plot(unscaled)
  expect_identical(graphics::par("usr"), wide)
  plot(cl, main = "mine", xlab = "a")
  expect_true(all(c("mine", "a") %in% drawn()))
})

test_that("a legend names up to 12 clusters and the noise, in distinct colours", {
  X <- grids_and_outliers()
  local_null_device()
  cl <- korvane(X, k = 2, noise = TRUE)
  plot(cl)
  expect_true(all(c("cluster", "1", "2", "noise") %in% drawn()))
  plot(cl, legend = FALSE)
  expect_false("cluster" %in% drawn())
  expect_error(plot(cl, legend = NA), "`legend` must be a single TRUE or FALSE")

  set.seed(13)
  many <- korvane(blob_points(13, size = 15, spacing = 5), k = 13)
  plot(many)
  expect_false("cluster" %in% drawn())
  cl12 <- korvane(blob_points(12, size = 15, spacing = 5), k = 12)
  plot(cl12)
  expect_true(all(c("cluster", "12") %in% drawn()))

  # the 12 colours are told apart: far from each other in CIELAB
  col <- korvane:::cluster_colours(12)
  expect_true(all(col %in% drawn()))
  lab <- grDevices::convertColor(t(grDevices::col2rgb(col)) / 255, from = "sRGB", to = "Lab")
  expect_gt(min(dist(lab)), 20)
  expect_length(unique(korvane:::cluster_colours(30)), 30)
})

test_that("plot() without kept points asks for the data", {
  cl <- korvane(blob_points(2), k = 2)
  cl$data <- NULL
  local_null_device()
  expect_error(plot(cl), "`data` is needed: `x` keeps no points")
  expect_identical(plot(cl, blob_points(2)), cl)
  expect_error(plot(cl, list(1)), "`data` must be a numeric matrix")
})

test_that("type = \"k\" draws the evidence and marks the chosen k", {
  set.seed(14)
  X <- blob_points(4, size = 20)
  cl <- korvane(X, k = 2:5)
  local_null_device()
  expect_identical(plot(cl, type = "k"), cl)
  expect_true(any(grepl(sprintf("chosen k = %d", cl$suggested_k), unlist(drawn()), fixed = TRUE)))
  expect_identical(plot(cl, type = "k", log = "", main = "gaps", col = "blue"), cl)
  expect_true("gaps" %in% drawn())
  expect_error(plot(korvane(X, k = 3), type = "k"), "needs a result where k was chosen")
  expect_error(plot(cl, type = "tree"), "should be one of")
})
