# Separations and gaps of the clusterings for several k, and the suggested
# k.

# One row per k asked: the number of clusters found, the separation (the
# weight of the lightest edge cut) and the gap (separation at k over
# separation at k + 1). `cuts` holds the labelled vectors of cut_tree(),
# named by k, for every k asked and k + 1.
k_gaps <- function(edges, cuts, k_asked) {
  found <- function(k) {
    lab <- cuts[[as.character(k)]]
    if (is.null(lab)) NA_integer_ else max(lab)
  }
  separation <- function(k) {
    lab <- cuts[[as.character(k)]]
    if (is.null(lab) || max(lab) < k || k < 2) return(NA_real_)
    min(edges[attr(lab, "cut_edges"), 3])
  }
  sep <- vapply(k_asked, separation, 0)
  sep_next <- vapply(k_asked + 1L, separation, 0)
  gap <- sep / sep_next
  data.frame(k = k_asked, found = vapply(k_asked, found, 0L),
             separation = sep, gap = gap)
}

# The k with the largest gap (the smaller on ties), or 1 (no clear
# structure) when that gap is no larger than `null_gap`, the largest gap
# of data without clusters; when no gap is defined, the smallest k that
# gave the most clusters.
suggest_k <- function(gaps, null_gap = NA_real_) {
  ok <- !is.na(gaps$gap)
  if (!any(ok)) return(gaps$k[which.max(gaps$found)])
  best <- which.max(gaps$gap[ok])
  if (!is.na(null_gap) && !(gaps$gap[ok][best] > null_gap)) return(1L)
  gaps$k[ok][best]
}

# Data sets without clusters that the gaps are compared with, and the
# points each holds at most: the largest gap over reference_draws such
# sets is what chance alone gives.
reference_draws <- 5L
reference_points <- 5000L

# The largest gap, over the k asked, of reference data without clusters:
# points drawn uniformly in the box that the principal components of X
# span (as many points as X has, at most reference_points), with the same
# settings. The draws use a fixed seed and leave R's random number stream
# as it was. NA for a `dist` object (no coordinates).
reference_gap <- function(X, k_asked, M, min_cluster_size, min_cluster_factor,
                          skip_leaves, adaptive, n_threads, metric = "euclidean", p = 2) {
  if (inherits(X, "dist") || is.na(M) || is.na(metric)) return(NA_real_)
  if (metric == "cosine") X <- unit_rows(X)
  Z <- stats::prcomp(X)$x
  m <- min(nrow(X), reference_points)
  k_ref <- k_asked[k_asked <= m]
  if (length(k_ref) < 2L) return(NA_real_)
  k_cut <- sort(unique(c(k_ref, k_ref[k_ref < m] + 1L)))
  lo <- apply(Z, 2L, min)
  hi <- apply(Z, 2L, max)
  with_seed(20261217L, {
    gaps <- vapply(seq_len(reference_draws), function(b) {
      R <- matrix(stats::runif(m * ncol(Z), rep(lo, each = m), rep(hi, each = m)), m)
      if (metric == "cosine") R <- R[rowSums(abs(R)) > 0, , drop = FALSE]
      edges <- bare_edges(build_tree(R, min(M, nrow(R)), FALSE, "auto", "X", n_threads,
                                     metric = metric, p = p)$edges)
      cuts <- lapply(k_cut, function(k) {
        cut_tree(edges, k, min_cluster_size, min_cluster_factor, skip_leaves, adaptive, FALSE)
      })
      names(cuts) <- k_cut
      g <- k_gaps(edges, cuts, k_ref)$gap
      if (all(is.na(g))) 1 else max(g, na.rm = TRUE)
    }, 0)
  })
  max(gaps)
}

# Evaluates expr with R's random number generator seeded with `seed`, then
# puts the generator's state back as it was.
with_seed <- function(seed, expr) {
  env <- globalenv()
  old <- if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    get(".Random.seed", envir = env, inherits = FALSE)
  }
  on.exit({
    if (is.null(old)) {
      if (exists(".Random.seed", envir = env, inherits = FALSE)) {
        rm(".Random.seed", envir = env)
      }
    } else {
      assign(".Random.seed", old, envir = env)
    }
  })
  set.seed(seed)
  expr
}
