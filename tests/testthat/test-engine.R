expect_clustering <- function(res, labels, cut_edges) {
  expect_identical(as.vector(res), as.integer(labels))
  expect_identical(attr(res, "cut_edges"), as.double(cut_edges))
}

test_that("one cluster: every label 1 and an empty cut_edges attribute", {
  for (sl in c(FALSE, TRUE)) for (ad in c(FALSE, TRUE)) {
    res <- native_cut(nine, 1L, 1L, 0.5, sl, ad)
    expect_clustering(res, rep(1, 9), numeric(0))
    expect_identical(names(attributes(res)), "cut_edges")
  }
  expect_clustering(native_cut(path_tree(3), 1L), rep(1, 3), numeric(0))
})

test_that("the nine-vertex example gives the listed clusters", {
  cases <- read.table(header = TRUE, text = "
    k mcs  f    sl    ad    labels            cuts
    2 1   0.25 FALSE FALSE 1,1,1,1,1,1,1,1,2  8
    2 2   0.25 FALSE FALSE 1,1,1,1,2,2,2,2,2  7
    2 1   0.25 TRUE  FALSE 1,1,1,1,2,2,2,2,2  7
    3 1   0.5  FALSE FALSE 1,1,1,1,3,3,3,3,2  8,7
    3 1   0.5  FALSE TRUE  1,1,1,1,2,2,2,2,3  7,8
    3 1   0.5  TRUE  TRUE  1,1,1,1,2,2,2,3,3  7,6
    3 4   0.25 FALSE FALSE 1,1,1,1,2,2,2,2,2  7
    9 1   0.01 FALSE FALSE 1,9,8,7,3,6,5,4,2  8,7,6,5,4,3,2,1
    9 1   0.01 FALSE TRUE  1,9,8,7,3,6,5,4,2  8,7,6,5,4,3,2,1
    2 5   0.25 FALSE FALSE 1,1,1,1,1,1,1,1,1  ''
    9 5   0.25 FALSE TRUE  1,1,1,1,1,1,1,1,1  ''
  ", colClasses = c("integer", "integer", "numeric", "logical", "logical",
                    "character", "character"))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    res <- native_cut(nine, cs$k, cs$mcs, cs$f, cs$sl, cs$ad)
    cuts <- if (nzchar(cs$cuts)) as.numeric(strsplit(cs$cuts, ",")[[1]]) else numeric(0)
    expect_clustering(res, as.integer(strsplit(cs$labels, ",")[[1]]), cuts)
  }
})

test_that("endpoint values are truncated toward zero", {
  frac <- nine
  frac[, 1:2] <- frac[, 1:2] + 0.9
  expect_identical(native_cut(frac, 3L, 1L, 0.5), native_cut(nine, 3L, 1L, 0.5))
})

test_that("the first endpoint's piece keeps its label", {
  flipped <- nine
  flipped[7, 1:2] <- flipped[7, 2:1]
  expect_clustering(native_cut(flipped, 2L, 2L, 0.25), c(2, 2, 2, 2, 1, 1, 1, 1, 1), 7)
})

test_that("ties in weight are examined from the later row", {
  tied <- cbind(1:5, 2:6, c(1, 1, 2, 2, 2))
  # rows 3 to 5 weigh the same; row 5 splits off a single vertex
  expect_clustering(native_cut(tied, 2L, 1L, 0.01), c(1, 1, 1, 1, 1, 2), 5)
  # with pieces of at least 2 the latest tied row that qualifies is row 4
  expect_clustering(native_cut(tied, 2L, 2L, 0.01), c(1, 1, 1, 1, 2, 2), 4)
})

test_that("a star with leaves skipped has no edge to cut", {
  expect_clustering(native_cut(star_tree(10), 5L, 0L, 0.01, TRUE, TRUE),
                    rep(1, 10), numeric(0))
  # counting leaves, a threshold of 0 cuts every edge from the heaviest down
  res <- native_cut(star_tree(5), 5L, 0L, 0.01, FALSE, FALSE)
  expect_clustering(res, c(1, 5, 4, 3, 2), c(4, 3, 2, 1))
})

test_that("deep paths and wide stars are labelled without recursion", {
  n <- 1e6
  res <- native_cut(path_tree(n), 1L)
  expect_length(res, n)
  expect_true(all(res == 1L))
  res <- native_cut(path_tree(n), 4L, 1L, 0.5)
  # the heaviest edges are at the end: with pieces of n / 8 at least, the
  # cuts come at rows n - n/8, n - 2n/8 and n - 3n/8
  expect_identical(attr(res, "cut_edges"), c(875000, 750000, 625000))
  expect_identical(tabulate(res), c(625000L, 125000L, 125000L, 125000L))
  res <- native_cut(star_tree(n), 3L, 1L, 0.5)
  expect_identical(attr(res, "cut_edges"), numeric(0))
})
