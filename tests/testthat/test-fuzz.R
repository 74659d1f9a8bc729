# Seeded fuzzing of every registered routine and every exported function:
# each call must either return a well-formed, correct result or signal an
# R error, and the session must keep computing right answers afterwards.
#
# Routines and exports get a structured fuzzer from the tables `routine_fuzzers`
# and `export_fuzzers` below; anything registered or exported without one is
# still called with arguments drawn from `odd_values`.  To cover a new entry
# point well, add a fuzzer for it under its name.

fuzz_cases <- env_count("KORVANE_FUZZ_N", long = 2000, short = 200)

# Values of every type and edge of the number line, for any argument.
odd_values <- list(
  NULL, NA, NA_integer_, NA_real_, NaN, NA_character_, Inf, -Inf, 1e300,
  -1e300, -0, 0, -1, 1, 2, 3, -2^31, 2^31, .Machine$integer.max, 0.5, 2.5,
  "2", "a", character(0), integer(0), numeric(0), c(2, 3), list(2), list(),
  factor("2"), 2 + 0i, 2 + 1i, as.raw(2), TRUE, FALSE, matrix(2),
  matrix(1:6, 2), quote(x), sum, emptyenv()
)
odd_value <- function() odd_values[[sample.int(length(odd_values), 1)]]

# Usually `good`, sometimes an odd value instead.
mostly <- function(good, p_odd = 0.15) if (runif(1) < p_odd) odd_value() else good

# Numbers that break endpoints and weights.
odd_numbers <- c(NA, NaN, Inf, -Inf, 1e300, -1e300, -0, 0, -1, 0.5, 1.5,
                 4e18, -4e18, 2^31, 2^53 + 2)

# Ways to damage a valid edge matrix `x` of a tree on n = nrow(x) + 1 vertices.
mst_damage <- list(
  cell = function(x) {
    if (length(x)) x[sample.int(length(x), 1)] <- sample(odd_numbers, 1)
    x
  },
  past_end = function(x) {
    if (nrow(x)) x[sample.int(nrow(x), 1), sample.int(2, 1)] <- nrow(x) + 1 + sample(0:2, 1)
    x
  },
  self_loop = function(x) {
    if (nrow(x)) { i <- sample.int(nrow(x), 1); x[i, 2] <- x[i, 1] }
    x
  },
  repeated_edge = function(x) {
    if (nrow(x) >= 2) { i <- sample.int(nrow(x), 2); x[i[2], 1:2] <- x[i[1], 2:1] }
    x
  },
  cycle = function(x) {
    # rewire one edge inside the piece it hangs from: a cycle there, and
    # the far side cut off
    ok <- all(x[, 1:2] %in% seq_len(nrow(x) + 1))
    if (nrow(x) >= 3 && ok) {
      i <- sample.int(nrow(x), 1)
      piece <- piece_of(x, nrow(x) + 1, seq_len(nrow(x))[-i])
      same <- which(piece == piece[x[i, 1]])
      if (length(same) >= 3) x[i, 1:2] <- sample(same, 2)
    }
    x
  },
  unsorted = function(x) x[sample.int(nrow(x)), , drop = FALSE],
  ties = function(x) { x[, 3] <- x[1, 3]; x },
  extreme_weights = function(x) {
    x[, 3] <- sort(sample(c(-Inf, -1e300, -0, 0, 1e300, Inf), nrow(x), TRUE))
    x
  },
  few_columns = function(x) x[, seq_len(sample(0:2, 1)), drop = FALSE],
  extra_columns = function(x) cbind(x, sample(odd_numbers, nrow(x), TRUE), "z" = 1),
  transposed = function(x) t(x),
  flattened = function(x) as.vector(x),
  integer = function(x) { storage.mode(x) <- "integer"; x },
  logical = function(x) x > 1,
  character = function(x) { storage.mode(x) <- "character"; x },
  complex = function(x) { storage.mode(x) <- "complex"; x },
  raw = function(x) matrix(as.raw(pmin(pmax(x, 0), 255)), nrow(x)),
  list_matrix = function(x) { y <- as.list(x); dim(y) <- dim(x); y },
  data_frame = function(x) as.data.frame(x),
  factor_column = function(x) { y <- as.data.frame(x); y[[1]] <- factor(y[[1]]); y },
  null = function(x) NULL,
  empty = function(x) x[0, , drop = FALSE]
)

