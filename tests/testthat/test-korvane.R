test_that("korvane() without refinement is mst_points() followed by cut_mst()", {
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
                  min_cluster_factor = s$min_cluster_factor, refine = FALSE)
    E <- mst_points(X, M = s$M)
    ref <- cut_mst(E, k = s$k, min_cluster_size = s$min_cluster_size,
                   min_cluster_factor = s$min_cluster_factor)
    expect_identical(cl$cluster, as.integer(ref))
    expect_identical(cl$cut_edges, attr(ref, "cut_edges"))
    expect_identical(cl$mst, E)
    expect_s3_class(cl, "korvane")
  }
})

test_that("the result holds labels, sizes, tree, core distances and parameters", {
  set.seed(1)
  X <- blob_points(3, size = c(30, 20, 25))
  cl <- korvane(X, k = 3, M = 4, keep_core = TRUE)
  expect_type(cl, "list")
  expect_identical(cl$cluster, as.integer(cut_mst(mst_points(X, 4), 3, 3)))
  expect_identical(cl$k, 3L)
  expect_identical(cl$suggested_k, 3L)
  expect_identical(cl$n_clusters, 3L)
  expect_identical(cl$size, tabulate(cl$cluster))
  expect_identical(sort(cl$size), c(20L, 25L, 30L))
  expect_identical(cl$n_noise, 0L)
  expect_length(cl$cut_edges, 2L)
  expect_null(cl$clusterings)
  # core distances: distance to the 4th nearest point, itself counted
  D <- as.matrix(dist(X))
  expect_equal(cl$core, unname(apply(D, 1, function(r) sort(r)[4])))
  expect_identical(cl$data, X)
  # not kept by default, the rest of the result the same
  lean <- korvane(X, k = 3, M = 4)
  expect_null(lean$core)
  expect_identical(lean[setdiff(names(lean), c("core", "call"))],
                   cl[setdiff(names(cl), c("core", "call"))])
  expect_error(korvane(X, k = 3, keep_core = NA), "`keep_core` must be a single TRUE or FALSE")
  # what the help page says a result holds besides the points: about 36 n
  # bytes (labels, edge matrix, outlier scores), 8 n more with the core
  # distances
  big <- matrix(runif(2e4), ncol = 2)
  bytes <- function(r) as.numeric(object.size(r[names(r) != "data"]))
  small_res <- korvane(big, k = 3)
  expect_lt(bytes(small_res), 36 * 1e4 + 30000)
  expect_gt(bytes(korvane(big, k = 3, keep_core = TRUE)) - bytes(small_res), 8 * 1e4)
  expect_identical(cl$M, 4L)
  expect_identical(cl$min_cluster_size, 3)
  expect_identical(cl$min_cluster_factor, 0.25)
  expect_false(cl$skip_leaves || cl$adaptive || cl$noise)
  expect_true(cl$refine)
  expect_identical(cl$call[[1]], as.name("korvane"))
  # a double matrix is kept without copying
  Y <- matrix(rnorm(40), ncol = 2)
  addr <- function(x) utils::capture.output(.Internal(inspect(x)))[1]
  expect_identical(sub(" .*", "", addr(korvane(Y, k = 2)$data)), sub(" .*", "", addr(Y)))
})

test_that("the methods give the labels in the forms users expect", {
  set.seed(2)
  X <- blob_points(2, size = 30)
  df <- data.frame(a = X[, 1], b = X[, 2])
  cl <- korvane(df, k = 2)
  lab <- cl$cluster
  cases <- list(
    fitted = fitted(cl),
    as.integer = as.integer(cl),
    predict_without_newdata = predict(cl),
    data_frame_column = data.frame(df, cl)$cluster,
    as_data_frame = as.data.frame(cl)$cluster
  )
  for (nm in names(cases)) expect_identical(cases[[nm]], lab, info = nm)
  expect_identical(names(data.frame(df, cl)), c("a", "b", "cluster"))
  expect_identical(dim(data.frame(df, cl)), c(60L, 3L))

  out <- capture.output(print(cl))
  expect_match(out[1], "60 points, k = 2")
  expect_match(out[2], "^2 clusters$")
  expect_true(any(grepl("30 +30", out)))
  s <- summary(cl)
  expect_s3_class(s, "summary.korvane")
  expect_identical(s$clusters$size, cl$size)
  expect_identical(s$clusters$cut_weight, c(NA, unname(cl$mst[cl$cut_edges, 3])))
  expect_equal(s$clusters$reference, cl$reference)
  out <- capture.output(print(s))
  expect_true(any(grepl("clusters:", out)))
})

