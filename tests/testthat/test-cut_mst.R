test_that("bad arguments are rejected with messages that name them", {
  cases <- list(
    list(list(mst = 1:3), "`mst` must be a numeric matrix or a data frame"),
    list(list(mst = "a"), "`mst` must be a numeric matrix or a data frame"),
    list(list(mst = matrix("1", 2, 3)), "`mst` must be a numeric matrix or a data frame"),
    list(list(mst = nine[, 1:2]), "`mst` must have at least 3 columns"),
    list(list(mst = data.frame(a = 1, b = 2)), "`mst` must have at least 3 columns"),
    list(list(mst = data.frame(a = "1", b = "2", w = "3")), "`mst` must have numeric columns"),
    list(list(mst = replace(nine, 1, 0)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, 10)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, 1.5)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, NA)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, Inf)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 9, 1)), "`mst` must not join a vertex to itself \\(row 1\\)"),
    list(list(mst = replace(nine, 17, NaN)), "`mst` must not have NA or NaN weights"),
    list(list(mst = rbind(nine[1:7, ], c(1, 3, 10))), "`mst` must describe a tree"),
    list(list(k = 0), "`k` must be between 1 and 9, not 0"),
    list(list(k = 10), "`k` must be between 1 and 9, not 10"),
    list(list(k = 2.5), "`k` must be a single whole number"),
    list(list(k = NA), "`k` must be a single whole number"),
    list(list(k = 1:2), "`k` must be a single whole number"),
    list(list(k = "2"), "`k` must be a single whole number"),
    list(list(k = factor(2)), "`k` must be a single whole number"),
    list(list(min_cluster_size = -1), "`min_cluster_size` must be between 0 and"),
    list(list(min_cluster_size = 1e10), "`min_cluster_size` must be between 0 and"),
    list(list(min_cluster_size = NULL), "`min_cluster_size` must be a single whole number"),
    list(list(min_cluster_factor = 0), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
    list(list(min_cluster_factor = 1), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
    list(list(min_cluster_factor = NaN), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
    list(list(min_cluster_factor = c(.1, .2)), "`min_cluster_factor` must be a single number"),
    list(list(skip_leaves = NA), "`skip_leaves` must be a single TRUE or FALSE"),
    list(list(adaptive = 1), "`adaptive` must be a single TRUE or FALSE"),
    list(list(verbose = c(TRUE, FALSE)), "`verbose` must be a single TRUE or FALSE")
  )
  for (case in cases) {
    args <- list(mst = nine)
    args[names(case[[1]])] <- case[[1]]
    err <- tryCatch(do.call(cut_mst, args), error = function(e) e)
    expect_s3_class(err, "error")
    expect_false(inherits(err, "C++Error"))
    expect_match(conditionMessage(err), case[[2]])
  }
})

test_that("the result is the routine's answer for sorted input", {
  res <- cut_mst(nine, k = 3, min_cluster_size = 1, min_cluster_factor = 0.5,
                 adaptive = TRUE)
  expect_identical(res, native_cut(nine, 3L, 1L, 0.5, FALSE, TRUE))
})

test_that("unsorted rows give the same clusters and the caller's row numbers", {
  set.seed(3)
  for (i in 1:30) {
    n <- sample(5:40, 1)
    tree <- random_tree(n, weights = sort(runif(n - 1)))
    tree <- tree[order(tree[, 3]), ]
    k <- sample(2:5, 1)
    ad <- i %% 2 == 0
    ref <- cut_mst(tree, k, 1, 0.2, adaptive = ad)
    perm <- sample.int(n - 1)
    res <- cut_mst(tree[perm, ], k, 1, 0.2, adaptive = ad)
    expect_identical(as.vector(res), as.vector(ref))
    expect_identical(attr(res, "cut_edges"), as.double(match(attr(ref, "cut_edges"), perm)))
  }
})

test_that("ties keep their order when rows are sorted", {
  # rows given heaviest first; the two weight-2 rows keep their order, so
  # the later of them (row 1 of the input) is examined before row 2
  tree <- rbind(c(4, 5, 2), c(2, 3, 2), c(3, 4, 1), c(1, 2, 1))
  res <- cut_mst(tree, k = 2, min_cluster_size = 1, min_cluster_factor = 0.1)
  expect_identical(attr(res, "cut_edges"), 2)
  expect_identical(as.vector(res), c(1L, 1L, 2L, 2L, 2L))
})

test_that("data frames and integer matrices are accepted", {
  df <- data.frame(from = as.integer(nine[, 1]), to = nine[, 2], w = nine[, 3],
                   note = letters[1:8])
  expect_identical(cut_mst(df, 3, 1, 0.5), cut_mst(nine, 3, 1, 0.5))
  im <- nine
  storage.mode(im) <- "integer"
  expect_identical(cut_mst(im, 3, 1, 0.5), cut_mst(nine, 3, 1, 0.5))
})

test_that("trees of one and two vertices are answered", {
  one <- matrix(numeric(0), 0, 3)
  expect_identical(cut_mst(one, 1), structure(1L, cut_edges = numeric(0)))
  two <- rbind(c(2, 1, 3))
  expect_identical(cut_mst(two, 1), structure(c(1L, 1L), cut_edges = numeric(0)))
  expect_identical(cut_mst(two, 2), structure(c(2L, 1L), cut_edges = 1))
  expect_identical(cut_mst(two, 2, min_cluster_size = 2),
                   structure(c(1L, 1L), cut_edges = numeric(0)))
  expect_identical(cut_mst(two, 2, skip_leaves = TRUE),
                   structure(c(1L, 1L), cut_edges = numeric(0)))
})

test_that("verbose prints progress", {
  out <- capture.output(invisible(cut_mst(nine, 2, verbose = TRUE)), type = "message")
  expect_identical(out, c("[korvane] Determining clusters.", "[korvane] Done."))
  out <- capture.output(invisible(cut_mst(nine[1, , drop = FALSE], 2, verbose = TRUE)),
                        type = "message")
  expect_identical(out, c("[korvane] Determining clusters.", "[korvane] Done."))
})
