# Every promise the help pages make, stated as a property and checked on
# many random data sets: a feature that breaks one fails here.

# A random data set: a few Gaussian groups of random sizes, from heavily
# overlapping to well apart, in 1 to 5 columns, sometimes with a few
# outliers or duplicated points.
random_points <- function() {
  d <- sample(1:5, 1)
  groups <- sample(1:4, 1)
  sizes <- sample(4:60, groups, replace = TRUE)
  centres <- matrix(rnorm(groups * d, 0, sample(c(0.5, 3, 20), 1)), groups)
  X <- gaussian_blobs(sizes, centres)
  if (runif(1) < 0.3) X <- rbind(X, matrix(runif(3 * d, -30, 30), ncol = d))
  if (runif(1) < 0.2) X <- rbind(X, X[sample(nrow(X), 5), , drop = FALSE])
  X
}

# Random settings of korvane() for n points.
random_settings <- function(n) {
  list(k = sample(c(1:6, sample(n, 1)), 1),
       min_cluster_size = sample(c(0:4, 10), 1),
       min_cluster_factor = sample(c(0.05, 0.25, 0.5, 0.9), 1),
       skip_leaves = runif(1) < 0.3,
       adaptive = runif(1) < 0.3,
       refine = runif(1) < 0.7,
       noise = runif(1) < 0.4)
}

# Counted points per cluster of `labels` (noise, 0, left out).
counted_sizes <- function(cl, labels) {
  n <- length(labels)
  counted <- if (cl$skip_leaves) tabulate(c(cl$mst[, 1], cl$mst[, 2]), n) > 1 else rep(TRUE, n)
  tabulate(labels[counted & labels > 0], max(labels))
}

test_that("every cluster holds at least the threshold, after refinement and noise", {
  set.seed(101)
  for (case in 1:60) {
    X <- random_points()
    s <- random_settings(nrow(X))
    if (runif(1) < 0.3) s$k <- sort(unique(c(s$k, sample(nrow(X), 3))))
    cl <- quietly(do.call(korvane, c(list(X), s)))
    info <- sprintf("case %d: %s", case, paste(names(s), s, sep = " = ", collapse = ", "))
    # (one cluster holds every point, however few)
    thr <- cl$threshold[match(cl$suggested_k, cl$k)]
    if (is.na(thr) || cl$n_clusters == 1L) thr <- 0
    expect_true(all(counted_sizes(cl, cl$cluster) >= thr), info = info)
    expect_identical(cl$size, tabulate(cl$cluster, cl$n_clusters), info = info)
    # the threshold is at least what the documented formula gives
    n_counted <- sum(if (cl$skip_leaves) tabulate(c(cl$mst[, 1], cl$mst[, 2]), nrow(X)) > 1 else TRUE)
    expect_true(all(cl$threshold >= pmax(s$min_cluster_size,
                                         floor(n_counted * s$min_cluster_factor / cl$k))),
                info = info)
    if (!is.null(cl$clusterings)) {
      for (j in seq_along(cl$k)) {
        sizes <- counted_sizes(cl, cl$clusterings[, j])
        if (length(sizes) > 1L) {
          expect_true(all(sizes >= cl$threshold[j]), info = paste(info, "k =", cl$k[j]))
        }
      }
    }
    s_all <- cl$outlier_score
    expect_true(all(s_all >= 0 & s_all <= 1), info = info)
  }
})

test_that("fewer clusters than asked for come with the warning, and only then", {
  set.seed(102)
  for (case in 1:40) {
    X <- random_points()
    s <- random_settings(nrow(X))
    warned <- NULL
    cl <- withCallingHandlers(suppressMessages(do.call(korvane, c(list(X), s))),
                              korvane_fewer_clusters = function(w) {
                                warned <<- w
                                invokeRestart("muffleWarning")
                              })
    short <- cl$gaps$k[cl$gaps$found < cl$gaps$k]
    expect_identical(is.null(warned), !length(short), info = case)
    if (length(short)) expect_identical(warned$k, short, info = case)
    # cut_mst() on the same tree says the same
    warned <- FALSE
    labels <- withCallingHandlers(
      cut_mst(cl$mst, k = s$k, min_cluster_size = s$min_cluster_size,
              min_cluster_factor = s$min_cluster_factor, skip_leaves = s$skip_leaves,
              adaptive = s$adaptive),
      korvane_fewer_clusters = function(w) {
        warned <<- TRUE
        invokeRestart("muffleWarning")
      })
    expect_identical(warned, max(labels) < s$k, info = case)
  }
})

