# Choosing the number of clusters with no k given: korvane's choice against
# the choices of its peers, on labelled sets (the right k is the number of
# classes) and on clouds without clusters (the right k is 1), and the
# adjusted Rand index (ARI) a user gets from each method run with no number
# of clusters given.
#
# The sets come from bench/choose_k/choose_k_data.R: a development part (the method
# was designed on it) and a held-out part (fixed before any result was
# seen), reported separately; clouds without clusters of eight families
# (uniform, Gaussian, elongated, log-normal, exponential, gamma, Student t3,
# a Gaussian with 5% of its own outliers). korvane's choice is korvane(X) with no k
# given: its suggested_k and its clustering. Peers:
#   mclust     mclust::Mclust(X, G = 1:10), its BIC choice;
#   hdb5/hdb10 dbscan::hdbscan(X, minPts = 5 / 10): the clusters it finds
#              (its noise points form one more group for the ARI);
#   gap        k-means with cluster::clusGap(K.max = 10, B = 20, method
#              "firstSEmax"; k-means with nstart 5 inside, nstart 10 for the
#              labels at the chosen k);
#   sil        k-means (nstart 10) with the best mean silhouette, k = 2:10
#              (cannot answer 1).
# A peer that cannot run at a size in this benchmark's time is marked "-"
# and left out of its shares (peer_runs() below): Mclust beyond 10 columns
# or n * d = 20,000 (with G = 1:10 it took more than ten minutes at 569 x
# 30 and at 5000 x 10 on the shared machine; on the clouds without
# clusters beyond n * d = 10,000), the gap statistic beyond 5000 points or
# n * d = 100,000 (on the clouds beyond 2000 points or n * d = 30,000), the
# silhouette beyond 5000 points (it needs all distances; it is not run on
# the clouds without clusters, where it cannot give the right answer),
# hdbscan beyond 10,000 points (it needs all distances). The ARI
# counts the points of the classes (added noise points, labelled 0, are
# left out).
#
# Run from the package root after installing korvane:
#   Rscript bench/choose_k/choose_k.R [--part development|heldout|all] [--quick]
#                            [--no-cost] [--cache DIR] [--out NAME]
#                            [--only labelled|null] [--seeds 1,2]
#                            [--peers-only] [--null-peer-seeds 1,101]
# --quick runs a small subset; --peers-only fills the cache with the
# peers; --only the labelled sets or the clouds; --seeds the clouds of
# the seeds given; --null-peer-seeds runs the peers on the clouds of those
# seeds only (korvane on all; on the shared machine the peers took 15 to
# 25 s a cloud, most of it the gap statistic). Results of the peers are kept per set in a cache
# directory
# (KORVANE_CHOOSE_CACHE, by default korvane-choose under the system's
# temporary directory), so that an interrupted run resumes; delete it to
# measure afresh. The tables go to bench/results/choose_k/<out>.txt and .csv (out =
# "choose_k" by default).

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
flag <- function(name) paste0("--", name) %in% args
options(width = 220, warn = 1)

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
source(file.path(bench_top(), "quality", "quality_data.R"))
source(file.path(bench_dir(), "choose_k_data.R"))
for (p in c("korvane", "mclust", "dbscan", "cluster", "mlbench", "FCPS", "kernlab", "MASS")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench/choose_k/choose_k.R needs the package ", p, call. = FALSE)
}
suppressPackageStartupMessages(library(mclust))

part <- opt("part", "development")
quick <- flag("quick")
out_name <- opt("out", if (quick) "choose_k_quick" else "choose_k")
cache <- opt("cache", Sys.getenv("KORVANE_CHOOSE_CACHE",
                                 file.path(tempdir(), "..", "korvane-choose")))
dir.create(cache, showWarnings = FALSE, recursive = TRUE)

