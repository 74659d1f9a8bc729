# Every registered routine refuses what the public functions refuse, with a
# message that names the setting: the cases of a reliability audit and
# each bad setting of each routine, one line each. The library checks the
# values before any work and the R layer words its refusals, so a direct
# .Call says what korvane(), mst_points() and the others say; no bad input
# reaches an assertion (but the invariants that `_korvane_dot_korvane`
# documents: rows not sorted by weight, fewer than 3 vertices, no tree).

set.seed(34)
X <- matrix(rnorm(40), 20)
tree <- unclass(mst_points(X))
settings <- list(k = 2L, M = 1L, min_cluster_size = 3L, min_cluster_factor = 0.25,
                 skip_leaves = FALSE, adaptive = FALSE, refine = TRUE, noise = FALSE,
                 verbose = FALSE, progress = FALSE, algorithm = "auto", n_threads = 1L,
                 metric = "euclidean", p = 2, dist_size = 0, seed = c(1, 2), n_neighbors = 30L)
with_settings <- function(...) utils::modifyList(settings, list(...))
dv <- as.double(dist(X))
no_columns <- matrix(numeric(0), 25, 0)
with_na <- replace(X, 3, NA)
with_inf <- replace(X, 3, Inf)
Q <- X[1:3, , drop = FALSE]
labels <- rep(1:2, 10)