test_that("labels do not depend on the scale of the data", {
  set.seed(103)
  for (case in 1:25) {
    X <- random_points()
    s <- random_settings(nrow(X))
    ref <- quietly(do.call(korvane, c(list(X), s)))
    Q <- X[sample(nrow(X), 5, replace = TRUE), , drop = FALSE] + rnorm(5 * ncol(X))
    info <- sprintf("case %d", case)
    # powers of two scale every distance exactly
    for (j in c(-900, -300, -1, 7, 300, 900)) {
      got <- quietly(do.call(korvane, c(list(X * 2^j), s)))
      expect_identical(got$cluster, ref$cluster, info = paste(info, "2^", j))
      expect_identical(got$outlier_score, ref$outlier_score, info = paste(info, "2^", j))
      expect_identical(got$suggested_k, ref$suggested_k, info = paste(info, "2^", j))
      expect_identical(predict(got, Q * 2^j), predict(ref, Q), info = paste(info, "2^", j))
    }
    # other factors change the rounding only
    for (f in c(1e200, 3.7e-150, 1e-300)) {
      got <- quietly(do.call(korvane, c(list(X * f), s)))
      expect_identical(got$cluster, ref$cluster, info = paste(info, f))
    }
  }
  # beyond the range of doubles: an error naming X
  expect_error(korvane(cbind(c(-1, 1) * 1e308, 0), k = 1),
               "`X` has points so far apart")
})

test_that("trees of extreme coordinates have the distances dist() gives", {
  cases <- list(
    rbind(c(1e308, 0), c(1e308, 1), c(0, 0)),
    rbind(c(-1e308, 5), c(-1e308, 5.5), c(1e308, 0), c(0, 0)),
    rbind(c(1e-300, 0), c(2e-300, 0), c(0, 1e-300)),
    cbind(c(0, 1, 3) * 2^-1074, 0)
  )
  # dist() itself overflows at 1e308: distances by the largest difference
  exact_dist <- function(a, b) {
    h <- if (max(abs(c(a, b))) > 1) 2 else 1
    v <- a / h - b / h
    s <- max(abs(v))
    if (s == 0) 0 else h * s * sqrt(sum((v / s)^2))
  }
  for (X in cases) {
    tree <- mst_points(X)
    want <- apply(tree[, 1:2], 1, function(e) exact_dist(X[e[1], ], X[e[2], ]))
    expect_equal(unname(tree[, 3]), want, tolerance = 1e-15, info = deparse(X))
    n <- nrow(X)
    d <- outer(seq_len(n), seq_len(n), Vectorize(function(i, j) exact_dist(X[i, ], X[j, ])))
    if (all(is.finite(d))) {
      expect_equal(unname(mst_points(as.dist(d))[, 3]), unname(tree[, 3]), tolerance = 1e-15)
    }
  }
  # a distance too small to square beside the largest coordinates
  expect_error(mst_points(rbind(c(1e308, 0), c(1e308, 1e-300), c(0, 0))),
               "`X` spans too many orders of magnitude")
})

test_that("predict() gives the clustered points their own clusters, whatever the column order", {
  set.seed(104)
  for (case in 1:25) {
    X <- random_points()
    colnames(X) <- paste0("v", seq_len(ncol(X)))
    s <- random_settings(nrow(X))
    cl <- quietly(do.call(korvane, c(list(X), s)))
    expect_identical(predict(cl, X), unname(cl$cluster), info = case)
    perm <- sample(ncol(X))
    expect_identical(predict(cl, X[, perm, drop = FALSE]), unname(cl$cluster), info = case)
    expect_identical(predict(cl, as.data.frame(X)[, perm, drop = FALSE]), unname(cl$cluster),
                     info = case)
    # new points: the same labels in any column order
    Q <- X[sample(nrow(X), 5, replace = TRUE), , drop = FALSE] + rnorm(5 * ncol(X), 0, 0.1)
    expect_identical(predict(cl, Q[, perm, drop = FALSE]), predict(cl, Q), info = case)
  }
  X <- as.matrix(iris[, 1:4])
  cl <- korvane(iris[, 1:4], k = 3)
  expect_identical(predict(cl, iris[, 4:1]), unname(cl$cluster))
  renamed <- setNames(iris[, 1:4], c("a", "b", "c", "d"))
  expect_error(predict(cl, renamed), "`newdata` lacks the columns `Sepal.Length`")
  expect_error(predict(cl, unname(X)), "`newdata` must have column names")
})