parts <- if (part == "all") c("development", "heldout") else part
lab_sets <- Filter(function(s) s$part %in% parts, choose_k_labelled())
null_sets <- do.call(c, lapply(parts, choose_k_nulls))
if (quick) {
  lab_sets <- lab_sets[intersect(names(lab_sets), c("iris", "wdbc", "crabs", "spirals+noise",
                                                     "Hepta", "Atom", "blobs d=5", "cats",
                                                     "WingNut", "hypercube"))]
  null_sets <- null_sets[grepl("n=(200|300|1000|2000) .*seed=(1|101)$", names(null_sets))]
}
if (!is.null(opt("seeds"))) {
  keep <- as.integer(strsplit(opt("seeds"), ",")[[1]])
  null_sets <- Filter(function(s) s$seed %in% keep, null_sets)
}
sets <- switch(opt("only", "all"), labelled = lab_sets, null = null_sets,
               c(lab_sets, null_sets))

# ---- the choosers ---------------------------------------------------------------

cached <- function(key, f) {
  file <- file.path(cache, paste0(gsub("[^A-Za-z0-9_.=+-]", "_", key), ".rds"))
  if (file.exists(file)) return(readRDS(file))
  val <- f()
  saveRDS(val, file)
  val
}

kmeans_labels <- function(X, k) {
  if (k == 1L) return(rep(1L, nrow(X)))
  set.seed(1)
  stats::kmeans(X, k, nstart = 10, iter.max = 50)$cluster
}

# Whether a peer runs on a set of this size (see the head of the file).
peer_runs <- function(p, X, s) {
  n <- nrow(X)
  nd <- n * ncol(X)
  null <- s$kind == "null"
  switch(p,
    mclust = ncol(X) <= 10 && nd <= if (null) 1e4 else 2e4,
    hdb5 = , hdb10 = n <= 1e4,
    gap = if (null) n <= 2000 && nd <= 3e4 else n <= 5000 && nd <= 1e5,
    sil = !null && n <= 5000)
}

# Each peer gives list(k, labels) or NULL where it does not run.
peers <- list(
  mclust = function(X, s) {
    if (ncol(X) > 10 || nrow(X) * ncol(X) > 20000) return(NULL)
    m <- tryCatch(mclust::Mclust(X, G = 1:10, verbose = FALSE), error = function(e) NULL)
    if (is.null(m)) return(list(k = NA_integer_, labels = rep(1L, nrow(X))))
    list(k = m$G, labels = m$classification)
  },
  hdb5 = function(X, s) {
    if (nrow(X) > 10000) return(NULL)
    h <- dbscan::hdbscan(X, minPts = 5)
    list(k = length(setdiff(unique(h$cluster), 0)), labels = h$cluster)
  },
  hdb10 = function(X, s) {
    if (nrow(X) > 10000) return(NULL)
    h <- dbscan::hdbscan(X, minPts = 10)
    list(k = length(setdiff(unique(h$cluster), 0)), labels = h$cluster)
  },
  gap = function(X, s) {
    if (nrow(X) > 5000 || nrow(X) * ncol(X) > 1e5) return(NULL)
    set.seed(1)
    g <- cluster::clusGap(X, function(x, k) {
      list(cluster = if (k == 1L) rep(1L, nrow(x)) else
        stats::kmeans(x, k, nstart = 5, iter.max = 50)$cluster)
    }, K.max = 10, B = 20, verbose = FALSE)
    k <- cluster::maxSE(g$Tab[, "gap"], g$Tab[, "SE.sim"], method = "firstSEmax")
    list(k = k, labels = kmeans_labels(X, k))
  },
  sil = function(X, s) {
    if (nrow(X) > 5000 || s$kind == "null") return(NULL)
    D <- stats::dist(X)
    fits <- lapply(2:10, function(k) kmeans_labels(X, k))
    w <- vapply(fits, function(l) mean(cluster::silhouette(l, D)[, "sil_width"]), 0)
    list(k = which.max(w) + 1L, labels = fits[[which.max(w)]])
  }
)

# Whether the peers run on set s: every labelled set, and the clouds of
# the seeds of --null-peer-seeds (all when it is not given).
null_peer_seeds <- if (is.null(opt("null-peer-seeds"))) NULL else
  as.integer(strsplit(opt("null-peer-seeds"), ",")[[1]])