test_that("print() shows the k asked for, the number found and the noise", {
  X <- grids_and_outliers()
  cl <- suppressWarnings(korvane(X, k = 3, min_cluster_size = 30, noise = TRUE))
  out <- capture.output(print(cl))
  expect_match(out[1], "76 points, k = 3$")
  expect_match(out[2], "^2 clusters \\(fewer than asked for\\) and 4 noise points$")
  out <- capture.output(print(korvane(X, k = 2:4)))
  expect_match(out[1], "k = 2:4: suggested k = 2$")
  out <- capture.output(print(summary(korvane(X, k = c(2, 4)))))
  expect_true(any(grepl("k = 2, 4: suggested k = 2", out)))
  expect_true(any(grepl("separation", out)))
})

test_that("a tree passed back to korvane() gives the result of recomputing", {
  set.seed(9)
  X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 5), ncol = 2),
             matrix(rnorm(60, 10), ncol = 2))
  first <- korvane(X, k = 2, M = 4)
  drop_call <- function(x) x[names(x) != "call"]
  for (k in 1:4) {
    fresh <- korvane(X, k = k, M = 4)
    expect_identical(drop_call(suppressMessages(korvane(X, k = k, mst = first))),
                     drop_call(fresh), info = k)
    bare <- suppressMessages(korvane(X, k = k, mst = first$mst))
    expect_identical(bare$cluster, fresh$cluster, info = k)
    expect_null(bare$core)
    # the edge matrix records its M; a foreign one does not
    expect_identical(bare$M, 4L)
    foreign <- first$mst
    attr(foreign, "M") <- NULL
    expect_identical(korvane(X, k = k, mst = foreign)$M, NA_integer_)
  }
  # a tree of other distances than the call would use is named
  expect_message(korvane(X, k = 2, mst = mst_points(X)),
                 "built with M = 1; korvane\\(\\) builds its tree with M = 5")
  expect_error(korvane(X[-1, ], k = 2, mst = first), "`mst` must be a tree on the 89 points")
  expect_error(korvane(X * 2, k = 2, mst = first), "`mst` was built from other points than `X`")
  # (a refused tree gets no word about its M before the error)
  said <- character()
  expect_error(withCallingHandlers(korvane(X[-1, ], k = 2, mst = first$mst), message = function(m) {
    said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  }), "`mst` must be a tree on the 89 points")
  expect_identical(said, character())
  expect_error(korvane(X, k = 2, mst = list(1)), "`mst` must be a result of korvane\\(\\) or an edge matrix")
  # M given with a reused tree: said when it differs, silent when it agrees
  expect_message(korvane(X, k = 2, M = 3, mst = first), "`M` is not used.*M = 4")
  expect_message(korvane(X, k = 2, M = 3, mst = first$mst), "`M` is not used")
  expect_silent(korvane(X, k = 2, M = 4, mst = first$mst))
  expect_silent(korvane(X, k = 2, M = 4, mst = first))
})

