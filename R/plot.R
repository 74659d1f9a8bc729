#' Plot a clustering, its spanning tree, or the gaps between values of k
#'
#' `type = "clusters"` (the default) draws the points coloured by cluster,
#' the edges of the minimum spanning tree as thin grey lines and the edges
#' that were cut to form the clusters as thick dashed black lines; noise
#' points (label 0) are drawn as small grey dots. Two-dimensional data are
#' drawn as they are; data with more columns are drawn on their first two
#' principal components ([stats::prcomp()]), one-dimensional data against
#' zero and `dist` objects on a classical multidimensional scaling
#' ([stats::cmdscale()]).
#'
#' `type = "k"` needs a result where `k` was chosen (no `k` given, or
#' several). It draws the evidence for each `k` (see the section Choosing k
#' of [korvane()]) on one scale, the number of spreads by which the data
#' beat data without clusters shaped like them (`z`): the weakest gap ratio
#' (red circles; filled where it lies 4 spreads beyond and the clusters
#' come back on copies of the data) and, when they were measured, the sums
#' of squares (blue triangles; filled where they pass). The grey band is
#' where data without clusters fall (within two spreads of the draws); the
#' horizontal lines are the thresholds of the statistics drawn, each in its
#' statistic's colour (gap ratio: 4 spreads for clear, 2 for moderate
#' evidence; sums of squares: 4 at some `k` or 2.5 at the `k` of the best
#' silhouette for moderate, 2 for weak evidence); the dashed vertical line
#' is the chosen `k`, and the dotted one the best partition seen when
#' `k = 1` was chosen. The legend names each line drawn, once.
#' [autoplot()][autoplot.korvane()] draws the same plot with ggplot2.
#'
#' @param x A result of [korvane()].
#' @param data The points `x` was computed from: a numeric matrix or data
#'   frame with one point per row, or a `dist` object. By default the points
#'   that `x` keeps.
#' @param type `"clusters"` or `"k"`, as above.
#' @param edges `TRUE` or `FALSE`: draw the tree's edges (drawing them is slow
#'   for hundreds of thousands of points).
#' @param col Colours of the clusters, recycled. By default twelve colours
#'   chosen to be told apart, then hues around the colour wheel for more
#'   clusters.
#' @param legend `TRUE` or `FALSE`: draw a legend of the clusters. By default
#'   when there are at most 12 clusters.
#' @param pch,cex Point symbol and size, passed to [graphics::points()].
#' @param main,xlab,ylab Title and axis labels.
#' @param ... Further graphical parameters passed to [graphics::plot()],
#'   such as `asp`, `xlim` or `log`. For `type = "clusters"`, `asp`
#'   defaults to 1 (distances look alike in all directions) when the
#'   columns of the data share a scale (their standard deviations differ by
#'   at most a factor of 10) and to none otherwise, so that unscaled data
#'   fill the plot.
#'
#' @return `x`, invisibly.
#'
#' @examples
#' X <- rbind(cbind(rnorm(40), rnorm(40)), cbind(rnorm(40, 5), rnorm(40)),
#'            cbind(rnorm(40, 2.5), rnorm(40, 5)))
#' cl <- korvane(X)
#' plot(cl)
#' plot(cl, asp = NA, edges = FALSE)
#' plot(cl, type = "k")
#' @importFrom graphics plot points segments legend abline
#' @importFrom grDevices hcl
#' @importFrom stats prcomp cmdscale
#' @export
plot.korvane <- function(x, data = x$data, type = c("clusters", "k"),
                         edges = TRUE, col = NULL, legend = NULL, pch = 19,
                         cex = 0.6, main = NULL, xlab = NULL, ylab = NULL,
                         ...) {
  type <- match.arg(type)
  if (type == "k") return(plot_evidence(x, main = main, xlab = xlab, ylab = ylab, ...))
  check_flag(edges, "edges")
  check_points_kept(data, "data",
                    "is needed: `x` keeps no points (its `data` is NULL); pass the points it was computed from")
  labels <- x$cluster
  xy <- plot_coordinates(data, length(labels))
  n_cl <- x$n_clusters
  if (is.null(col)) col <- cluster_colours(n_cl)
  col <- rep_len(col, max(n_cl, 1L))
  if (is.null(legend)) legend <- n_cl >= 1L && n_cl <= 12L
  check_flag(legend, "legend")
  if (is.null(main)) {
    main <- sprintf("%d cluster%s of %s points", n_cl, if (n_cl == 1L) "" else "s",
                    format(length(labels)))
  }
  args <- list(...)
  if (is.null(args$asp) && xy$same_scale) args$asp <- 1
  do.call(plot, c(list(xy$xy, type = "n", main = main,
                       xlab = if (is.null(xlab)) xy$labels[1] else xlab,
                       ylab = if (is.null(ylab)) xy$labels[2] else ylab), args))
  tree <- x$mst
  cut <- x$cut_edges
  if (edges && !is.null(tree) && nrow(tree) > 0) {
    a <- tree[, 1]
    b <- tree[, 2]
    segments(xy$xy[a, 1], xy$xy[a, 2], xy$xy[b, 1], xy$xy[b, 2],
             col = "grey60", lwd = 0.5)
  }
  is_noise <- labels == 0L
  if (any(is_noise)) {
    points(xy$xy[is_noise, , drop = FALSE], col = "grey45", pch = 20, cex = cex * 0.7)
  }
  points(xy$xy[!is_noise, , drop = FALSE], col = col[labels[!is_noise]],
         pch = pch, cex = cex)
  if (!is.null(tree) && length(cut)) {
    a <- tree[cut, 1]
    b <- tree[cut, 2]
    segments(xy$xy[a, 1], xy$xy[a, 2], xy$xy[b, 1], xy$xy[b, 2],
             col = "black", lwd = 2.5, lty = 2)
  }
  if (legend) {
    text <- as.character(seq_len(n_cl))
    lcol <- col[seq_len(n_cl)]
    lpch <- rep(pch, n_cl)
    if (any(is_noise)) {
      text <- c(text, "noise")
      lcol <- c(lcol, "grey45")
      lpch <- c(lpch, 20)
    }
    graphics::legend("topright", legend = text, col = lcol, pch = lpch,
                     title = "cluster", bg = "white", cex = 0.8,
                     ncol = if (length(text) > 7L) 2L else 1L)
  }
  invisible(x)
}

