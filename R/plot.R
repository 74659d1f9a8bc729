#' Plot a clustering and its spanning tree
#'
#' Draws the points coloured by cluster, the edges of the minimum spanning
#' tree as thin grey lines and the edges that were cut to form the clusters
#' as thick dashed black lines. Two-dimensional data are drawn as they are;
#' data with more columns are drawn on their first two principal components
#' ([stats::prcomp()]), one-dimensional data against zero and `dist` objects
#' on a classical multidimensional scaling ([stats::cmdscale()]).
#'
#' @param x A result of [korvane()].
#' @param data The data `x` was computed from: a numeric matrix or data frame
#'   with one point per row, or a `dist` object.
#' @param edges `TRUE` or `FALSE`: draw the tree's edges (drawing them is slow
#'   for hundreds of thousands of points).
#' @param col Colours of the clusters, recycled.
#' @param pch,cex Point symbol and size, passed to [graphics::points()].
#' @param main,xlab,ylab Title and axis labels.
#' @param ... Further graphical parameters passed to [graphics::plot()].
#'
#' @return `x`, invisibly.
#'
#' @examples
#' X <- rbind(cbind(rnorm(40), rnorm(40)), cbind(rnorm(40, 5), rnorm(40)))
#' cl <- korvane(X, k = 2)
#' plot(cl, X)
#' @importFrom graphics plot points segments
#' @importFrom grDevices hcl
#' @importFrom stats prcomp cmdscale
#' @export
plot.korvane <- function(x, data, edges = TRUE, col = NULL, pch = 19,
                         cex = 0.6, main = NULL, xlab = NULL, ylab = NULL,
                         ...) {
  check_flag(edges, "edges")
  xy <- plot_coordinates(data, length(x))
  k <- max(c(0L, x))
  if (is.null(col)) {
    col <- hcl(h = seq(15, 375, length.out = max(k, 1L) + 1L)[seq_len(max(k, 1L))],
               c = 90, l = 50)
  }
  if (is.null(main)) {
    main <- sprintf("%d cluster%s of %s points", k, if (k == 1L) "" else "s",
                    format(length(x)))
  }
  plot(xy$xy, type = "n", main = main,
       xlab = if (is.null(xlab)) xy$labels[1] else xlab,
       ylab = if (is.null(ylab)) xy$labels[2] else ylab, asp = 1, ...)
  tree <- attr(x, "mst")
  cut <- attr(x, "cut_edges")
  if (edges && !is.null(tree) && nrow(tree) > 0) {
    a <- tree[, 1]
    b <- tree[, 2]
    segments(xy$xy[a, 1], xy$xy[a, 2], xy$xy[b, 1], xy$xy[b, 2],
             col = "grey60", lwd = 0.5)
  }
  points(xy$xy, col = rep_len(col, k)[x], pch = pch, cex = cex)
  if (!is.null(tree) && length(cut)) {
    a <- tree[cut, 1]
    b <- tree[cut, 2]
    segments(xy$xy[a, 1], xy$xy[a, 2], xy$xy[b, 1], xy$xy[b, 2],
             col = "black", lwd = 2.5, lty = 2)
  }
  invisible(x)
}

# Two-dimensional coordinates to draw n points of `data` at, with axis
# labels.
plot_coordinates <- function(data, n) {
  if (inherits(data, "dist")) {
    if (attr(data, "Size") != n) stop_arg("data", "must have one object per label")
    xy <- cmdscale(data, k = 2)
    if (ncol(xy) < 2L) xy <- cbind(xy, 0)[, 1:2, drop = FALSE]
    return(list(xy = xy, labels = c("MDS 1", "MDS 2")))
  }
  X <- as_point_matrix(data, "data")
  if (nrow(X) != n) stop_arg("data", "must have one row per label")
  nm <- colnames(data)
  if (ncol(X) == 1L) {
    list(xy = cbind(X[, 1], 0), labels = c(if (is.null(nm)) "x" else nm[1], ""))
  } else if (ncol(X) == 2L) {
    list(xy = X, labels = if (is.null(nm)) c("x", "y") else nm[1:2])
  } else {
    list(xy = prcomp(X)$x[, 1:2, drop = FALSE], labels = c("PC 1", "PC 2"))
  }
}