# A valid tree of a random small size, sometimes sorted by weight, with up
# to two kinds of damage.
fuzz_mst <- function(sorted) {
  n <- sample(c(0:12, 40), 1, prob = c(1, 2, 2, rep(3, 10), 2))
  x <- random_tree(n, weights = sample(0:4, max(n - 1, 0), replace = TRUE))
  if (n == 0) x <- matrix(numeric(0), 0, 3)
  if (sorted && nrow(x)) x <- x[order(x[, 3]), , drop = FALSE]
  for (d in sample(names(mst_damage), sample(0:2, 1, prob = c(4, 3, 1)))) {
    if (!is.matrix(x) || !is.double(x) || ncol(x) < 3 || nrow(x) < 1) break
    x <- mst_damage[[d]](x)
  }
  x
}

# Three-column double matrix a call would have seen, or NULL when `x` can
# not be read as one.
as_seen_matrix <- function(x) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.matrix(x) || ncol(x) < 3) return(NULL)
  suppressWarnings(matrix(as.double(unlist(x)), nrow(x), ncol(x))[, 1:3, drop = FALSE])
}

# Problems with a successful call that read the edge matrix `x` (endpoints
# truncated toward zero, as the routine reads them) with the given
# effective arguments.
tree_result_problems <- function(res, x, k, truncate, ...) {
  y <- as_seen_matrix(x)
  if (is.null(y)) return("accepted something that is not an edge matrix")
  ends <- if (truncate) trunc(y[, 1:2, drop = FALSE]) else y[, 1:2, drop = FALSE]
  n <- nrow(y) + 1
  if (anyNA(ends) || any(ends < 1 | ends > n) || any(ends != trunc(ends)) ||
      any(ends[, 1] == ends[, 2]) || anyNA(y[, 3])) {
    return("accepted bad endpoints or weights")
  }
  if (nrow(y) && length(unique(piece_of(ends, n))) != 1) {
    return("accepted edges that do not form a tree")
  }
  y[, 1:2] <- ends
  clustering_problems(res, y, k, ...)
}

# The complaint the routine under cut_mst() must make about the edge matrix
# `y` (as from as_seen_matrix()), in its order of precedence; NULL when `y`
# is a tree.
edge_problem <- function(y) {
  ends <- y[, 1:2, drop = FALSE]
  n <- nrow(y) + 1
  if (anyNA(ends) || any(ends < 1 | ends > n) || any(ends != trunc(ends))) {
    return("vertex_number")
  }
  if (any(ends[, 1] == ends[, 2])) return("self_loop")
  if (anyNA(y[, 3])) return("missing_weight")
  if (nrow(y) && length(unique(piece_of(ends, n))) != 1) return("not_a_tree")
  NULL
}

# What the routine's argument conversion makes of a scalar.
seen_int <- function(x) {
  v <- suppressWarnings(as.integer(unlist(x)))
  if (is.na(v)) -2^31 else v
}
seen_flag <- function(x) {
  v <- suppressWarnings(as.logical(unlist(x)))
  if (is.raw(x)) v <- as.integer(x) != 0
  is.na(v) || v
}

# A problem when the error `res` is a broken invariant of the library's:
# every entry point refuses bad input by name, but the routine
# `_korvane_dot_korvane`, whose contract (in the README) answers rows not
# sorted by weight, trees of fewer than 3 vertices and edges that are no
# tree with the invariant they break.
assertion_problem <- function(res) {
  if (inherits(res, "error") && startsWith(conditionMessage(res), "[korvane] Assertion")) {
    return(sprintf("a broken invariant: %s", conditionMessage(res)))
  }
  character(0)
}

# The settings of a cut of a tree on n vertices, each sometimes odd.
fuzz_cut_settings <- function(n) {
  list(k = mostly(sample(c(seq_len(n), n + 1, 0), 1, prob = c(rep(1, n), 0.2, 0.2))),
       mcs = mostly(sample(c(0L, 1L, 2L, 3L, 5L, -3L), 1)),
       f = mostly(sample(c(0.1, 0.25, 0.5, 0.9, 0, 1), 1)),
       sl = mostly(runif(1) < 0.4), ad = mostly(runif(1) < 0.5))
}

