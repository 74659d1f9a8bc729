# Trees, result checks and call wrappers shared by the robustness tests.

# A random tree on n vertices: vertex i > 1 hangs from one of the vertices
# before it, then the vertices are renumbered at random.  Weights are drawn
# from a small set so that ties are common.
random_edges <- function(n, weights = sample(0:4, n - 1, replace = TRUE)) {
  if (n < 2) return(matrix(numeric(0), 0, 3))
  parent <- vapply(2:n, function(i) sample.int(i - 1, 1), 1)
  relabel <- sample.int(n)
  cbind(relabel[2:n], relabel[parent], as.double(weights))
}

# Number of vertices in each piece of the forest on n vertices made of the
# rows `keep` of the endpoint matrix `ends`, by piece of vertex v.
piece_of <- function(ends, n, keep = seq_len(nrow(ends))) {
  piece <- seq_len(n)
  find <- function(v) {
    while (piece[v] != v) v <- piece[v]
    v
  }
  for (e in keep) {
    a <- find(ends[e, 1])
    b <- find(ends[e, 2])
    if (a != b) piece[a] <- b
  }
  vapply(seq_len(n), find, 1)
}

# Checks a clustering `res` of the tree `mst` (a valid edge matrix) against
# the arguments it was computed with; returns a character vector of the
# problems found (empty when the result is right).
clustering_problems <- function(res, mst, k, min_cluster_size = 1,
                                min_cluster_factor = 0.25,
                                skip_leaves = FALSE, adaptive = FALSE) {
  k <- as.vector(k)
  min_cluster_size <- as.vector(min_cluster_size)
  min_cluster_factor <- as.vector(min_cluster_factor)
  m <- nrow(mst)
  n <- m + 1
  out <- character(0)
  if (!is.integer(res)) out <- c(out, "labels are not integer")
  if (length(res) != n) return(c(out, "one label per vertex expected"))
  if (anyNA(res) || any(res < 1 | res > k)) return(c(out, "labels outside 1..k"))
  n_cl <- max(res)
  if (!setequal(res, seq_len(n_cl))) out <- c(out, "labels are not 1..max")
  cut <- attr(res, "cut_edges")
  if (!is.double(cut) || length(cut) != n_cl - 1 || anyNA(cut) ||
      any(cut != trunc(cut)) || any(cut < 1 | cut > m) || anyDuplicated(cut)) {
    return(c(out, "cut_edges are not max(label) - 1 distinct rows"))
  }
  if (m == 0) return(out)
  ends <- matrix(as.integer(mst[, 1:2]), ncol = 2)
  kept <- setdiff(seq_len(m), cut)
  if (any(res[ends[kept, 1]] != res[ends[kept, 2]])) {
    out <- c(out, "a kept edge joins two clusters")
  }
  if (any(res[ends[cut, 1]] == res[ends[cut, 2]])) {
    out <- c(out, "a cut edge lies inside a cluster")
  }
  if (length(out)) return(out)

  # Sizes: every cluster reaches the threshold in force when it was made,
  # and when fewer than k clusters came out no kept edge still qualifies.
  deg <- tabulate(ends, n)
  counted <- if (skip_leaves) as.integer(deg >= 2) else rep(1L, n)
  n_counted <- sum(counted)
  thr <- function(q) max(min_cluster_size, trunc(n_counted * min_cluster_factor / q))
  sizes <- vapply(seq_len(n_cl), function(j) sum(counted[res == j]), 1)
  if (n_cl >= 2 && min(sizes) < thr(if (adaptive) n_cl else k)) {
    out <- c(out, "a cluster is smaller than the threshold")
  }
  if (n_cl < k) {
    t_end <- thr(if (adaptive) n_cl + 1 else k)
    for (e in kept) {
      if (skip_leaves && (deg[ends[e, 1]] < 2 || deg[ends[e, 2]] < 2)) next
      piece <- piece_of(ends, n, setdiff(kept, e))
      a <- sum(counted[piece == piece[ends[e, 1]]])
      b <- sum(counted[piece == piece[ends[e, 2]]])
      if (min(a, b) >= t_end) {
        out <- c(out, sprintf("edge %d still qualifies for a cut", e))
        break
      }
    }
  }
  out
}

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

# A check that the session still computes right answers after bad calls,
# on the nine-vertex tree of helper-korvane.R.
expect_known_answer <- function() {
  res <- cut_mst(nine, k = 2, min_cluster_size = 2)
  expect_identical(as.vector(res), c(1L, 1L, 1L, 1L, 2L, 2L, 2L, 2L, 2L))
  expect_identical(attr(res, "cut_edges"), 7)
  raw <- native_cut(nine, 3L, 1L, 0.25, FALSE, FALSE, FALSE)
  expect_identical(as.vector(raw), c(1L, 1L, 1L, 1L, 3L, 3L, 3L, 3L, 2L))
  expect_identical(attr(raw, "cut_edges"), c(8, 7))
}

# Scale knobs, so that slow instrumented runs can shrink the work.
env_count <- function(name, default) {
  v <- suppressWarnings(as.numeric(Sys.getenv(name, "")))
  if (is.na(v) || v < 1) default else v
}

`%||%` <- function(x, y) if (is.null(x)) y else x
