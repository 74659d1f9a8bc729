# Cluster quality on labelled data: korvane() against k-means, Ward,
# Gaussian mixtures (mclust), hdbscan and spectral clustering, by the
# adjusted Rand index (ARI) of each method's labels against the classes,
# every method that takes a number of clusters given the true one.
#
# The data sets come from bench/quality/quality_data.R: a "choice" group (the sets
# the defaults of korvane() were chosen on) and a "heldout" group (fixed
# before any result was seen and not used while choosing), reported
# separately. A method that fails on a set scores ARI 0 there and is
# marked with "!".
#
# Run from the package root after installing korvane:
#   Rscript bench/quality/quality.R [--group choice|heldout|all] [--methods a,b,...]
#                           [--candidates file.R] [--fresh] [--out name]
#                           [--tables]
# --candidates sources a file that defines `candidates`, a named list of
# functions(X, k) returning labels, added to the methods (for trying
# pipelines without installing them). Results of the peers are kept per
# set in a cache directory (KORVANE_QUALITY_CACHE, by default
# korvane-quality under the temporary directory of the system) so that an
# interrupted run resumes; --fresh ignores it and measures everything in
# this run, side by side. The tables go to bench/results/quality/<out>.txt and
# .csv (out = "quality" by default); --tables only rewrites the .txt from
# the .csv of an earlier run.

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
options(width = 200, warn = 1)

source("bench/common.R")
source("bench/quality/quality_data.R")

peers_needed <- c("mclust", "kernlab", "dbscan", "fastcluster")
missing_pkgs <- setdiff(c(peers_needed, quality_data_packages),
                        rownames(utils::installed.packages()))
if (length(missing_pkgs)) {
  utils::chooseCRANmirror(graphics = FALSE, ind = 1)
  utils::install.packages(missing_pkgs)
}
if (!requireNamespace("korvane", quietly = TRUE)) {
  stop("install korvane first (R CMD INSTALL .)", call. = FALSE)
}
suppressPackageStartupMessages(library(mclust))  # Mclust() looks up its own helpers

# ---- methods ----------------------------------------------------------------

methods <- list(
  korvane = function(X, k) {
    res <- korvane::korvane(X, k = k)
    # korvane 0.1.0 before the result object gave the bare labels
    if (is.list(res)) res$cluster else as.integer(res)
  },
  # the pipeline and defaults of korvane 0.1.0: the tree of mutual
  # reachability distances (M = 5) cut with a floor of 10 points (n / k on
  # small data) and a quarter of an even share
  korvane_0.1 = function(X, k) {
    n <- nrow(X)
    as.integer(korvane::cut_mst(korvane::mst_points(X, M = 5), k = k,
                                min_cluster_size = min(10, max(1, floor(n / k))),
                                min_cluster_factor = 0.25))
  },
  kmeans = function(X, k) {
    set.seed(1)
    stats::kmeans(X, k, nstart = 10, iter.max = 100)$cluster
  },
  ward = function(X, k) {
    stats::cutree(fastcluster::hclust.vector(X, method = "ward"), k = k)
  },
  mclust = function(X, k) {
    fit <- mclust::Mclust(X, G = k, verbose = FALSE)
    if (is.null(fit)) stop("no mixture model could be fitted")
    fit$classification
  },
  hdbscan = function(X, k) dbscan::hdbscan(X, minPts = 10)$cluster,
  spectral = function(X, k) {
    set.seed(1)
    as.integer(kernlab::specc(X, centers = k)@.Data)
  }
)
peer_names <- c("kmeans", "ward", "mclust", "hdbscan", "spectral")

cand_file <- opt("candidates")
if (!is.null(cand_file)) {
  candidates <- NULL
  source(cand_file)
  methods <- c(methods, candidates)
}
wanted <- opt("methods")
if (!is.null(wanted)) {
  wanted <- strsplit(wanted, ",", fixed = TRUE)[[1]]
  bad <- setdiff(wanted, names(methods))
  if (length(bad)) stop("unknown methods: ", paste(bad, collapse = ", "), call. = FALSE)
  methods <- methods[wanted]
}

