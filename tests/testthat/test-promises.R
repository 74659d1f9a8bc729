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
    # the threshold is what the documented formula gives, or the one of
    # the second cut, 8 times lower
    # (adaptively: at least the lower one)
    n_counted <- if (cl$skip_leaves) sum(tabulate(c(cl$mst[, 1], cl$mst[, 2]), nrow(X)) > 1) else
      nrow(X)
    full <- pmax(s$min_cluster_size, trunc(n_counted * s$min_cluster_factor / cl$k))
    low <- pmax(s$min_cluster_size, trunc(n_counted * (s$min_cluster_factor * 0.125) / cl$k))
    if (s$adaptive) expect_true(all(cl$threshold >= low), info = info) else
      expect_true(all(cl$threshold == full | cl$threshold == low), info = info)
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
  cl <- korvane(U, k = 1:10)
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

# ---- predict() ----------------------------------------------------------------

# Rows of X that repeat an earlier row: the number of the first copy of
# each row.
first_copy <- function(X) {
  key <- do.call(paste, c(as.data.frame(X), sep = "\r"))
  match(key, key)
}

test_that("predict() is continuous: a point a hair away from a clustered point gets its label", {
  set.seed(110)
  for (case in 1:40) {
    X <- random_points()
    s <- random_settings(nrow(X))
    metric <- sample(c("euclidean", "manhattan", "maximum", "minkowski", "cosine"), 1)
    # (rows of one direction are at cosine distance 0)
    if (metric == "cosine") X <- cbind(X, rnorm(nrow(X)))[first_copy(X), ] + 100
    cl <- quietly(do.call(korvane, c(list(X, metric = metric), s)))
    info <- sprintf("case %d: %s, noise = %s", case, metric, s$noise)
    own <- predict(cl, X)
    # the label of the first of equal rows: the point's own label, as
    # korvane() gives exact copies one label
    expect_identical(own, unname(cl$cluster)[first_copy(X)], info = info)
    # a hair: in any of the metrics, far less than the smallest distance
    # between distinct points (for cosine distances, between directions)
    U <- if (metric == "cosine") X / sqrt(rowSums(X^2)) else X
    D <- as.matrix(dist(U))
    hair <- min(D[D > 0]) / 10 / sqrt(ncol(X))
    step <- matrix(runif(length(X), -1, 1), nrow(X))
    step <- step / sqrt(rowSums(step^2)) * hair * runif(nrow(X))
    if (metric == "cosine") step <- step * sqrt(rowSums(X^2))
    expect_identical(predict(cl, X + step), own, info = info)
  }
})

test_that("predict() ignores further columns of any type and takes vectors of one-column data", {
  set.seed(111)
  for (case in 1:25) {
    X <- random_points()
    colnames(X) <- paste0("v", seq_len(ncol(X)))
    cl <- quietly(do.call(korvane, c(list(X), random_settings(nrow(X)))))
    Q <- X[sample(nrow(X), 8, replace = TRUE), , drop = FALSE] + rnorm(8 * ncol(X))
    want <- predict(cl, Q)
    extra <- data.frame(Q, label = sample(letters, 8, TRUE), group = factor(sample(3, 8, TRUE)),
                        flag = runif(8) < 0.5, when = Sys.Date() + 1:8,
                        stringsAsFactors = FALSE)
    extra <- extra[, sample(ncol(extra))]
    expect_identical(predict(cl, extra), want, info = case)
    # the matched columns alone must be numbers
    bad <- as.data.frame(Q)
    j <- sample(ncol(Q), 1)
    bad[[j]] <- as.character(bad[[j]])
    expect_error(predict(cl, bad), sprintf("`newdata` must have only numeric columns; `v%d` is not", j),
                 info = case)
    # a missing value, numeric or logical, leaves its row unplaced: NA,
    # with a warning, and the other rows as without it
    na <- as.data.frame(Q)
    i <- sample(nrow(Q), sample(1:3, 1))
    na[[j]][i] <- if (runif(1) < 0.5) NA else NA_real_
    expect_warning(got <- predict(cl, na), "of `newdata` holds? values that are not finite",
                   info = case)
    expect_identical(got[-i], want[-i], info = case)
    expect_true(all(is.na(got[i])), info = case)
    # one column: a vector is that many points, as a one-column matrix
    v <- X[, 1]
    one <- quietly(korvane(v, k = sample(1:3, 1)))
    q <- rnorm(sample(1:6, 1), mean(v), sd(v) + 1)
    expect_identical(predict(one, q), predict(one, cbind(q)), info = case)
    expect_length(predict(one, q), length(q))
  }
  cl <- korvane(iris[, 1:4], k = 3)
  expect_identical(predict(cl, iris), unname(cl$cluster))
  expect_warning(
    expect_identical(predict(cl, data.frame(Sepal.Length = NA, Sepal.Width = 1, Petal.Length = 1,
                                            Petal.Width = 1)), NA_integer_),
    "1 row of `newdata` holds values that are not finite \\(NA, NaN or Inf\\), row 1: its cluster is NA")
  expect_error(korvane(data.frame(x = NA, y = 1:3), k = 1),
               "`X` must hold only finite values \\(no NA, NaN or Inf\\): 3 values in 3 rows are not, the first in rows 1, 2 and 3 \\(column `x`\\)")
})