# Twelve colours that are told apart (distinct hues and lightness), then
# evenly spaced hues for more clusters.
cluster_colours <- function(n) {
  base <- c("#1F77B4", "#FF7F0E", "#2CA02C", "#D62728", "#9467BD",
            "#8C564B", "#E377C2", "#17BECF", "#BCBD22", "#000075",
            "#B8860B", "#00CC00")
  if (n <= length(base)) return(base[seq_len(max(n, 1L))])
  hcl(h = seq(15, 375, length.out = n + 1L)[seq_len(n)], c = 90, l = 55)
}

# The evidence of the choice of k, in spreads beyond data without
# clusters (z): the gap ratio and the sums of squares by k, the band of
# data without clusters, the thresholds and the chosen k, with a legend
# that names each.
plot_evidence <- function(x, main = NULL, xlab = NULL, ylab = NULL, ...) {
  e <- evidence_to_draw(x)
  args <- list(...)
  d <- e$points
  ylim <- range(c(d$z, e$band, e$thresholds$z), finite = TRUE)
  ylim[2] <- ylim[2] + 0.25 * diff(ylim) # room for the legend
  old <- graphics::par(mar = c(4.1, 4.1, 3.1, 1.1))
  on.exit(graphics::par(old))
  do.call(plot, c(list(range(c(1, e$k)), ylim, type = "n", xaxt = "n",
                       main = if (is.null(main)) e$title else main,
                       xlab = if (is.null(xlab)) e$xlab else xlab,
                       ylab = if (is.null(ylab)) e$ylab else ylab),
                  args[setdiff(names(args), c("pch", "type", "log"))]))
  graphics::axis(1, at = sort(unique(c(1, e$k))))
  graphics::rect(min(e$k) - 1, e$band[1], max(e$k) + 1, e$band[2], col = "grey88", border = NA)
  th <- e$thresholds
  abline(h = th$z, lty = th$lty, col = th$colour)
  abline(v = x$suggested_k, lty = 2, col = "grey20")
  if (!is.na(e$best)) abline(v = e$best, lty = 3, col = "grey20")
  for (st in unique(d$statistic)) {
    s <- d[d$statistic == st, , drop = FALSE]
    s <- s[order(s$k), , drop = FALSE]
    graphics::lines(s$k, s$z, col = s$colour[1])
    points(s$k, s$z, pch = ifelse(s$passes, s$pch_pass, s$pch_open), col = s$colour[1])
  }
  key <- e$legend
  legend("topleft", legend = key$label, col = key$colour, pch = key$pch, lty = key$lty,
         fill = key$fill, border = NA, bty = "n", cex = 0.75, ncol = 2)
  graphics::mtext(e$note, side = 3, line = 0.2, cex = 0.8)
  invisible(x)
}

