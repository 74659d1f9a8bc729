# Prototype, in plain R, of how korvane() chooses the number of clusters
# when no k is given. bench/choose_k.R sources this file and calls
# korvane_choose(X) where korvane(X) will stand once the method is in the
# package. The steps:
#
# 1. profile: the statistics of the data for every k of the range, on a
#    sample of at most ck_points points (all points when there are fewer);
# 2. reference: the same statistics on ck_draws sets of as many points
#    drawn from a cloud without clusters shaped like the data;
# 3. evidence per k from the two, and the decision.
#
# Steps 1 and 2 are the costly part and do not depend on the decision
# rule: ck_profile_all() returns both, so that rules can be compared on
# stored profiles.

ck_cap <- 20L            # largest k considered without a k given
ck_points <- 2000L       # points of the sample and of each reference draw
ck_draws <- 12L          # reference draws
ck_seed <- 20261217L
ck_mcs <- 3L             # korvane()'s min_cluster_size
ck_factor <- 0.25        # korvane()'s min_cluster_factor

# The k considered for n points: 1 to the cap, at most n / min_cluster_size.
ck_range <- function(n) seq_len(max(1L, min(ck_cap, floor(n / ck_mcs))))

# korvane()'s default M for the largest k of the range.
ck_M <- function(n, K) korvane:::default_M(n, 2:max(2L, K), ck_mcs, ck_factor)

ck_tree <- function(X, M) {
  korvane:::bare_edges(korvane:::build_tree(X, M, FALSE, "auto", "X", 1L)$edges)
}

ck_wss <- function(X, lab) {
  cnt <- tabulate(lab)
  cen <- rowsum(X, lab, reorder = TRUE) / cnt
  sum((X - cen[lab, , drop = FALSE])^2)
}

# Statistics of the cuts of one tree for the k in ks (ks starts at 1):
#   found     clusters formed;
#   sep       log of the weakest separation: over the cut edges, the
#             smallest ratio of the edge's weight to the larger median
#             inside edge of the two clusters it separates (NA unless k
#             clusters formed);
#   sepmean   log of the mean of those ratios;
#   gaps      how many cut edges are gaps in the refinement's sense
#             (ratio >= 1.25);
#   logw      log of the within-cluster sum of squares of the cut;
#   logwr     the same after the refinement.
ck_stats <- function(X, edges, ks) {
  n <- nrow(X)
  tot <- sum(scale(X, scale = FALSE)^2)
  rows <- lapply(ks, function(k) {
    if (k == 1L) {
      return(data.frame(k = 1L, found = 1L, sep = NA_real_, sepmean = NA_real_, gaps = 0L,
                        logw = log(tot), logwr = log(tot)))
    }
    lab <- korvane:::cut_tree(edges, k, ck_mcs, ck_factor, FALSE, FALSE, FALSE)
    found <- max(lab)
    if (found < k) {
      return(data.frame(k = k, found = found, sep = NA_real_, sepmean = NA_real_,
                        gaps = NA_integer_, logw = NA_real_, logwr = NA_real_))
    }
    cut <- attr(lab, "cut_edges")
    la <- lab[edges[, 1]]
    inside <- la == lab[edges[, 2]]
    med <- vapply(split(edges[inside, 3], factor(la[inside], seq_len(found))),
                  function(w) if (length(w)) stats::median(w) else 0, 0)
    a <- lab[edges[cut, 1]]
    b <- lab[edges[cut, 2]]
    r <- edges[cut, 3] / pmax(med[a], med[b], 1e-300)
    lr <- korvane:::refine_cut(X, edges, lab, rep(TRUE, n))
    data.frame(k = k, found = found, sep = log(min(r)), sepmean = log(mean(r)),
               gaps = sum(r >= 1.25), logw = log(ck_wss(X, as.integer(lab))),
               logwr = log(ck_wss(X, as.integer(lr))))
  })
  do.call(rbind, rows)
}

# ---- reference clouds ------------------------------------------------------------

# The principal axes of X: list(centre, rotation, sd, scores).
ck_axes <- function(X) {
  centre <- colMeans(X)
  Xc <- sweep(X, 2L, centre)
  sv <- svd(Xc, nu = 0)
  keep <- sv$d > max(sv$d) * 1e-9
  V <- sv$v[, keep, drop = FALSE]
  list(centre = centre, rotation = V, sd = sv$d[keep] / sqrt(nrow(X) - 1), scores = Xc %*% V)
}

