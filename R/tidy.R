#' Tidy summaries of a clustering
#'
#' Methods for the generics `tidy()`, `glance()` and `augment()` of the
#' generics package (the ones broom uses), and `autoplot()` of ggplot2.
#' They are registered when korvane is loaded and the package that holds
#' the generic is installed; korvane does not depend on either. They can
#' also be called directly.
#'
#' @param x A result of [korvane()].
#' @param data For `augment()`, the clustered points (a matrix or data
#'   frame with one row per point): by default those the result keeps.
#' @param newdata For `augment()`, new points (as [predict()][predict.korvane()]
#'   takes them): when given, they are returned instead, with the column
#'   `.cluster` that `predict()` gives them.
#' @param type For `autoplot()`, what to draw, as for [plot()][plot.korvane()]:
#'   `"clusters"` (the default) or `"k"`, the separation of the clusters by
#'   `k` of a result computed with several values of `k`.
#' @param object A result of [korvane()], for `autoplot()`.
#' @param ... Not used by `tidy()`, `glance()` and `augment()`; passed to
#'   the points' layer ([ggplot2::geom_point()]) by `autoplot()` (their
#'   size, say, as `size = 1`).
#'
#' @return `tidy()`: a data frame with one row per cluster: `cluster`,
#'   `size`, the coordinates of its centre (the mean of its points, one
#'   column per column of the data; none for a `dist` object or a result
#'   without its points), `separation` (the weight of the tree edge cut to
#'   split it off, `NA` for cluster 1), `reference` (its reference level)
#'   and `outliers` (its points with an outlier score above 2/3).
#'   `glance()`: a data frame with one row: `k` (asked for, one value or
#'   a range as text), `suggested_k`, `n_clusters`, `n` (points),
#'   `n_noise`, `M`, `metric`, `threshold` (size threshold of the suggested
#'   `k`) and `tree_weight` (total weight of the tree).
#'   `augment()`: the data as a data frame with the columns `.cluster` (a
#'   factor; noise is `"0"`) and `.outlier_score` added; with `newdata`,
#'   the new points as a data frame with `.cluster` added.
#'   `autoplot()`: a ggplot of the points coloured by cluster, with the
#'   tree's edges and the cut edges, or of the separation by `k`, as
#'   [plot()][plot.korvane()] draws them.
#' @examples
#' X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 5), ncol = 2))
#' cl <- korvane(X, k = 2)
#' tidy_korvane(cl)
#' glance_korvane(cl)
#' head(augment_korvane(cl))
#' augment_korvane(cl, newdata = rbind(c(0, 0), c(5, 5)))
#' if (requireNamespace("generics", quietly = TRUE)) generics::tidy(cl)
#' if (requireNamespace("ggplot2", quietly = TRUE)) ggplot2::autoplot(cl)
#' @name tidy.korvane
#' @aliases tidy_korvane glance_korvane augment_korvane autoplot_korvane
#' @export tidy_korvane glance_korvane augment_korvane autoplot_korvane
NULL

#' @rdname tidy.korvane
tidy_korvane <- function(x, ...) {
  check_dots(...)
  s <- summary(x)$clusters
  out <- data.frame(cluster = s$cluster, size = s$size)
  X <- x$data
  if (!is.null(X) && !inherits(X, "dist") && nrow(s)) {
    keep <- x$cluster > 0L
    centres <- rowsum(X[keep, , drop = FALSE], x$cluster[keep], reorder = TRUE) /
      tabulate(x$cluster[keep], nrow(s))
    nm <- colnames(X)
    if (is.null(nm)) nm <- paste0("x", seq_len(ncol(X)))
    centres <- as.data.frame(unname(centres))
    names(centres) <- nm
    out <- cbind(out, centres)
  }
  out$separation <- s$cut_weight
  out$reference <- s$reference
  out$outliers <- s$outliers
  out
}

#' @rdname tidy.korvane
glance_korvane <- function(x, ...) {
  check_dots(...)
  data.frame(k = format_k(x$k), suggested_k = x$suggested_k, n_clusters = x$n_clusters,
             n = length(x$cluster), n_noise = x$n_noise, M = x$M,
             metric = if (is.null(x$metric)) "euclidean" else metric_label(x$metric, x$p),
             threshold = x$threshold[match(x$suggested_k, x$k)],
             tree_weight = sum(x$mst[, 3]))
}