# Problems with a successful cut of the edges `x` with the settings `s`
# (from fuzz_cut_settings()), as the routine read them.
cut_problems <- function(res, x, s, truncate) {
  tree_result_problems(res, x, seen_int(s$k), truncate = truncate,
                       min_cluster_size = seen_int(s$mcs),
                       min_cluster_factor = as.double(unlist(s$f)),
                       skip_leaves = seen_flag(s$sl), adaptive = seen_flag(s$ad))
}

# Each fuzzer makes one random input, calls its target and returns the
# problems found (character(0) when the call behaved).
routine_fuzzers <- list(
  `_korvane_dot_korvane` = function() {
    x <- fuzz_mst(sorted = runif(1) < 0.8)
    s <- fuzz_cut_settings(if (is.matrix(x)) nrow(x) + 1 else 3)
    if (is.numeric(s$k) && length(s$k) == 1 && runif(1) < 0.5) {
      s$k <- suppressWarnings(as.integer(s$k))
    }
    res <- attempt(native_cut(x, s$k, s$mcs, s$f, s$sl, s$ad, mostly(FALSE, 0.05)))
    if (inherits(res, "error")) return(character(0))
    cut_problems(res, x, s, truncate = TRUE)
  },

  `_korvane_cut_mst` = function() {
    x <- fuzz_mst(sorted = runif(1) < 0.3)
    # the columns of a data frame, as cut_mst() passes them
    if (is.matrix(x) && is.numeric(x) && ncol(x) >= 3 && runif(1) < 0.3) {
      x <- unname(as.list(as.data.frame(x)))
    }
    seen <- if (is.list(x) && !is.data.frame(x) && length(x) >= 3 &&
                length(unique(lengths(x[1:3]))) == 1) as.data.frame(x[1:3]) else x
    s <- fuzz_cut_settings(if (is.matrix(seen) || is.data.frame(seen)) nrow(seen) + 1 else 3)
    res <- attempt(lean_cut(x, s$k, s$mcs, s$f, s$sl, s$ad, mostly(FALSE, 0.05)))
    if (inherits(res, "korvane_edge_error")) {
      y <- as_seen_matrix(seen)
      want <- if (is.null(y)) "no edge matrix" else edge_problem(y) %||% "none"
      if (!identical(res$problem, want)) {
        return(sprintf("reported %s where the edges show %s", res$problem, want))
      }
      return(character(0))
    }
    if (inherits(res, "error")) return(assertion_problem(res))
    cut_problems(res, seen, s, truncate = FALSE)
  },

  `_korvane_graph_incidences` = function() {
    n <- sample(0:10, 1)
    m <- sample(0:12, 1)
    ind <- as.double(sample.int(max(n, 1), 2 * m, replace = TRUE))
    if (runif(1) < 0.3 && length(ind)) ind[sample.int(length(ind), 1)] <- sample(odd_numbers, 1)
    if (runif(1) < 0.1) ind <- ind[-1]
    if (runif(1) < 0.1) ind <- as.integer(ind)
    if (runif(1) < 0.1) ind <- odd_value()
    nn <- if (runif(1) < 0.15) sample(list(NA, NaN, -1, -0, Inf, -Inf, 1e300, 3e18, 4e18, "3", NULL, c(1, 2), n + 0.5), 1)[[1]] else n
    res <- attempt(incidences(ind, nn))
    if (inherits(res, "error")) return(assertion_problem(res))
    incidence_problems(res, ind, nn)
  }
)

# Problems with the edge matrix `E` as a spanning tree of n points.
spanning_problems <- function(E, n, what) {
  if (!is.matrix(E) || nrow(E) != max(n - 1, 0) || ncol(E) < 3) {
    return(sprintf("%s did not return an edge matrix", what))
  }
  ends <- E[, 1:2, drop = FALSE]
  if (anyNA(ends) || any(ends < 1 | ends > n) || any(ends != trunc(ends)) ||
      (n > 1 && length(unique(piece_of(ends, n))) != 1)) {
    return(sprintf("%s did not return a spanning tree", what))
  }
  character(0)
}