test_that("a reused tree gives the result of a fresh one with the same settings", {
  set.seed(105)
  drop_call <- function(x) x[names(x) != "call"]
  for (case in 1:25) {
    X <- random_points()
    s <- random_settings(nrow(X))
    M <- sample(1:min(5, nrow(X)), 1)
    fresh <- quietly(do.call(korvane, c(list(X, M = M), s)))
    again <- quietly(do.call(korvane, c(list(X, M = M, mst = fresh), s)))
    expect_identical(drop_call(again), drop_call(fresh), info = case)
    # an edge matrix from mst_points() with the same M: the same clusters
    bare <- quietly(do.call(korvane, c(list(X, mst = mst_points(X, M = M)), s)))
    expect_identical(bare$cluster, fresh$cluster, info = case)
    expect_identical(bare$M, as.integer(M), info = case)
  }
})

test_that("a reused tree must have distances for weights", {
  X <- matrix(rnorm(8), 4)
  for (w in list(c(-1, 1, 1), c(1, 1, Inf), c(-Inf, 1, 2))) {
    expect_error(korvane(X, k = 2, noise = TRUE, mst = cbind(1:3, 2:4, w)),
                 "`mst` must have finite, non-negative weights", info = format(w))
  }
  expect_error(korvane(X, k = 2, mst = cbind(1:3, 2:4, c(1, NA, 2))),
               "`mst` must not have NA or NaN weights")
})

test_that("the default M keeps every group the size rule allows", {
  set.seed(106)
  for (case in 1:20) {
    # k tight groups of the smallest size the rule allows, far apart
    k <- sample(2:4, 1)
    size <- sample(2:6, 1)
    X <- gaussian_blobs(rep(size, k), matrix(seq_len(k) * 100, k, 2), sd = 0.01)
    cl <- korvane(X, k = k, min_cluster_size = size, refine = FALSE)
    expect_identical(cl$n_clusters, k, info = case)
    expect_lte(cl$M, size)
  }
  # the warning names M when M is what stops the cutting
  set.seed(3)
  G <- rbind(matrix(rnorm(8, 0, 0.01), 4), matrix(rnorm(8, 10, 0.01), 4))
  expect_identical(korvane(G, k = 2)$n_clusters, 2L)
  expect_warning(korvane(G, k = 2, M = 5), "`M` = 5 stops the cutting", class = "korvane_fewer_clusters")
})

test_that("choosing k can say that the data have no clear structure", {
  set.seed(107)
  U <- matrix(runif(4000), ncol = 2)
  cl <- korvane(U, k = 2:10)
  expect_identical(cl$suggested_k, 1L)
  expect_identical(cl$n_clusters, 1L)
  expect_true(all(cl$cluster == 1L))
  expect_match(capture.output(print(cl))[1], "no clear structure, suggested k = 1")
  # clear groups are still named, and the choice leaves R's random numbers alone
  X <- gaussian_blobs(c(60, 60, 60), rbind(c(0, 0), c(20, 0), c(10, 20)))
  set.seed(1)
  before <- runif(1)
  set.seed(1)
  expect_identical(korvane(X, k = 2:6)$suggested_k, 3L)
  expect_identical(runif(1), before)
})

test_that("refinement costs one clustering, not one per k", {
  set.seed(108)
  X <- gaussian_blobs(c(50, 50), rbind(c(0, 0), c(1, 0)))
  many <- korvane(X, k = 2:8)
  # the columns other than the suggested one are the plain cuts
  plain <- korvane(X, k = 2:8, refine = FALSE)
  other <- setdiff(as.character(2:8), as.character(many$suggested_k))
  expect_identical(many$clusterings[, other], plain$clusterings[, other])
})

test_that("results keep the row names, and verbose output is a message", {
  X <- as.matrix(iris[1:30, 1:4])
  rownames(X) <- paste0("p", 1:30)
  cl <- korvane(X, k = 2)
  expect_identical(names(cl$cluster), rownames(X))
  expect_identical(names(predict(cl, X[3:4, ])), c("p3", "p4"))
  expect_silent(suppressMessages(korvane(X, k = 2, verbose = TRUE)))
  msgs <- capture_messages(korvane(X, k = 2, verbose = TRUE))
  expect_true(length(msgs) > 0 && all(startsWith(msgs, "[korvane] ")))
  expect_silent(suppressMessages(cut_mst(cl$mst, k = 2, verbose = TRUE)))
  # n_threads is not looked at when the tree is reused
  expect_silent(korvane(X, k = 2, mst = cl, n_threads = "any"))
})