# What plot(type = "k") and autoplot(type = "k") draw of the result x,
# on one scale (spreads beyond data without clusters): `points` (k,
# statistic, z, passes and how each statistic is drawn), `band` (where
# data without clusters fall), `thresholds` (z, label, lty), `best` (the
# best partition seen when k = 1 was chosen, else NA), `legend`, titles
# and the `note` that names the choice. An error when k was not chosen.
evidence_to_draw <- function(x) {
  ev <- check_evidence(x)
  ch <- x$choice
  th <- ch$thresholds
  level <- ev$gap_ratio_z >= th[["gap_ratio_z"]] & ev$stable
  pts <- data.frame(k = ev$k, statistic = "gap ratio", z = ev$gap_ratio_z,
                    passes = !is.na(level) & level, colour = "#D62728", pch_pass = 19,
                    pch_open = 1, stringsAsFactors = FALSE)
  # without reference draws (a dist object) there are no spreads: the
  # gap ratio itself is drawn, against the ratio of a gap
  no_draws <- ch$draws == 0L
  if (no_draws) {
    pts$z <- ev$gap_ratio
    pts$passes <- ev$gap_tier
  }
  sums <- isTRUE(ch$sums_measured) && !no_draws
  if (sums) {
    pts <- rbind(pts, data.frame(k = ev$k, statistic = "sums of squares", z = ev$sums_z,
                                 passes = ev$sums_tier, colour = "#1F77B4", pch_pass = 17,
                                 pch_open = 2, stringsAsFactors = FALSE))
  }
  pts <- pts[is.finite(pts$z), , drop = FALSE]
  # the thresholds of the statistics drawn, each its own line in the
  # colour of its statistic
  thresholds <- if (no_draws) {
    data.frame(z = th[["gap_ratio"]], label = "gap: ratio 1.25", lty = 4, colour = "grey30")
  } else {
    t <- data.frame(z = c(th[["gap_ratio_z"]], th[["loose_gap_ratio_z"]]),
                    label = c(sprintf("clear: gap ratio %g spreads", th[["gap_ratio_z"]]),
                              sprintf("moderate: gap ratio %g spreads", th[["loose_gap_ratio_z"]])),
                    lty = c(4, 3), colour = "#D62728")
    if (sums) {
      t <- rbind(t, data.frame(
        z = c(th[["sums_z"]], th[["best_z"]], th[["weak_z"]]),
        label = c(sprintf("moderate: sums %g spreads", th[["sums_z"]]),
                  sprintf("moderate: sums %g at the best silhouette", th[["best_z"]]),
                  sprintf("weak: sums %g spreads", th[["weak_z"]])),
        lty = c(4, 3, 5), colour = "#1F77B4"))
    }
    t
  }
  best <- if (x$suggested_k == 1L && !is.null(ch$best_k) && ch$best_k > 1L) ch$best_k else NA
  s <- x$suggested_k
  strength <- evidence_strength(x)
  evidence <- if (strength == "none") "no evidence" else paste(strength, "evidence")
  note <- if (s == 1L) {
    if (is.na(best)) "no clear structure: k = 1" else
      sprintf("no clear structure: k = 1 (best partition seen: k = %d, %s)", best, evidence)
  } else sprintf("chosen k = %d (%s)", s, evidence)
  stats <- unique(pts$statistic)
  first <- match(stats, pts$statistic)
  legend <- data.frame(
    label = c(if (no_draws) "gap ratio" else
                ifelse(stats == "gap ratio", "gap ratio (filled: gaps beyond, clusters come back)",
                       "sums of squares (filled: passes)"),
              if (!no_draws) "data without clusters (2 spreads)", thresholds$label,
              "chosen k", if (!is.na(best)) "best partition seen"),
    colour = c(if (no_draws) "#D62728" else pts$colour[first], if (!no_draws) NA,
               thresholds$colour, "grey20", if (!is.na(best)) "grey20"),
    pch = c(if (no_draws) 19 else pts$pch_pass[first], if (!no_draws) NA,
            rep(NA, nrow(thresholds)), NA, if (!is.na(best)) NA),
    lty = c(if (no_draws) 1 else rep(1, length(stats)), if (!no_draws) NA, thresholds$lty, 2,
            if (!is.na(best)) 3),
    fill = c(if (no_draws) NA else rep(NA, length(stats)), if (!no_draws) "grey88",
             rep(NA, nrow(thresholds)), NA, if (!is.na(best)) NA),
    stringsAsFactors = FALSE)
  list(points = pts, k = ev$k, band = if (no_draws) c(NA, NA) else c(-2, 2),
       thresholds = thresholds, best = best, legend = legend, note = note,
       title = "Evidence for each k",
       xlab = "k (number of clusters)",
       ylab = if (no_draws) "weakest gap ratio" else "z: spreads beyond no clusters")
}

