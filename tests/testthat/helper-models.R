# Reference models: slow, plainly correct versions of what korvane computes,
# and checks of results against the rules they must follow.

# The rule, recomputed from scratch at every step: components are found by
# a breadth-first search over the edges not cut yet.
model_cut <- function(mst, k, min_cluster_size, min_cluster_factor,
                      skip_leaves, adaptive) {
  m <- nrow(mst)
  n <- m + 1
  a <- mst[, 1]
  b <- mst[, 2]
  deg <- tabulate(c(a, b), n)
  counted <- if (skip_leaves) deg > 1 else rep(TRUE, n)
  n_leaves <- if (skip_leaves) sum(deg < 2) else 0
  alive <- rep(TRUE, m)

  component <- function(start) {
    seen <- rep(FALSE, n)
    seen[start] <- TRUE
    queue <- start
    while (length(queue)) {
      x <- queue[1]
      queue <- queue[-1]
      nb <- c(b[alive & a == x], a[alive & b == x])
      nb <- nb[!seen[nb]]
      seen[nb] <- TRUE
      queue <- c(queue, nb)
    }
    seen
  }
  piece_sizes <- function(e) {
    alive[e] <<- FALSE
    su <- sum(counted & component(a[e]))
    sv <- sum(counted & component(b[e]))
    alive[e] <<- TRUE
    c(su, sv)
  }
  d <- (n - n_leaves) * min_cluster_factor
  threshold <- function(j) max(min_cluster_size, trunc(d / if (adaptive) j + 1 else k))
  eligible <- function(e, thr) {
    if (!alive[e]) return(FALSE)
    if (skip_leaves && (deg[a[e]] < 2 || deg[b[e]] < 2)) return(FALSE)
    min(piece_sizes(e)) >= thr
  }

  labels <- rep(1L, n)
  cuts <- integer(0)
  j <- 1L
  pos <- m + 1
  if (k >= 2) repeat {
    thr <- threshold(j)
    pos <- pos - 1
    while (pos >= 1 && !eligible(pos, thr)) pos <- pos - 1
    if (pos < 1) break
    alive[pos] <- FALSE
    cuts <- c(cuts, pos)
    labels[component(b[pos])] <- j + 1L
    j <- j + 1L
    if (j == k) break
    if (adaptive) pos <- m + 1
  }
  attr(labels, "cut_edges") <- as.double(cuts)
  labels
}

# Slow reference: Prim's algorithm on the full weight matrix, choosing among
# equal weights the edge with the smaller (from, to) pair, as mst_points()
# does. Returns the edges as mst_points() orders them.
brute_mst <- function(X, M = 1) {
  D <- if (inherits(X, "dist")) as.matrix(X) else as.matrix(dist(X))
  dimnames(D) <- NULL
  n <- nrow(D)
  core <- apply(D, 1, function(r) sort(r)[M])
  W <- pmax(D, outer(core, core, pmax))
  if (n == 1) return(matrix(numeric(0), 0, 3))
  in_tree <- c(TRUE, rep(FALSE, n - 1))
  key <- W[1, ]
  from <- rep(1, n)
  E <- matrix(0, n - 1, 3)
  for (s in seq_len(n - 1)) {
    cand <- which(!in_tree)
    o <- order(key[cand], pmin(cand, from[cand]), pmax(cand, from[cand]))
    u <- cand[o[1]]
    E[s, ] <- c(min(u, from[u]), max(u, from[u]), key[u])
    in_tree[u] <- TRUE
    for (v in which(!in_tree)) {
      a <- c(min(u, v), max(u, v))
      b <- c(min(v, from[v]), max(v, from[v]))
      if (W[u, v] < key[v] || (W[u, v] == key[v] &&
          (a[1] < b[1] || (a[1] == b[1] && a[2] < b[2])))) {
        key[v] <- W[u, v]
        from[v] <- u
      }
    }
  }
  E[order(E[, 3], E[, 1], E[, 2]), , drop = FALSE]
}

# Whether the edge matrix E is a spanning tree of n vertices: n - 1 edges
# joining everything into one piece.
spans_all <- function(E, n) {
  nrow(E) == n - 1 && (n < 2 || length(unique(piece_of(E, n))) == 1)
}

edge_pairs <- function(E) {
  sort(paste(pmin(E[, 1], E[, 2]), pmax(E[, 1], E[, 2])))
}