peer_seed_ok <- function(s) {
  s$kind != "null" || is.null(null_peer_seeds) || s$seed %in% null_peer_seeds
}

ari_on <- function(labels, y) {
  keep <- y > 0L
  if (length(unique(y[keep])) < 2L) return(NA_real_)
  ari(labels[keep], y[keep])
}

rows <- list()
for (nm in names(sets)) {
  s <- sets[[nm]]
  X <- s$X
  key <- paste(s$part, nm)
  row <- data.frame(set = nm, part = s$part, kind = s$kind, n = nrow(X), d = ncol(X),
                    true_k = s$k)
  # korvane's choice: korvane(X) with no k given
  t0 <- proc.time()[["elapsed"]]
  ch <- list(k = NA_integer_, labels = rep(1L, nrow(X)))
  t_kor <- NA_real_
  if (!flag("peers-only")) {
    t_kor <- system.time(fit <- suppressWarnings(korvane::korvane(X)))[["elapsed"]]
    ch <- list(k = fit$suggested_k, labels = fit$cluster)
  }
  row$korvane_seconds <- t_kor
  row$korvane <- ch$k
  row$korvane_ari <- if (s$kind == "null") NA_real_ else ari_on(ch$labels, s$y)
  for (p in names(peers)) {
    r <- if (peer_runs(p, X, s) && peer_seed_ok(s))
      cached(paste("peer", p, key), function() peers[[p]](X, s))
    # a peer that failed counts as a wrong answer (k = 0)
    row[[p]] <- if (is.null(r)) NA_integer_ else if (is.na(r$k)) 0L else as.integer(r$k)
    row[[paste0(p, "_ari")]] <- if (is.null(r) || s$kind == "null") NA_real_ else
      ari_on(r$labels, s$y)
  }
  rows[[nm]] <- row
  message(sprintf("%-40s %6.1fs", nm, proc.time()[["elapsed"]] - t0))
}
tab <- do.call(rbind, rows)
utils::write.csv(tab, file.path(results_dir(), paste0(out_name, ".csv")),
                 row.names = FALSE)

# ---- tables -------------------------------------------------------------------------

choosers <- c("korvane", names(peers))
share <- function(hit, ok) if (any(ok)) sprintf("%d/%d", sum(hit & ok), sum(ok)) else "-"
summary_lines <- function(tab) {
  out <- character()
  for (pt in unique(tab$part)) {
    t <- tab[tab$part == pt, ]
    lines <- do.call(rbind, lapply(choosers, function(ch) {
      k <- t[[ch]]
      ok <- !is.na(k)
      hit <- !is.na(k) & k == t$true_k
      a <- t[[paste0(ch, "_ari")]]
      data.frame(
        chooser = ch,
        true_k_shapes = share(hit[t$kind == "shape"], ok[t$kind == "shape"]),
        true_k_real = share(hit[t$kind == "real"], ok[t$kind == "real"]),
        k1_nulls = share(hit[t$kind == "null"], ok[t$kind == "null"]),
        ari_shapes = sprintf("%.3f", mean(a[t$kind == "shape"], na.rm = TRUE)),
        ari_real = sprintf("%.3f", mean(a[t$kind == "real"], na.rm = TRUE)),
        ari_all = sprintf("%.3f", mean(a[t$kind != "null"], na.rm = TRUE)))
    }))
    out <- c(out, sprintf("Part: %s (%d shapes, %d real sets, %d clouds without clusters)", pt,
                          sum(t$kind == "shape"), sum(t$kind == "real"), sum(t$kind == "null")),
             utils::capture.output(print(lines, row.names = FALSE)), "")
  }
  out
}

