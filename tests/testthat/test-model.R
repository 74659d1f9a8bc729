# The native routine against the plain-R model of the rule, on random trees.

random_tree <- function(n, shape) {
  parent <- switch(shape,
    random = vapply(2:n, function(i) sample.int(i - 1, 1), 1L),
    path = seq_len(n - 1),
    star = rep(1L, n - 1),
    caterpillar = {
      spine <- max(2L, n %/% 3)
      c(seq_len(spine - 1), sample.int(spine, n - spine, TRUE))
    },
    broom = c(seq_len(n %/% 2), rep(n %/% 2 + 1, n - 1 - n %/% 2))
  )
  edges <- cbind(2:n, parent)
  perm <- sample.int(n)
  edges <- matrix(perm[edges], ncol = 2)
  flip <- runif(n - 1) < 0.5
  edges[flip, ] <- edges[flip, 2:1]
  w <- switch(sample(3, 1),
    sort(runif(n - 1)),
    sort(sample(3, n - 1, TRUE)),   # many ties
    rep(1, n - 1)                   # all tied
  )
  cbind(edges[sample.int(n - 1), , drop = FALSE], w)
}

test_that("native results equal the model's, labels and cut order", {
  set.seed(20261216)
  shapes <- c("random", "path", "star", "caterpillar", "broom")
  for (i in 1:400) {
    n <- sample(c(3:12, 13:45), 1)
    shape <- shapes[(i %% length(shapes)) + 1]
    mst <- random_tree(n, shape)
    k <- min(n, sample(c(1:4, sample(n, 1), n), 1))
    mcs <- sample(c(0:3, sample(0:n, 1)), 1)
    f <- sample(c(0.01, 0.1, 0.25, 0.5, 0.9), 1)
    sl <- runif(1) < 0.4
    ad <- runif(1) < 0.5
    got <- native_cut(mst, k, mcs, f, sl, ad)
    want <- model_cut(mst, k, mcs, f, sl, ad)
    expect_identical(got, want,
                     label = sprintf("case %d (%s, n=%d, k=%d, mcs=%d, f=%g, sl=%s, ad=%s)",
                                     i, shape, n, k, mcs, f, sl, ad))
  }
})

test_that("long runs of cuts keep sizes exact (many cuts, deep trees)", {
  set.seed(77)
  shapes <- c("path", "broom", "caterpillar", "random")
  for (i in 1:40) {
    n <- sample(40:90, 1)
    mst <- random_tree(n, shapes[(i %% 4) + 1])
    k <- sample(c(n, n %/% 2, n %/% 4), 1)
    mcs <- sample(0:2, 1)
    sl <- i %% 3 == 0
    ad <- i %% 2 == 0
    expect_identical(native_cut(mst, k, mcs, 0.01, sl, ad),
                     model_cut(mst, k, mcs, 0.01, sl, ad),
                     label = sprintf("case %d (n=%d, k=%d, mcs=%d, sl=%s, ad=%s)",
                                     i, n, k, mcs, sl, ad))
  }
})

test_that("large trees split into connected clusters no smaller than the threshold", {
  set.seed(5)
  for (i in 1:12) {
    n <- sample(c(2000, 20000, 1e5), 1)
    shape <- c("random", "path", "caterpillar", "broom")[(i %% 4) + 1]
    mst <- random_tree(n, shape)
    mst <- mst[order(mst[, 3]), ]
    k <- sample(c(2, 10, 100, 1000), 1)
    ad <- i %% 2 == 0
    f <- 0.3
    res <- native_cut(mst, k, 1L, f, FALSE, ad)
    cut <- attr(res, "cut_edges")
    j <- length(cut) + 1
    kept <- setdiff(seq_len(n - 1), cut)
    expect_identical(sort(unique(as.vector(res))), seq_len(j))
    # every uncut edge lies inside one cluster; every cut edge between two
    expect_true(all(res[mst[kept, 1]] == res[mst[kept, 2]]))
    expect_true(all(res[mst[cut, 1]] != res[mst[cut, 2]]))
    thr <- max(1, trunc(n * f / if (ad) j else k))
    expect_gte(min(tabulate(res)), thr)
  }
})

test_that("paths whose weights grow toward one or both ends are cut exactly", {
  set.seed(404)
  for (i in 1:30) {
    n <- sample(30:80, 1)
    perm <- sample.int(n)
    pos <- seq_len(n - 1)
    # one tail (weights grow along the path) or two (grow toward both ends)
    w <- if (i %% 2 == 0) pos else abs(pos - n / 2)
    mst <- cbind(perm[pos], perm[pos + 1], w)
    flip <- runif(n - 1) < 0.5
    mst[flip, 1:2] <- mst[flip, 2:1]
    mst <- mst[order(mst[, 3]), ]
    k <- sample(c(n %/% 3, n), 1)
    mcs <- sample(1:3, 1)
    f <- sample(c(0.01, 0.3), 1)
    ad <- i %% 3 == 0
    expect_identical(native_cut(mst, k, mcs, f, FALSE, ad),
                     model_cut(mst, k, mcs, f, FALSE, ad),
                     label = sprintf("case %d (n=%d, k=%d, mcs=%d, f=%g, ad=%s)",
                                     i, n, k, mcs, f, ad))
  }
})
