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
# given: its suggested_k, the strength of its evidence and its clustering;
# korvane_range is korvane(X, k = 2:20), which cannot answer 1. Peers:
#   mclust     mclust::Mclust(X, G = 1:20), its BIC choice;
#   hdb5/hdb10 dbscan::hdbscan(X, minPts = 5 / 10): the clusters it finds
#              (its noise points form one more group for the ARI);
#   gap        k-means with cluster::clusGap(K.max = 20, B = 20, method
#              "firstSEmax"; k-means with nstart 5 inside, nstart 10 for the
#              labels at the chosen k);
#   sil        k-means (nstart 10) with the best mean silhouette, k = 2:20
#              (cannot answer 1).
# Besides the ARI, the normalised clustering accuracy (NCA: 0 for chance,
# 1 for a perfect match, under the best matching of clusters to classes,
# each class weighing alike). Parts of the corpus: the labelled sets of
# bench/choose_k-data.R (shapes, measured sets, and the third extension:
# many-cluster, size-unbalanced and more measured sets), the clouds
# without clusters, and the stability generators (stability_sets(): each
# generator at 10 seeds; a generator has a clear answer at a seed where
# korvane(X, k = true k) reaches an ARI of 0.9, and its stability is the
# share of those seeds that give its most common k). The strength of
# korvane's evidence is calibrated on the labelled sets: how often each
# word was said and how often the k was then right.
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
#                            [--cores 14]
# --cores runs that many sets at once in separate processes (korvane on
# 2 threads each; the peers single-threaded), which is what makes the
# whole corpus take minutes rather than hours on a machine with many cores.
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
cores <- as.integer(opt("cores", "1"))
lab_sets <- Filter(function(s) s$part %in% parts, c(choose_k_labelled(), choose_k_third()))
stab_sets <- do.call(c, lapply(parts, stability_sets))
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
               stability = stab_sets, c(lab_sets, null_sets, stab_sets))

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
    m <- tryCatch(mclust::Mclust(X, G = 1:20, verbose = FALSE), error = function(e) NULL)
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
    }, K.max = 20, B = 20, verbose = FALSE)
    k <- cluster::maxSE(g$Tab[, "gap"], g$Tab[, "SE.sim"], method = "firstSEmax")
    list(k = k, labels = kmeans_labels(X, k))
  },
  sil = function(X, s) {
    if (nrow(X) > 5000 || s$kind == "null") return(NULL)
    D <- stats::dist(X)
    fits <- lapply(2:20, function(k) kmeans_labels(X, k))
    w <- vapply(fits, function(l) mean(cluster::silhouette(l, D)[, "sil_width"]), 0)
    list(k = which.max(w) + 1L, labels = fits[[which.max(w)]])
  }
)

# Whether the peers run on set s: every labelled set, and the clouds of
# the seeds of --null-peer-seeds (all when it is not given).
null_peer_seeds <- if (is.null(opt("null-peer-seeds"))) NULL else
  as.integer(strsplit(opt("null-peer-seeds"), ",")[[1]])
peer_seed_ok <- function(s) {
  s$kind != "stability" &&
    (s$kind != "null" || is.null(null_peer_seeds) || s$seed %in% null_peer_seeds)
}

ari_on <- function(labels, y) {
  keep <- y > 0L
  if (length(unique(y[keep])) < 2L) return(NA_real_)
  ari(labels[keep], y[keep])
}

# Normalised clustering accuracy of labels against the classes y (> 0):
# the mean over classes of the share of each class in its matched
# cluster, best matching (clue::solve_LSAP), rescaled so that 0 is what
# one cluster gives and 1 a perfect match.
nca_on <- function(labels, y) {
  keep <- y > 0L
  tab <- unclass(table(y[keep], labels[keep]))
  K <- nrow(tab)
  if (K < 2L) return(NA_real_)
  share <- tab / rowSums(tab)
  size <- max(K, ncol(share))
  S <- matrix(0, size, size)
  S[seq_len(K), seq_len(ncol(share))] <- share
  match <- clue::solve_LSAP(S, maximum = TRUE)
  acc <- mean(S[cbind(seq_len(K), as.integer(match)[seq_len(K)])])
  (acc - 1 / K) / (1 - 1 / K)
}

