# Trees for the package's tests and benchmarks: the deepest and widest
# trees, and random trees of several shapes.  The tests source the
# installed copy (tests/testthat/helper-generators.R), the benchmarks the
# one in the sources (bench/common.R).

# Vertices 1..n in a line (the deepest tree) and around vertex 1 (the
# widest), with weights 1..n-1: the heaviest edge is the last row.
path_tree <- function(n) cbind(seq_len(n - 1), seq_len(n - 1) + 1, seq_len(n - 1))
star_tree <- function(n) cbind(1, 2:n, seq_len(n - 1))

# A random tree on n vertices of the given shape, vertices numbered at
# random, endpoints in random order and rows shuffled.  `weights` (one per
# row, in row order) defaults to one of three kinds: sorted uniform
# numbers, a few tied values, or all equal.
random_tree <- function(n, shape = c("random", "path", "star", "caterpillar", "broom"),
                        weights = NULL) {
  shape <- match.arg(shape)
  if (n < 2) return(matrix(numeric(0), 0, 3))
  parent <- switch(shape,
    random = ceiling(runif(n - 1) * seq_len(n - 1)),
    path = seq_len(n - 1),
    star = rep(1L, n - 1),
    caterpillar = {
      spine <- max(2L, n %/% 3)
      c(seq_len(spine - 1), sample.int(spine, n - spine, TRUE))
    },
    broom = c(seq_len(n %/% 2), rep(n %/% 2 + 1, n - 1 - n %/% 2))
  )
  edges <- cbind(2:n, parent)
  edges <- matrix(sample.int(n)[edges], ncol = 2)
  flip <- runif(n - 1) < 0.5
  edges[flip, ] <- edges[flip, 2:1]
  edges <- edges[sample.int(n - 1), , drop = FALSE]
  if (is.null(weights)) {
    weights <- switch(sample(3, 1),
      sort(runif(n - 1)),
      sort(sample(3, n - 1, TRUE)),
      rep(1, n - 1)
    )
  }
  cbind(edges, as.double(weights))
}