refusals <- list(
  # korvane()'s routine: the audit's cases first
  list("dot_cluster", list(no_columns, NULL, with_settings(algorithm = "kdtree")), "`X` must have at least one row and one column"),
  list("dot_cluster", list(no_columns, NULL, settings), "`X` must have at least one row and one column"),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "approx", metric = "manhattan")), "`algorithm` \"approx\" works in the \"euclidean\" and \"cosine\" metrics only"),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "approx", n_neighbors = 0L)), "`n_neighbors` must be at least 1, not 0"),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "approx", n_neighbors = -5L)), "`n_neighbors` must be at least 1, not -5"),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "approx", n_neighbors = NA_integer_)), "`n_neighbors` must be a single whole number"),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "approx", seed = numeric(0))), "`seed` must be two whole numbers from 0 to 2\\^32 - 1"),
  list("dot_cluster", list(with_na, tree, settings), "`X` must hold only finite values"),
  list("dot_cluster", list(with_inf, tree, settings), "`X` must hold only finite values"),
  list("dot_cluster", list(replace(dv, 3, -1), NULL, with_settings(dist_size = 20)), "`X` must not hold negative distances"),
  list("dot_cluster", list(X, NULL, with_settings(n_threads = 1025L)), "`n_threads` must be between 1 and 1024, not 1025"),
  # and each of its other settings
  list("dot_cluster", list(X, NULL, with_settings(k = 0L)), "`k` must be between 1 and 20, not 0"),
  list("dot_cluster", list(X, NULL, with_settings(k = 2)), "`k` must be an integer vector"),
  list("dot_cluster", list(X, NULL, with_settings(M = 0L)), "`M` must be between 1 and 20, not 0"),
  list("dot_cluster", list(X, NULL, with_settings(M = 21L)), "`M` must be between 1 and 20, not 21"),
  list("dot_cluster", list(X, NULL, with_settings(min_cluster_size = -1L)), "`min_cluster_size` must be at least 0, not -1"),
  list("dot_cluster", list(X, NULL, with_settings(min_cluster_factor = 1)), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
  list("dot_cluster", list(X, NULL, with_settings(n_threads = 0L)), "`n_threads` must be between 1 and 1024, not 0"),
  list("dot_cluster", list(X, NULL, with_settings(metric = "cos")), "`metric` must be one of \"euclidean\""),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "fast")), "`algorithm` must be one of \"auto\""),
  list("dot_cluster", list(X, NULL, with_settings(algorithm = "brute", metric = "maximum")), "`algorithm` \"brute\" works in the \"euclidean\" and \"cosine\" metrics only"),
  list("dot_cluster", list(X, NULL, with_settings(metric = "minkowski", p = 0.5)), "`p` must be a single finite number of at least 1"),
  list("dot_cluster", list(X, NULL, with_settings(metric = "minkowski", p = Inf)), "`p` must be a single finite number of at least 1"),
  list("dot_cluster", list(dv, NULL, with_settings(dist_size = 20, algorithm = "kdtree")), "`algorithm` must be \"auto\" or \"prim\" for a `dist` object"),
  list("dot_cluster", list(dv, NULL, with_settings(dist_size = 20, metric = "manhattan")), "`metric` is not used for a `dist` object"),
  list("dot_cluster", list(dv[-1], NULL, with_settings(dist_size = 20)), "`X` must be a valid `dist` object"),
  list("dot_cluster", list(rbind(0, X[, 1]), NULL, with_settings(metric = "cosine")), "`X` has rows of length 0 \\(row 1\\)"),
  list("dot_cluster", list(1:3, NULL, settings), "`X` must be a numeric matrix"),
  list("dot_cluster", list(X, NULL, with_settings(verbose = NA)), "`verbose` must be a single TRUE or FALSE"),
  list("dot_cluster", list(X, NULL, list()), "`verbose` must be a single TRUE or FALSE"),
  list("dot_cluster", list(X, NULL, "settings"), "`settings` must be a list"),
  list("dot_cluster", list(X, tree[1:5, ], settings), "`mst` must be a tree on the 20 points: 19 edges, not 5"),
  list("dot_cluster", list(X, replace(tree, 40, -1), settings), "`mst` must have finite, non-negative weights"),
  list("dot_cluster", list(X, replace(tree, 1, tree[1, 2]), settings), "`mst` joins a vertex to itself"),
  list("dot_cluster", list(X, "tree", settings), "`mst` must be a numeric matrix or a data frame"),
  # mst_points()'s
  list("dot_mst_points", list(no_columns, 1L, "kdtree", 1L, FALSE, "euclidean", 2, FALSE), "`X` must have at least one row and one column"),
  list("dot_mst_points", list(X, 0L, "auto", 1L, FALSE, "euclidean", 2, FALSE), "`M` must be between 1 and 20, not 0"),
  list("dot_mst_points", list(X, NA_integer_, "auto", 1L, FALSE, "euclidean", 2, FALSE), "`M` must be a single whole number"),
  list("dot_mst_points", list(X, 1L, "approx", 1L, FALSE, "maximum", 2, FALSE), "`algorithm` \"approx\" works in"),
  list("dot_mst_points", list(X, 1L, "auto", 0L, FALSE, "euclidean", 2, FALSE), "`n_threads` must be between 1 and 1024, not 0"),
  list("dot_mst_points", list(X, 1L, "brute", 1L, FALSE, "manhattan", 2, FALSE), "`algorithm` \"brute\" works in"),
  list("dot_mst_points", list(X, 1L, "auto", 1L, FALSE, "hamming", 2, FALSE), "`metric` must be one of"),
  list("dot_mst_points", list(X, 1L, "auto", 1L, FALSE, "minkowski", NaN, FALSE), "`p` must be a single finite number of at least 1"),
  list("dot_mst_points", list(X, 1L, "auto", 1L, NA, "euclidean", 2, FALSE), "`verbose` must be a single TRUE or FALSE"),
  list("dot_mst_points", list(X, 1L, "auto", 1L, FALSE, "euclidean", 2, "yes"), "`progress` must be a single TRUE or FALSE"),
  list("dot_mst_points", list(with_na, 1L, "auto", 1L, FALSE, "euclidean", 2, FALSE), "`X` must hold only finite values"),
  list("dot_mst_points", list(matrix("1", 2, 2), 1L, "auto", 1L, FALSE, "euclidean", 2, FALSE), "`X` must be a numeric matrix"),
  list("dot_mst_points", list(rbind(X, 0), 1L, "auto", 1L, FALSE, "cosine", 2, FALSE), "`X` has rows of length 0 \\(row 21\\)"),
  list("dot_mst_points", list(cbind(c(-1e308, 1e308)), 1L, "auto", 1L, FALSE, "euclidean", 2, FALSE), "`X` has points so far apart that their distance exceeds the largest double"),
  list("dot_mst_points", list(cbind(c(1e308, 0, 1e-300), c(1e308, 0, 0)), 1L, "kdtree", 1L, FALSE, "euclidean", 2, FALSE), "`X` spans too many orders of magnitude"),
  # the tree of a `dist` object
  list("dot_mst_dist", list(replace(dv, 2, NA), 20, 1L, "auto", "euclidean", 1L, FALSE, FALSE), "`X` must hold only finite distances"),
  list("dot_mst_dist", list(replace(dv, 2, -Inf), 20, 1L, "auto", "euclidean", 1L, FALSE, FALSE), "`X` must hold only finite distances"),
  list("dot_mst_dist", list(replace(dv, 2, -1), 20, 1L, "auto", "euclidean", 1L, FALSE, FALSE), "`X` must not hold negative distances"),
  list("dot_mst_dist", list(dv, 21, 1L, "auto", "euclidean", 1L, FALSE, FALSE), "`X` must be a valid `dist` object"),
  list("dot_mst_dist", list(dv, -1, 1L, "auto", "euclidean", 1L, FALSE, FALSE), "`n` must be a single whole number"),
  list("dot_mst_dist", list(dv, 20, 21L, "auto", "euclidean", 1L, FALSE, FALSE), "`M` must be between 1 and 20, not 21"),
  list("dot_mst_dist", list(dv, 20, 1L, "balltree", "euclidean", 1L, FALSE, FALSE), "`algorithm` must be \"auto\" or \"prim\" for a `dist` object"),
  list("dot_mst_dist", list(dv, 20, 1L, "auto", "cosine", 1L, FALSE, FALSE), "`metric` is not used for a `dist` object"),
  # the approximate builder and its neighbour graph
  list("dot_mst_approx", list(with_na, 1L, 5L, 1L, c(1, 2), FALSE, FALSE, "euclidean"), "`X` must hold only finite values"),
  list("dot_mst_approx", list(X, 1L, 5L, 1L, 1, FALSE, FALSE, "euclidean"), "`seed` must be two whole numbers"),
  list("dot_mst_approx", list(X, 1L, 5L, 1L, c(-1, 2), FALSE, FALSE, "euclidean"), "`seed` must be two whole numbers"),
  list("dot_mst_approx", list(X, 1L, 0L, 1L, c(1, 2), FALSE, FALSE, "euclidean"), "`n_neighbors` must be at least 1, not 0"),
  list("dot_mst_approx", list(X, 0L, 5L, 1L, c(1, 2), FALSE, FALSE, "euclidean"), "`M` must be between 1 and 20, not 0"),
  list("dot_mst_approx", list(X, 1L, 5L, 0L, c(1, 2), FALSE, FALSE, "euclidean"), "`n_threads` must be between 1 and 1024, not 0"),
  list("dot_mst_approx", list(X, 1L, 5L, 1L, c(1, 2), FALSE, FALSE, "manhattan"), "`algorithm` \"approx\" works in"),
  list("dot_knn_approx", list(X, 0L, 1L, c(1, 2), FALSE), "`n_neighbors` must be at least 1, not 0"),
  list("dot_knn_approx", list(X, 5L, 1L, numeric(0), FALSE), "`seed` must be two whole numbers"),
  list("dot_knn_approx", list(with_inf, 5L, 1L, c(1, 2), FALSE), "`X` must hold only finite values"),
  list("dot_knn_approx", list(X, 5L, 0L, c(1, 2), FALSE), "`n_threads` must be between 1 and 1024, not 0"),
  # the nearest points and predict()'s labels
  list("dot_nearest", list(X, numeric(20), replace(Q, 1, NaN), 1L, "euclidean", 2), "`Q` must hold only finite values"),
  list("dot_nearest", list(X, replace(numeric(20), 2, -1), Q, 1L, "euclidean", 2), "`core` must not hold negative values"),
  list("dot_nearest", list(X, numeric(19), Q, 1L, "euclidean", 2), "`core` must have 20 values, not 19"),
  list("dot_nearest", list(X, numeric(20), Q[, 1, drop = FALSE], 1L, "euclidean", 2), "`Q` must have 2 columns, as the clustered points, not 1"),
  list("dot_nearest", list(X, numeric(20), Q, 0L, "euclidean", 2), "`n_threads` must be between 1 and 1024, not 0"),
  list("dot_predict", list(X, replace(labels, 4, 5L), c(1, 1), FALSE, Q, 1L, "euclidean", 2), "`labels` must hold cluster numbers from 0 to 2, not 5"),
  list("dot_predict", list(X, labels[-1], c(1, 1), FALSE, Q, 1L, "euclidean", 2), "`labels` must have 20 values, not 19"),
  list("dot_predict", list(X, labels, c(1, 1), NA, Q, 1L, "euclidean", 2), "`noise` must be a single TRUE or FALSE"),
  list("dot_predict", list(X, labels, c(1, 1), FALSE, replace(Q, 2, Inf), 1L, "euclidean", 2), "`Q` must hold only finite values"),
  list("dot_predict", list(X, labels, c(1, 1), FALSE, Q, 1L, "maximal", 2), "`metric` must be one of"),
  # cut_mst()'s
  list("cut_mst", list(tree, 0L, 1L, 0.25, FALSE, FALSE, FALSE), "`k` must be between 1 and 20, not 0"),
  list("cut_mst", list(tree, 21L, 1L, 0.25, FALSE, FALSE, FALSE), "`k` must be between 1 and 20, not 21"),
  list("cut_mst", list(tree, 2L, -1L, 0.25, FALSE, FALSE, FALSE), "`min_cluster_size` must be at least 0, not -1"),
  list("cut_mst", list(tree, 2L, 1L, 0, FALSE, FALSE, FALSE), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
  list("cut_mst", list(tree, 2L, 1L, 0.25, NA, FALSE, FALSE), "`skip_leaves` must be a single TRUE or FALSE"),
  list("cut_mst", list(tree, 2.5, 1L, 0.25, FALSE, FALSE, FALSE), "`k` must be a single whole number"),
  list("cut_mst", list(replace(tree, 50, NaN), 2L, 1L, 0.25, FALSE, FALSE, FALSE), "`mst` has a missing weight"),
  list("cut_mst", list(matrix("1", 3, 3), 2L, 1L, 0.25, FALSE, FALSE, FALSE), "`mst` must be a numeric matrix or a data frame"),
  # the hierarchy's
  list("tree_merges", list(rbind(c(1, 2, 1), c(2, 3, 1), c(3, 1, 2)), 4), "`mst` does not describe a tree"),
  list("tree_merges", list(tree, 5), "`mst` must be a tree on the 5 points: 4 edges, not 19"),
  list("tree_merges", list(replace(tree, 1, 0), 20), "`mst` holds an endpoint that is not a vertex number"),
  list("tree_merges", list(tree, NA), "`n` must be a single number"),
  list("tree_merges", list(tree, 2.5), "`n` must be a single whole number"),
  # the default smoothing's
  list("dot_default_M", list(20, 0L, 3L, 0.25), "`k` must be between 1 and 20, not 0"),
  list("dot_default_M", list(0, integer(0), 3L, 0.25), "`X` must have at least one row and one column"),
  list("dot_default_M", list(1e12, integer(0), 3L, 0.25), "`X` must hold at most [0-9]+ points, not 1e\\+12"),
  list("dot_default_M", list(20, 2L, 3L, 2), "`min_cluster_factor` must be a single number in \\(0, 1\\)"),
  list("dot_default_M", list(20, 2, 3L, 0.25), "`k` must be an integer vector"),
  # the routine of the README keeps its own documented messages
  list("dot_korvane", list(tree[order(tree[, 3]), ], 2L, 1L, 0, FALSE, FALSE, FALSE), "^`min_cluster_factor` must be in \\(0, 1\\)$"),
  list("dot_korvane", list(tree, 0L, 1L, 0.25, FALSE, FALSE, FALSE), "^invalid number of clusters requested, `k`$"),
  list("graph_incidences", list(c(1, 2, 3), 3), "`ind` must hold two endpoints per edge"),
  list("graph_incidences", list(c(1, 2), -1), "`n` must be a number from 0 to 2\\^31 - 1")
)