lab_cols <- c("set", "n", "d", "true_k", choosers)
fmt_k <- function(t) {
  t <- t[, lab_cols]
  for (ch in choosers) t[[ch]] <- ifelse(is.na(t[[ch]]), "-", as.character(t[[ch]]))
  t
}
null_summary <- function(t) {
  t <- t[t$kind == "null", ]
  t$gen <- sub(" .*", "", t$set)
  agg <- do.call(rbind, lapply(split(t, list(t$gen, t$n, t$d), drop = TRUE), function(g) {
    r <- data.frame(gen = g$gen[1], n = g$n[1], d = g$d[1], seeds = nrow(g))
    for (ch in setdiff(choosers, "sil")) {
      k <- g[[ch]]
      r[[ch]] <- if (all(is.na(k))) "-" else sprintf("%d/%d", sum(k == 1L, na.rm = TRUE),
                                                      sum(!is.na(k)))
    }
    r
  }))
  agg[order(agg$n, agg$d, agg$gen), ]
}

# The share of clouds answered k = 1 by family, for each chooser.
family_summary <- function(t) {
  t <- t[t$kind == "null", ]
  t$gen <- sub(" .*", "", t$set)
  do.call(rbind, lapply(split(t, t$gen), function(g) {
    r <- data.frame(gen = g$gen[1], clouds = nrow(g))
    for (ch in setdiff(choosers, "sil")) {
      k <- g[[ch]]
      r[[ch]] <- if (all(is.na(k))) "-" else sprintf("%d/%d", sum(k == 1L, na.rm = TRUE),
                                                      sum(!is.na(k)))
    }
    r
  }))
}

lines <- c(
  "Choosing k with no k given: the chosen k against the right one, and the ARI of each method",
  "run with no number of clusters given (see the head of bench/choose_k/choose_k.R for the choosers).",
  sprintf("korvane: korvane(X) with no k given (korvane %s).", utils::packageVersion("korvane")),
  "Shares: sets where the choice is right / sets where the chooser ran. k1_nulls: clouds",
  "without clusters answered k = 1. ARI on the points of the classes, means over the sets.", "",
  summary_lines(tab))
for (pt in unique(tab$part)) {
  t <- tab[tab$part == pt & tab$kind != "null", ]
  a <- t[, c("set", paste0(choosers, "_ari"))]
  names(a) <- c("set", choosers)
  for (ch in choosers) a[[ch]] <- ifelse(is.na(a[[ch]]), "-", sprintf("%.2f", a[[ch]]))
  lines <- c(lines, sprintf("Labelled sets, %s part: chosen k", pt),
             utils::capture.output(print(fmt_k(t), row.names = FALSE)), "",
             sprintf("Labelled sets, %s part: ARI with no k given", pt),
             utils::capture.output(print(a, row.names = FALSE)), "",
             sprintf("Clouds without clusters, %s part: answered k = 1 / seeds run", pt),
             utils::capture.output(print(null_summary(tab[tab$part == pt, ]), row.names = FALSE)),
             "", sprintf("Clouds without clusters, %s part, by family: answered k = 1 / run", pt),
             utils::capture.output(print(family_summary(tab[tab$part == pt, ]), row.names = FALSE)),
             "")
}

# ---- cost ------------------------------------------------------------------------------

# What choosing k costs: korvane(X) with no k given against one
# korvane(X, k = 5) (both build the tree), medians of 3 runs taken in turn,
# in one run.
if (!flag("no-cost") && !quick) {
  cost_line <- function(n, d, seed) {
    X <- blobs(n, d, k = 8, seed = seed, spread = 8 * sqrt(d))$X
    tm <- interleaved_times(list(
      one = function() korvane::korvane(X, k = 5),
      chosen = function() korvane::korvane(X)
    ), runs = 3)
    sprintf("%g x %d: korvane(X, k = 5) %.2f s; korvane(X), k chosen from 1:20, %.2f s (ratio %.2f)",
            n, d, tm[["one"]], tm[["chosen"]], tm[["chosen"]] / tm[["one"]])
  }
  lines <- c(lines, "Cost of choosing k, medians of 3 runs taken in turn, in one run:",
             cost_line(1e5, 10, 1), cost_line(1e6, 2, 2))
}

writeLines(lines)
write_results(lines, paste0(out_name, ".txt"),
              paste(c("Choosing k, Rscript bench/choose_k/choose_k.R", args), collapse = " "))
