#' Minimum spanning tree of a set of points
#'
#' Builds an exact minimum spanning tree of the points (rows) of a numeric
#' matrix or data frame, or of the objects of a `dist` object, with
#' Euclidean distances or mutual reachability distances. The result is the
#' edge matrix that [cut_mst()] and [korvane()] take.
#'
#' With `M = 1` the edge weights are Euclidean distances. With `M > 1` they
#' are mutual reachability distances
#' \eqn{\max(c(a), c(b), d(a, b))}{max(c(a), c(b), d(a, b))}, where the core
#' distance \eqn{c(a)} is the distance from \eqn{a} to its `M`-th nearest
#' point, \eqn{a} itself counted as the first (so `M = 2` is the distance to
#' the nearest other point). Larger `M` smooths the density: points in
#' sparse regions get heavy edges and end up at the margins of the tree
#' rather than bridging clusters.
#'
#' Four exact algorithms build the tree, chosen with `algorithm`, and one
#' approximate one:
#' \describe{
#'   \item{`"kdtree"`}{Boruvka's algorithm on a k-d tree: the fastest when
#'     the points spread over few dimensions;}
#'   \item{`"balltree"`}{Boruvka's algorithm on a ball tree, whose nodes are
#'     split along the line through two far apart points: it keeps pruning
#'     when many columns hold points that lie near a low-dimensional set
#'     (a manifold, say);}
#'   \item{`"brute"`}{Boruvka's algorithm on brute-force distances, computed
#'     as blocked matrix products (squared norms and dot products of a few
#'     rows and columns at a time, the way fast matrix products run) and
#'     used only to rule pairs out: every weight of the tree is computed
#'     exactly, as the other algorithms do. Rows repeated at least
#'     `max(M, 2)` times are first joined to one of their copies (by edges
#'     of weight 0, as every algorithm joins them). One pass over all pairs
#'     lists each point's 16 nearest points; the lists settle most of the
#'     tree, and one more pass over the pairs between the last components
#'     settles the rest (skipping blocks of points that lie too far apart
#'     to hold an edge of the tree). \eqn{O(n^2 d)} arithmetic at close to the
#'     processor's peak, and memory for the points three times: the fastest
#'     for points in many dimensions (moderately separated clusters,
#'     uniform data, most measured data), where no tree prunes. Euclidean
#'     and cosine metrics only;}
#'   \item{`"prim"`}{Prim's algorithm, \eqn{O(n^2)} distances in any
#'     metric, reading every remaining point at each step;}
#'   \item{`"approx"`}{an approximate tree for large high-dimensional data:
#'     the minimum spanning forest of an approximate 30-nearest-neighbour
#'     graph (built by nearest-neighbour descent from random-projection
#'     trees), its pieces joined by short edges found through the graph.
#'     Its total weight is at least the exact tree's (on clustered data
#'     typically within a fraction of a percent), and the core distances
#'     come from the approximate neighbour lists. It draws random numbers,
#'     so `set.seed()` makes it repeatable; the result does not depend on
#'     `n_threads`. Not for `dist` objects.}
#' }
#' The default `"auto"` measures the data. From 10,000 points (and in every
#' metric but the Euclidean and cosine ones) it runs each exact builder on
#' evenly spread samples of the points, counts the work each one does
#' there (distances, tree nodes and points looked at, pairs of points
#' scanned) and takes the one whose cost on all points it predicts to be
#' the least: brute force (Prim's algorithm outside the Euclidean metric)
#' on 1024 points, counting the pairs it looks at, which grow as
#' \eqn{n^2}; each tree on samples of a sixteenth of the points and on
#' smaller ones, with the growth of its work read off them (taken a little
#' steeper than measured, as a tree's growth can steepen beyond its
#' samples). A unit of work of each builder has a fixed cost, which
#' depends on the number of columns and was measured once, for the
#' package, by timing whole builds. Trials run on one thread and stop as
#' soon as their predicted cost is clearly over the best so far. Below
#' 10,000 points, where the trials would cost a good part of the build, it
#' takes brute force from 8 columns on and the k-d tree in fewer. With
#' `verbose = TRUE` it says what it tried, the costs it predicted and what
#' it took. No clock enters the choice: the same points, `M` and `metric`
#' give the same choice on every run, whatever `n_threads` and however
#' busy the machine. The choice only affects the time: whatever the exact
#' algorithm, the tree is the same. The
#' builders also give the core distances. `dist` objects always go through
#' Prim's algorithm. Memory use grows linearly with the number of points:
#' no distance matrix is formed; the builders keep one or two reordered
#' copies of the points. The computation can be interrupted.
#'
#' The searches of all algorithms run on `n_threads` threads, and the
#' result does not depend on their number. The points (or the distances
#' of a `dist` object) are scaled by a power of two, which is exact, so
#' that the largest squared distance stays within the range of doubles
#' with the most room left below it, and the weights are scaled back: the
#' tree of `X * 2^j` is that of `X` with its weights times `2^j`, and
#' distances far below the largest coordinates (1 beside 1e308, say) keep
#' their value. An error names `X` when a distance itself exceeds the range
#' of doubles, or when two distinct points are so close, next to the
#' largest coordinates, that the square of their distance cannot be
#' represented (more than about 1000 binary orders of magnitude apart).
#'
#' Among edges of equal weight the tree is the one that prefers the edge
#' with the smaller pair of point numbers, so the result is fully
#' determined by the input.
#'
#' @param X A numeric matrix or data frame with one point per row, a
#'   numeric vector (one column), or a `dist` object. Must not contain
#'   `NA`, `NaN` or infinite values.
#' @param M Smoothing parameter: a whole number from 1 to the number of
#'   points. 1 gives Euclidean distances, larger values mutual reachability
#'   distances (see Details).
#' @param verbose `TRUE` or `FALSE`: print progress messages.
#' @param algorithm `"auto"`, `"kdtree"`, `"balltree"`, `"brute"`, `"prim"`
#'   or `"approx"`, or an unambiguous beginning of one: how to build the
#'   tree (see Details). Only `"auto"` and `"prim"` apply to `dist` objects.
#' @param metric The distance between two points, before the smoothing by
#'   `M`: `"euclidean"` (the default), `"manhattan"` (the sum of the
#'   absolute differences of the coordinates), `"maximum"` (the largest of
#'   them, Chebyshev's distance), `"minkowski"` (of order `p`: the `p`-th
#'   root of the sum of their `p`-th powers) or `"cosine"` (`1 - cos(a,
#'   b)`, the angle between the rows seen from the origin, as for
#'   embeddings and word counts: it does not depend on the length of the
#'   rows, and a row of length 0 is an error), or an unambiguous
#'   beginning of one of these names (`"man"`, as [stats::dist()] takes them).
#'   Every exact `algorithm`
#'   builds the exact tree in each (the bounds of both kinds of tree hold
#'   for every Minkowski distance); cosine trees are the Euclidean trees of
#'   the rows scaled to length 1, whose squared distances are twice the
#'   cosine distances, reported as cosine distances. `"brute"` and
#'   `"approx"` take the Euclidean and cosine metrics; `dist` objects hold
#'   their own distances.
#' @param p The order of the Minkowski distance (`metric = "minkowski"`
#'   only; with another metric it is an error): a finite number of at
#'   least 1 (1 gives the Manhattan distance, 2 the Euclidean one, and the
#'   distance tends to the maximum distance as `p` grows). Up to order 16
#'   the builders compare sums of `p`-th powers of the coordinate
#'   differences; beyond, where such powers would overflow or underflow,
#'   the differences are divided by the largest of them first, so that
#'   every finite order gives the exact tree.
#' @param progress `TRUE` to draw a progress bar on R's error console while
#'   the tree is built (a text bar as [utils::txtProgressBar()] draws,
#'   ended on completion), `FALSE` not to, or `NULL` (the default) for a
#'   bar in interactive sessions when the tree may take a while: at least
#'   a million coordinates, or 3000 objects of a `dist` object. The
#'   computation stays interruptible.
#' @param n_threads Number of threads: a whole number from 1 to 1024, or
#'   `NULL` for the option
#'   `korvane.n_threads` when it is set and otherwise half the detected
#'   cores (at least 1; at most 2 when the environment variable
#'   `_R_CHECK_LIMIT_CORES_` is set, as `R CMD check` does). No more
#'   threads run than the machine has cores: more would only wait for
#'   one.
#'
#' @return A numeric matrix with `n - 1` rows for `n` points and columns
#'   `from`, `to` (point numbers, `from < to`) and `dist` (the edge weight),
#'   sorted by weight, then by `from`, then by `to`, of class
#'   `"korvane_mst"` on top of `"matrix"` (it prints a header and its
#'   first rows, see [print.korvane_mst()], and
#'   [as.hclust()][as.hclust.korvane] gives its single-linkage hierarchy).
#'   Its attribute `M` records the `M` it was built with, so that
#'   [korvane()] can tell whether a tree it is given as `mst` has the
#'   distances it would use.
#'
#' @seealso [korvane()] to build and cut the tree in one call.
#'
#' @examples
#' X <- cbind(c(0, 1, 2, 10, 11), c(0, 0, 0, 0, 1))
#' mst_points(X)
#' mst_points(X + 1, metric = "cosine")
#' mst_points(X, M = 2)
#' mst_points(dist(X))
#' mst_points(X, algorithm = "prim", n_threads = 2)
#' mst_points(X, algorithm = "brute")
#' cut_mst(mst_points(X), k = 2)
#' @export
mst_points <- function(X, M = 1L, verbose = FALSE, algorithm = "auto",
                       n_threads = NULL, metric = "euclidean", p = 2, progress = NULL) {
  X <- as_points(X, "X")
  check_M(M)
  check_flag(verbose, "verbose")
  algorithm <- check_algorithm(algorithm)
  metric <- check_metric(metric)
  p <- check_p(p, metric, given = !missing(p))
  n_threads <- check_threads(n_threads, "n_threads")
  progress <- check_progress(progress, X)
  build_tree(X, M, verbose, algorithm, "X", n_threads, metric = metric, p = p,
             progress = progress)$edges
}

