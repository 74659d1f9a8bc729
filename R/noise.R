# The noise rule as predict() applies it to new points.

# Noise cut-off on the outlier score: a level more than three times the
# cluster's reference level.
noise_cutoff <- 2 / 3

# 1 - reference / level where the level exceeds the reference, else 0.
outlier_score <- function(level, reference) {
  score <- numeric(length(level))
  high <- !is.na(level) & !is.na(reference) & level > reference
  score[high] <- 1 - reference[high] / level[high]
  score
}