test_that("every registered routine refuses bad settings by name, one case a line", {
  for (r in refusals) {
    routine <- get(paste0("_korvane_", r[[1]]), envir = asNamespace("korvane"))
    err <- tryCatch(do.call(.Call, c(list(routine), r[[2]])), error = function(e) e)
    info <- sprintf("%s: %s", r[[1]], r[[3]])
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), r[[3]], info = info)
    expect_false(startsWith(conditionMessage(err), "[korvane] Assertion"), info = info)
  }
  # every routine the package registers has its lines (the one without
  # arguments has nothing to refuse)
  registered <- sub("^_korvane_", "", names(getDLLRegisteredRoutines("korvane")$.Call))
  tried <- unique(vapply(refusals, `[[`, "", 1))
  expect_setequal(setdiff(registered, "dot_names"), tried)
})

test_that("the public functions refuse the audit's cases as their routines do", {
  cases <- list(
    list(quote(korvane(no_columns)), "`X` must have at least one row and one column"),
    list(quote(korvane(X, k = 2, algorithm = "approx", metric = "manhattan")), "`algorithm` \"approx\" works in"),
    list(quote(mst_points(X, metric = "manhattan", algorithm = "approx")), "`algorithm` \"approx\" works in"),
    list(quote(korvane(with_na, k = 2, mst = tree)), "`X` must hold only finite values"),
    list(quote(korvane(structure(replace(dv, 3, -1), class = "dist", Size = 20L))), "`X` must not hold negative distances"),
    list(quote(korvane(X, k = 2, n_threads = 1025)), "`n_threads` must be between 1 and 1024, not 1025")
  )
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
  }
  # a tree given as a data frame (that records no M) gives the hierarchy
  # of the same tree as a matrix (its M recorded)
  from_frame <- suppressMessages(korvane(X, k = 2, M = 1, mst = as.data.frame(tree)))
  from_matrix <- korvane(X, k = 2, M = 1, mst = tree)
  expect_identical(as.hclust(from_frame)$merge, as.hclust(from_matrix)$merge)
  expect_identical(as.hclust(from_frame)$height, as.hclust(from_matrix)$height)
  # more threads than the machine has cores give the same clusters (the
  # library uses no more threads than there are cores)
  expect_identical(korvane(X, k = 2, n_threads = 1024)$cluster, korvane(X, k = 2, n_threads = 1)$cluster)
})
