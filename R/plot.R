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
#' of [korvane()]): the weakest separation of its clusters on a
#' logarithmic scale, with the band of four spreads around that of data
#' without clusters in grey, the gap ratio 1.25 dotted, and the `k` that
#' pass in red; and, when the sums of squares were measured (no `k` passed
#' on separations), a second panel with how far they fall below those of
#' data without clusters and the band of five spreads they must leave.
#' The chosen `k` is the dashed line.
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

# The evidence of the choice of k: the weakest separation of each k
# against the band of data without clusters (log scale), and, when they
# were measured, the sums of squares below those of data without
# clusters against the band they must leave.
plot_evidence <- function(x, main = NULL, xlab = NULL, ylab = NULL, ...) {
  e <- evidence_to_draw(x)
  args <- list(...)
  if (is.null(args$pch)) args$pch <- 19
  two <- !is.null(e$sums)
  if (two) {
    old <- graphics::par(mfrow = c(1L, 2L))
    on.exit(graphics::par(old))
  }
  log_sep <- if (is.null(args$log)) "y" else args$log
  args$log <- NULL
  panel <- function(d, ylab_default, main_default, log, hline) {
    ylim <- range(c(d$value, d$lo, d$hi, hline), finite = TRUE, na.rm = TRUE)
    do.call(plot, c(list(d$k, d$value, type = "n", log = log, ylim = ylim, xaxt = "n",
                         main = if (is.null(main)) main_default else main,
                         xlab = if (is.null(xlab)) "k (number of clusters)" else xlab,
                         ylab = if (is.null(ylab)) ylab_default else ylab), args[setdiff(names(args), c("pch", "type"))]))
    graphics::axis(1, at = d$k)
    ok <- is.finite(d$lo) & is.finite(d$hi)
    if (any(ok)) {
      graphics::polygon(c(d$k[ok], rev(d$k[ok])), c(d$lo[ok], rev(d$hi[ok])),
                        col = "grey85", border = NA)
    }
    if (!is.null(hline)) abline(h = hline, lty = 3, col = "grey40")
    graphics::lines(d$k, d$value, col = "grey30")
    points(d$k, d$value, pch = args$pch, col = ifelse(d$passes, "#D62728", "grey30"))
    abline(v = x$suggested_k, lty = 2, col = "grey40")
  }
  panel(e$separation, "weakest separation",
        "Separation by k, against data without clusters", log_sep, 1.25)
  if (two) panel(e$sums, "sums of squares below the draws (log)",
                 "Sums of squares by k", "", 0)
  graphics::mtext(e$note, side = 3, line = 0.2, cex = 0.8, outer = FALSE)
  invisible(x)
}

# What plot(type = "k") and autoplot(type = "k") draw of the result x:
# list(separation, sums (NULL when not measured): data frames of k,
# value, lo and hi (the band of data without clusters) and passes (the k
# that pass the test), note = the line that names the chosen k). An error
# when k was not chosen.
evidence_to_draw <- function(x) {
  ev <- check_evidence(x)
  sep <- data.frame(k = ev$k, value = ev$separation,
                    lo = ev$sep_reference * exp(-4 * ev$sep_spread),
                    hi = ev$sep_reference * exp(4 * ev$sep_spread),
                    passes = ev$gap)
  sums <- NULL
  if (isTRUE(x$choice$sums_measured)) {
    sums <- data.frame(k = ev$k, value = ev$sums_gap, lo = -5 * ev$sums_spread,
                       hi = 5 * ev$sums_spread, passes = ev$sums)
  }
  s <- x$suggested_k
  note <- if (s == 1L) "no clear structure: k = 1" else sprintf("chosen k = %d", s)
  note <- paste0(note, "; grey: data without clusters (", if (is.null(sums)) "4 spreads" else
    "4 and 5 spreads", ")")
  list(separation = sep, sums = sums, note = note)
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
    list(xy = prcomp(X)$x[, 1:2, drop = FALSE], labels = c("PC 1", "PC 2"))
  }
  res$same_scale <- ncol(X) == 1L || same_scale(X)
  res
}