# Approximate trees and neighbour graphs through the raw routines: valid
# points, M, k, thread counts and seeds, each sometimes replaced by an odd
# value.
approx_fuzzers <- list(
  `_korvane_dot_mst_approx` = function() {
    X <- fuzz_points()
    M <- mostly(sample(1:4, 1))
    seed <- mostly(floor(runif(2) * 2^32))
    res <- attempt(.Call(korvane:::`_korvane_dot_mst_approx`, X, M, mostly(sample(1:5, 1)),
                         mostly(sample(1:2, 1)), seed, mostly(FALSE, 0.05), mostly(FALSE, 0.05),
                         "euclidean"))
    if (inherits(res, "error")) return(assertion_problem(res))
    n <- NROW(X)
    c(spanning_problems(res$edges, n, "_korvane_dot_mst_approx"),
      if (length(res$core) != n || anyNA(res$core)) "core distances of the wrong length")
  },

  `_korvane_dot_knn_approx` = function() {
    X <- fuzz_points()
    k <- mostly(sample(1:5, 1))
    res <- attempt(.Call(korvane:::`_korvane_dot_knn_approx`, X, k, mostly(sample(1:2, 1)),
                         mostly(floor(runif(2) * 2^32)), mostly(FALSE, 0.05)))
    if (inherits(res, "error")) return(assertion_problem(res))
    n <- NROW(X)
    idx <- res$index
    if (!is.matrix(idx) || nrow(idx) != n || ncol(idx) != min(seen_int(k), max(n - 1, 0)) ||
        anyNA(idx) || any(idx < 1 | idx > n) || any(idx == seq_len(n))) {
      return("_korvane_dot_knn_approx did not return a neighbour graph")
    }
    character(0)
  }
)
routine_fuzzers <- c(routine_fuzzers, approx_fuzzers)

# Problems with a successful incidence index of the 1-based edge list `ind`
# on `n` vertices.
incidence_problems <- function(res, ind, n) {
  n <- trunc(as.double(unlist(n)))
  ends <- trunc(suppressWarnings(as.double(unlist(ind))))
  if (length(n) != 1 || is.na(n) || n < 0 || length(ends) %% 2 ||
      anyNA(ends) || any(ends < 1 | ends > n)) {
    return("accepted a bad edge list")
  }
  ends <- matrix(ends, ncol = 2, byrow = TRUE)
  if (any(ends[, 1] == ends[, 2])) return("accepted a self-loop")
  m <- nrow(ends)
  if (!is.list(res) || !identical(names(res), c("cumdeg", "inc"))) return("bad shape")
  deg <- tabulate(ends, n)
  want_inc <- unlist(lapply(seq_len(n), function(v) which(ends[, 1] == v | ends[, 2] == v) - 1))
  out <- character(0)
  if (!identical(res$cumdeg, as.double(c(0, cumsum(deg))))) out <- c(out, "wrong cumdeg")
  if (!identical(res$inc, as.double(c(want_inc, numeric(0))))) out <- c(out, "wrong inc")
  out
}

export_fuzzers <- list(
  cut_mst = function() {
    x <- fuzz_mst(sorted = runif(1) < 0.3)
    n <- if (is.matrix(x) || is.data.frame(x)) nrow(x) + 1 else 3
    k <- mostly(sample(c(seq_len(n), n + 1, 0), 1, prob = c(rep(1, n), 0.2, 0.2)))
    mcs <- mostly(sample(c(0, 1, 2, 3, 5), 1))
    f <- mostly(sample(c(0.1, 0.25, 0.5, 0.9), 1))
    sl <- mostly(runif(1) < 0.4)
    ad <- mostly(runif(1) < 0.5)
    res <- attempt(cut_mst(x, k, mcs, f, sl, ad, mostly(FALSE, 0.05)))
    if (inherits(res, "error")) return(assertion_problem(res))
    tree_result_problems(res, x, k, truncate = FALSE, min_cluster_size = mcs,
                         min_cluster_factor = f, skip_leaves = sl, adaptive = ad)
  },

  # Points to spanning tree: an edge matrix of a tree on the rows of X.
  mst_points = function() {
    X <- fuzz_points()
    algorithm <- mostly(sample(c("auto", "kdtree", "balltree", "prim", "brute"), 1), 0.05)
    res <- attempt(ns_fun("mst_points")(X, mostly(sample(1:4, 1)), algorithm = algorithm))
    if (inherits(res, "error")) return(assertion_problem(res))
    n <- NROW(X)
    if (!is.matrix(res) || nrow(res) != max(n - 1, 0) || ncol(res) < 3) {
      return("mst_points did not return an edge matrix")
    }
    ends <- res[, 1:2, drop = FALSE]
    if (anyNA(ends) || any(ends < 1 | ends > n) || any(ends != trunc(ends)) ||
        (n > 1 && length(unique(piece_of(ends, n))) != 1)) {
      return("mst_points did not return a spanning tree")
    }
    character(0)
  },

  # Points to an approximate spanning tree (internal).
  build_tree_approx = function() {
    X <- fuzz_points()
    res <- attempt(ns_fun("build_tree_approx")(X, mostly(sample(1:4, 1)),
                                               mostly(sample(1:2, 1)), mostly(FALSE, 0.05)))
    if (inherits(res, "error")) return(assertion_problem(res))
    spanning_problems(res$edges, NROW(X), "build_tree_approx")
  },

  # Points to clusters: one label in 1..k per row of X.
  korvane = function() {
    X <- fuzz_points()
    k <- mostly(sample(1:4, 1))
    res <- attempt(ns_fun("korvane")(X, k))
    if (inherits(res, "error")) return(assertion_problem(res))
    lab <- res$cluster
    if (!inherits(res, "korvane") || !is.integer(lab) || length(lab) != NROW(X) ||
        anyNA(lab) || any(lab < 1 | lab > (if (is.null(k)) 20 else max(as.vector(k)))) ||
        length(res$cut_edges) != max(lab) - 1) {
      return("korvane did not return one label in 1..k per point")
    }
    character(0)
  }
)