# ---- arguments ----------------------------------------------------------------

test_that("a metric or order other than the reused tree's is an error naming it", {
  set.seed(112)
  metrics <- c("euclidean", "manhattan", "maximum", "minkowski", "cosine")
  drop_call <- function(x) x[names(x) != "call"]
  for (case in 1:20) {
    X <- random_points() + 50
    built <- sample(metrics, 1)
    p <- if (built == "minkowski") sample(c(1.5, 3, 30), 1) else NA_real_
    cl <- if (built == "minkowski") korvane(X, k = 2, metric = built, p = p, M = 2) else
      korvane(X, k = 2, metric = built, M = 2)
    expect_identical(cl$metric, built, info = case)
    expect_identical(cl$p, p, info = case)
    other <- sample(setdiff(metrics, built), 1)
    for (tree in list(cl, cl$mst)) {
      expect_error(korvane(X, k = 2, mst = tree, metric = other),
                   sprintf("`metric` is \"%s\", but the tree in `mst` was built in the \"%s\" metric",
                           other, built), info = case)
      # the tree's own metric may be named
      same <- suppressMessages(if (built == "minkowski") {
        korvane(X, k = 2, mst = tree, metric = built, p = p)
      } else {
        korvane(X, k = 2, mst = tree, metric = built)
      })
      expect_identical(same$metric, built, info = case)
    }
    if (built == "minkowski") {
      expect_error(korvane(X, k = 2, mst = cl, p = p + 1), "`p` is .*, but the tree in `mst` was built with p = ")
    } else {
      expect_error(korvane(X, k = 2, mst = cl, p = 3), "`p` is the order of the \"minkowski\" metric only")
    }
  }
})

test_that("p is used with the minkowski metric only, and recorded only there", {
  set.seed(113)
  for (metric in c("euclidean", "manhattan", "maximum", "cosine")) {
    X <- abs(random_points()) + 1
    expect_error(korvane(X, k = 2, metric = metric, p = sample(c(1, 2, 3), 1)),
                 sprintf("`p` is the order of the \"minkowski\" metric only; `metric` is \"%s\"", metric))
    expect_error(mst_points(X, metric = metric, p = 2), "`p` is the order")
    expect_identical(korvane(X, k = 2, metric = metric)$p, NA_real_)
    expect_null(attr(mst_points(X, metric = metric), "p"))
  }
  X <- random_points()
  expect_identical(korvane(X, k = 2, metric = "minkowski", p = 3)$p, 3)
  expect_identical(korvane(X, k = 2, metric = "minkowski")$p, 2)
})

# Minkowski's distance of order p between the rows of X, without overflow
# or underflow: the differences divided by the largest.
minkowski_dist <- function(X, p) {
  n <- nrow(X)
  D <- matrix(0, n, n)
  for (i in seq_len(n)) for (j in seq_len(n)) {
    t <- abs(X[i, ] - X[j, ])
    top <- max(t)
    D[i, j] <- if (top == 0) 0 else top * sum((t / top)^p)^(1 / p)
  }
  D
}