# m points of a Gaussian with the mean and covariance of the data.
ck_draw_gaussian <- function(ax, m) {
  q <- length(ax$sd)
  Z <- matrix(stats::rnorm(m * q), m, q) * rep(ax$sd, each = m)
  sweep(Z %*% t(ax$rotation), 2L, ax$centre, "+")
}

# Kurtosis of a generalized normal distribution of shape beta.
gn_kurtosis <- function(beta) gamma(5 / beta) * gamma(1 / beta) / gamma(3 / beta)^2

# m points whose coordinates on the principal axes are independent and
# symmetric unimodal, each of the data's spread and kurtosis (clamped to
# [1.8, 6]: uniform to Laplace): generalized normal distributions.
ck_draw_matched <- function(ax, m) {
  q <- length(ax$sd)
  Z <- vapply(seq_len(q), function(j) {
    s <- ax$scores[, j]
    kurt <- mean(s^4) / mean(s^2)^2
    if (kurt <= 1.81) {
      u <- stats::runif(m, -1, 1)
      return(u * sqrt(3))
    }
    beta <- if (kurt >= 6) 1 else stats::uniroot(function(b) gn_kurtosis(b) - kurt,
                                                 c(1, 200))$root
    g <- stats::rgamma(m, 1 / beta)^(1 / beta)
    x <- g * sample(c(-1, 1), m, TRUE)
    x / sqrt(gamma(3 / beta) / gamma(1 / beta))
  }, numeric(m))
  Z <- matrix(Z, m) * rep(ax$sd, each = m)
  sweep(Z %*% t(ax$rotation), 2L, ax$centre, "+")
}

# m points drawn uniformly in the box that the data's principal axes span.
ck_draw_box <- function(ax, m) {
  q <- length(ax$sd)
  lo <- apply(ax$scores, 2L, min)
  hi <- apply(ax$scores, 2L, max)
  Z <- matrix(stats::runif(m * q, rep(lo, each = m), rep(hi, each = m)), m, q)
  sweep(Z %*% t(ax$rotation), 2L, ax$centre, "+")
}

ck_draw <- function(model, ax, m) {
  switch(model, gaussian = ck_draw_gaussian(ax, m), matched = ck_draw_matched(ax, m),
         box = ck_draw_box(ax, m))
}
ck_model_seed <- c(gaussian = 1L, matched = 2L, box = 3L)

# The statistics of ck_draws reference draws of one model for the sample
# S (tree setting M, k in ks).
ck_reference <- function(S, M, ks, model, draws = ck_draws) {
  ax <- ck_axes(S)
  set.seed(ck_seed + ck_model_seed[[model]])
  lapply(seq_len(draws), function(b) {
    R <- ck_draw(model, ax, nrow(S))
    ck_stats(R, ck_tree(R, M), ks)
  })
}

# The sample of at most ck_points rows the statistics of the data are
# computed on, with the tree setting M and the k of the range.
ck_sample <- function(X) {
  n <- nrow(X)
  K <- max(ck_range(n))
  m <- min(n, ck_points)
  ks <- seq_len(min(K, max(ck_range(m))))
  set.seed(ck_seed)
  S <- if (m < n) X[sort(sample.int(n, m)), , drop = FALSE] else X
  list(S = S, M = ck_M(m, max(ks)), ks = ks, K = K, m = m)
}

# ---- profiles -------------------------------------------------------------------

# The statistics of the data (on a sample of at most ck_points points) and
# of the reference draws of each model, for every k of the range; also
# those of the full data's tree when the sample is smaller (for
# comparison, with `full`).
ck_profile_all <- function(X, full = TRUE, models = ck_models) {
  X <- as.matrix(X)
  sm <- ck_sample(X)
  data <- ck_stats(sm$S, ck_tree(sm$S, sm$M), sm$ks)
  full_stats <- NULL
  if (full && sm$m < nrow(X)) {
    full_stats <- ck_stats_cut_only(X, ck_tree(X, ck_M(nrow(X), sm$K)), seq_len(sm$K))
  }
  ref <- lapply(models, function(model) ck_reference(sm$S, sm$M, sm$ks, model))
  names(ref) <- models
  list(n = nrow(X), m = sm$m, M = sm$M, ks = sm$ks, data = data, full = full_stats, ref = ref)
}