ns_fun <- function(name) get(name, envir = asNamespace("korvane"), inherits = FALSE)

# A small point matrix, often damaged.
fuzz_points <- function() {
  n <- sample(c(0:8, 30), 1)
  d <- sample(c(1:3, 9), 1)
  X <- matrix(round(rnorm(n * d), sample(0:2, 1)), n, d)
  if (n >= 2 && runif(1) < 0.2) X[2, ] <- X[1, ]
  if (length(X) && runif(1) < 0.3) X[sample.int(length(X), 1)] <- sample(odd_numbers, 1)
  if (runif(1) < 0.1) storage.mode(X) <- "integer"
  if (runif(1) < 0.1) X <- as.data.frame(X)
  if (runif(1) < 0.1) X <- odd_value()
  X
}

# Calls `fun` with `n_args` odd values: a broken invariant is a problem,
# unless `invariants_ok`.
generic_fuzzer <- function(fun, n_args, invariants_ok = FALSE) {
  function() {
    args <- lapply(seq_len(n_args), function(i) odd_value())
    res <- attempt(do.call(fun, args))
    if (invariants_ok) character(0) else assertion_problem(res)
  }
}

test_that("every entry point survives odd inputs and refuses them by name (those without a fuzzer of their own: crashes and broken invariants only)", {
  set.seed(20240611)
  ns <- asNamespace("korvane")
  routines <- getDLLRegisteredRoutines("korvane")$.Call
  # exported functions, and internal ones that have a fuzzer (the points
  # entry points, when this build has them)
  exports <- union(getNamespaceExports("korvane"),
                   Filter(function(f) exists(f, envir = ns, inherits = FALSE),
                          names(export_fuzzers)))
  targets <- list()
  for (r in routines) {
    targets[[r$name]] <- routine_fuzzers[[r$name]] %||%
      local({
        address <- r$address
        generic_fuzzer(function(...) .Call(address, ...), r$numParameters,
                       invariants_ok = r$name == "_korvane_dot_korvane")
      })
  }
  for (e in exports) {
    fun <- get(e, envir = ns)
    targets[[e]] <- export_fuzzers[[e]] %||% generic_fuzzer(fun, length(formals(fun)))
  }

  tried <- 0
  for (name in names(targets)) {
    problems <- character(0)
    for (i in seq_len(fuzz_cases)) {
      p <- suppressWarnings(targets[[name]]())
      tried <- tried + 1
      if (length(p)) problems <- c(problems, sprintf("case %d: %s", i, p))
    }
    expect(length(problems) == 0,
           sprintf("%s: %s", name, paste(utils::head(problems, 5), collapse = "; ")))
  }
  expect_known_answer()
})

test_that("edge sets that are not trees are refused by name", {
  not_trees <- list(
    cycle = rbind(c(1, 2, 1), c(2, 3, 1), c(3, 1, 2)),
    repeated = rbind(c(1, 2, 1), c(2, 1, 2), c(3, 4, 1)),
    split = rbind(c(1, 2, 1), c(3, 4, 1), c(4, 5, 2), c(5, 3, 3))
  )
  for (case in names(not_trees)) {
    expect_error(cut_mst(not_trees[[case]], k = 2), "must describe a tree",
                 info = case)
  }
  expect_known_answer()
})