#' @rdname tidy.korvane
augment_korvane <- function(x, data = x$data, newdata = NULL, ...) {
  check_dots(...)
  if (!is.null(newdata)) {
    # new points: their clusters as predict() gives them
    label <- predict.korvane(x, newdata, data = data)
    out <- if (is.data.frame(newdata)) newdata else if (is.matrix(newdata)) {
      as.data.frame(newdata)
    } else {
      as.data.frame(check_newdata(newdata, as_point_matrix(data, "data")))
    }
    out$.cluster <- factor(label, levels = sort(unique(c(unname(x$cluster), label))))
    return(out)
  }
  n <- length(x$cluster)
  out <- if (is.null(data) || inherits(data, "dist")) {
    data.frame(row.names = seq_len(n))
  } else {
    as.data.frame(data)
  }
  if (nrow(out) != n) stop_arg("data", "must have one row per clustered point")
  out$.cluster <- factor(x$cluster)
  out$.outlier_score <- x$outlier_score
  out
}

#' @rdname tidy.korvane
autoplot_korvane <- function(object, type = c("clusters", "k"), ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop("autoplot() needs the package ggplot2", call. = FALSE)
  }
  type <- match.arg(type)
  if (type == "k") return(autoplot_gaps(object, ...))
  if (is.null(object$data)) {
    stop_arg("object", "keeps no points (its `data` is NULL): use plot(object, data)")
  }
  xy <- plot_coordinates(object$data, length(object$cluster))
  pts <- data.frame(x = xy$xy[, 1], y = xy$xy[, 2],
                    cluster = factor(ifelse(object$cluster == 0L, "noise",
                                            as.character(object$cluster)),
                                     levels = c(seq_len(object$n_clusters),
                                                if (any(object$cluster == 0L)) "noise")))
  tree <- object$mst
  seg <- function(rows) {
    data.frame(x = xy$xy[tree[rows, 1], 1], y = xy$xy[tree[rows, 1], 2],
               xend = xy$xy[tree[rows, 2], 1], yend = xy$xy[tree[rows, 2], 2])
  }
  colours <- c(cluster_colours(object$n_clusters), noise = "grey45")
  names(colours)[seq_len(object$n_clusters)] <- seq_len(object$n_clusters)
  p <- ggplot2::ggplot() +
    ggplot2::geom_segment(data = seg(seq_len(nrow(tree))),
                          ggplot2::aes(x = x, y = y, xend = xend, yend = yend),
                          colour = "grey60", linewidth = 0.2) +
    ggplot2::geom_point(data = pts, ggplot2::aes(x = x, y = y, colour = cluster), ...) +
    ggplot2::scale_colour_manual(values = colours) +
    ggplot2::labs(x = xy$labels[1], y = xy$labels[2], colour = "cluster")
  if (length(object$cut_edges)) {
    p <- p + ggplot2::geom_segment(data = seg(object$cut_edges),
                                   ggplot2::aes(x = x, y = y, xend = xend, yend = yend),
                                   colour = "black", linetype = 2, linewidth = 0.8)
  }
  if (xy$same_scale) p <- p + ggplot2::coord_equal()
  p
}

# The separation at each k of a result with several k, as plot(type =
# "k") draws it: a line on a log scale, the suggested k marked, the k that
# could not be formed named in the subtitle. `...` goes to the points.
autoplot_gaps <- function(object, ...) {
  g <- gaps_to_draw(object)
  ok <- g$ok
  d <- data.frame(k = g$gaps$k[ok], separation = g$gaps$separation[ok])
  s <- object$suggested_k
  p <- ggplot2::ggplot(d, ggplot2::aes(x = k, y = separation)) +
    ggplot2::geom_line() +
    ggplot2::geom_point(...) +
    ggplot2::geom_vline(xintercept = s, linetype = 2, colour = "grey40") +
    ggplot2::scale_y_log10() +
    ggplot2::scale_x_continuous(breaks = g$gaps$k) +
    ggplot2::labs(title = "Separation of the clusters by k", subtitle = g$note,
                  x = "k (number of clusters)", y = "weight of the lightest cut edge")
  i <- match(s, d$k)
  if (!is.na(i)) {
    p <- p + ggplot2::geom_point(data = d[i, , drop = FALSE], shape = 21, size = 5,
                                 colour = "#D62728", stroke = 1.2)
  }
  p
}

utils::globalVariables(c("x", "y", "xend", "yend", "cluster", "k", "separation"))

# Registers `method` for the S3 generic `generic` of package `pkg` when
# that package is loaded (now, or later in the session), so that korvane
# needs neither generics nor ggplot2.
register_s3_soft <- function(pkg, generic, class, method) {
  register <- function(...) {
    registerS3method(generic, class, method, envir = asNamespace(pkg))
  }
  if (isNamespaceLoaded(pkg)) register()
  setHook(packageEvent(pkg, "onLoad"), register)
  invisible()
}

.onLoad <- function(libname, pkgname) {
  load_library_names()
  register_s3_soft("generics", "tidy", "korvane", tidy_korvane)
  register_s3_soft("generics", "glance", "korvane", glance_korvane)
  register_s3_soft("generics", "augment", "korvane", augment_korvane)
  register_s3_soft("ggplot2", "autoplot", "korvane", autoplot_korvane)
}