# The name of a metric for people ("minkowski (p = 3)").
metric_label <- function(metric, p) {
  if (identical(metric, "minkowski")) sprintf("minkowski (p = %s)", format(p)) else metric
}

# Builds the tree of the points X (a point matrix or `dist` object, its
# form checked) with arguments of checked form, which the library checks
# before it builds (their values, which builder works in which metric, the
# points): M, the builder named `algorithm` (a full name; "approx" with
# n_neighbors neighbours per point), the metric (a full name) and its
# order p. `name` names X in the library's complaints about the points.
# Returns list(edges = the edge matrix, core = the core distances of the
# points in their order, zeros for M = 1).
build_tree <- function(X, M, verbose, algorithm = "auto", name = "X", n_threads = 1L,
                       n_neighbors = approx_n_neighbors, metric = "euclidean", p = 2,
                       progress = FALSE) {
  if (is.matrix(X) && !is.double(X)) storage.mode(X) <- "double"
  with_input_names(names = c(points = name, distances = name), points = X, if (inherits(X, "dist")) {
    .Call(`_korvane_dot_mst_dist`, as.double(X), as.double(attr(X, "Size")), as.integer(M),
          algorithm, metric, as.integer(n_threads), verbose, progress)
  } else if (algorithm == "approx") {
    build_approx(X, M, n_neighbors, n_threads, verbose, progress, metric)
  } else {
    .Call(`_korvane_dot_mst_points`, X, as.integer(M), algorithm, as.integer(n_threads),
          verbose, metric, as.double(p), progress)
  })
}