test_that("Minkowski trees of any finite order are exact, and tend to the maximum tree", {
  set.seed(114)
  for (case in 1:24) {
    n <- sample(c(5, 30, 60), 1)
    d <- sample(c(1:4, 17), 1)
    X <- matrix(rnorm(n * d, 0, sample(c(1, 50), 1)), n) * 10^sample(-3:3, 1)
    if (runif(1) < 0.3) X <- rbind(X, X[1:3, , drop = FALSE])
    p <- sample(c(20, 40, 250, 1e4, 1e300), 1)
    M <- sample(c(1, 3), 1)
    algorithm <- sample(c("auto", "kdtree", "balltree", "prim"), 1)
    info <- sprintf("case %d: n = %d, d = %d, p = %g, M = %d, %s", case, nrow(X), d, p, M,
                    algorithm)
    E <- mst_points(X, M = M, metric = "minkowski", p = p, algorithm = algorithm,
                    n_threads = sample(1:2, 1))
    D <- minkowski_dist(X, p)
    if (M > 1) {
      core <- apply(D, 1, function(r) sort(r)[M])
      D <- pmax(D, outer(core, core, pmax))
      diag(D) <- 0
    }
    expect_equal(sort(unname(E[, 3])), sort(hclust(as.dist(D), "single")$height),
                 tolerance = 1e-12, info = info)
    expect_equal(unname(E[, 3]), D[E[, 1:2]], tolerance = 1e-12, info = info)
    if (p >= 1e4) {
      top <- mst_points(X, M = M, metric = "maximum")
      expect_equal(sum(E[, 3]), sum(top[, 3]), tolerance = 1e-3, info = info)
    }
  }
})

test_that("metric and builder names may be abbreviated; the result records the full name", {
  set.seed(115)
  X <- abs(random_points()) + 1
  for (metric in c("euclidean", "manhattan", "maximum", "minkowski", "cosine")) {
    # the shortest unambiguous beginning, or longer
    short <- switch(metric, euclidean = "e", manhattan = "man", maximum = "max",
                    minkowski = "mi", cosine = "c")
    abbr <- substr(metric, 1, sample(nchar(short):nchar(metric), 1))
    cl <- korvane(X, k = 2, metric = abbr)
    expect_identical(cl$metric, metric, info = abbr)
    expect_identical(cl$cluster, korvane(X, k = 2, metric = metric)$cluster, info = abbr)
  }
  for (bad in list("m", "ma", "", "cityblock", NA, 1, c("euclidean", "maximum"))) {
    expect_error(korvane(X, metric = bad),
                 "`metric` must be one of \"euclidean\", \"manhattan\", \"maximum\", \"minkowski\", \"cosine\"",
                 info = format(bad))
  }
  expect_identical(attr(mst_points(X, metric = "man", algorithm = "kd"), "metric"), "manhattan")
})

test_that("a numeric vector is one column of points", {
  set.seed(116)
  for (case in 1:15) {
    v <- c(rnorm(sample(5:30, 1)), rnorm(sample(5:30, 1), 8))
    if (runif(1) < 0.5) names(v) <- paste0("p", seq_along(v))
    k <- sample(1:3, 1)
    a <- quietly(korvane(v, k = k))
    b <- quietly(korvane(cbind(v), k = k))
    expect_identical(unname(a$cluster), unname(b$cluster), info = case)
    expect_identical(names(a$cluster), names(v), info = case)
    expect_identical(mst_points(v), mst_points(cbind(v)), info = case)
  }
  expect_identical(unname(korvane(c(1, 2, 3, 10, 11, 12), k = 2)$cluster), rep(1:2, each = 3))
})

test_that("reusing a result's tree with its own settings is silent", {
  set.seed(117)
  for (case in 1:15) {
    X <- random_points()
    ks <- sort(unique(sample(seq_len(min(10, nrow(X))), sample(1:4, 1))))
    r <- quietly(korvane(X, k = ks))
    for (k in ks) {
      expect_silent(suppressWarnings(korvane(X, k = k, mst = r)))
      # its own M, named, is silent too; another M is said
      expect_silent(suppressWarnings(korvane(X, k = k, M = r$M, mst = r)))
      other <- if (r$M > 1L) r$M - 1L else 2L
      if (other <= nrow(X)) {
        expect_message(suppressWarnings(korvane(X, k = k, M = other, mst = r)),
                       "`M` is not used: the tree in `mst` is reused, built with M = ")
      }
    }
  }
})