test_that("korvane() finds well separated groups and clusters dist objects alike", {
  set.seed(10)
  X <- rbind(matrix(rnorm(100, 0, 0.3), ncol = 2), matrix(rnorm(60, 5, 0.3), ncol = 2))
  truth <- rep(1:2, c(50, 30))
  cl <- korvane(X, k = 2)
  expect_identical(as.vector(table(cl$cluster, truth) > 0), c(TRUE, FALSE, FALSE, TRUE))
  out <- capture.output(print(cl))
  expect_match(out[1], "80 points")
  expect_true(any(grepl("50", out)) && any(grepl("30", out)))
  expect_identical(korvane(dist(X), k = 2)$cluster, cl$cluster)
  # small data: the default M gives way to the smallest cluster allowed
  expect_identical(korvane(X[c(1:6, 51:56), ], k = 2)$cluster, rep(1:2, each = 6))
  expect_identical(suppressWarnings(korvane(X[c(1:2, 51:52), ], k = 2))$M, 3L)
  expect_identical(korvane(X[1, , drop = FALSE], k = 1)$cluster, 1L)
})

test_that("k = 2:10 gives the clusterings of separate calls on the same tree", {
  set.seed(12)
  X <- rbind(blob_points(4, size = c(40, 30, 25, 35)), matrix(runif(40, 0, 30), ncol = 2))
  settings <- list(list(), list(adaptive = TRUE), list(skip_leaves = TRUE, noise = TRUE),
                   list(min_cluster_size = 3, min_cluster_factor = 0.1))
  for (s in settings) {
    info <- paste(names(s), collapse = ", ")
    many <- suppressWarnings(do.call(korvane, c(list(X, k = 2:10), s)))
    expect_identical(dim(many$clusterings), c(nrow(X), 9L), info = info)
    expect_identical(colnames(many$clusterings), as.character(2:10), info = info)
    for (k in 2:10) {
      # only the suggested k is refined
      one <- quietly(do.call(korvane, c(list(X, k = k, mst = many,
                                            refine = k == many$suggested_k), s)))
      expect_identical(many$clusterings[, k - 1], one$cluster, info = paste(info, k))
      expect_identical(many$gaps$found[k - 1], one$n_clusters, info = paste(info, k))
    }
    best <- quietly(do.call(korvane, c(list(X, k = many$suggested_k, mst = many), s)))
    expect_identical(many[c("cluster", "cut_edges", "outlier_score", "n_clusters", "size")],
                     best[c("cluster", "cut_edges", "outlier_score", "n_clusters", "size")],
                     info = info)
  }
  # values are sorted and repeats dropped
  expect_identical(korvane(X, k = c(4, 2, 4))$k, c(2L, 4L))
})

test_that("the separations follow their definition and the chosen k is the obvious one", {
  for (n_blobs in c(2, 3, 5, 7)) {
    set.seed(20 + n_blobs)
    X <- blob_points(n_blobs, size = 30)
    cl <- suppressWarnings(korvane(X, k = 2:9))
    expect_identical(cl$suggested_k, as.integer(n_blobs), info = n_blobs)
    expect_identical(cl$n_clusters, as.integer(n_blobs), info = n_blobs)
    tab <- table(cl$cluster, attr(X, "group")) > 0
    expect_true(all(rowSums(tab) == 1) && all(colSums(tab) == 1), info = n_blobs)
    # separation: the lightest edge cut, when k clusters were formed
    E <- cl$mst
    sep <- vapply(2:10, function(k) {
      lab <- cut_mst(E, k, min(3, floor(nrow(X) / k)))
      if (max(lab) < k) NA else min(E[attr(lab, "cut_edges"), 3])
    }, 0)
    expect_equal(cl$gaps$separation, sep[1:8], info = n_blobs)
    # the evidence covers k = 1 and the k asked; the chosen one passes
    ev <- cl$k_evidence
    expect_identical(ev$k, 1:9, info = n_blobs)
    expect_true(ev$gap_tier[ev$k == n_blobs], info = n_blobs)
    expect_identical(cl$choice$rule, "gap", info = n_blobs)
  }
  # k = 1 has no separation; with k = 1 alone nothing is suggested beyond it
  cl <- korvane(blob_points(2), k = 1:3)
  expect_true(is.na(cl$gaps$separation[1]))
  expect_identical(cl$suggested_k, 2L)
  expect_identical(korvane(blob_points(2), k = 1)$suggested_k, 1L)
})

