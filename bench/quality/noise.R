# Noise labels and outlier scores of korvane() against dbscan::hdbscan() on
# labelled data with 5% uniform noise (labelled 0): mlbench spirals, smiley
# and Cassini ovals, the blob-and-moon shapes, korvane_shapes and FCPS sets.
#
# For each set, with k the true number of groups:
# - ARI on the points that are not noise in truth (a point labelled 0 counts
#   as a cluster of its own), for korvane(noise = TRUE), korvane() without
#   noise labels and hdbscan's labels;
# - precision and recall of the noise label (label 0 against true noise);
# - the area under the ROC curve of korvane's outlier_score and of hdbscan's
#   GLOSH scores (outlier_scores) for telling true noise apart;
# - korvane's precision, recall and F1 over all sets at several score
#   cut-offs (noise = TRUE uses 2/3).
#
# Run from the package root after installing korvane:
#   Rscript bench/quality/noise.R

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
for (p in c("korvane", "dbscan", "mlbench", "FCPS")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench/quality/noise.R needs the package ", p, call. = FALSE)
}
options(width = 150)

precision_recall <- function(pred_noise, true_noise) {
  hit <- sum(pred_noise & true_noise)
  c(precision = if (any(pred_noise)) hit / sum(pred_noise) else NA,
    recall = hit / sum(true_noise))
}
auc <- function(score, positive) {
  r <- rank(score)
  np <- sum(positive)
  (sum(r[positive]) - np * (np + 1) / 2) / (np * sum(!positive))
}

sets <- noisy_sets()
min_pts <- 10
rows <- lapply(names(sets), function(nm) {
  s <- sets[[nm]]
  truth_noise <- s$y == 0
  kor <- korvane::korvane(s$X, k = s$k, noise = TRUE)
  plain <- korvane::korvane(s$X, k = s$k, mst = kor)
  h <- dbscan::hdbscan(s$X, minPts = min_pts)
  keep <- !truth_noise
  pk <- precision_recall(kor$cluster == 0, truth_noise)
  ph <- precision_recall(h$cluster == 0, truth_noise)
  data.frame(
    set = nm, n = nrow(s$X), d = ncol(s$X), k = s$k,
    kor_ari = ari(kor$cluster[keep], s$y[keep]),
    kor_plain_ari = ari(plain$cluster[keep], s$y[keep]),
    hdb_ari = ari(h$cluster[keep], s$y[keep]),
    hdb_k = length(setdiff(unique(h$cluster), 0)),
    kor_prec = pk[["precision"]], kor_rec = pk[["recall"]],
    hdb_prec = ph[["precision"]], hdb_rec = ph[["recall"]],
    kor_auc = auc(kor$outlier_score, truth_noise),
    glosh_auc = auc(h$outlier_scores, truth_noise),
    score = I(list(kor$outlier_score)), truth = I(list(truth_noise))
  )
})
tab <- do.call(rbind, rows)
shown <- tab[, setdiff(names(tab), c("score", "truth"))]
num <- vapply(shown, is.double, TRUE)
shown[num] <- lapply(shown[num], round, 3)
mean_row <- shown[1, ]
mean_row[] <- NA
mean_row$set <- "mean"
mean_row[num] <- lapply(shown[num], function(x) round(mean(x, na.rm = TRUE), 3))
shown <- rbind(shown, mean_row)

cutoffs <- c(0.5, 0.6, 2 / 3, 0.75, 0.8)
sweep <- t(vapply(cutoffs, function(cut) {
  pr <- vapply(seq_len(nrow(tab)), function(i) {
    precision_recall(tab$score[[i]] > cut, tab$truth[[i]])
  }, c(precision = 0, recall = 0))
  f1 <- ifelse(is.na(pr[1, ]) | pr[1, ] + pr[2, ] == 0, 0,
               2 * pr[1, ] * pr[2, ] / (pr[1, ] + pr[2, ]))
  c(cutoff = cut, precision = mean(pr[1, ], na.rm = TRUE), recall = mean(pr[2, ]),
    F1 = mean(f1))
}, c(cutoff = 0, precision = 0, recall = 0, F1 = 0)))
hf1 <- with(tab, ifelse(is.na(hdb_prec) | hdb_prec + hdb_rec == 0, 0,
                        2 * hdb_prec * hdb_rec / (hdb_prec + hdb_rec)))

lines <- c(
  sprintf("korvane(X, k = true k, noise = TRUE) against dbscan::hdbscan(X, minPts = %d);", min_pts),
  "ARI on the true non-noise points; prec/rec of the noise label; AUC of the scores for true noise.",
  "", utils::capture.output(print(shown, row.names = FALSE)), "",
  "korvane outlier_score cut-offs, means over the sets (noise = TRUE uses 2/3):",
  utils::capture.output(print(round(as.data.frame(sweep), 3), row.names = FALSE)),
  sprintf("hdbscan noise label, means over the sets: precision %.3f, recall %.3f, F1 %.3f",
          mean(tab$hdb_prec, na.rm = TRUE), mean(tab$hdb_rec), mean(hf1)),
  sprintf("ratios korvane / hdbscan: mean ARI on non-noise %.2f, mean AUC of the scores %.3f",
          mean(tab$kor_ari) / mean(tab$hdb_ari), mean(tab$kor_auc) / mean(tab$glosh_auc))
)
writeLines(lines)
write_results(lines, "noise.txt", "Noise labels and outlier scores, Rscript bench/quality/noise.R")
