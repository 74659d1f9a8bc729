# The registered tree-cutting routine and its graph utilities: the worked
# example, every error it reports, the incidence index, and its results
# against the plain-R model of the rule on random trees.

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

# Every failure of the registered routine reaches R as a classed condition
# with the exact message.

expect_native_error <- function(expr, class, message) {
  err <- tryCatch(expr, error = function(e) e)
  expect_s3_class(err, "error")
  expect_identical(class(err), c(class, "C++Error", "error", "condition"))
  expect_identical(conditionMessage(err), message)
  expect_null(err$cppstack)
  expect_named(unclass(err), c("message", "call", "cppstack"))
}

expect_invariant <- function(msg, cond, file) {
  prefix <- paste0("[korvane] Assertion ", cond, " failed in ", file, ":")
  expect_true(startsWith(msg, prefix), label = msg)
  expect_match(substring(msg, nchar(prefix) + 1), "^[1-9][0-9]*$")
}

test_that("argument checks and graph checks give their messages", {
  bad <- list(
    list("factor 0", list(nine, 2L, 1L, 0), "Rcpp::exception",
         "`min_cluster_factor` must be in (0, 1)"),
    list("factor 1", list(nine, 2L, 1L, 1), "Rcpp::exception",
         "`min_cluster_factor` must be in (0, 1)"),
    list("factor < 0", list(nine, 2L, 1L, -0.5), "Rcpp::exception",
         "`min_cluster_factor` must be in (0, 1)"),
    list("factor NaN", list(nine, 2L, 1L, NaN), "Rcpp::exception",
         "`min_cluster_factor` must be in (0, 1)"),
    list("factor NA", list(nine, 2L, 1L, NA_real_), "Rcpp::exception",
         "`min_cluster_factor` must be in (0, 1)"),
    list("k = 0", list(nine, 0L), "Rcpp::exception",
         "invalid number of clusters requested, `k`"),
    list("k = m + 2", list(nine, 10L), "Rcpp::exception",
         "invalid number of clusters requested, `k`"),
    list("k negative", list(nine, -3L), "Rcpp::exception",
         "invalid number of clusters requested, `k`"),
    list("endpoint 0", list(replace(nine, 3, 0), 2L), "std::domain_error",
         "All elements must be >= 0"),
    list("endpoint m + 2", list(replace(nine, 11, 10), 2L), "std::domain_error",
         "All elements must be < n"),
    list("endpoint -Inf", list(replace(nine, 11, -Inf), 2L), "std::domain_error",
         "All elements must be >= 0"),
    list("endpoint Inf", list(replace(nine, 11, Inf), 2L), "std::domain_error",
         "All elements must be < n"),
    list("endpoint 1e300", list(replace(nine, 11, 1e300), 2L), "std::domain_error",
         "All elements must be < n"),
    list("self-loop", list(replace(nine, 10, 2), 2L), "std::domain_error",
         "Self-loops are not allowed"),
    list("(-1, -1) is out of range before it is a loop",
         list(replace(nine, c(1, 9), -1), 2L), "std::domain_error",
         "All elements must be >= 0"),
    list("(big, big) is out of range before it is a loop",
         list(replace(nine, c(1, 9), 12), 2L), "std::domain_error",
         "All elements must be < n"),
    list("first offending edge decides", list(replace(nine, c(2, 16), c(0, 30)), 2L),
         "std::domain_error", "All elements must be >= 0"),
    list("factor checked before k", list(nine, 0L, 1L, 2), "Rcpp::exception",
         "`min_cluster_factor` must be in (0, 1)"),
    list("k checked before endpoints", list(replace(nine, 3, 0), 0L),
         "Rcpp::exception", "invalid number of clusters requested, `k`")
  )
  for (case in bad) {
    args <- case[[2]]
    err <- tryCatch(do.call(native_cut, args), error = function(e) e)
    expect_identical(class(err), c(case[[3]], "C++Error", "error", "condition"),
                     label = case[[1]])
    expect_identical(conditionMessage(err), case[[4]], label = case[[1]])
    expect_null(err$cppstack, label = case[[1]])
  }
})

test_that("NaN endpoints are rejected before conversion", {
  expect_native_error(native_cut(replace(nine, 3, NaN), 2L), "std::domain_error",
                      "All elements must be finite (not NA or NaN)")
  expect_native_error(native_cut(replace(nine, 12, NA), 2L), "std::domain_error",
                      "All elements must be finite (not NA or NaN)")
})