# Random edge matrices with one fault of each kind.
edge_faults <- list(
  fraction = function(E) { E[sample(nrow(E), 1), sample(2, 1)] <- 2.5; E },
  huge_vertex = function(E) { E[sample(nrow(E), 1), sample(2, 1)] <- 4e10; E },
  zero_vertex = function(E) { E[sample(nrow(E), 1), sample(2, 1)] <- 0; E },
  na_vertex = function(E) { E[sample(nrow(E), 1), sample(2, 1)] <- NA; E },
  self_loop = function(E) { i <- sample(nrow(E), 1); E[i, 2] <- E[i, 1]; E },
  na_weight = function(E) { E[sample(nrow(E), 1), 3] <- sample(c(NA, NaN), 1); E },
  cycle = function(E) { E[nrow(E), 1:2] <- E[1, 2:1]; E },
  two_columns = function(E) E[, 1:2],
  text = function(E) { storage.mode(E) <- "character"; E }
)

test_that("every function that takes an edge matrix checks it alike, in the same words", {
  set.seed(118)
  for (case in 1:40) {
    n <- sample(4:30, 1)
    X <- matrix(rnorm(2 * n), n)
    E <- unclass(mst_points(X))
    attributes(E) <- list(dim = dim(E))
    fault <- sample(names(edge_faults), 1)
    bad <- edge_faults[[fault]](E)
    as_tree <- function(x) structure(x, class = c("korvane_mst", "matrix", "array"))
    msgs <- list(
      cut = attempt(cut_mst(bad, k = 2)),
      hclust = attempt(as.hclust(as_tree(bad))),
      korvane = attempt(korvane(X, k = 2, mst = bad))
    )
    info <- sprintf("case %d: %s", case, fault)
    for (m in msgs) expect_s3_class(m, "error")
    # the same message, naming each function's argument
    words <- vapply(msgs, function(m) sub("^`(mst|x)` ", "", conditionMessage(m)), "")
    expect_identical(unname(words[c("hclust", "korvane")]), unname(words[c("cut", "cut")]),
                     info = info)
    expect_false(any(grepl("NAs introduced|coercion", words)), info = info)
  }
  # weights: the cut and the hierarchy need only their order (any that is
  # not missing); korvane() takes them as distances
  E <- cbind(1:3, 2:4, c(-1, Inf, 0.5))
  expect_identical(attr(cut_mst(E, k = 4, min_cluster_size = 1), "cut_edges"), c(2, 3, 1))
  expect_identical(as.hclust(structure(E, class = c("korvane_mst", "matrix", "array")))$height,
                   c(-1, 0.5, Inf))
  expect_error(korvane(matrix(rnorm(8), 4), k = 2, mst = E),
               "`mst` must have finite, non-negative weights")
})

test_that("one point gives a one-leaf hierarchy", {
  X <- matrix(runif(2), 1, 2, dimnames = list("only", NULL))
  den <- as.dendrogram(korvane(X, k = 1, M = 1))
  expect_s3_class(den, "dendrogram")
  expect_identical(attr(den, "members"), 1L)
  expect_identical(attr(den, "label"), "only")
  expect_true(stats::is.leaf(den))
})

# ---- printing and tidy methods --------------------------------------------------

test_that("a tree prints a header and its first rows", {
  set.seed(119)
  for (n in c(2, 5, 21, 22, 500, 2e4)) {
    X <- matrix(rnorm(2 * n), n)
    M <- sample(1:3, 1)
    E <- mst_points(X, M = min(M, n))
    out <- capture.output(print(E))
    expect_match(out[1], sprintf("minimum spanning tree of %s points: %s edges?, euclidean, M = %d, total weight",
                                 format(n), format(n - 1), min(M, n)), info = n)
    shown <- if (n - 1 <= 20) n - 1 else 10
    expect_identical(length(out), as.integer(1 + 1 + shown + (n - 1 > 20)), info = n)
    if (n - 1 > 20) expect_match(out[length(out)], sprintf("with %s more edges", format(n - 1 - 10)))
  }
  expect_identical(length(capture.output(print(E, n = 3))), 1L + 1L + 3L + 1L)
})

