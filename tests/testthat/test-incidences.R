test_that("the incidence index lists each vertex's edges in edge order", {
  cases <- list(
    # edges as 1-based pairs, n, cumdeg, 0-based inc
    list(c(1, 2, 2, 3, 1, 3), 3, c(0, 2, 4, 6), c(0, 2, 0, 1, 1, 2)),
    list(numeric(0), 4, c(0, 0, 0, 0, 0), numeric(0)),
    list(numeric(0), 0, 0, numeric(0)),
    # a repeated edge appears twice in both slices
    list(c(1, 2, 2, 1), 2, c(0, 2, 4), c(0, 1, 0, 1)),
    # a star: the centre's slice holds every edge
    list(c(3, 1, 3, 2, 4, 3), 4, c(0, 1, 2, 5, 6), c(0, 1, 0, 1, 2, 2))
  )
  for (case in cases) {
    idx <- incidences(case[[1]], case[[2]])
    expect_identical(idx$cumdeg, as.double(case[[3]]))
    expect_identical(idx$inc, as.double(case[[4]]))
  }
})

test_that("endpoints are checked edge by edge, range before loops", {
  expect_error(incidences(c(0, 0), 3), "All elements must be >= 0", class = "std::domain_error")
  expect_error(incidences(c(6, 6), 3), "All elements must be < n", class = "std::domain_error")
  expect_error(incidences(c(1, 2, 2, 2, 9, 1), 3), "Self-loops are not allowed",
               class = "std::domain_error")
})

test_that("the index agrees with a direct listing on random graphs", {
  set.seed(11)
  for (i in 1:20) {
    n <- sample(2:30, 1)
    m <- sample(0:40, 1)
    a <- sample(n, m, TRUE)
    b <- (a + sample(n - 1, m, TRUE) - 1) %% n + 1
    idx <- incidences(as.vector(rbind(a, b)), n)
    for (v in seq_len(n)) {
      slice <- idx$inc[seq_len(idx$cumdeg[v + 1] - idx$cumdeg[v]) + idx$cumdeg[v]]
      expect_identical(slice, as.double(which(a == v | b == v) - 1))
    }
  }
})