# Number of vertices in each piece of the forest on n vertices made of the
# rows `keep` of the endpoint matrix `ends`, by piece of vertex v.
piece_of <- function(ends, n, keep = seq_len(nrow(ends))) {
  piece <- seq_len(n)
  find <- function(v) {
    root <- v
    while (piece[root] != root) root <- piece[root]
    while (piece[v] != root) {       # compress the path walked
      nxt <- piece[v]
      piece[v] <<- root
      v <- nxt
    }
    root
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
# problems found (empty when the result is right).  `check_stuck = FALSE`
# skips the test that no kept edge still qualifies when fewer than k
# clusters came out, which recomputes the pieces once per kept edge (too
# slow for large trees).
clustering_problems <- function(res, mst, k, min_cluster_size = 1,
                                min_cluster_factor = 0.25,
                                skip_leaves = FALSE, adaptive = FALSE,
                                check_stuck = TRUE) {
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
  sizes <- as.vector(rowsum(counted, as.vector(res), reorder = TRUE))
  if (n_cl >= 2 && min(sizes) < thr(if (adaptive) n_cl else k)) {
    out <- c(out, "a cluster is smaller than the threshold")
  }
  if (check_stuck && n_cl < k) {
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

# For each row of Q, the row of X minimising max(core[p], d(x, p)) (ties:
# the smaller row) and that weight, by brute force.
model_nearest <- function(X, core, Q) {
  res <- t(apply(Q, 1, function(q) {
    w <- pmax(core, sqrt(colSums((t(X) - q)^2)))
    i <- which(w == min(w))[1]
    c(i, w[i])
  }))
  list(index = as.integer(res[, 1]), dist = res[, 2])
}

# Outlier scores of a clustering of the tree `mst`: each point's level is
# the weight of its lightest edge, each cluster's reference the median
# level of its points, the score 1 - reference / level above it, else 0.
model_scores <- function(mst, labels) {
  n <- length(labels)
  # exact copies (joined by edges of weight 0) are one location: each
  # point takes the lightest positive edge leaving its group of copies
  group <- seq_len(n)
  zero <- mst[mst[, 3] == 0, 1:2, drop = FALSE]
  repeat {
    changed <- FALSE
    for (r in seq_len(nrow(zero))) {
      g <- min(group[zero[r, ]])
      if (any(group[zero[r, ]] != g)) {
        group[group %in% group[zero[r, ]]] <- g
        changed <- TRUE
      }
    }
    if (!changed) break
  }
  level <- vapply(seq_len(n), function(v) {
    at <- group[mst[, 1]] == group[v] | group[mst[, 2]] == group[v]
    w <- mst[at & group[mst[, 1]] != group[mst[, 2]], 3]
    if (length(w)) min(w) else if (nrow(mst)) 0 else NA_real_
  }, 0)
  # the reference: the median level of a cluster's places, each once
  ref <- vapply(seq_len(max(labels)), function(j) {
    at <- which(labels == j)
    stats::median(level[at[!duplicated(group[at])]], na.rm = TRUE)
  }, 0)[labels]
  ifelse(!is.na(level) & level > ref, 1 - ref / level, 0)
}

# Plain-R reference for the groups of the refinement step of korvane():
# the group of each of the k clusters of `labels` (a cut of `tree`, with
# its attribute cut_edges), clusters joined by cut edges that are no gap
# (lighter than `gap` times the larger median inside edge of the two
# clusters) sharing one, found by repeated merging over the cut edges.
model_gap_groups <- function(tree, labels, gap = 1.25) {
  cut <- attr(labels, "cut_edges")
  k <- max(labels)
  from <- labels[tree[, 1]]
  to <- labels[tree[, 2]]
  typical <- vapply(seq_len(k), function(j) {
    w <- tree[from == j & to == j, 3]
    if (length(w)) stats::median(w) else 0
  }, 0)
  group <- seq_len(k)
  repeat {
    changed <- FALSE
    for (e in cut) {
      a <- from[e]
      b <- to[e]
      if (tree[e, 3] < gap * max(typical[a], typical[b]) && group[a] != group[b]) {
        group[group %in% c(group[a], group[b])] <- min(group[a], group[b])
        changed <- TRUE
      }
    }
    if (!changed) break
  }
  group
}

# Sum of squared distances of the rows of X to the centroids of their
# clusters.
within_ss <- function(X, labels) {
  sum(vapply(split(seq_len(nrow(X)), labels), function(i) {
    sum(sweep(X[i, , drop = FALSE], 2L, colMeans(X[i, , drop = FALSE]))^2)
  }, 0))
}