# The cut statistics (no refinement) of the full tree.
ck_stats_cut_only <- function(X, edges, ks) {
  do.call(rbind, lapply(ks, function(k) {
    if (k == 1L) return(data.frame(k = 1L, found = 1L, sep = NA_real_))
    lab <- korvane:::cut_tree(edges, k, ck_mcs, ck_factor, FALSE, FALSE, FALSE)
    found <- max(lab)
    if (found < k) return(data.frame(k = k, found = found, sep = NA_real_))
    cut <- attr(lab, "cut_edges")
    la <- lab[edges[, 1]]
    inside <- la == lab[edges[, 2]]
    med <- vapply(split(edges[inside, 3], factor(la[inside], seq_len(found))),
                  function(w) if (length(w)) stats::median(w) else 0, 0)
    r <- edges[cut, 3] / pmax(med[lab[edges[cut, 1]]], med[lab[edges[cut, 2]]], 1e-300)
    data.frame(k = k, found = found, sep = log(min(r)))
  }))
}

# ---- the decision ----------------------------------------------------------------

ck_profile_version <- "p3"
ck_models <- c("gaussian", "box")

ck_gap_ratio <- 1.25      # the refinement's gap: cut edge / median inside edge
ck_sep_z <- 3             # evidence needed from the separations
# References the separations are compared with: the Gaussian alone (the
# method measured in bench/results/choose_k.txt) or also the box (the
# method recommended: uniform clouds then no longer pass at ratios just
# above 1.25; bench/results/choose_k-composite.txt)
ck_sep_refs <- c("gaussian", "box")
ck_version <- function() {
  if (identical(ck_sep_refs, "gaussian")) "gap-then-wss, separations against the Gaussian draws" else
    "gap-then-wss, separations against the Gaussian and box draws"
}
ck_wss_z <- 5             # evidence needed from the sums of squares (up to 19 k tested)

# Mean, standard deviation (times sqrt(1 + 1/B), the spread of the data's
# value about the reference mean) and number of the reference values of
# one statistic per k (rows) over the draws (columns).
ck_spread <- function(R) {
  B <- rowSums(!is.na(R))
  mu <- rowMeans(R, na.rm = TRUE)
  s <- apply(R, 1L, function(v) if (sum(!is.na(v)) > 1L) stats::sd(v, na.rm = TRUE) else NA_real_)
  list(mean = mu, sd = s * sqrt(1 + 1 / pmax(B, 1L)), draws = B)
}