test_that("a matrix with fewer than three columns is rejected", {
  for (p in 0:2) {
    expect_native_error(native_cut(nine[, seq_len(p), drop = FALSE], 1L),
                        "Rcpp::exception",
                        "`mst` must have at least 3 columns (two endpoints and a weight)")
  }
})

test_that("broken invariants name the condition, the file and the line", {
  cases <- list(
    list(nine[c(1:6, 8, 7), ], "mst_d[e-1] <= mst_d[e]", "c_korvane.h"),
    list(replace(nine, 24, NaN), "mst_d[e-1] <= mst_d[e]", "c_korvane.h"),
    list(nine[0, ], "n > 2", "c_korvane.h"),
    list(nine[1, , drop = FALSE], "n > 2", "c_korvane.h"),
    # a repeated edge: vertex 9 is never reached
    list(replace(nine, c(8, 16), c(1, 2)), "labels[v] != KORVANE_UNSET", "c_korvane.h"),
    # a cycle 1-2-3-1 and a lone vertex 9
    list(rbind(nine[1:7, ], c(1, 3, 10)), "labels[v] != KORVANE_UNSET", "c_korvane.h"),
    # edges that never touch the first vertex's piece: a cycle elsewhere
    list(rbind(c(1, 2, 1), c(3, 4, 1), c(4, 5, 1), c(5, 3, 1)),
         "labels[v] != KORVANE_UNSET", "c_korvane.h")
  )
  for (case in cases) {
    err <- tryCatch(native_cut(case[[1]], 1L), error = function(e) e)
    expect_identical(class(err), c("std::runtime_error", "C++Error", "error", "condition"))
    expect_invariant(conditionMessage(err), case[[2]], case[[3]])
  }
  # the one-row tree accepts both valid cluster counts, then fails the same way
  for (k in 1:2) {
    expect_error(native_cut(nine[1, , drop = FALSE], k), "Assertion n > 2 failed")
  }
})

test_that("arguments that do not convert fail with Rcpp's conversion errors", {
  # the messages are Rcpp's own and vary between its versions: only the
  # classes are checked
  cases <- list(
    list(quote(native_cut(nine, 1:2)), "Rcpp::not_compatible"),
    list(quote(native_cut(nine, 2L, integer(0))), "Rcpp::not_compatible"),
    list(quote(native_cut(nine, 2L, 1L, 0.5, c(TRUE, FALSE))), "Rcpp::not_compatible"),
    list(quote(native_cut(nine, "2")), "Rcpp::not_compatible"),
    list(quote(native_cut(nine, 2L, 1L, 0.5, FALSE, FALSE, list(TRUE))), "Rcpp::not_compatible"),
    list(quote(native_cut(as.vector(nine), 2L)), "Rcpp::not_a_matrix")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_identical(class(err), c(case[[2]], "C++Error", "error", "condition"),
                     label = deparse(case[[1]]))
  }
})

test_that("conversions coerce other atomic types", {
  int_nine <- nine
  storage.mode(int_nine) <- "integer"
  expect_identical(native_cut(int_nine, 2L, 1L, 0.25), native_cut(nine, 2L, 1L, 0.25))
  expect_identical(native_cut(nine, 2, TRUE, 0.25 + 0i), native_cut(nine, 2L, 1L, 0.25))
  # NA flags read as TRUE
  expect_identical(native_cut(nine, 2L, 1L, 0.25, NA),
                   native_cut(nine, 2L, 1L, 0.25, TRUE))
})

test_that("verbose messages frame a successful call and open a failing one", {
  out <- capture.output(res <- native_cut(nine, 2L, verbose = TRUE), type = "message")
  expect_identical(out, c("[korvane] Determining clusters.", "[korvane] Done."))
  out <- capture.output(try(native_cut(nine, 2L, 1L, 7, verbose = TRUE), silent = TRUE),
                        type = "message")
  expect_identical(out, "[korvane] Determining clusters.")
  expect_silent(native_cut(nine, 2L))
})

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

# The native routine against the plain-R model of the rule, on random trees.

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
    expect_identical(clustering_problems(res, mst, k, 1, f, FALSE, ad, check_stuck = FALSE),
                     character(0), label = sprintf("case %d (%s, n = %d, k = %d)", i, shape, n, k))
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
