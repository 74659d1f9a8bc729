# Paths (as deep as a tree gets) and stars (as wide) of a million vertices
# (10^4 in the default tier, KORVANE_DEEP_N to choose), through the R
# wrapper and the raw routine, with few and many clusters in both threshold
# modes.  The labelling must not recurse on the call stack.

deep_n <- env_count("KORVANE_DEEP_N", long = 1e6, short = 1e4)

# Clustering of the path 1 - ... - n with weights 1..n-1 (heaviest at the
# end): every cut leaves the largest piece it may at the far end, so the
# clusters are runs of vertices and the cuts can be read off the labels.
expect_path_clustering <- function(res, n, k, adaptive, info) {
  expect_identical(length(res), as.integer(n), info = info)
  cut <- attr(res, "cut_edges")
  expect_identical(length(cut), max(res) - 1L, info = info)
  # runs: label changes exactly at the cut edges
  expect_setequal(which(diff(res) != 0), cut)
  expect_true(all(res >= 1L & res <= k), info = info)
  # the first cut is the heaviest edge leaving thr vertices at the far end
  if (k >= 2) {
    thr <- max(1, trunc(n * 0.25 / (if (adaptive) 2 else k)))
    expect_identical(cut[1], n - thr, info = info)
  }
}

test_that("a path of a million vertices is cut without deep recursion", {
  n <- deep_n
  mst <- path_tree(n)
  storage.mode(mst) <- "double"
  cases <- expand.grid(k = c(1L, 2L, 10L), adaptive = c(FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    k <- cases$k[i]
    adaptive <- cases$adaptive[i]
    info <- sprintf("path, k = %d, adaptive = %s", k, adaptive)
    res <- cut_mst(mst, k = k, adaptive = adaptive)
    expect_path_clustering(res, n, k, adaptive, info)
    expect_identical(max(res), k, info = info)
    raw <- native_cut(mst, k, 1L, 0.25, FALSE, adaptive, FALSE)
    expect_identical(raw, res, info = info)
  }
})

test_that("a star of a million vertices is cut without deep recursion", {
  n <- deep_n
  mst <- star_tree(n)
  storage.mode(mst) <- "double"
  cases <- expand.grid(k = c(1L, 2L, 10L), adaptive = c(FALSE, TRUE),
                       skip_leaves = c(FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    k <- cases$k[i]
    adaptive <- cases$adaptive[i]
    skip <- cases$skip_leaves[i]
    info <- sprintf("star, k = %d, adaptive = %s, skip_leaves = %s", k, adaptive, skip)
    # a size threshold of one lets the heaviest leaves go, one by one;
    # skipping leaves forbids every cut
    res <- suppressWarnings(cut_mst(mst, k = k, min_cluster_factor = 1e-9,
                                    adaptive = adaptive, skip_leaves = skip))
    n_cut <- if (skip) 0L else k - 1L
    cut <- (n - 1) - seq_len(n_cut) + 1
    expect_identical(attr(res, "cut_edges"), cut, info = info)
    expect_identical(res[cut + 1], seq_len(n_cut) + 1L, info = info)
    expect_identical(sum(res == 1L), as.integer(n - n_cut), info = info)
    raw <- native_cut(mst, k, 1L, 1e-9, skip, adaptive, FALSE)
    expect_identical(raw, res, info = info)
  }
})

test_that("points on a line give a path-shaped tree that is built and cut", {
  n <- deep_n
  # shuffled, so the tree's vertex numbers do not follow the line
  x <- sample.int(n) * 1.5
  tree <- mst_points(cbind(x, 0))
  expect_equal(dim(tree), c(n - 1, 3))
  expect_true(all(tree[, 3] == 1.5))
  res <- korvane(cbind(x, 0), k = 4, M = 1, mst = tree)
  expect_identical(max(res$cluster), 4L)
  # every cluster is a run of consecutive points along the line
  runs <- rle(res$cluster[order(x)])
  expect_length(runs$values, 4L)
})

test_that("the raw routine cuts a deep path where the size threshold says", {
  n <- deep_n
  res <- native_cut(path_tree(n), 1L)
  expect_length(res, n)
  expect_true(all(res == 1L))
  res <- native_cut(path_tree(n), 4L, 1L, 0.5)
  # the heaviest edges are at the end: with pieces of at least n / 8, the
  # cuts come at rows n - n/8, n - 2n/8 and n - 3n/8
  thr <- trunc(n * 0.5 / 4)
  expect_identical(attr(res, "cut_edges"), n - thr * (1:3))
  expect_identical(tabulate(res), as.integer(c(n - 3 * thr, thr, thr, thr)))
  res <- native_cut(star_tree(n), 3L, 1L, 0.5)
  expect_identical(attr(res, "cut_edges"), numeric(0))
})

test_that("points on a line give a path through the approximate builder", {
  # no step of the approximate builder recurses; a tenth of the deep size
  # keeps the neighbour-graph search quick while the graph still falls
  # into pieces that the joining step must link
  n <- deep_n / 10
  x <- sample.int(n) * 1.5
  res <- korvane:::build_tree_approx(cbind(x, 0), 1, 2, FALSE)
  expect_equal(dim(res$edges), c(n - 1, 3))
  expect_true(all(res$edges[, 3] == 1.5))
  # n - 1 distinct pairs of neighbours on the line: the path
  ends <- res$edges[, 1:2]
  expect_true(all(abs(x[ends[, 1]] - x[ends[, 2]]) == 1.5))
  expect_identical(anyDuplicated(ends[, 1] * n + ends[, 2]), 0L)
})