# Whether the columns of a point matrix are on one scale: their standard
# deviations (constant columns aside) differ by at most `factor`.
same_scale <- function(X, factor = 10) {
  sds <- apply(X, 2L, stats::sd)
  sds <- sds[is.finite(sds) & sds > 0]
  length(sds) < 2L || max(sds) <= factor * min(sds)
}

# Two-dimensional coordinates to draw n points of `data` at, with axis
# labels.
plot_coordinates <- function(data, n) {
  if (inherits(data, "dist")) {
    data <- as_points(data, "data")
    check_row_count(attr(data, "Size"), n, "data", "must have one object per label")
    xy <- cmdscale(data, k = 2)
    if (ncol(xy) < 2L) xy <- cbind(xy, 0)[, 1:2, drop = FALSE]
    return(list(xy = xy, labels = c("MDS 1", "MDS 2"), same_scale = TRUE))
  }
  nm <- colnames(data)
  X <- as_point_matrix(data, "data", "a numeric matrix, a data frame or a `dist` object")
  check_row_count(nrow(X), n, "data", "must have one row per label")
  res <- if (ncol(X) == 1L) {
    list(xy = cbind(X[, 1], 0), labels = c(if (is.null(nm)) "x" else nm[1], ""))
  } else if (ncol(X) == 2L) {
    list(xy = X, labels = if (is.null(nm)) c("x", "y") else nm[1:2])
  } else {
    # as many components as points: one point has one, drawn at height 0
    pc <- prcomp(X)$x
    if (ncol(pc) < 2L) pc <- cbind(pc, 0)
    list(xy = pc[, 1:2, drop = FALSE], labels = c("PC 1", "PC 2"))
  }
  res$same_scale <- ncol(X) == 1L || same_scale(X)
  res
}