# ---- runs -------------------------------------------------------------------

cache_dir <- Sys.getenv("KORVANE_QUALITY_CACHE",
                        file.path(dirname(tempdir()), "korvane-quality"))
dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
fresh <- "--fresh" %in% args

# One method on one set: labels, ARI, seconds, and whether it failed.
run_one <- function(method, s) {
  key <- file.path(cache_dir, sprintf("%s--%s--%d-%d-%.6g.rds", s$name, method,
                                      nrow(s$X), ncol(s$X), sum(s$X)))
  cacheable <- method %in% peer_names
  if (cacheable && !fresh && file.exists(key)) return(readRDS(key))
  gc(FALSE)
  labels <- NULL
  msg <- ""
  secs <- system.time(
    labels <- tryCatch(methods[[method]](s$X, s$k), error = function(e) {
      msg <<- conditionMessage(e)
      NULL
    })
  )[["elapsed"]]
  ok <- !is.null(labels) && length(labels) == length(s$y) && !anyNA(labels)
  res <- list(ari = if (ok) ari(labels, s$y) else 0, seconds = secs, failed = !ok,
              message = if (ok) "" else substr(msg, 1, 120),
              found = if (ok) length(unique(labels)) else NA_integer_)
  if (cacheable) saveRDS(res, key)
  res
}

out_name <- opt("out", "quality")
txt <- file.path("bench", "results", "quality", paste0(out_name, ".txt"))
csv <- file.path("bench", "results", "quality", paste0(out_name, ".csv"))
dir.create(dirname(txt), showWarnings = FALSE, recursive = TRUE)
group <- opt("group", "all")
sets <- quality_sets()
if (group != "all") sets <- Filter(function(s) s$group == group, sets)

if ("--tables" %in% args) {
  # the tables again from the results of an earlier run, with its heading
  heading <- sub("^# ", "", grep("^# ", readLines(csv), value = TRUE))
  res <- utils::read.csv(csv, comment.char = "#", stringsAsFactors = FALSE)
  res$message[is.na(res$message)] <- ""
  methods <- stats::setNames(vector("list", length(unique(res$method))),
                             unique(res$method))
  sets <- Filter(function(s) s$name %in% res$set, sets)
} else {
  rows <- list()
  for (s in sets) {
    for (m in names(methods)) {
      r <- run_one(m, s)
      rows[[length(rows) + 1L]] <- data.frame(
        group = s$group, set = s$name, kind = s$kind, n = nrow(s$X), d = ncol(s$X),
        k = s$k, method = m, ari = r$ari, seconds = r$seconds, failed = r$failed,
        found = r$found, message = r$message, stringsAsFactors = FALSE)
      if (r$failed) message(sprintf("%s failed on %s: %s", m, s$name, r$message))
    }
    cat(sprintf("%-15s %s\n", s$name, paste(sprintf("%s %.3f", names(methods),
        vapply(rows[seq(length(rows) - length(methods) + 1L, length(rows))],
               function(r) r$ari, 0)), collapse = "  ")), file = stderr())
  }
  res <- do.call(rbind, rows)
}

# ---- tables -----------------------------------------------------------------

ari_table <- function(r) {
  tab <- tapply(r$ari, list(factor(r$set, unique(r$set)),
                            factor(r$method, names(methods))), identity)
  fail <- tapply(r$failed, list(factor(r$set, unique(r$set)),
                                factor(r$method, names(methods))), identity)
  out <- matrix(sprintf("%.3f%s", tab, ifelse(fail, "!", " ")), nrow(tab),
                dimnames = dimnames(tab))
  info <- unique(r[c("set", "kind", "n", "d", "k")])
  data.frame(info[-1], out, check.names = FALSE, row.names = info$set)
}

