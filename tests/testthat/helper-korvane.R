# Shared fixtures and a plain-R model of the clustering rule.

# Calls the registered routine directly, with the argument conversions of
# the .Call interface.
native_cut <- function(mst, k = 1L, min_cluster_size = 1L,
                       min_cluster_factor = 0.5, skip_leaves = FALSE,
                       adaptive = FALSE, verbose = FALSE) {
  .Call(korvane:::`_korvane_dot_korvane`, mst, k, min_cluster_size,
        min_cluster_factor, skip_leaves, adaptive, verbose)
}

incidences <- function(ind, n) .Call(korvane:::`_korvane_graph_incidences`, ind, n)

# Nine vertices: two paths of four joined by a weight-5 edge, and vertex 9
# hanging off the second path by the heaviest edge.
nine <- rbind(
  c(1, 2, 1), c(2, 3, 1), c(3, 4, 1),
  c(5, 6, 1), c(6, 7, 1), c(7, 8, 1),
  c(4, 5, 5), c(8, 9, 10)
)

path_tree <- function(n) cbind(seq_len(n - 1), seq_len(n - 1) + 1, seq_len(n - 1))
star_tree <- function(n) cbind(1, 2:n, seq_len(n - 1))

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