test_that("fewer clusters than asked for come with a classed warning that says why", {
  X <- as.matrix(iris[, 1:4])
  cases <- list(
    list(args = list(k = 20, min_cluster_size = 7), found = 13,
         msg = "found 13 clusters, not 20: no further edge leaves two pieces of at least 7 points \\(min_cluster_size = 7"),
    list(args = list(k = 3, min_cluster_size = 100), found = 1,
         msg = "found 1 cluster, not 3: .*at least 100 points \\(min_cluster_size = 100, min_cluster_factor \\* n / 3 = 12.5\\)"),
    list(args = list(k = 3, min_cluster_size = 80, adaptive = TRUE), found = 1,
         msg = "min_cluster_factor \\* n / 2 = 18.8"),
    list(args = list(k = 3, min_cluster_size = 60, skip_leaves = TRUE), found = 1,
         msg = "not counting leaves.*min_cluster_factor \\* non-leaves / 3")
  )
  for (cs in cases) {
    w <- NULL
    res <- withCallingHandlers(do.call(korvane, c(list(X), cs$args)),
                               korvane_fewer_clusters = function(c) {
                                 w <<- c
                                 invokeRestart("muffleWarning")
                               })
    expect_s3_class(w, "korvane_fewer_clusters")
    expect_s3_class(w, "warning")
    expect_match(conditionMessage(w), cs$msg)
    expect_match(conditionMessage(w), "Lower `(M|min_cluster_size)`")
    expect_identical(res$n_clusters, as.integer(cs$found))
  }
  # several k: one warning naming every k that fell short
  w <- NULL
  res <- withCallingHandlers(
    korvane(X, k = 8:20, min_cluster_size = 10),
    korvane_fewer_clusters = function(c) {
      w <<- c
      invokeRestart("muffleWarning")
    })
  short <- res$gaps$k[res$gaps$found < res$gaps$k]
  expect_true(length(short) > 3)
  expect_identical(w$k, short)
  expect_identical(w$found, res$gaps$found[res$gaps$found < res$gaps$k])
  expect_match(conditionMessage(w), sprintf("not %d.*not %d.*not %d.*and so for %d more values of k",
                                            short[1], short[2], short[3], length(short) - 3))
  expect_silent(korvane(X, k = 2:5))
})

test_that("argument errors name the argument and the offending columns", {
  X <- matrix(rnorm(40), ncol = 2)
  cases <- list(
    list(quote(korvane(matrix(0, 0, 2))), "`X` must have at least one row"),
    list(quote(korvane(list(1, 2))), "`X` must be a numeric matrix"),
    list(quote(korvane(list(a = 1:3, b = 4:6))), "`X` must be a numeric matrix"),
    list(quote(korvane(iris, k = 3)), "`X` must have only numeric columns; `Species` is not$"),
    list(quote(korvane(data.frame(a = 1:3, b = letters[1:3], d = factor(1:3)))),
         "`X` must have only numeric columns; `b`, `d` are not$"),
    list(quote(korvane(matrix(letters[1:4], 2))), "`X` must be a numeric matrix"),
    list(quote(korvane(structure(1:3, class = "dist", Size = 4))), "`X` must be a valid `dist`"),
    list(quote(korvane(X, k = 0)), "`k` must be between 1 and 20, not 0"),
    list(quote(korvane(X, k = 21)), "`k` must be between 1 and 20, not 21"),
    list(quote(korvane(X, k = c(2, 30, 40))), "`k` must hold numbers between 1 and 20, not 30, 40"),
    list(quote(korvane(X, k = c(2, NA))), "`k` must hold only whole numbers"),
    list(quote(korvane(X, k = c(2, 2.5))), "`k` must hold only whole numbers"),
    list(quote(korvane(X, k = "2")), "`k` must be a whole number or a vector"),
    list(quote(korvane(X, k = integer(0))), "`k` must be a whole number or a vector"),
    list(quote(korvane(X, M = 0)), "`M` must be between 1 and 20, not 0"),
    list(quote(korvane(X, M = 21)), "`M` must be between 1 and 20, not 21"),
    list(quote(korvane(X, M = 2.5)), "`M` must be a single whole number"),
    list(quote(korvane(X, min_cluster_size = -1)), "`min_cluster_size` must be at least 0, not -1"),
    list(quote(korvane(X, min_cluster_factor = 1)), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
    list(quote(korvane(X, skip_leaves = NA)), "`skip_leaves` must be a single TRUE or FALSE"),
    list(quote(korvane(X, adaptive = 1)), "`adaptive` must be a single TRUE or FALSE"),
    list(quote(korvane(X, noise = "yes")), "`noise` must be a single TRUE or FALSE"),
    list(quote(korvane(X, verbose = c(TRUE, FALSE))), "`verbose` must be a single TRUE or FALSE"),
    list(quote(korvane(X, mst = matrix(1, 3, 3))), "`mst` must be a tree on the 20 points")
  )
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
  }
  # a default M larger than the data is not an error
  expect_identical(korvane(matrix(c(0, 0.1, 5, 5.1), 4), k = 2, min_cluster_size = 2)$M, 2L)
  expect_identical(korvane(matrix(c(0, 0.1, 5, 5.1), 4), k = 2, min_cluster_size = 2)$n_clusters, 2L)
})