# Per set, seconds of each method relative to korvane() in this run.
time_table <- function(r) {
  tab <- tapply(r$seconds, list(factor(r$set, unique(r$set)),
                                factor(r$method, names(methods))), identity)
  base <- if ("korvane" %in% colnames(tab)) tab[, "korvane"] else tab[, 1]
  rel <- sweep(tab, 1, pmax(base, 0.001), "/")
  out <- matrix(sprintf("%.1f", rel), nrow(rel), dimnames = dimnames(rel))
  data.frame(`korvane s` = sprintf("%.3f", base), out, check.names = FALSE)
}

summary_table <- function(r) {
  subsets <- c(list(all = r), split(r, r$kind))
  tab <- vapply(subsets, function(p) {
    vapply(names(methods), function(m) mean(p$ari[p$method == m]), 0)
  }, numeric(length(methods)))
  # one row per subset, one column per method (also for a single method)
  tab <- matrix(tab, nrow = length(subsets), byrow = length(methods) > 1L,
                dimnames = list(names(subsets), names(methods)))
  ranks <- do.call(rbind, lapply(split(r, factor(r$set, unique(r$set))), function(p) {
    rank(-p$ari[match(names(methods), p$method)])
  }))
  colnames(ranks) <- names(methods)
  n_sets <- vapply(subsets, function(p) length(unique(p$set)), 0)
  out <- rbind(tab, `mean rank (all)` = colMeans(ranks))
  rownames(out)[seq_along(subsets)] <- sprintf("mean ARI, %s (%d sets)",
                                             names(subsets), n_sets)
  round(out, 3)
}

if (!exists("heading")) {
  commit <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE),
                     error = function(e) "unknown")
  dirty <- length(tryCatch(system2("git", c("status", "--porcelain", "--", "R", "src"),
                                   stdout = TRUE), error = function(e) character()))
  heading <- c(
    sprintf("commit %s%s", commit, if (dirty) " (with uncommitted changes in R/ or src/)" else ""),
    sprintf("date %s", format(Sys.time(), "%Y-%m-%d %H:%M %Z")),
    sprintf("korvane %s (installed in %s); R %s; %s", utils::packageVersion("korvane"),
            dirname(find.package("korvane")), getRversion(),
            paste(sprintf("%s %s", peers_needed,
                          vapply(peers_needed, function(p) format(utils::packageVersion(p)), "")),
                  collapse = ", ")),
    if (fresh) "All methods measured in this run." else
      "Peer results may come from the cache of an earlier run (times are then from that run)."
  )
}

report <- function() {
  writeLines(heading)
  cat("Adjusted Rand index against the classes, true number of clusters given",
      "(hdbscan, minPts 10, finds its own;\nits noise points form one more",
      "cluster). '!' marks a method that failed on the set (ARI 0).",
      "Data: bench/quality/quality_data.R.\n")
  for (g in unique(res$group)) {
    r <- res[res$group == g, ]
    cat(sprintf("\n==== %s sets ====\n\nARI per set\n", g))
    print(ari_table(r))
    cat("\nSummary\n")
    print(summary_table(r))
    cat("\nSeconds of korvane() and time of each method relative to it\n")
    print(time_table(r))
  }
  if (length(unique(res$group)) > 1L) {
    cat(sprintf("\n==== all %d sets ====\n\n", length(unique(res$set))))
    print(summary_table(res))
  }
  srcs <- unique(do.call(rbind, lapply(sets, function(s) {
    data.frame(set = s$name, group = s$group, source = s$source)
  })))
  cat("\nSources\n")
  print(srcs, row.names = FALSE, right = FALSE)
}
report()
sink(txt)
report()
sink()
if (!("--tables" %in% args)) {
  writeLines(paste("#", heading), csv)
  suppressWarnings(utils::write.table(res, csv, append = TRUE, sep = ",",
                                      row.names = FALSE))
}
cat(sprintf("\nwritten to %s and %s\n", txt, csv))
