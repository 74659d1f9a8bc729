# Refinement of a size-controlled cut of a points' spanning tree.
#
# The cut removes the heaviest edges that leave large enough pieces. When
# clusters are separated by sparse gaps those edges lie in the gaps and the
# cut is right. When they overlap (as Gaussian-like classes of real data
# do), every heavy edge lies in the sparse outskirts and the edges that
# qualify are ordinary edges inside the dense bulk: the cut then follows
# the tree's arbitrary course through the overlap. A cut edge is taken as
# a gap when it is at least `gap` times as heavy as the median edge inside
# each of the two clusters it separates. Clusters joined by cut edges that
# are no gap are re-split together by centroid iterations (k-means started
# from their centroids), which places the boundary between them by
# distance rather than by the tree; clusters behind gaps keep their
# points.

# Minimum ratio of a cut edge's weight to the median inside edge of the
# clusters on both sides for the edge to count as a gap.
refine_gap <- 1.25

# Largest number of centroid iterations of one re-split.
refine_iter <- 50L

# Refines `labels` (from cut_tree() on the checked edge matrix `edges`,
# with its attributes cut_edges and threshold) using the points `X`, of
# which `counted` count toward cluster sizes. Returns the labels with their
# attributes, unchanged for a `dist` object (no coordinates to take
# centroids of). Points move only between the clusters of one group of
# clusters joined by cut edges that are no gap, and every cluster keeps at
# least `threshold` counted points, as the cut left it.
refine_cut <- function(X, edges, labels, counted, verbose = FALSE, gap = refine_gap) {
  if (inherits(X, "dist")) return(labels)
  cut <- attr(labels, "cut_edges")
  k <- length(cut) + 1L
  if (k < 2L) return(labels)
  if (verbose) message("[korvane] Refining clusters.")
  thr <- attr(labels, "threshold")
  groups <- non_gap_groups(edges, labels, cut, k, gap)
  out <- as.integer(labels)
  for (cls in split(seq_len(k), groups)) {
    if (length(cls) < 2L) next
    pts <- which(out %in% cls)
    out[pts] <- cls[resplit(X[pts, , drop = FALSE], match(out[pts], cls), counted[pts], thr)]
  }
  attributes(out) <- attributes(labels)
  out
}

# Group number of each of the k clusters: clusters joined by a cut edge
# lighter than `gap` times the larger of the median inside edges of its
# two clusters share a group.
non_gap_groups <- function(edges, labels, cut, k, gap) {
  la <- labels[edges[, 1]]
  inside <- la == labels[edges[, 2]]
  # one entry per cluster: the factor has all k levels
  typical <- unname(vapply(split(edges[inside, 3], factor(la[inside], seq_len(k))),
                           function(w) if (length(w)) stats::median(w) else 0, 0))
  a <- labels[edges[cut, 1]]
  b <- labels[edges[cut, 2]]
  is_gap <- edges[cut, 3] >= gap * pmax(typical[a], typical[b])
  # the cut edges join the k clusters into a tree; cutting it at its gaps
  # (every edge allowed: no size threshold) leaves the groups
  as.integer(cut_tree(cbind(a, b, as.double(is_gap)), 1L + sum(is_gap), 0L, 1e-9,
                      FALSE, FALSE, FALSE))
}

# k-means of the rows of Y started from the centroids of the labels `sub`
# (1..m), then the sizes repaired so that every cluster keeps at least
# `thr` of the points marked `counted` (see keep_sizes()). Gives back `sub`
# unchanged when the iterations fail or a cluster ends empty. The points
# are scaled by a power of two first, which is exact, so that their
# squares neither overflow nor underflow and the result does not depend on
# the scale of the data.
resplit <- function(Y, sub, counted, thr) {
  m <- max(sub)
  Y <- scale_pow2(Y)
  centres <- rowsum(Y, sub, reorder = TRUE) / tabulate(sub, m)
  fit <- tryCatch(
    suppressWarnings(stats::kmeans(Y, centres, iter.max = refine_iter)),
    error = function(e) NULL
  )
  if (is.null(fit)) return(sub)
  lab <- keep_sizes(Y, fit$cluster, counted, thr, m)
  if (any(tabulate(lab, m) == 0L) || any(tabulate(lab[counted], m) < thr)) return(sub)
  lab
}

# Y times the power of two that brings its largest absolute value into
# [0.5, 1) (in two steps, each within the range of doubles).
scale_pow2 <- function(Y) {
  top <- max(abs(Y))
  if (!(top > 0)) return(Y)
  e <- floor(log2(top)) + 1
  h <- -(e %/% 2)
  Y * 2^h * 2^(-e - h)
}

# Labels `lab` (1..m) of the rows of Y changed as little as k-means costs
# allow so that every cluster holds at least `thr` counted rows: while a
# cluster is short, it takes the counted rows of clusters above `thr`
# whose move to it raises the sum of squared distances to the centroids
# the least. The cut left every cluster at least `thr` counted rows, so
# the group has enough to go round.
keep_sizes <- function(Y, lab, counted, thr, m) {
  size <- tabulate(lab[counted], m)
  while (any(size < thr)) {
    s <- which.min(size)
    centres <- rowsum(Y, factor(lab, seq_len(m)), reorder = TRUE) /
      pmax(1L, tabulate(lab, m))
    cand <- which(counted & size[lab] > thr)
    if (!length(cand)) break
    Yc <- Y[cand, , drop = FALSE]
    cost <- rowSums(sweep(Yc, 2L, centres[s, ])^2) -
      rowSums((Yc - centres[lab[cand], , drop = FALSE])^2)
    for (i in cand[order(cost)]) {
      if (size[s] >= thr) break
      from <- lab[i]
      if (size[from] <= thr) next
      lab[i] <- s
      size[from] <- size[from] - 1L
      size[s] <- size[s] + 1L
    }
    if (size[s] < thr) break
  }
  lab
}
