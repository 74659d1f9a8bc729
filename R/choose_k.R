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

# The k with the largest gap (the smaller on ties); when no gap is defined,
# the smallest k that gave the most clusters.
suggest_k <- function(gaps) {
  ok <- !is.na(gaps$gap)
  if (any(ok)) return(gaps$k[ok][which.max(gaps$gap[ok])])
  gaps$k[which.max(gaps$found)]
}
