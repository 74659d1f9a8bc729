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

# The cuts (a list of results of cut_tree() on `tree`, named by their k)
# with those for the k in `k_asked` refined with the checked points `X`;
# unchanged for a `dist` object, which has no coordinates to take
# centroids of.
refine_cuts <- function(X, tree, cuts, k_asked, verbose = FALSE) {
  if (inherits(X, "dist")) return(cuts)
  asked <- as.character(k_asked)
  cuts[asked] <- lapply(cuts[asked], function(labels) {
    refine_cut(X, tree, labels, verbose)
  })
  cuts
}

# Refines `labels` (from cut_tree() on the checked edge matrix `tree`, with
# its attribute cut_edges) using the point matrix `X`. Returns the labels
# with their attributes; points move only between clusters of one group
# of clusters joined by cut edges that are no gap, and every cluster keeps
# at least one point.
refine_cut <- function(X, tree, labels, verbose = FALSE, gap = refine_gap) {
  cut <- attr(labels, "cut_edges")
  k <- length(cut) + 1L
  if (k < 2L) return(labels)
  if (verbose) cat("[korvane] Refining clusters.\n", file = stderr())
  groups <- non_gap_groups(tree, labels, cut, k, gap)
  out <- as.integer(labels)
  for (cls in split(seq_len(k), groups)) {
    if (length(cls) < 2L) next
    pts <- which(out %in% cls)
    out[pts] <- cls[resplit(X[pts, , drop = FALSE], match(out[pts], cls))]
  }
  attributes(out) <- attributes(labels)
  out
}

# Group number of each of the k clusters: clusters joined by a cut edge
# lighter than `gap` times the larger of the median inside edges of its
# two clusters share a group.
non_gap_groups <- function(tree, labels, cut, k, gap) {
  la <- labels[tree[, 1]]
  inside <- la == labels[tree[, 2]]
  # one entry per cluster: the factor has all k levels
  typical <- unname(vapply(split(tree[inside, 3], factor(la[inside], seq_len(k))),
                           function(w) if (length(w)) stats::median(w) else 0, 0))
  a <- labels[tree[cut, 1]]
  b <- labels[tree[cut, 2]]
  joined <- tree[cut, 3] < gap * pmax(typical[a], typical[b])
  # union-find over the clusters
  parent <- seq_len(k)
  find <- function(x) {
    while (parent[x] != x) x <- parent[x]
    x
  }
  for (i in which(joined)) {
    ra <- find(a[i])
    rb <- find(b[i])
    if (ra != rb) parent[max(ra, rb)] <- min(ra, rb)
  }
  vapply(seq_len(k), find, 0L)
}

# k-means of the rows of Y started from the centroids of the labels `sub`
# (1..m); gives back `sub` unchanged when the iterations fail or empty a
# cluster.
resplit <- function(Y, sub) {
  m <- max(sub)
  centres <- rowsum(Y, sub, reorder = TRUE) / tabulate(sub, m)
  fit <- tryCatch(
    suppressWarnings(stats::kmeans(Y, centres, iter.max = refine_iter)),
    error = function(e) NULL
  )
  if (is.null(fit) || any(tabulate(fit$cluster, m) == 0L)) return(sub)
  fit$cluster
}