# The evidence per k: one row per k of the range, with
#   found        clusters formed on the sample;
#   ratio        the weakest separation (cut edge over the larger median
#                inside edge of the two clusters it separates);
#   ratio_ref, ratio_sd   mean and spread of its log over the draws of
#                the reference in ck_sep_refs that gives the smaller z
#                (exp of the mean shown);
#   z_sep        (log ratio - reference mean) / spread;
#   wss_gap, wss_sd       the gap of log W(k) / W(1) below the reference
#                draws, for the reference that is least favourable (the
#                one giving the smaller z);
#   z_wss        wss_gap / wss_sd;
#   gap_ok       ratio >= ck_gap_ratio and z_sep >= ck_sep_z;
#   wss_ok       z_wss >= ck_wss_z.
ck_evidence <- function(prof) {
  d <- prof$data
  refs <- prof$ref
  ref_of <- function(model, f) sapply(refs[[model]], f)
  # the separations against each reference in ck_sep_refs: the smaller z
  # (the reference least favourable to clusters) counts
  seps <- lapply(ck_sep_refs, function(model) ck_spread(ref_of(model, function(r) r$sep)))
  zs <- matrix(vapply(seps, function(sp) (d$sep - sp$mean) / sp$sd, d$sep), ncol = length(seps))
  which_sep <- max.col(-ifelse(is.na(zs), Inf, zs), ties.method = "first")
  sep <- list(mean = vapply(seq_along(which_sep), function(i) seps[[which_sep[i]]]$mean[i], 0),
              sd = vapply(seq_along(which_sep), function(i) seps[[which_sep[i]]]$sd[i], 0))
  z_sep <- zs[cbind(seq_along(which_sep), which_sep)]
  T <- d$logwr - d$logwr[1]
  w <- lapply(names(refs), function(model) {
    sp <- ck_spread(ref_of(model, function(r) r$logwr - r$logwr[1]))
    list(gap = sp$mean - T, sd = sp$sd, z = (sp$mean - T) / sp$sd)
  })
  zm <- sapply(w, `[[`, "z")
  zm <- matrix(zm, ncol = length(w))
  pick <- max.col(-ifelse(is.na(zm), Inf, zm), ties.method = "first")
  ev <- data.frame(
    k = d$k, found = d$found, ratio = exp(d$sep),
    ratio_ref = exp(sep$mean), ratio_sd = sep$sd, z_sep = z_sep,
    wss_gap = vapply(seq_along(pick), function(i) w[[pick[i]]]$gap[i], 0),
    wss_sd = vapply(seq_along(pick), function(i) w[[pick[i]]]$sd[i], 0),
    z_wss = vapply(seq_along(pick), function(i) w[[pick[i]]]$z[i], 0),
    wss_ref = names(refs)[pick])
  formed <- ev$found == ev$k & ev$k >= 2L
  ev$gap_ok <- formed & !is.na(ev$z_sep) & ev$ratio >= ck_gap_ratio & ev$z_sep >= ck_sep_z
  ev$wss_ok <- formed & !is.na(ev$z_wss) & ev$z_wss >= ck_wss_z
  ev
}

# The chosen k from the evidence, with the k to fall back on in order (a
# k the full data cannot form is skipped): among the k whose clusters are
# all separated by significant gaps, the one whose weakest separation
# stands out most from that of k + 1 (the largest drop of the log ratio;
# beyond the last k formed, the reference mean stands for k + 1); else,
# among the k whose sums of
# squares are significantly below those of both references, the first
# whose gap is within one spread of the next k's (or the largest); else 1.
ck_decide <- function(ev) {
  if (any(ev$gap_ok)) {
    ks <- ev$k[ev$gap_ok]
    nxt <- vapply(ks, function(k) {
      j <- match(k + 1L, ev$k)
      if (!is.na(j) && ev$found[j] == ev$k[j] && !is.na(ev$ratio[j])) ev$ratio[j] else
        ev$ratio_ref[match(k, ev$k)]
    }, 0)
    drop <- log(ev$ratio[match(ks, ev$k)]) - log(nxt)
    ord <- ks[order(-drop, ks)]
    return(list(k = ord[1], rule = "gap", order = ord))
  }
  if (any(ev$wss_ok)) {
    ks <- ev$k[ev$wss_ok]
    first <- NA_integer_
    for (k in ks) {
      nxt <- match(k + 1L, ev$k)
      if (is.na(nxt) || is.na(ev$wss_gap[nxt]) ||
          ev$wss_gap[match(k, ev$k)] >= ev$wss_gap[nxt] - ev$wss_sd[nxt]) {
        first <- k
        break
      }
    }
    if (is.na(first)) first <- max(ks)
    return(list(k = first, rule = "wss", order = c(first, setdiff(ks, first))))
  }
  list(k = 1L, rule = "none", order = integer())
}

# The chosen k and the clustering korvane() reports for it (refined).
korvane_choose <- function(X, profile = NULL, cost_only = FALSE) {
  if (is.null(profile)) profile <- ck_profile_all(X, full = FALSE)
  if (cost_only) return(invisible(profile))
  ev <- ck_evidence(profile)
  dec <- ck_decide(ev)
  # the tree of korvane(X) with no k: M for the largest k of the range;
  # the chosen k must form on it, else the next k in order
  M <- ck_M(nrow(X), max(ck_range(nrow(X))))
  for (k in dec$order) {
    fit <- suppressWarnings(korvane::korvane(X, k = k, M = M))
    if (fit$n_clusters == k) return(list(k = k, labels = fit$cluster, evidence = ev, rule = dec$rule))
  }
  list(k = 1L, labels = rep(1L, nrow(X)), evidence = ev, rule = "none")
}
