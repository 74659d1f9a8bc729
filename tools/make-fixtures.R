# Writes the fixture that the R and the Python test suites both check
# korvane against (tests/fixtures/): a small data set, new points, and for
# each case of `cases` below what korvane() gives on it. Run with
# `make fixtures` after a deliberate change of behaviour; the tests then
# check the new results.
#
# Coordinates are multiples of 2^-10, whose decimal forms are exact, so
# that every reader gets the same doubles. Results are written with 17
# significant digits ("%.17g"), which name one double each: Python reads
# them back exactly, and the R test compares its results formatted the
# same way with the strings written here.

suppressPackageStartupMessages(library(korvane))

out <- if (length(commandArgs(TRUE))) commandArgs(TRUE)[1] else file.path("tests", "fixtures")
dir.create(out, showWarnings = FALSE, recursive = TRUE)

set.seed(20240611)
dyadic <- function(x) round(x * 1024) / 1024
group <- function(n, centre, sd) {
  sapply(centre, function(m) stats::rnorm(n, m, sd))
}
X <- dyadic(rbind(
  group(100, c(4, 0, 1), 0.7),
  group(80, c(0, 5, 2), 0.6),
  group(60, c(-4, -3, 3), 0.8),
  matrix(stats::runif(60, -8, 8), ncol = 3)   # 20 outliers
))
colnames(X) <- c("x1", "x2", "x3")
stopifnot(all(rowSums(abs(X)) > 0))
new_points <- dyadic(rbind(
  c(4, 0, 1), c(0, 5, 2), c(-4, -3, 3), c(2, 2, 1.5), c(8, 8, 8), c(-8, 8, -8),
  X[c(1, 101, 181, 241), ],                      # equal to clustered points
  matrix(stats::runif(30, -6, 6), ncol = 3)
))
colnames(new_points) <- colnames(X)
# two further point sets for the tiers of the choice of k: three groups
# that overlap (no gap between them; the sums of squares decide), and one
# skewed cloud without clusters (no clear structure)
overlap <- dyadic(rbind(group(90, c(0, 0, 0), 1), group(90, c(3, 0, 0), 1),
                        group(90, c(1.5, 2.6, 0), 1)))
cloud <- dyadic(matrix(stats::rexp(600), ncol = 3))
# and for many clusters (25 groups on a grid), clusters of unequal sizes
# (30 points beside 600, far apart) and two noisy moons (a choice that
# rests on the clusters coming back on copies)
grid <- as.matrix(expand.grid(1:5, 1:5)) * 4
many <- dyadic(cbind(grid[rep(1:25, each = 30), ], 0) + matrix(stats::rnorm(2250, 0, 0.4), ncol = 3))
unequal <- dyadic(rbind(group(30, c(0, 0, 0), 1), group(600, c(12, 0, 0), 1)))
arc <- seq(0, pi, length.out = 200)
moons <- dyadic(cbind(rbind(cbind(cos(arc), sin(arc)), cbind(1 - cos(arc), 0.5 - sin(arc))), 0) +
                  matrix(stats::rnorm(1200, 0, 0.08), ncol = 3))
colnames(overlap) <- colnames(cloud) <- colnames(many) <- colnames(unequal) <-
  colnames(moons) <- colnames(X)
point_sets <- list(points = X, overlap = overlap, cloud = cloud, many = many, unequal = unequal,
                   moons = moons)

# The cases: the point set (its file is <data>.csv), korvane()'s arguments
# besides X (k as a space-separated list, empty for none: k chosen; M
# empty for its default; p used by the "minkowski" metric only). With k
# chosen, one case per tier: gaps (chosen, chosen_noise), sums of squares
# (chosen_sums) and no clear structure (chosen_none); a range without 1 on
# the cloud (chosen_range: its best partition), many clusters
# (chosen_many), unequal sizes with k given and chosen (unequal,
# chosen_unequal) and the moons (chosen_moons).
cases <- data.frame(
  case = c("noise", "several_k", "plain", "skip_leaves", "manhattan", "cosine", "minkowski",
           "adaptive", "minkowski_high", "chosen", "chosen_noise", "chosen_sums", "chosen_none",
           "chosen_range", "chosen_many", "unequal", "chosen_unequal", "chosen_moons"),
  data = c(rep("points", 11), "overlap", "cloud", "cloud", "many", "unequal", "unequal", "moons"),
  k = c("3", "2 3 4 5 6", "3", "3", "3", "3", "4", "3", "3", "", "", "", "", "2 3 4 5 6", "",
        "2", "", ""),
  M = c("", "", "1", "", "", "", "", "2", "", "", "", "", "", "", "", "", "", ""),
  noise = c(TRUE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE,
            FALSE, FALSE, FALSE, FALSE, FALSE),
  skip_leaves = FALSE,
  adaptive = c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE,
               FALSE, FALSE, FALSE, FALSE, FALSE, FALSE),
  metric = c("euclidean", "euclidean", "euclidean", "euclidean", "manhattan", "cosine",
             "minkowski", "euclidean", "minkowski", "euclidean", "cosine", "euclidean",
             "euclidean", "euclidean", "euclidean", "euclidean", "euclidean", "euclidean"),
  p = c(2, 2, 2, 2, 2, 2, 3, 2, 30, 2, 2, 2, 2, 2, 2, 2, 2, 2),
  stringsAsFactors = FALSE
)
cases$skip_leaves[cases$case == "skip_leaves"] <- TRUE

