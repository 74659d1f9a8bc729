# The fixture that tools/make-fixtures.R wrote (tests/fixtures/), which the
# Python suite checks the Python package against too: korvane() must still
# give its labels, thresholds, trees, core distances, outlier scores,
# reference levels, choice of k and predictions. Doubles are compared as
# the fixture wrote them, with 17 significant digits (one double each).
# After a deliberate change of behaviour, `make fixtures` writes it anew.

fixture_file <- function(name) test_path("..", "fixtures", name)

read_fixture <- function(name) {
  utils::read.csv(fixture_file(name), colClasses = "character")
}

g17 <- function(x) ifelse(is.na(x), "NA", sprintf("%.17g", x))
spaced <- function(x) paste(g17(x), collapse = " ")

test_that("korvane() gives the results of the shared fixture", {
  skip_if_not(file.exists(fixture_file("cases.csv")))
  point_set <- function(name) as.matrix(utils::read.csv(fixture_file(paste0(name, ".csv"))))
  new_points <- as.matrix(utils::read.csv(fixture_file("new-points.csv")))
  cases <- read_fixture("cases.csv")
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    info <- cs$case
    args <- list(point_set(cs$data), k = if (nzchar(cs$k)) as.numeric(strsplit(cs$k, " ")[[1]]),
                 noise = cs$noise == "TRUE",
                 skip_leaves = cs$skip_leaves == "TRUE", adaptive = cs$adaptive == "TRUE",
                 metric = cs$metric, n_threads = 1 + i %% 2, keep_core = TRUE)
    if (cs$metric == "minkowski") args$p <- as.numeric(cs$p)
    if (nzchar(cs$M)) args$M <- as.numeric(cs$M)
    cl <- suppressWarnings(do.call(korvane, args))
    points <- read_fixture(sprintf("%s-points.csv", cs$case))
    tree <- read_fixture(sprintf("%s-tree.csv", cs$case))
    expect_identical(as.character(cl$M), cs$M_used, info = info)
    expect_identical(as.character(cl$suggested_k), cs$suggested_k, info = info)
    expect_identical(as.character(cl$n_clusters), cs$n_clusters, info = info)
    expect_identical(as.character(cl$n_noise), cs$n_noise, info = info)
    expect_identical(spaced(cl$threshold), cs$threshold, info = info)
    expect_identical(spaced(cl$cut_edges), cs$cut_edges, info = info)
    expect_identical(spaced(cl$reference), cs$reference, info = info)
    expect_identical(spaced(cl$size), cs$size, info = info)
    expect_identical(spaced(cl$gaps$separation), cs$separation, info = info)
    for (field in c("rule", "strength", "best_k", "draws", "copies")) {
      expect_identical(if (is.null(cl$choice)) "" else as.character(cl$choice[[field]]),
                       cs[[field]], info = paste(info, field))
    }
    if (!is.null(cl$k_evidence)) {
      ev <- read_fixture(sprintf("%s-evidence.csv", cs$case))
      expect_identical(as.character(cl$k_evidence$k), ev$k, info = info)
      for (col in c("gap_ratio", "gap_ratio_reference", "gap_ratio_spread", "gap_ratio_z",
                    "stability", "stability_reference", "sums_gap", "sums_z", "silhouette")) {
        expect_identical(g17(cl$k_evidence[[col]]), ev[[col]], info = paste(info, col))
      }
      for (col in c("gap_tier", "stable", "sums_tier")) {
        expect_identical(as.character(cl$k_evidence[[col]]), ev[[col]], info = paste(info, col))
      }
    }
    expect_identical(as.character(unname(cl$cluster)), points$cluster, info = info)
    expect_identical(g17(cl$outlier_score), points$outlier_score, info = info)
    expect_identical(g17(cl$core), points$core, info = info)
    expect_identical(as.character(unname(cl$mst[, 1])), tree$from, info = info)
    expect_identical(as.character(unname(cl$mst[, 2])), tree$to, info = info)
    expect_identical(g17(unname(cl$mst[, 3])), tree$dist, info = info)
    if (!is.null(cl$clusterings)) {
      for (k in colnames(cl$clusterings)) {
        expect_identical(as.character(unname(cl$clusterings[, k])), points[[paste0("k", k)]],
                         info = info)
      }
    }
    expect_identical(as.character(unname(predict(cl, new_points))),
                     read_fixture(sprintf("%s-predict.csv", cs$case))$cluster, info = info)
  }
})