one_set <- function(nm) {
  s <- sets[[nm]]
  X <- s$X
  key <- paste(s$part, nm)
  row <- data.frame(set = nm, part = s$part, kind = s$kind, n = nrow(X), d = ncol(X),
                    true_k = s$k, gen = if (is.null(s$gen)) NA_character_ else s$gen)
  labelled <- s$kind != "null"
  # korvane's choice: korvane(X) with no k given, and korvane(X, k = 2:20)
  t0 <- proc.time()[["elapsed"]]
  ch <- list(k = NA_integer_, labels = rep(1L, nrow(X)))
  t_kor <- NA_real_
  row$korvane_strength <- NA_character_
  if (!flag("peers-only")) {
    t_kor <- system.time(fit <- suppressWarnings(korvane::korvane(X, n_threads = 2)))[["elapsed"]]
    ch <- list(k = fit$suggested_k, labels = fit$cluster)
    row$korvane_strength <- fit$choice$strength
  }
  row$korvane_seconds <- t_kor
  row$korvane <- ch$k
  row$korvane_ari <- if (labelled) ari_on(ch$labels, s$y) else NA_real_
  row$korvane_nca <- if (labelled) nca_on(ch$labels, s$y) else NA_real_
  row$range <- NA_integer_
  row$range_ari <- row$range_nca <- row$kgiven_ari <- NA_real_
  if (labelled && !flag("peers-only")) {
    r <- suppressWarnings(korvane::korvane(X, k = 2:min(20, nrow(X) - 1), n_threads = 2))
    row$range <- r$suggested_k
    row$range_ari <- ari_on(r$cluster, s$y)
    row$range_nca <- nca_on(r$cluster, s$y)
    g <- suppressWarnings(korvane::korvane(X, k = s$k, n_threads = 2))
    row$kgiven_ari <- ari_on(g$cluster, s$y)
  }
  for (p in names(peers)) {
    r <- if (peer_runs(p, X, s) && peer_seed_ok(s))
      cached(paste("peer", p, key), function() peers[[p]](X, s))
    # a peer that failed counts as a wrong answer (k = 0)
    row[[p]] <- if (is.null(r)) NA_integer_ else if (is.na(r$k)) 0L else as.integer(r$k)
    row[[paste0(p, "_ari")]] <- if (is.null(r) || !labelled) NA_real_ else ari_on(r$labels, s$y)
    row[[paste0(p, "_nca")]] <- if (is.null(r) || !labelled) NA_real_ else nca_on(r$labels, s$y)
  }
  message(sprintf("%-40s %6.1fs", nm, proc.time()[["elapsed"]] - t0))
  row
}
rows <- if (cores > 1L) {
  parallel::mclapply(names(sets), function(nm) {
    tryCatch(one_set(nm), error = function(e) { message(nm, ": ", conditionMessage(e)); NULL })
  }, mc.cores = cores, mc.preschedule = FALSE)
} else lapply(names(sets), one_set)
rows <- Filter(Negate(is.null), rows)
tab <- do.call(rbind, rows)
utils::write.csv(tab, file.path(results_dir(), paste0(out_name, ".csv")),
                 row.names = FALSE)

# ---- tables -------------------------------------------------------------------------

choosers <- c("korvane", "range", names(peers))
share <- function(hit, ok) if (any(ok)) sprintf("%d/%d", sum(hit & ok), sum(ok)) else "-"
mean3 <- function(x) if (all(is.na(x))) "-" else sprintf("%.3f", mean(x, na.rm = TRUE))
kinds <- c("shape", "real", "many", "unbalanced")
summary_lines <- function(tab) {
  out <- character()
  for (pt in unique(tab$part)) {
    t <- tab[tab$part == pt & tab$kind != "stability", ]
    lines <- do.call(rbind, lapply(choosers, function(ch) {
      k <- t[[ch]]
      ok <- !is.na(k)
      hit <- !is.na(k) & k == t$true_k
      a <- t[[paste0(ch, "_ari")]]
      nc <- t[[paste0(ch, "_nca")]]
      lab <- t$kind != "null"
      # the sets where every chooser ran, for the means side by side
      every <- lab & Reduce(`&`, lapply(choosers, function(c2) !is.na(t[[c2]])))
      r <- data.frame(chooser = ch)
      for (kd in kinds) r[[paste0("k_", kd)]] <- share(hit[t$kind == kd], ok[t$kind == kd])
      r$k_labelled <- share(hit[lab], ok[lab])
      r$k1_nulls <- share(hit[!lab], ok[!lab])
      r$ari_real <- mean3(a[t$kind == "real"])
      r$ari_all <- mean3(a[lab])
      r$nca_all <- mean3(nc[lab])
      r$ari_every <- mean3(a[every])
      r$nca_every <- mean3(nc[every])
      r
    }))
    every <- t$kind != "null" & Reduce(`&`, lapply(choosers, function(c2) !is.na(t[[c2]])))
    out <- c(out, sprintf(paste0("Part: %s (%s; %d clouds without clusters); *_every: the %d ",
                                 "labelled sets every chooser ran on"), pt,
                          paste(sprintf("%d %s", vapply(kinds, function(kd) sum(t$kind == kd), 0L),
                                        kinds), collapse = ", "),
                          sum(t$kind == "null"), sum(every)),
             utils::capture.output(print(lines, row.names = FALSE)), "")
  }
  out
}