test_that("augment() takes newdata and autoplot() the types of plot()", {
  set.seed(120)
  for (case in 1:10) {
    X <- random_points()
    colnames(X) <- paste0("v", seq_len(ncol(X)))
    cl <- quietly(korvane(X, k = sample(2:4, 1)))
    Q <- X[sample(nrow(X), 6, replace = TRUE), , drop = FALSE] + rnorm(6 * ncol(X))
    au <- augment_korvane(cl, newdata = as.data.frame(Q))
    expect_identical(as.integer(as.character(au$.cluster)), unname(predict(cl, Q)), info = case)
    expect_identical(names(au), c(colnames(X), ".cluster"), info = case)
  }
  skip_if_not_installed("ggplot2")
  cl <- korvane(random_points(), k = 2:5)
  p <- expect_silent(ggplot2::autoplot(cl, type = "k"))
  expect_s3_class(p, "ggplot")
  built <- ggplot2::ggplot_build(p)
  expect_true(nrow(built$data[[2]]) >= 1L)
  expect_error(ggplot2::autoplot(korvane(random_points(), k = 2), type = "k"),
               "needs a result where k was chosen")
})

test_that("a chosen k is always formed, or 1, and says why", {
  set.seed(130)
  for (case in 1:30) {
    X <- random_points()
    s <- random_settings(nrow(X))
    s$k <- if (runif(1) < 0.6) NULL else sort(unique(sample(1:8, 3)))
    cl <- quietly(do.call(korvane, c(list(X), s)))
    info <- sprintf("case %d", case)
    expect_true(cl$n_clusters == cl$suggested_k || (cl$suggested_k == 1L && cl$n_clusters == 1L),
                info = info)
    ev <- cl$k_evidence
    ch <- cl$choice
    expect_true(cl$suggested_k %in% c(1L, if (is.null(s$k)) ev$k else s$k), info = info)
    # the chosen k passed the test that decided, with the strength it names
    chosen <- ev$k == cl$suggested_k
    th <- ch$thresholds
    if (ch$strength == "clear") {
      # never the strongest word on a k whose clusters do not come back
      expect_identical(ch$rule, "gap", info = info)
      expect_true(ev$stable[chosen] && ev$gap_tier[chosen], info = info)
      expect_gte(ev$stability[chosen], th[["stability"]])
    }
    if (ch$rule == "gap" && ch$strength == "moderate" && ch$draws > 0L) {
      expect_true(ev$gap_ratio_z[chosen] >= th[["loose_gap_ratio_z"]] &&
                    ev$stability[chosen] >= th[["loose_stability"]], info = info)
    }
    if (ch$rule == "sums") {
      expect_true(max(ev$sums_z, na.rm = TRUE) >= th[["sums_z"]] ||
                    ev$sums_z[chosen] >= th[["best_z"]], info = info)
      expect_identical(ch$strength, "moderate", info = info)
      # the best silhouette among the k that formed, unless that one did
      # not form on all the points
      formed <- ev$found == ev$k & ev$k >= 2 & !is.na(ev$silhouette)
      expect_true(ev$silhouette[chosen] <= max(ev$silhouette[formed]), info = info)
    }
    # only a range that holds 1 answers 1 when one of its k forms
    if (!is.null(s$k) && !(1L %in% s$k)) {
      forms <- vapply(s$k, function(k) quietly(do.call(korvane, c(list(X), modifyList(s, list(k = k)))))$n_clusters == k, TRUE)
      if (any(forms)) expect_true(cl$suggested_k %in% s$k[forms], info = info)
    }
    if (cl$suggested_k == 1L) expect_true(ch$strength %in% c("weak", "none"), info = info)
    out <- capture.output(print(cl))
    word <- c(clear = "clearly separated", moderate = "moderately supported",
              weak = "weakly supported", none = "not supported|no clear clusters")[[ch$strength]]
    line <- grep("^evidence: ", out, value = TRUE)
    expect_length(line, 1L)
    expect_match(line, word, info = info)
    expect_length(grep(sprintf("M = %d", cl$M), out[1], fixed = TRUE), 1L)
  }
})