test_that("predict() finds the nearest point in the tree's metric, ties included", {
  cases <- expand.grid(M = c(1, 3, 6), grid = c(FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    set.seed(30 + i)
    M <- cases$M[i]
    info <- sprintf("M = %d, grid = %s", M, cases$grid[i])
    if (cases$grid[i]) {
      # integer coordinates: many equal weights
      X <- matrix(sample(0:4, 120, TRUE), ncol = 2)
      Q <- matrix(sample(0:8, 80, TRUE) / 2 + 0.25, ncol = 2)
    } else {
      X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 4), ncol = 2))
      Q <- matrix(runif(60, -2, 6), ncol = 2)
    }
    cl <- korvane(X, k = 3, M = M, min_cluster_size = 2)
    # plain distances, whatever M
    want <- model_nearest(X, numeric(nrow(X)), Q)
    expect_identical(predict(cl, Q), unname(cl$cluster[want$index]), info = info)
    expect_identical(predict(cl, as.data.frame(Q)), unname(cl$cluster[want$index]), info = info)
    # a tree given as an edge matrix: the same
    bare <- suppressMessages(korvane(X, k = 3, min_cluster_size = 2, mst = cl$mst))
    expect_identical(predict(bare, Q), unname(cl$cluster[want$index]), info = info)
  }
})

test_that("predict() gives the clustered points their own labels", {
  cases <- list(
    list(X = grids_and_outliers(), k = 2, noise = TRUE),
    list(X = blob_points(3, sd = 1, spacing = 4), k = 3, noise = FALSE),
    list(X = rbind(blob_points(3, sd = 1, spacing = 4), matrix(runif(30, -2, 14), ncol = 2)),
         k = 3, noise = TRUE),
    list(X = as.matrix(iris[, 1:4]), k = 3, noise = TRUE)
  )
  for (i in seq_along(cases)) {
    set.seed(40 + i)
    cs <- cases[[i]]
    cl <- korvane(cs$X, k = cs$k, noise = cs$noise)
    expect_identical(predict(cl, cs$X), cl$cluster, info = i)
    # the kept points are not needed when given
    kept <- cl$data
    cl$data <- NULL
    expect_identical(predict(cl, cs$X[1:5, ], data = kept), cl$cluster[1:5], info = i)
  }
  expect_error(predict(cl, iris[1:3, 1:4]), "`data` is needed")
})

