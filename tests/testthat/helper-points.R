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

# Whether the edge matrix joins all n vertices into one tree.
spans_all <- function(E, n) {
  parent <- seq_len(n)
  find <- function(x) {
    while (parent[x] != x) x <- parent[x]
    x
  }
  for (i in seq_len(nrow(E))) {
    a <- find(E[i, 1])
    b <- find(E[i, 2])
    if (a == b) return(FALSE)
    parent[a] <- b
  }
  nrow(E) == n - 1
}

edge_pairs <- function(E) {
  sort(paste(pmin(E[, 1], E[, 2]), pmax(E[, 1], E[, 2])))
}
