# Outlier scores and noise labels, from the tree's edge weights.

# Noise cut-off on the outlier score: a level more than three times the
# cluster's reference level.
noise_cutoff <- 2 / 3

# The level of each of the n points: the weight of the lightest tree edge
# at it (NA for a lone point).
point_levels <- function(edges, n) {
  level <- rep(NA_real_, n)
  if (nrow(edges)) {
    v <- c(edges[, 1], edges[, 2])
    w <- c(edges[, 3], edges[, 3])
    o <- order(w, decreasing = TRUE, method = "radix")
    # later assignments win: each point ends with its lightest edge
    level[v[o]] <- w[o]
  }
  level
}

# Reference levels (the median level of each cluster), outlier scores and
# labels, noise set to 0 when `noise`. Noise never takes a cluster below
# `thr` points that count toward sizes (`counted`): where more of them score
# above the cut-off, the highest scores become noise.
outliers <- function(labels, level, noise, counted = rep(TRUE, length(labels)), thr = 0) {
  n_cl <- max(labels)
  reference <- vapply(split(level, factor(labels, seq_len(n_cl))), function(l) {
    l <- l[!is.na(l)]
    if (length(l)) stats::median(l) else NA_real_
  }, 0, USE.NAMES = FALSE)
  score <- outlier_score(level, reference[labels])
  if (noise) {
    out <- which(score > noise_cutoff)
    spare <- tabulate(labels[counted], n_cl) - thr
    held <- out[counted[out]]
    # within each cluster, the highest scores first
    held <- held[order(labels[held], -score[held])]
    keep <- integer(0)
    if (length(held)) {
      rank <- stats::ave(seq_along(held), labels[held], FUN = seq_along)
      keep <- held[rank > spare[labels[held]]]
    }
    labels[setdiff(out, keep)] <- 0L
  }
  list(cluster = labels, score = score, reference = reference)
}

# 1 - reference / level where the level exceeds the reference, else 0.
outlier_score <- function(level, reference) {
  score <- numeric(length(level))
  high <- !is.na(level) & !is.na(reference) & level > reference
  score[high] <- 1 - reference[high] / level[high]
  score
}