test_that("predict() marks far new points as noise only with noise = TRUE", {
  X <- grids_and_outliers()
  Q <- rbind(c(2.5, 2.5), c(22.2, 21.7), c(2, 10), c(60, 60), c(-15, -12.5))
  plain <- korvane(X, k = 2)
  noisy <- korvane(X, k = 2, noise = TRUE)
  a <- plain$cluster[1]
  b <- plain$cluster[37]
  expect_identical(predict(plain, Q)[1:2], c(a, b))
  # (2, 10): 5 above the grid, beyond three times its reference level
  # (the median level sqrt(2): the core distance of the grid's border);
  # (60, 60) far from everything; (-15, -12.5) next to a noise point
  expect_identical(predict(noisy, Q), c(a, b, 0L, 0L, 0L))
  expect_identical(predict(noisy, c(2.5, 2.5)), a)
})

test_that("predict() rejects new points it cannot place", {
  set.seed(5)
  X <- matrix(rnorm(60), ncol = 3)
  cl <- korvane(X, k = 2)
  expect_error(predict(cl, X[, 1:2]), "`newdata` must have 3 columns")
  expect_identical(predict(cl, X[0, ]), integer(0))
  expect_identical(predict(cl, as.data.frame(X)[0, ]), integer(0))
  expect_error(predict(cl, "a"), "`newdata` must be a numeric matrix or a data frame$")
  expect_error(predict(cl, X, nwedata = 1), "unknown argument: `nwedata`")
  expect_warning(none <- predict(cl, cbind(X[, 1:2], NA)),
                 "20 rows of `newdata` hold values that are not finite \\(NA, NaN or Inf\\), rows 1, 2, 3, \\.\\.\\.: their clusters are NA")
  expect_identical(none, rep(NA_integer_, 20))
  expect_error(predict(cl, data.frame(a = 1, b = 2, c = "x")), "`newdata` must have only numeric columns; `c` is not")
  expect_error(predict(korvane(dist(X), k = 2), X), "needs the coordinates")
  expect_error(predict(cl, X, data = X[-1, ]), "`data` must have one row per clustered point")
})

test_that("noise = TRUE labels the obvious outliers 0 and nothing else", {
  X <- grids_and_outliers()
  for (M in c(2, 5)) {
    cl <- korvane(X, k = 2, M = M, noise = TRUE)
    expect_identical(which(cl$cluster == 0L), 73:76, info = M)
    expect_identical(cl$n_noise, 4L)
    expect_identical(sort(cl$size), c(36L, 36L))
    expect_identical(cl$cluster[cl$cluster > 0],
                     korvane(X, k = 2, M = M)$cluster[cl$cluster > 0], info = M)
  }
  # off by default
  expect_identical(korvane(X, k = 2)$n_noise, 0L)
  expect_false(any(korvane(X, k = 2)$cluster == 0L))
})

test_that("outlier scores follow their definition and documented properties", {
  for (i in 1:12) {
    set.seed(50 + i)
    n <- sample(c(16, 60, 150), 1)
    X <- rbind(matrix(rnorm(n) * rep(c(1, 3), length.out = n), ncol = 2),
               matrix(runif(10, -10, 10), ncol = 2))
    M <- sample(c(1, 2, 5), 1)
    k <- sample(1:4, 1)
    cl <- suppressWarnings(korvane(X, k = k, M = M, min_cluster_size = 3,
                                   noise = i %% 2 == 0))
    info <- sprintf("case %d: n = %d, M = %d, k = %d", i, nrow(X), M, k)
    labels <- cl$cluster
    if (cl$noise) labels <- suppressMessages(suppressWarnings(korvane(X, k = k, min_cluster_size = 3, mst = cl)))$cluster
    expect_equal(cl$outlier_score, model_scores(cl$mst, labels), info = info)
    s <- cl$outlier_score
    expect_true(all(s >= 0 & s <= 1), info = info)
    # zero for at least half of every cluster
    expect_true(all(tapply(s == 0, labels, mean) >= 0.5), info = info)
    # noise is exactly the points above 2/3
    expect_identical(cl$cluster == 0L, if (cl$noise) s > 2 / 3 else rep(FALSE, nrow(X)), info = info)
    # the same with distances scaled
    scaled <- suppressWarnings(korvane(X * 1000, k = k, M = M, min_cluster_size = 3,
                                       noise = cl$noise))
    expect_equal(scaled$outlier_score, s, info = info)
  }
  # a single point; copies are one location, with the level of the edge
  # that leaves them (not 0), so they do not make the reference 0
  expect_identical(korvane(matrix(1, 1, 2), k = 1)$outlier_score, 0)
  dup <- korvane(matrix(c(rep(0, 6), 5, rep(1, 6), 5), ncol = 2), k = 1, M = 2)
  expect_identical(dup$outlier_score, rep(0, 7))
  expect_identical(dup$reference, sqrt(41))
  dup <- korvane(rbind(matrix(0, 6, 2), cbind(c(1, 1.5, 9), 0)), k = 1, M = 2)
  expect_equal(dup$outlier_score, model_scores(dup$mst, dup$cluster))
  # places: the copies (level 1), 0.5, 0.5 and 7.5; their median 0.75
  expect_identical(dup$outlier_score[9], 1 - 0.75 / 7.5)
})

