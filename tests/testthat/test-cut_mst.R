test_that("bad arguments are rejected with messages that name them", {
  cases <- list(
    list(list(mst = 1:3), "`mst` must be a numeric matrix or a data frame"),
    list(list(mst = "a"), "`mst` must be a numeric matrix or a data frame"),
    list(list(mst = matrix("1", 2, 3)), "`mst` must be a numeric matrix or a data frame"),
    list(list(mst = nine[, 1:2]), "`mst` must have at least 3 columns"),
    list(list(mst = data.frame(a = 1, b = 2)), "`mst` must have at least 3 columns"),
    list(list(mst = data.frame(a = "1", b = "2", w = "3")), "`mst` must have numeric columns"),
    # a matrix held as one column of a data frame
    list(list(mst = local({ d <- data.frame(b = 2:3, w = 1:2); d$a <- cbind(1:2, 0); d[c(3, 1, 2)] })),
         "`mst` must have numeric columns"),
    list(list(mst = replace(nine, 1, 0)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, 10)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, 1.5)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, NA)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 1, Inf)), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, 9, 1)), "`mst` must not join a vertex to itself \\(row 1\\)"),
    list(list(mst = replace(nine, 17, NaN)), "`mst` must not have NA or NaN weights"),
    list(list(mst = rbind(nine[1:7, ], c(1, 3, 10))), "`mst` must describe a tree"),
    list(list(mst = rbind(nine[1:7, ], c(1, 3, 10)), k = 1), "`mst` must describe a tree"),
    list(list(mst = as.data.frame(rbind(nine[1:7, ], c(1, 3, 10)))), "`mst` must describe a tree"),
    # values read by the routine: any bad endpoint first, then the first
    # self-loop, then a missing weight, in matrices and data frames alike
    list(list(mst = replace(nine, c(11, 12), c(3, 5))), "`mst` must not join a vertex to itself \\(row 3\\)"),
    list(list(mst = replace(nine, c(9, 16), c(1, 0))), "`mst` must hold vertex numbers"),
    list(list(mst = replace(nine, c(9, 17), c(1, NA))), "`mst` must not join a vertex to itself \\(row 1\\)"),
    list(list(mst = as.data.frame(replace(nine, 16, 9.5))), "`mst` must hold vertex numbers"),
    list(list(mst = data.frame(a = c(1L, NA), b = 2:3, w = 1:2)), "`mst` must hold vertex numbers"),
    list(list(mst = data.frame(a = 1:2, b = 2:3, w = c(1L, NA))), "`mst` must not have NA or NaN weights"),
    list(list(mst = rbind(c(1, 1, 2))), "`mst` must not join a vertex to itself \\(row 1\\)"),
    list(list(mst = rbind(c(1, 3, 2))), "`mst` must hold vertex numbers: whole numbers from 1 to 2 "),
    list(list(mst = replace(path_tree(1e6), 1, 0)), "whole numbers from 1 to 1e\\+06 \\(the number"),
    # the other arguments are checked before the values in `mst`
    list(list(mst = replace(nine, 1, 0), k = 0), "`k` must be between 1 and 9, not 0"),
    list(list(mst = replace(nine, 17, NA), adaptive = NA), "`adaptive` must be a single TRUE or FALSE"),
    list(list(mst = rbind(nine[1:7, ], c(1, 3, 10)), k = 0), "`k` must be between 1 and 9, not 0"),
    list(list(k = 0), "`k` must be between 1 and 9, not 0"),
    list(list(k = 10), "`k` must be between 1 and 9, not 10"),
    list(list(k = 2.5), "`k` must be a single whole number"),
    list(list(k = NA), "`k` must be a single whole number"),
    list(list(k = 1:2), "`k` must be a single whole number"),
    list(list(k = "2"), "`k` must be a single whole number"),
    list(list(k = factor(2)), "`k` must be a single whole number"),
    list(list(min_cluster_size = -1), "`min_cluster_size` must be at least 0, not -1"),
    list(list(min_cluster_size = 1e10), "`min_cluster_size` must be between -2147483647 and 2147483647"),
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
  expect_identical(suppressWarnings(cut_mst(two, 2, min_cluster_size = 2)),
                   structure(c(1L, 1L), cut_edges = numeric(0)))
  expect_warning(res <- cut_mst(two, 2, skip_leaves = TRUE), class = "korvane_fewer_clusters")
  expect_identical(res, structure(c(1L, 1L), cut_edges = numeric(0)))
})