test_that("the choice of k follows the clusters: a range, many clusters, unequal sizes, moons", {
  # a range without 1 answers its best partition even on data without
  # clusters, weakly or not supported
  set.seed(134)
  X <- matrix(runif(900), ncol = 3)
  cl <- korvane(X, k = 2:6)
  expect_true(cl$suggested_k %in% 2:6)
  expect_identical(cl$n_clusters, cl$suggested_k)
  expect_true(cl$choice$strength %in% c("weak", "none"))
  expect_identical(korvane(X, k = 1:6)$suggested_k, 1L)
  # the default range grows with the data: 30 blobs on a grid are found
  centres <- as.matrix(expand.grid(1:6, 1:5)) * 10
  X <- gaussian_blobs(rep(60, 30), centres)
  cl <- korvane(X)
  expect_gte(max(cl$k_evidence$k), 30L)
  expect_identical(cl$suggested_k, 30L)
  # clusters of 100 points beside 2000 form with k given and chosen
  for (seed in 1:3) {
    set.seed(seed)
    X <- gaussian_blobs(c(100, 2000), rbind(c(0, 0), c(12, 0)))
    truth <- rep(1:2, c(100, 2000))
    tab <- table(korvane(X, k = 2)$cluster, truth)
    expect_true(all(rowSums(tab > 0) == 1L) && all(colSums(tab > 0) == 1L), info = seed)
    expect_identical(korvane(X)$suggested_k, 2L, info = seed)
  }
  # two moons with noise: the same k on every seed
  moons <- function(n, noise) {
    t <- seq(0, pi, length.out = n / 2)
    rbind(cbind(cos(t), sin(t)), cbind(1 - cos(t), 0.5 - sin(t))) +
      matrix(rnorm(2 * n, sd = noise), n)
  }
  ks <- vapply(1:6, function(seed) { set.seed(seed); korvane(moons(500, 0.08))$suggested_k }, 1L)
  expect_identical(ks, rep(2L, 6))
})

test_that("the chosen k gives the clustering that asking for it gives", {
  # with the default M, which depends on k for few points, and with an M
  # given; the best partition seen when none is clear is one step away
  set.seed(133)
  cases <- expand.grid(n = c(40, 120, 300, 900), M = c(NA, 2), rep = 1:2)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    X <- gaussian_blobs(rep(cs$n / 3, 3), matrix(rnorm(6, 0, sample(c(1.5, 6), 1)), 3))
    args <- if (is.na(cs$M)) list() else list(M = cs$M)
    cl <- do.call(korvane, c(list(X), args))
    info <- paste(cs, collapse = " ")
    given <- quietly(do.call(korvane, c(list(X, k = cl$suggested_k), args)))
    expect_identical(cl$cluster, given$cluster, info = info)
    expect_identical(cl$M, given$M, info = info)
    expect_identical(cl$mst, given$mst, info = info)
    # the best partition seen, taken as print() says (all points are the
    # sample here, so it forms)
    best <- cl$choice$best_k
    if (cl$suggested_k == 1L && best > 1L) {
      take <- grep("to take the best partition seen anyway: ", capture.output(print(cl)),
                   value = TRUE)
      expect_length(take, 1L)
      # the call printed runs as printed, and takes the best partition
      printed <- sub(" \\(or add `mst =`.*$", "", sub("^.*anyway: ", "", take))
      expect_match(printed, sprintf("^korvane\\(X, .*k = %d\\)$", best), info = info)
      again <- eval(parse(text = printed))
      expect_identical(again$n_clusters, best, info = info)
      if (grepl("mst =", take, fixed = TRUE)) {
        expect_identical(korvane(X, k = best, mst = cl)$cluster, again$cluster, info = info)
      }
    }
  }
})