g17 <- function(x) ifelse(is.na(x), "NA", sprintf("%.17g", x))
spaced <- function(x) paste(g17(x), collapse = " ")
write <- function(df, name) {
  utils::write.csv(df, file.path(out, name), row.names = FALSE, quote = FALSE)
}

# the coordinates read back must be the same doubles
for (nm in names(point_sets)) {
  write(data.frame(apply(point_sets[[nm]], 2, g17)), paste0(nm, ".csv"))
  stopifnot(identical(unname(as.matrix(utils::read.csv(file.path(out, paste0(nm, ".csv"))))),
                      unname(point_sets[[nm]])))
}
write(data.frame(apply(new_points, 2, g17)), "new-points.csv")

results <- vector("list", nrow(cases))
for (i in seq_len(nrow(cases))) {
  cs <- cases[i, ]
  args <- list(point_sets[[cs$data]], k = if (nzchar(cs$k)) as.numeric(strsplit(cs$k, " ")[[1]]), noise = cs$noise,
               skip_leaves = cs$skip_leaves, adaptive = cs$adaptive, metric = cs$metric,
               n_threads = 1)
  if (cs$metric == "minkowski") args$p <- cs$p
  if (nzchar(cs$M)) args$M <- as.numeric(cs$M)
  cl <- suppressWarnings(do.call(korvane, args))
  per_point <- data.frame(cluster = cl$cluster, outlier_score = g17(cl$outlier_score),
                          core = g17(cl$core))
  if (!is.null(cl$clusterings)) {
    for (j in seq_len(ncol(cl$clusterings))) {
      per_point[[paste0("k", colnames(cl$clusterings)[j])]] <- cl$clusterings[, j]
    }
  }
  write(per_point, sprintf("%s-points.csv", cs$case))
  tree <- unclass(cl$mst)
  write(data.frame(from = tree[, 1], to = tree[, 2], dist = g17(tree[, 3])),
        sprintf("%s-tree.csv", cs$case))
  write(data.frame(cluster = unname(predict(cl, new_points))),
        sprintf("%s-predict.csv", cs$case))
  if (!is.null(cl$k_evidence)) {
    ev <- cl$k_evidence
    write(data.frame(k = ev$k, found = ev$found, gap_ratio = g17(ev$gap_ratio),
                     gap_ratio_reference = g17(ev$gap_ratio_reference),
                     gap_ratio_spread = g17(ev$gap_ratio_spread),
                     gap_ratio_z = g17(ev$gap_ratio_z), stability = g17(ev$stability),
                     stability_reference = g17(ev$stability_reference),
                     stable = ev$stable, sums_gap = g17(ev$sums_gap),
                     sums_z = g17(ev$sums_z), silhouette = g17(ev$silhouette),
                     gap_tier = ev$gap_tier, sums_tier = ev$sums_tier),
          sprintf("%s-evidence.csv", cs$case))
  }
  results[[i]] <- data.frame(
    M_used = cl$M, suggested_k = cl$suggested_k, n_clusters = cl$n_clusters,
    n_noise = cl$n_noise, threshold = spaced(cl$threshold), cut_edges = spaced(cl$cut_edges),
    reference = spaced(cl$reference), size = spaced(cl$size),
    separation = spaced(cl$gaps$separation),
    rule = if (is.null(cl$choice)) "" else cl$choice$rule,
    strength = if (is.null(cl$choice)) "" else cl$choice$strength,
    best_k = if (is.null(cl$choice)) "" else cl$choice$best_k,
    draws = if (is.null(cl$choice)) "" else cl$choice$draws,
    copies = if (is.null(cl$choice)) "" else cl$choice$copies, stringsAsFactors = FALSE)
}
write(cbind(cases, do.call(rbind, results)), "cases.csv")
cat(sprintf("korvane fixtures: %d cases on %s written to %s\n", nrow(cases),
            paste(sprintf("%d %s", vapply(point_sets, nrow, 0L), names(point_sets)),
                  collapse = ", "), out))