# How often each strength was said on the labelled sets, and how often the
# chosen k was then right.
calibration_lines <- function(tab) {
  out <- character()
  for (pt in unique(tab$part)) {
    t <- tab[tab$part == pt & !(tab$kind %in% c("null", "stability")) &
               !is.na(tab$korvane_strength), ]
    cal <- do.call(rbind, lapply(c("clear", "moderate", "weak", "none"), function(w) {
      u <- t[t$korvane_strength == w, ]
      data.frame(strength = w, said = nrow(u), right = sum(u$korvane == u$true_k),
                 rate = if (nrow(u)) sprintf("%.0f%%", 100 * mean(u$korvane == u$true_k)) else "-",
                 mean_ari = mean3(u$korvane_ari))
    }))
    out <- c(out, sprintf("Strength of the evidence, %s part (labelled sets): said, right k", pt),
             utils::capture.output(print(cal, row.names = FALSE)), "")
  }
  out
}

# The stability generators: per generator and part, the seeds with a clear
# answer (korvane(X, k = true k) ARI >= 0.9), how many of those give the
# most common k, and that k.
stability_lines <- function(tab) {
  t <- tab[tab$kind == "stability", ]
  if (!nrow(t)) return(character())
  out <- character()
  for (pt in unique(t$part)) {
    u <- t[t$part == pt, ]
    st <- do.call(rbind, lapply(split(u, u$gen), function(g) {
      clear <- g[!is.na(g$kgiven_ari) & g$kgiven_ari >= 0.9, ]
      tk <- table(clear$korvane)
      data.frame(generator = g$gen[1], true_k = g$true_k[1], seeds_clear = nrow(clear),
                 modal_k = if (nrow(clear)) names(tk)[which.max(tk)] else "-",
                 same_k = if (nrow(clear)) max(tk) else 0L,
                 right = sum(clear$korvane == clear$true_k),
                 ks = paste(g$korvane, collapse = " "))
    }))
    met <- sum(st$seeds_clear > 0 & st$same_k >= ceiling(0.9 * st$seeds_clear))
    out <- c(out, sprintf(paste0("Stability, %s part: seeds with a clear answer, how many give the ",
                                 "most common k (goal: 9 of 10); met by %d of %d generators"),
                          pt, met, sum(st$seeds_clear > 0)),
             utils::capture.output(print(st, row.names = FALSE)), "")
  }
  out
}

lab_cols <- c("set", "n", "d", "true_k", "korvane_strength", choosers)
fmt_k <- function(t) {
  t <- t[, lab_cols]
  for (ch in choosers) t[[ch]] <- ifelse(is.na(t[[ch]]), "-", as.character(t[[ch]]))
  t
}
null_summary <- function(t) {
  t <- t[t$kind == "null", ]
  if (!nrow(t)) return(data.frame())
  t$gen <- sub(" .*", "", t$set)
  agg <- do.call(rbind, lapply(split(t, list(t$gen, t$n, t$d), drop = TRUE), function(g) {
    r <- data.frame(gen = g$gen[1], n = g$n[1], d = g$d[1], seeds = nrow(g))
    for (ch in setdiff(choosers, c("sil", "range"))) {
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
  if (!nrow(t)) return(data.frame())
  t$gen <- sub(" .*", "", t$set)
  do.call(rbind, lapply(split(t, t$gen), function(g) {
    r <- data.frame(gen = g$gen[1], clouds = nrow(g))
    for (ch in setdiff(choosers, c("sil", "range"))) {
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
  summary_lines(tab), calibration_lines(tab), stability_lines(tab))
for (pt in unique(tab$part)) {
  t <- tab[tab$part == pt & !(tab$kind %in% c("null", "stability")), ]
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
