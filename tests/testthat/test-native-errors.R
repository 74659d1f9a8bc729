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

test_that("scalar conversions fail with Rcpp's messages", {
  expect_native_error(native_cut(nine, 1:2), "Rcpp::not_compatible",
                      "Expecting a single value: [extent=2].")
  expect_native_error(native_cut(nine, 2L, integer(0)), "Rcpp::not_compatible",
                      "Expecting a single value: [extent=0].")
  expect_native_error(native_cut(nine, 2L, 1L, 0.5, c(TRUE, FALSE)),
                      "Rcpp::not_compatible", "Expecting a single value: [extent=2].")
  expect_native_error(native_cut(nine, "2"), "Rcpp::not_compatible",
                      "Not compatible with requested type: [type=character; target=integer].")
  expect_native_error(native_cut(nine, 2L, 1L, 0.5, FALSE, FALSE, list(TRUE)),
                      "Rcpp::not_compatible",
                      "Not compatible with requested type: [type=list; target=logical].")
  expect_native_error(native_cut(as.vector(nine), 2L), "Rcpp::not_a_matrix", "Not a matrix.")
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
