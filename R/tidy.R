#' Tidy summaries of a clustering
#'
#' Methods for the generics `tidy()`, `glance()` and `augment()` of the
#' generics package (the ones broom uses; for ggplot2's `autoplot()` see
#' [autoplot.korvane]). They are registered when korvane is loaded and
#' generics is installed; korvane does not depend on it. They can also be
#' called directly.
#'
#' @param x A result of [korvane()].
#' @param data For `augment()`, the clustered points (a matrix or data
#'   frame with one row per point): by default those the result keeps.
#' @param newdata For `augment()`, new points (as [predict()][predict.korvane()]
#'   takes them): when given, they are returned instead, with the column
#'   `.cluster` that `predict()` gives them.
#' @param ... Not used.
#'
#' @return `tidy()`: a data frame with one row per cluster: `cluster`,
#'   `size`, the coordinates of its centre (the mean of its points, one
#'   column per column of the data; none for a `dist` object or a result
#'   without its points), `separation` (the weight of the tree edge cut to
#'   split it off, `NA` for cluster 1), `reference` (its reference level)
#'   and `outliers` (its points with an outlier score above 2/3).
#'   `glance()`: a data frame with one row: `k` (a number: the `k` of the
#'   clustering, the one asked for or the one chosen), `k_choice` (how it
#'   came: `"given"`, or the values it was chosen from as text, such as
#'   `"chosen from 1:20"`), `suggested_k`, `n_clusters`, `n` (points),
#'   `n_noise`, `M`,
#'   `metric`, `threshold` (size threshold of the suggested `k`) and
#'   `tree_weight` (total weight of the tree).
#'   `augment()`: the data as a data frame with the columns `.cluster` (a
#'   factor; noise is `"0"`) and `.outlier_score` added; with `newdata`,
#'   the new points as a data frame with `.cluster` added.
#' @examples
#' X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 5), ncol = 2))
#' cl <- korvane(X, k = 2)
#' tidy_korvane(cl)
#' glance_korvane(cl)
#' head(augment_korvane(cl))
#' augment_korvane(cl, newdata = rbind(c(0, 0), c(5, 5)))
#' if (requireNamespace("generics", quietly = TRUE)) generics::tidy(cl)
#' @name tidy.korvane
#' @aliases tidy_korvane glance_korvane augment_korvane
#' @export tidy_korvane glance_korvane augment_korvane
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
  choice <- if (is.null(x$k_evidence)) "given" else
    sprintf("chosen from %s", format_k(if (is.null(x$k)) x$k_evidence$k else x$k))
  data.frame(k = as.double(x$suggested_k), k_choice = choice, suggested_k = x$suggested_k, n_clusters = x$n_clusters,
             n = length(x$cluster), n_noise = x$n_noise, M = x$M,
             metric = if (is.null(x$metric)) "euclidean" else metric_label(x$metric, x$p),
             threshold = x$threshold[match(x$suggested_k, x$gaps$k)],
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
  check_row_count(nrow(out), n, "data", "must have one row per clustered point")
  out$.cluster <- factor(x$cluster)
  out$.outlier_score <- x$outlier_score
  out
}

