# Fixtures, generators and small utilities shared by the test files.

# ---- the registered routines, called directly --------------------------------

native_cut <- function(mst, k = 1L, min_cluster_size = 1L,
                       min_cluster_factor = 0.5, skip_leaves = FALSE,
                       adaptive = FALSE, verbose = FALSE) {
  .Call(korvane:::`_korvane_dot_korvane`, mst, k, min_cluster_size,
        min_cluster_factor, skip_leaves, adaptive, verbose)
}

incidences <- function(ind, n) .Call(korvane:::`_korvane_graph_incidences`, ind, n)

# The routine under cut_mst(): takes the edges as as_edge_columns() leaves
# them, in any order of weight.
lean_cut <- function(mst, k = 1L, min_cluster_size = 1L,
                     min_cluster_factor = 0.5, skip_leaves = FALSE,
                     adaptive = FALSE, verbose = FALSE) {
  .Call(korvane:::`_korvane_cut_mst`, mst, k, min_cluster_size,
        min_cluster_factor, skip_leaves, adaptive, verbose)
}

# ---- trees --------------------------------------------------------------------

# Nine vertices: two paths of four joined by a weight-5 edge, and vertex 9
# hanging off the second path by the heaviest edge.
nine <- rbind(
  c(1, 2, 1), c(2, 3, 1), c(3, 4, 1),
  c(5, 6, 1), c(6, 7, 1), c(7, 8, 1),
  c(4, 5, 5), c(8, 9, 10)
)

# ---- utilities ----------------------------------------------------------------

# Evaluates `expr` with warnings and progress messages silenced; returns its
# value or the error it signalled.
attempt <- function(expr) {
  res <- NULL
  utils::capture.output(
    res <- tryCatch(suppressWarnings(expr), error = function(e) e),
    type = "message"
  )
  res
}

# A check that the session still computes right answers after bad calls.
expect_known_answer <- function() {
  res <- cut_mst(nine, k = 2, min_cluster_size = 2)
  expect_identical(as.vector(res), c(1L, 1L, 1L, 1L, 2L, 2L, 2L, 2L, 2L))
  expect_identical(attr(res, "cut_edges"), 7)
  raw <- native_cut(nine, 3L, 1L, 0.25, FALSE, FALSE, FALSE)
  expect_identical(as.vector(raw), c(1L, 1L, 1L, 1L, 3L, 3L, 3L, 3L, 2L))
  expect_identical(attr(raw, "cut_edges"), c(8, 7))
}

# Two tiers of tests: the default one runs every behaviour at small
# sizes; KORVANE_TESTS=long (make test-long, .ci/run) adds million-vertex
# trees, long fuzzing and time limits on long builds.
long_tier <- function() identical(Sys.getenv("KORVANE_TESTS"), "long")

# The long tier runs off CRAN only.
skip_unless_long <- function() {
  skip_on_cran()
  if (!long_tier()) skip("long tier only: `make test-long` runs them (KORVANE_TESTS=long)")
}

# Scale knobs: the variable `name` when set, else `long` in the long tier
# and `short` in the default one (slow instrumented runs set them lower).
env_count <- function(name, long, short = long) {
  v <- suppressWarnings(as.numeric(Sys.getenv(name, "")))
  if (!is.na(v) && v >= 1) return(v)
  if (long_tier()) long else short
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# The value of expr with its warnings and messages silenced.
quietly <- function(expr) suppressMessages(suppressWarnings(expr))

# ---- points -------------------------------------------------------------------

# Gaussian blobs of `sd` around centres `spacing` apart on a line, `size`
# points each (recycled), in the plane; labels in attribute "group".
blob_points <- function(n_blobs, size = 40, sd = 0.3, spacing = 6) {
  size <- rep_len(size, n_blobs)
  X <- do.call(rbind, lapply(seq_len(n_blobs), function(i) {
    cbind(rnorm(size[i], i * spacing, sd), rnorm(size[i], 0, sd))
  }))
  structure(X, group = rep(seq_len(n_blobs), size))
}

# Two 6 x 6 unit grids 20 apart and four points far from both and from
# each other: the obvious outliers are rows 73 to 76.
grids_and_outliers <- function() {
  g <- as.matrix(expand.grid(0:5, 0:5))
  dimnames(g) <- NULL
  rbind(g, g + 20, c(10, 30), c(-15, -12), c(40, -10), c(30, 45))
}

# Points drawn around `centres` (one row each) with standard deviation `sd`.
gaussian_blobs <- function(sizes, centres, sd = 1) {
  do.call(rbind, lapply(seq_along(sizes), function(i) {
    matrix(rnorm(sizes[i] * ncol(centres), rep(centres[i, ], each = sizes[i]), sd),
           sizes[i])
  }))
}

# The tree builders run on at most two threads in the tests, whatever the
# machine.
options(korvane.n_threads = 2L)

# ---- approximate trees --------------------------------------------------------

# The approximate tree builder and its neighbour graph, called directly;
# `n_neighbors` neighbours per point (NULL: the builder's default).
approx_tree <- function(X, M = 1, n_threads = 1, n_neighbors = NULL) {
  args <- list(X, M, n_threads, FALSE)
  if (!is.null(n_neighbors)) args$n_neighbors <- n_neighbors
  do.call(korvane:::build_tree_approx, args)
}

# Tight groups of `size` points (spread `sd`) around centres at positions
# `at` on a line (by default `gap` apart), far enough apart that a
# neighbour graph of fewer than `size` neighbours per point leaves each
# group on its own; labels in attribute y.
far_groups <- function(n_groups, size, d = 3, gap = 100, sd = 0.1,
                       at = gap * seq_len(n_groups)) {
  centres <- cbind(at, matrix(0, n_groups, d - 1))
  y <- rep(seq_len(n_groups), each = size)
  X <- centres[y, , drop = FALSE] + matrix(rnorm(length(y) * d, sd = sd), ncol = d)
  structure(X, y = y)
}

# Everything drawn on a null device, with its display list recorded.
local_null_device <- function(env = parent.frame()) {
  grDevices::pdf(NULL)
  grDevices::dev.control("enable")
  dev <- grDevices::dev.cur()
  # closed when the calling test ends
  do.call(on.exit, list(substitute(grDevices::dev.off(d), list(d = dev)), add = TRUE),
          envir = env)
}