#' Print a tree of points
#'
#' Prints a header (the number of points and edges, the metric, `M` and
#' the total weight) and the first edges, as tibbles print: every edge of
#' a tree of at most 20 edges, the first `n` (10) of a larger one, and how
#' many more there are.
#'
#' @param x An edge matrix from [mst_points()].
#' @param n The number of edges to show of a tree of more than 20 edges:
#'   a whole number from 0, or `Inf` for all of them.
#' @param ... Passed to [print()] for the rows shown.
#' @return `x`, invisibly.
#' @examples
#' print(mst_points(matrix(rnorm(100), ncol = 2)), n = 3)
#' @export
print.korvane_mst <- function(x, n = NULL, ...) {
  m <- nrow(x)
  if (is.null(n)) n <- if (m <= 20L) m else 10L
  if (!identical(n, Inf)) check_whole(n, "n", 0)
  M <- attr(x, "M")
  metric <- attr(x, "metric")
  metric <- if (is.null(metric)) "euclidean" else metric_label(metric, attr(x, "p"))
  cat(sprintf("# minimum spanning tree of %s points: %s edge%s, %s, %s, total weight %s\n",
              format(m + 1), format(m), if (m == 1L) "" else "s",
              metric, if (is.null(M)) "M unknown" else sprintf("M = %d", as.integer(M)),
              format(sum(x[, 3]), digits = 6)))
  shown <- min(m, n)
  rows <- unclass(x)[seq_len(shown), , drop = FALSE]
  attributes(rows) <- attributes(rows)[c("dim", "dimnames")]
  if (shown) print(rows, ...)
  if (shown < m) {
    cat(sprintf("# ... with %s more edge%s (print(x, n = Inf) shows all)\n",
                format(m - shown), if (m - shown == 1L) "" else "s"))
  }
  invisible(x)
}
