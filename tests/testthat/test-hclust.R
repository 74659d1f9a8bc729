# The single-linkage hierarchy of a tree against hclust() on the same
# distances.

# Whether two vectors of labels make the same partition.
same_partition <- function(a, b) {
  t <- table(a, b) > 0
  all(rowSums(t) == 1) && all(colSums(t) == 1)
}

test_that("as.hclust() gives hclust(, \"single\")'s hierarchy in the tree's metric", {
  set.seed(201)
  for (case in 1:30) {
    n <- sample(c(2:6, 20, 80), 1)
    d <- sample(1:3, 1)
    X <- switch(sample(3, 1),
      matrix(rnorm(n * d), ncol = d),
      matrix(sample(0:3, n * d, TRUE), ncol = d),          # ties
      rbind(matrix(rnorm(ceiling(n / 2) * d), ncol = d),   # duplicates
            matrix(rnorm(ceiling(n / 2) * d), ncol = d))[rep_len(seq_len(ceiling(n / 2)), n), , drop = FALSE])
    n <- nrow(X)
    M <- sample(c(1, 1, 2, 3), 1)
    M <- min(M, n)
    cl <- korvane(X, k = 1, M = M, keep_core = TRUE)
    h <- as.hclust(cl)
    # mutual reachability distances from the core distances
    D <- as.matrix(dist(X))
    if (M > 1) D <- pmax(D, outer(cl$core, cl$core, pmax))
    diag(D) <- 0
    ref <- hclust(as.dist(D), "single")
    info <- sprintf("case %d: n = %d, M = %d", case, n, M)
    expect_s3_class(h, "hclust")
    expect_equal(sort(h$height), sort(ref$height), info = info)
    expect_identical(sort(h$order), seq_len(n), info = info)
    # the same partitions wherever the heights are distinct
    hs <- sort(h$height, decreasing = TRUE)
    for (k in seq_len(n - 1) + 1) {
      if (k <= n - 1 && hs[k - 1] == hs[k]) next
      expect_true(same_partition(cutree(h, k), cutree(ref, k)), info = paste(info, "k =", k))
    }
  }
})

test_that("the hierarchy works with R's tools and on edge matrices", {
  set.seed(202)
  X <- rbind(matrix(rnorm(40), ncol = 2), matrix(rnorm(40, 6), ncol = 2))
  rownames(X) <- paste0("p", seq_len(nrow(X)))
  cl <- korvane(X, k = 2)
  h <- as.hclust(cl)
  expect_identical(h$labels, rownames(X))
  expect_match(h$dist.method, "mutual reachability \\(M = 5\\)")
  expect_true(same_partition(cutree(h, 2), cl$cluster))
  den <- as.dendrogram(cl)
  expect_s3_class(den, "dendrogram")
  expect_identical(attr(den, "members"), nrow(X))
  local_null_device()
  expect_silent(plot(h))
  E <- mst_points(X, M = 2)
  expect_s3_class(E, "korvane_mst")
  he <- as.hclust(E)
  expect_match(he$dist.method, "M = 2")
  expect_equal(sort(he$height), sort(E[, 3]))
  # rows in any order
  expect_equal(as.hclust(unclass(E)[sample(nrow(E)), ] |> structure(class = c("korvane_mst", "matrix", "array")))$height,
               he$height)
  # one point: no hierarchy (stats' tools need two), but one leaf
  one <- korvane(matrix(1, 1, 2), k = 1)
  expect_error(as.hclust(one), "`x` is the tree of a single point: a hierarchy needs two points")
  expect_error(as.hclust(mst_points(matrix(1, 1, 2))), "single point")
  leaf <- as.dendrogram(one)
  expect_identical(attr(leaf, "members"), 1L)
  expect_silent(plot(leaf))
  # two points: what hclust() gives, and cutree() takes it
  two <- as.hclust(korvane(matrix(c(0, 3), 2, 1), k = 1, M = 1))
  expect_identical(two$merge, hclust(dist(c(0, 3)), "single")$merge)
  expect_identical(unname(cutree(two, 2)), 1:2)
  bad <- E
  bad[1, 2] <- bad[1, 1]
  expect_error(as.hclust(bad), "`x` must not join a vertex to itself \\(row 1\\)")
  expect_error(as.hclust(cl, foo = 1), "unknown argument: `foo`")
})