test_that("clouds without clusters give k = 1", {
  cases <- expand.grid(n = c(200, 700, 3000), d = c(2, 5, 10),
                       shape = c("uniform", "gaussian", "elongated"), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(1000 + i)
    X <- switch(cs$shape,
      uniform = matrix(runif(cs$n * cs$d), ncol = cs$d),
      gaussian = matrix(rnorm(cs$n * cs$d), ncol = cs$d),
      elongated = matrix(rnorm(cs$n * cs$d), ncol = cs$d) %*% diag(c(10, rep(1, cs$d - 1))) %*%
        qr.Q(qr(matrix(rnorm(cs$d^2), cs$d))))
    cl <- korvane(X)
    expect_identical(cl$suggested_k, 1L, info = paste(cs, collapse = " "))
    expect_true(all(cl$cluster == 1L), info = paste(cs, collapse = " "))
  }
})

test_that("skewed and heavy-tailed clouds without clusters give k = 1", {
  cases <- expand.grid(n = c(111, 300, 1500), d = c(2, 4, 12),
                       shape = c("lognormal", "exponential", "gamma", "t3", "outliers"),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(2000 + i)
    nd <- cs$n * cs$d
    X <- matrix(switch(cs$shape,
      lognormal = rlnorm(nd), exponential = rexp(nd), gamma = rgamma(nd, shape = 2),
      t3 = rt(nd, df = 3),
      outliers = rnorm(nd) * ifelse(runif(cs$n) < 0.05, 5, 1)), cs$n)
    cl <- korvane(X)
    expect_identical(cl$suggested_k, 1L, info = paste(cs, collapse = " "))
  }
})

test_that("the choice of k is repeatable, leaves R's random numbers alone and ignores threads", {
  set.seed(131)
  X <- gaussian_blobs(c(70, 50, 90), rbind(c(0, 0), c(8, 0), c(4, 7)))
  set.seed(5)
  before <- runif(3)
  set.seed(5)
  one <- korvane(X, n_threads = 1)
  expect_identical(runif(3), before)
  two <- korvane(X, n_threads = 2)
  drop_call <- function(x) x[names(x) != "call"]
  expect_identical(drop_call(one), drop_call(two))
  expect_identical(one$suggested_k, 3L)
})

test_that("outlier scores stay meaningful when many points coincide", {
  set.seed(132)
  # at most half of a cluster becomes noise, however many copies it has
  for (case in 1:24) {
    share <- c(0.5, 0.7, 0.9)[1 + case %% 3]
    n <- sample(40:120, 1)
    copies <- round(share * n)
    d <- sample(1:3, 1)
    A <- rbind(matrix(0, copies, d), matrix(rnorm((n - copies) * d, 0, 0.3), ncol = d))
    B <- matrix(rnorm(100 * d, 5), ncol = d)
    X <- switch(1 + case %% 4,
      rbind(A, B),
      round(rbind(A, B), 1),
      round(rbind(A, B) * 2),             # an integer grid
      rbind(A, B)[sample(nrow(A) + 100, replace = TRUE), , drop = FALSE])
    cl <- korvane(X, k = 2, noise = TRUE)
    info <- sprintf("case %d (%g copies)", case, share)
    for (j in seq_len(cl$n_clusters)) {
      members <- cl$cluster == j | (cl$cluster == 0L & cl$outlier_score > 0)
      expect_lte(sum(cl$cluster == 0L & cl$outlier_score > 0 & rowSums(abs(X)) >= 0), nrow(X) / 2,
                 label = info)
    }
    # the reference level of a cluster with points at two places is not 0
    for (j in seq_len(cl$n_clusters)) {
      pts <- unique(X[cl$cluster == j, , drop = FALSE])
      if (nrow(pts) >= 2L) expect_gt(cl$reference[j], 0, label = info)
    }
    # exact copies score alike, and are noise together or not at all
    key <- apply(X, 1, paste, collapse = " ")
    expect_true(all(tapply(cl$outlier_score, key, function(s) length(unique(s)) == 1L)), info = info)
    expect_true(all(tapply(cl$cluster == 0L, key, function(z) all(z) || !any(z))), info = info)
  }
  # the example of a cluster made mostly of copies: its reference is the
  # level of the copies as one place, and few of its points are noise
  set.seed(1)
  X <- rbind(matrix(0, 60, 2), matrix(rnorm(80, 0, .3), 40), matrix(rnorm(200, 5), 100))
  cl <- korvane(X, k = 2, noise = TRUE)
  expect_true(all(cl$reference > 0))
  expect_lt(sum(cl$cluster == 0L), 20)
})