test_that("verbose prints progress", {
  out <- capture.output(invisible(cut_mst(nine, 2, verbose = TRUE)), type = "message")
  expect_identical(out, c("[korvane] Determining clusters.", "[korvane] Done."))
  out <- capture.output(invisible(cut_mst(nine[1, , drop = FALSE], 2, verbose = TRUE)),
                        type = "message")
  expect_identical(out, c("[korvane] Determining clusters.", "[korvane] Done."))
})

test_that("the routine names the problem of a bad edge list by class", {
  cycle <- rbind(nine[1:7, ], c(1, 3, 10))
  cases <- list(
    list(replace(nine, 4, 0), "vertex_number", 4L),
    list(replace(nine, 13, 3.5), "vertex_number", 5L),
    list(replace(nine, c(11, 12), c(3, 5)), "self_loop", 3L),
    list(replace(nine, 22, NaN), "missing_weight", 6L),
    list(cycle, "not_a_tree", NA_integer_),
    list(cycle[8:1, ], "not_a_tree", NA_integer_),
    list(rbind(c(1, 2, 1), c(2, 1, 2), c(3, 4, 1)), "not_a_tree", NA_integer_),
    list(as.data.frame(cycle), "not_a_tree", NA_integer_)
  )
  for (case in cases) {
    for (k in 1:2) {
      err <- tryCatch(lean_cut(case[[1]], k), error = identity)
      expect_identical(class(err), c("korvane_edge_error", "error", "condition"))
      expect_identical(err$problem, case[[2]])
      expect_identical(err$row, case[[3]])
    }
  }
  # what the R layer makes of them: its own message, not a C++ error
  err <- tryCatch(cut_mst(cycle, 2), error = identity)
  expect_identical(class(err), c("simpleError", "error", "condition"))
})

test_that("cut_mst() equals the model on rows in any order", {
  set.seed(20270105)
  shapes <- c("random", "path", "star", "caterpillar", "broom")
  for (i in 1:300) {
    n <- sample(c(1:12, 13:45), 1)
    mst <- random_tree(n, shapes[(i %% length(shapes)) + 1])
    given <- mst[sample.int(n - 1), , drop = FALSE]
    k <- min(n, sample(c(1:4, sample(n, 1), n), 1))
    mcs <- sample(c(0:3, sample(0:n, 1)), 1)
    f <- sample(c(0.01, 0.1, 0.25, 0.5, 0.9), 1)
    sl <- runif(1) < 0.4
    ad <- runif(1) < 0.5
    input <- switch(sample(3, 1), given, as.data.frame(given),
                    if (all(given == trunc(given))) { storage.mode(given) <- "integer"; given } else given)
    warned <- FALSE
    got <- withCallingHandlers(cut_mst(input, k, mcs, f, sl, ad),
                               korvane_fewer_clusters = function(w) {
                                 warned <<- TRUE
                                 invokeRestart("muffleWarning")
                               })
    # fewer clusters than asked for, and only then, come with the warning
    expect_identical(warned, max(got) < k)
    ord <- order(given[, 3], method = "radix")
    want <- model_cut(given[ord, , drop = FALSE], k, mcs, f, sl, ad)
    attr(want, "cut_edges") <- as.double(ord[attr(want, "cut_edges")])
    expect_identical(got, want,
                     label = sprintf("case %d (n=%d, k=%d, mcs=%d, f=%g, sl=%s, ad=%s)",
                                     i, n, k, mcs, f, sl, ad))
  }
})

test_that("weights order as R's radix order does: -0 and 0 tie, infinities at the ends", {
  tree <- cbind(c(1, 2, 3, 4, 5), c(2, 3, 4, 5, 6), c(0, Inf, -0, -Inf, 0))
  ord <- order(tree[, 3], method = "radix")
  res <- cut_mst(tree, k = 6, min_cluster_size = 0, min_cluster_factor = 0.01)
  # every edge qualifies, so they are cut from the heaviest down
  expect_identical(attr(res, "cut_edges"), as.double(rev(ord)))
})

test_that("one cluster needs no order and gives no cuts, on any tree", {
  set.seed(8)
  for (n in c(3, 50, 1e5)) {
    tree <- random_tree(n)
    tree[, 3] <- runif(n - 1)
    res <- cut_mst(tree, k = 1, skip_leaves = n == 50)
    expect_identical(res, structure(rep(1L, n), cut_edges = numeric(0)))
  }
})