test_that("the refinement moves points only within groups joined by no gap, keeps the size rule and lowers the spread", {
  set.seed(31)
  for (case in 1:40) {
    d <- sample(1:4, 1)
    k <- sample(2:4, 1)
    groups <- sample(2:4, 1)
    sizes <- sample(10:40, groups, replace = TRUE)
    # from heavily overlapping to well separated
    centres <- matrix(rnorm(groups * d, 0, sample(c(0.5, 2, 8), 1)), groups)
    X <- gaussian_blobs(sizes, centres)
    M <- sample(c(1, 3, 5), 1)
    info <- sprintf("case %d: d %d, k %d, M %d", case, d, k, M)
    plain <- korvane(X, k = k, M = M, refine = FALSE)
    refined <- korvane(X, k = k, M = M)
    cut <- structure(plain$cluster, cut_edges = plain$cut_edges)
    group <- model_gap_groups(plain$mst, cut)
    expect_identical(group[refined$cluster], group[plain$cluster], info = info)
    # the cut itself is unchanged, and every cluster keeps the threshold
    expect_identical(refined$cut_edges, plain$cut_edges, info = info)
    expect_identical(refined$size, tabulate(refined$cluster, plain$n_clusters), info = info)
    expect_true(all(refined$size >= refined$threshold & refined$size > 0), info = info)
    # where no cluster was held at the threshold, k-means from the cut's
    # centroids only lowered the spread
    if (all(refined$size > refined$threshold)) {
      expect_lte(within_ss(X, refined$cluster), within_ss(X, plain$cluster) * (1 + 1e-12))
    }
    expect_identical(korvane(X, k = k, M = M)$cluster, refined$cluster, info = info)
  }
})

test_that("clusters behind a gap keep their points; the others are re-split by distance", {
  # 30 evenly spaced points, a gap of 7, then 6 more: the gap is cut and
  # kept, though centroid iterations would move points across it
  x <- c(0:29, 36:41)
  cl <- korvane(cbind(x), k = 2, M = 1)$cluster
  expect_identical(cl, rep(1:2, c(30, 6)))
  km <- stats::kmeans(cbind(x), rbind(mean(0:29), mean(36:41)))$cluster
  expect_false(identical(as.integer(km), cl))

  # 20 evenly spaced points: no gap, so the cut (which can only peel 3
  # points off an end) is re-split into the two halves
  x <- 0:19
  plain <- korvane(cbind(x), k = 2, M = 1, refine = FALSE)$cluster
  expect_identical(sort(tabulate(plain)), c(3L, 17L))
  cl <- korvane(cbind(x), k = 2, M = 1)$cluster
  expect_identical(tabulate(cl), c(10L, 10L))
  expect_identical(rle(cl)$lengths, c(10L, 10L))

  # both at once: a run of 20 points 1.1 apart, a gap, and a run of 10
  # points 1 apart; the cut peels 3 points off the sparser run, and only
  # that run is re-split
  x <- c(1.1 * (0:19), 40:49)
  plain <- korvane(cbind(x), k = 3, M = 1, refine = FALSE)$cluster
  expect_identical(rle(plain)$lengths, c(17L, 3L, 10L))
  cl <- korvane(cbind(x), k = 3, M = 1)$cluster
  expect_identical(rle(cl)$lengths, c(10L, 10L, 10L))
  expect_identical(cl[21:30], plain[21:30])
})