#' Draw a clustering or the evidence for each k with ggplot2
#'
#' The method of ggplot2's generic `autoplot()` for a result of
#' [korvane()] (registered when korvane is loaded and ggplot2 is
#' installed; korvane does not depend on it; it can also be called as
#' `autoplot_korvane()`). It draws what [plot()][plot.korvane()] draws:
#' `type = "clusters"`, the points coloured by cluster (on their first two
#' principal components when they have more than two columns), the tree's
#' edges in grey and the cut edges dashed; `type = "k"`, the evidence for
#' each `k` of a result where `k` was chosen, on one scale with
#' `plot(type = "k")`: how many spreads the gap ratio and the sums of
#' squares of each `k` lie beyond data without clusters (filled where the
#' `k` passes), the band where data without clusters fall, the thresholds
#' of clear, moderate and weak evidence of the statistics drawn, the chosen
#' `k` and, when `k = 1` was chosen, the best partition seen, each line
#' named once in the legend with a line of its own kind (see the section
#' Choosing k of [korvane()]).
#'
#' @param object A result of [korvane()].
#' @param type `"clusters"` (the default) or `"k"`.
#' @param ... Passed to the points' layer ([ggplot2::geom_point()]), their
#'   size, say, as `size = 1`.
#' @return A ggplot object.
#' @seealso [plot.korvane()], the same plots with base graphics.
#' @examples
#' X <- rbind(matrix(rnorm(60), ncol = 2), matrix(rnorm(60, 5), ncol = 2))
#' cl <- korvane(X)
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   print(ggplot2::autoplot(cl))
#'   print(ggplot2::autoplot(cl, type = "k"))
#' }
#' @name autoplot.korvane
#' @aliases autoplot_korvane
#' @export autoplot_korvane
autoplot_korvane <- function(object, type = c("clusters", "k"), ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop("autoplot() needs the package ggplot2", call. = FALSE)
  }
  type <- match.arg(type)
  if (type == "k") return(autoplot_evidence(object, ...))
  check_points_kept(object$data, "object",
                    "keeps no points (its `data` is NULL): use plot(object, data)")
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

# The evidence of the choice of k, as plot(type = "k") draws it: one
# scale (spreads beyond data without clusters), the band of data without
# clusters, the thresholds, the chosen k and the best partition seen,
# each named in the legends. `...` goes to the points.
autoplot_evidence <- function(object, ...) {
  e <- evidence_to_draw(object)
  d <- e$points
  d$shape <- ifelse(d$passes, "passes", "does not pass")
  th <- e$thresholds
  th$label <- factor(th$label, levels = th$label)
  lines_v <- data.frame(k = c(object$suggested_k, e$best),
                        what = c("chosen k", "best partition seen"))
  lines_v <- lines_v[!is.na(lines_v$k), , drop = FALSE]
  p <- ggplot2::ggplot(d, ggplot2::aes(x = k, y = z))
  if (all(is.finite(e$band))) {
    p <- p + ggplot2::annotate("rect", xmin = -Inf, xmax = Inf, ymin = e$band[1],
                               ymax = e$band[2], fill = "grey88")
  }
  line_types <- c(stats::setNames(c("dotdash", "dotted", "dotdash", "dotted", "longdash",
                                    "solid")[seq_len(nrow(th))], as.character(th$label)),
                  `chosen k` = "dashed", `best partition seen` = "dotted")
  line_colours <- c(stats::setNames(th$colour, as.character(th$label)),
                    `chosen k` = "grey20", `best partition seen` = "grey20")
  shown <- c(as.character(th$label), lines_v$what)
  p + ggplot2::geom_hline(data = th, ggplot2::aes(yintercept = z, linetype = label),
                          colour = th$colour, key_glyph = "path") +
    ggplot2::geom_vline(data = lines_v, ggplot2::aes(xintercept = k, linetype = what),
                        colour = "grey20", key_glyph = "path") +
    ggplot2::geom_line(ggplot2::aes(colour = statistic)) +
    ggplot2::geom_point(ggplot2::aes(colour = statistic, shape = shape), ...) +
    ggplot2::scale_colour_manual(values = c(`gap ratio` = "#D62728",
                                            `sums of squares` = "#1F77B4"),
                                 name = "statistic") +
    ggplot2::scale_shape_manual(values = c(passes = 19, `does not pass` = 1), name = NULL) +
    ggplot2::scale_linetype_manual(
      values = line_types[shown], breaks = shown, name = "lines",
      guide = ggplot2::guide_legend(override.aes = list(colour = unname(line_colours[shown])))) +
    ggplot2::scale_x_continuous(breaks = sort(unique(c(1, e$k))),
                                limits = range(c(1, e$k))) +
    ggplot2::labs(title = e$title, subtitle = e$note, x = e$xlab, y = e$ylab,
                  caption = if (all(is.finite(e$band)))
                    "grey band: where data without clusters fall (within 2 spreads)")
}

utils::globalVariables(c("x", "y", "xend", "yend", "cluster", "k", "z", "statistic",
                         "shape", "label", "what"))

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