test_that("refinement is skipped for dist objects and can be turned off", {
  set.seed(32)
  X <- gaussian_blobs(c(40, 40), rbind(c(0, 0), c(1.5, 0)))
  on_dist <- korvane(dist(X), k = 2)
  plain <- korvane(X, k = 2, refine = FALSE)
  expect_identical(on_dist$cluster, plain$cluster)
  expect_false(identical(korvane(X, k = 2)$cluster, plain$cluster))
  expect_error(korvane(X, refine = NA), "`refine` must be a single TRUE or FALSE")
  expect_error(korvane(X, refine = c(TRUE, FALSE)), "`refine` must be a single TRUE or FALSE")
  msg <- capture.output(invisible(korvane(X, k = 2, verbose = TRUE)), type = "message")
  expect_true(any(msg == "[korvane] Refining clusters."))
  expect_true(all(startsWith(msg, "[korvane] ")))
})


test_that("the native driver's results survive a garbage collection at every allocation", {
  # gctorture() only around the one native call keeps this fast; an
  # unprotected object in the glue is collected and read back as garbage
  suppressMessages(trace("run_pipeline", where = asNamespace("korvane"),
                         tracer = quote(gctorture(TRUE)), exit = quote(gctorture(FALSE)),
                         print = FALSE))
  on.exit(suppressMessages(untrace("run_pipeline", where = asNamespace("korvane"))))
  set.seed(4)
  X <- rbind(matrix(rnorm(40), ncol = 2), matrix(rnorm(40, 8), ncol = 2))
  plain <- korvane(X, k = 2)
  calls <- list(
    chosen = function() korvane(X),
    range = function() korvane(X, k = 2:4, noise = TRUE),
    reused = function() korvane(X, k = 3, mst = plain)
  )
  for (nm in names(calls)) {
    cl <- calls[[nm]]()
    expect_s3_class(cl$mst, "korvane_mst")
    expect_identical(dim(cl$mst), c(39L, 3L), info = nm)
    expect_length(cl$cluster, 40)
    expect_true(all(cl$cluster %in% 0:4), info = nm)
  }
  expect_identical(dim(korvane(X, k = 2:4)$clusterings), c(40L, 3L))
})

test_that("the standalone C++ program gives korvane()'s labels", {
  prog <- normalizePath(file.path(test_path(), "..", "..", "cxx", "cluster_example"),
                        mustWork = FALSE)
  skip_if_not(file.exists(prog), "the C++ examples are not built (make cxx-examples)")
  set.seed(12)
  blobs3 <- rbind(matrix(rnorm(300), ncol = 3), matrix(rnorm(300, 4), ncol = 3),
                  matrix(rnorm(150, c(0, 8, 0)), ncol = 3, byrow = TRUE))
  cases <- list(
    list(X = as.matrix(korvane_shapes[, c("x", "y")]), k = NULL),
    list(X = as.matrix(korvane_shapes[, c("x", "y")]), k = 4),
    list(X = blobs3, k = NULL),
    list(X = blobs3, k = 2),
    list(X = matrix(runif(600), ncol = 2), k = NULL),
    list(X = matrix(rnorm(1000), ncol = 5), k = 3)
  )
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  for (i in seq_along(cases)) {
    X <- cases[[i]]$X
    k <- cases[[i]]$k
    # every digit, so that the program reads the same doubles
    writeLines(apply(X, 1, function(r) paste(sprintf("%.17g", r), collapse = ",")), file)
    labels <- as.integer(system2(prog, c(file, k), stdout = TRUE))
    expect_identical(labels, unname(korvane(X, k = k)$cluster), info = paste("case", i))
  }
})
