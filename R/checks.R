# Every check of the arguments of the exported functions lives here. Each
# stops with a message that names the argument as the caller wrote it.
# These check what R holds (types, lengths, R's missing values and the
# coercions of R's conventions: abbreviated names, data frames, `dist`
# objects); the rules of the values (limits, which builder works in which
# metric, finite points and distances, trees) belong to the native
# library, which checks them in every native routine before any work and
# whose refusals are worded here (native_refusal()), so that a routine
# called directly and the function that calls it say the same.

stop_arg <- function(name, ...) {
  stop(sprintf("`%s` %s", name, paste0(...)), call. = FALSE)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_arg(name, "must be a single TRUE or FALSE")
  }
  invisible(x)
}

check_whole <- function(x, name, lower = -Inf, upper = Inf) {
  ok <- is.numeric(x) && !is.object(x) && length(x) == 1L &&
    !is.na(x) && is.finite(x) && x == trunc(x)
  if (!ok) stop_arg(name, "must be a single whole number")
  if (x < lower || x > upper) {
    stop_arg(name, sprintf("must be between %s and %s, not %s",
                           format(lower), format(upper), format(x)))
  }
  invisible(x)
}

# A whole number that fits R's integers; its limits are the library's.
check_int <- function(x, name) {
  check_whole(x, name, -.Machine$integer.max, .Machine$integer.max)
}

# A single number (NA and NaN included: values for the library to judge).
check_number <- function(x, name) {
  if (!is.numeric(x) || is.object(x) || length(x) != 1L) {
    stop_arg(name, "must be a single number")
  }
  invisible(x)
}

# Refuses arguments that a method does not take, naming them.
check_dots <- function(...) {
  if (...length()) {
    nm <- names(list(...))
    if (is.null(nm)) nm <- rep("", ...length())
    shown <- ifelse(nzchar(nm), paste0("`", nm, "`"), "unnamed")
    stop(sprintf("unknown argument%s: %s", if (...length() == 1L) "" else "s",
                 paste(shown, collapse = ", ")), call. = FALSE)
  }
}

# ---- names ------------------------------------------------------------------

# The names of the metrics and of the tree builders, in the order users
# see them, as the native library lists them (inst/include/korvane/names.h),
# with the metrics each builder works in and whether it takes distances,
# the limits of the numeric settings (base/setting_limits.h), the outlier
# score above which a point is noise and the machine's logical cores (as
# parallel::detectCores() counts them, without its 10 ms of a system
# call each time); read once when the package is loaded.
library_names <- new.env(parent = emptyenv())

load_library_names <- function() {
  nm <- .Call(`_korvane_dot_names`)
  for (field in names(nm)) library_names[[field]] <- nm[[field]]
  invisible()
}

metric_names <- function() library_names$metrics
builder_names <- function() library_names$builders

# The one of `choices` that the single string x names, in full or by an
# unambiguous beginning (as dist() takes its methods); an error listing
# the choices otherwise.
match_name <- function(x, name, choices) {
  i <- if (is.character(x) && length(x) == 1L && !is.na(x) && nzchar(x)) {
    pmatch(x, choices)
  } else {
    NA_integer_
  }
  if (is.na(i)) {
    stop_arg(name, "must be one of ", paste0("\"", choices, "\"", collapse = ", "),
             " (or an unambiguous beginning of one)")
  }
  choices[i]
}

# ---- how a tree is built ----------------------------------------------------

# Checks `algorithm`; returns the builder's full name.
check_algorithm <- function(algorithm) match_name(algorithm, "algorithm", builder_names())

# Checks `metric`; returns its full name.
check_metric <- function(metric) match_name(metric, "metric", metric_names())

# Checks `p`, the order of the Minkowski distance, against the metric (a
# full name): a number for "minkowski" (the library wants it finite and
# at least 1); for any other metric `p` is not used, and giving it
# (`given`) is an error. Returns the order to record: p, or NA for other
# metrics.
check_p <- function(p, metric, given = TRUE) {
  if (metric != "minkowski") {
    if (given) {
      stop_arg("p", sprintf("is the order of the \"minkowski\" metric only; `metric` is \"%s\"",
                            metric))
    }
    return(NA_real_)
  }
  if (!is.numeric(p) || is.object(p) || length(p) != 1L) {
    stop_arg("p", "must be a single finite number of at least 1")
  }
  as.double(p)
}

# Checks `M`: a whole number (from 1 to the number of points, which the
# library checks).
check_M <- function(M) check_int(M, "M")

# Resolves NULL to the option `korvane.n_threads` or else half the
# detected cores (at least 1, at most 2 under R CMD check's core limit);
# returns the number of threads. The library checks the number given as
# an argument against its limits (and uses no more threads than the
# machine has cores); the option's value is checked here against the same
# limits, so that the complaint names the option.
check_threads <- function(x, name) {
  if (is.null(x)) {
    x <- getOption("korvane.n_threads")
    if (is.null(x)) {
      cores <- library_names$cores
      n <- if (is.na(cores)) 1L else max(1L, as.integer(cores %/% 2))
      limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
      if (nzchar(limit) && !identical(tolower(limit), "false")) n <- min(n, 2L)
      return(n)
    }
    name <- "options(korvane.n_threads)"
    check_int(x, name)
    check_limit(x, "n_threads", name)
  }
  check_int(x, name)
  as.integer(x)
}

# Checks `progress`: TRUE or FALSE, or NULL for a bar in interactive
# sessions when the tree is expected to take a while (at least 10^6
# coordinates, or 3000 objects of a `dist` object). X is checked.
check_progress <- function(progress, X) {
  if (is.null(progress)) {
    size <- if (inherits(X, "dist")) attr(X, "Size")^2 / 9 else prod(as.double(dim(X)))
    return(interactive() && isTRUE(size >= 1e6))
  }
  check_flag(progress, "progress")
}

# ---- k ----------------------------------------------------------------------

# Checks `k`: one or more whole numbers (from 1 to the number of points,
# which the library checks), or with null_ok NULL (k is to be chosen);
# returns them as integers.
check_k <- function(k, null_ok = FALSE) {
  if (null_ok && is.null(k)) return(NULL)
  if (!is.numeric(k) || is.object(k) || !length(k)) {
    stop_arg("k", "must be a whole number or a vector of whole numbers")
  }
  if (length(k) == 1L) {
    check_int(k, "k")
    return(as.integer(k))
  }
  if (anyNA(k) || any(!is.finite(k)) || any(k != trunc(k)) ||
      any(abs(k) > .Machine$integer.max)) {
    stop_arg("k", "must hold only whole numbers")
  }
  as.integer(k)
}

# ---- points -----------------------------------------------------------------

# Whether a column (or matrix) holds numbers: numeric, or logical and all
# NA (what data.frame(x = NA) and matrix(NA) hold), which counts as missing
# numbers.
numeric_like <- function(x) {
  !is.object(x) && (is.numeric(x) || is.logical(x) && all(is.na(x)))
}

# Turns the points given as `name` into a double matrix: a numeric matrix
# or data frame with one point per row, or a numeric vector (one column, as
# kmeans() and dist() take it; its names become row names). Other types
# and non-finite values are refused; the values are scanned once. A double
# matrix comes back as it is, dimnames included, not copied. `kinds` words
# what the argument may be in the message for other types.
as_point_matrix <- function(X, name = "X", kinds = "a numeric matrix or a data frame") {
  if (is.data.frame(X)) {
    ok <- vapply(X, numeric_like, TRUE)
    if (!all(ok)) {
      bad <- names(X)[!ok]
      if (is.null(bad)) bad <- as.character(which(!ok))
      stop_arg(name, sprintf("must have only numeric columns; %s %s not",
                             paste0("`", bad, "`", collapse = ", "),
                             if (length(bad) == 1L) "is" else "are"))
    }
    X <- as.matrix(X)
  } else if (is.null(dim(X)) && is.atomic(X) && length(X) && numeric_like(X)) {
    X <- matrix(X, ncol = 1L, dimnames = list(names(X), NULL))
  }
  if (!is.matrix(X) || !(numeric_like(X) || is.logical(X) && !length(X))) {
    stop_arg(name, "must be ", kinds)
  }
  # no copy of a double matrix; dimnames stay (removing them would copy
  # the matrix). Its size and values are the library's to check.
  if (!is.double(X)) storage.mode(X) <- "double"
  X
}

# Checks the form of a `dist` object: its size and the number of its
# distances (their values are the library's to check).
check_dist <- function(X, name = "X") {
  n <- attr(X, "Size")
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 ||
      n != trunc(n) || !is.numeric(X) || length(X) != n * (n - 1) / 2) {
    stop_arg(name, "must be a valid `dist` object")
  }
  X
}

# Checks the points given to korvane() or mst_points(): a point matrix (as
# from as_point_matrix()) or a checked `dist` object.
as_points <- function(X, name = "X") {
  if (inherits(X, "dist")) return(check_dist(X, name))
  as_point_matrix(X, name, "a numeric matrix, a data frame, a numeric vector or a `dist` object")
}

# Number of points of a checked point matrix or `dist` object.
n_points <- function(X) if (inherits(X, "dist")) attr(X, "Size") else nrow(X)

# The clustered points given to predict() as `data` (by default those its
# result keeps), as a double matrix with one row for each of the n points.
check_clustered_data <- function(data, n) {
  if (is.null(data)) {
    stop_arg("data", "is needed: `object` keeps no points (its `data` is NULL)")
  }
  if (inherits(data, "dist")) {
    stop("predict() needs the coordinates of the clustered points; ",
         "`object` was computed from a `dist` object", call. = FALSE)
  }
  data <- as_point_matrix(data, "data")
  if (nrow(data) != n) stop_arg("data", "must have one row per clustered point")
  data
}

# The new points of predict() as a double matrix whose columns are those of
# the clustered points `data` (a checked point matrix): matched by name
# when `data` has names (further columns, of any type, are not looked at),
# by position when it has none. A vector is one point when the clustered
# points have several columns, and that many points when they have one.
check_newdata <- function(newdata, data) {
  d <- ncol(data)
  if (is.null(dim(newdata)) && is.atomic(newdata) && numeric_like(newdata)) {
    if (d == 1L) {
      newdata <- matrix(as.double(newdata), ncol = 1L,
                        dimnames = list(names(newdata), colnames(data)))
    } else {
      if (length(newdata) != d) {
        stop_arg("newdata", sprintf("must have %d columns, as the clustered points, or be a vector of %d numbers",
                                    d, d))
      }
      newdata <- matrix(as.double(newdata), nrow = 1L, dimnames = list(NULL, names(newdata)))
    }
  }
  if (!is.data.frame(newdata) && !is.matrix(newdata)) {
    stop_arg("newdata", "must be a numeric matrix or a data frame")
  }
  want <- colnames(data)
  have <- colnames(newdata)
  if (!is.null(want)) {
    if (is.null(have)) {
      stop_arg("newdata", "must have column names, as the clustered points do (",
               paste0("`", want, "`", collapse = ", "), "), so that its columns can be matched")
    }
    missing_cols <- setdiff(want, have)
    if (length(missing_cols)) {
      stop_arg("newdata", sprintf("lacks the column%s %s of the clustered points",
                                  if (length(missing_cols) == 1L) "" else "s",
                                  paste0("`", missing_cols, "`", collapse = ", ")))
    }
    newdata <- newdata[, match(want, have), drop = FALSE]
  } else if (ncol(newdata) != d) {
    stop_arg("newdata", sprintf("must have %d column%s, as the clustered points",
                                d, if (d == 1L) "" else "s"))
  }
  if (!nrow(newdata)) {
    if (is.data.frame(newdata)) newdata <- as.matrix(newdata)
    if (is.numeric(newdata) || is.logical(newdata)) {
      storage.mode(newdata) <- "double"
      return(newdata)
    }
  }
  as_point_matrix(newdata, "newdata")
}

# ---- edge matrices ----------------------------------------------------------

# The check of an edge matrix, shared by cut_mst(), as.hclust() and
# korvane(mst = ): its shape here (as_edge_columns()), and its vertex
# numbers, self-loops, missing weights, whether it is a tree and, for
# korvane(), whether its weights are distances by the native routine that
# reads it, whose complaints stop_edge_error() and native_refusal() word.
# Returns what the native routine reads: the numeric matrix itself or a
# data frame's first three columns, not copied.
check_edges <- function(x, name = "mst") as_edge_columns(x, name)

# Checks the shape of a matrix or data frame of edges and returns what the
# native routine reads: the numeric matrix itself or a data frame's first
# three columns.
as_edge_columns <- function(x, name = "mst") {
  if (is.data.frame(x)) {
    if (ncol(x) < 3L) stop_arg(name, "must have at least 3 columns (two endpoints and a weight)")
    cols <- .subset(x, 1:3)
    # a matrix held as one column has more values than the frame has rows
    plain <- function(col) is.numeric(col) && !is.object(col) && length(col) == nrow(x)
    if (!all(vapply(cols, plain, TRUE))) stop_arg(name, "must have numeric columns 1 to 3")
    names(cols) <- NULL
    cols
  } else if (is.matrix(x)) {
    if (!is.numeric(x)) stop_arg(name, "must be a numeric matrix or a data frame")
    if (ncol(x) < 3L) stop_arg(name, "must have at least 3 columns (two endpoints and a weight)")
    x
  } else {
    stop_arg(name, "must be a numeric matrix or a data frame")
  }
}

# Number of edges in the result of as_edge_columns().
edge_count <- function(x) if (is.matrix(x)) nrow(x) else length(x[[1L]])

# Stops with the message for an edge list the native routine refused (a
# condition of class "korvane_edge_error"), naming the argument `name`; n
# is the number of vertices the edges are meant to join.
stop_edge_error <- function(err, name, n) {
  switch(err$problem,
    vertex_number = stop_arg(name, sprintf(
      "must hold vertex numbers: whole numbers from 1 to %s (the number of rows plus one) in columns 1 and 2",
      format(n))),
    self_loop = stop_arg(name, sprintf("must not join a vertex to itself (row %d)", err$row)),
    missing_weight = stop_arg(name, "must not have NA or NaN weights (column 3)"),
    not_a_tree = stop_arg(name, "must describe a tree: its edges hold a cycle or a ",
                          "repeated edge, so some vertex is not reached"),
    stop(err)
  )
}

# ---- the library's refusals ---------------------------------------------------

# The argument that holds each input of the library, as the native routines
# take them (the library names its settings as R's arguments do).
input_arguments <- c(points = "X", distances = "X", new_points = "Q", tree = "mst")

# Called by the native routines (src/exports.cpp) when the library refused
# an input: `r` holds what it refused and why. Signals a condition of class
# "korvane_edge_error" for an edge list (worded for `mst` here, and by
# stop_edge_error() in the functions that take one under another name) or
# "korvane_input_error" (input_condition()).
native_refusal <- function(r) {
  if (identical(r$what, "edges")) {
    msg <- switch(r$problem,
      vertex_number = "`mst` holds an endpoint that is not a vertex number",
      self_loop = "`mst` joins a vertex to itself",
      missing_weight = "`mst` has a missing weight",
      "`mst` does not describe a tree")
    stop(structure(class = c("korvane_edge_error", "error", "condition"),
                   list(message = msg, call = NULL, problem = r$problem,
                        row = if (r$row > 0) as.integer(r$row) else NA_integer_)))
  }
  stop(input_condition(r))
}

# The condition of an input the library refused (`r`, as native_refusal()
# receives it, or such a condition), naming the argument that holds it:
# `names` maps the library's inputs to arguments where a function's names
# differ from the routines' (input_arguments); `given` holds the values
# given for an input of several (k), to list the ones out of limits.
# `points`, when given, are the points (or `dist` object) the routine was
# called on: a refusal of their values that are not finite then says how
# many there are and where the first lie.
input_condition <- function(r, names = NULL, given = NULL, points = NULL) {
  name <- if (r$input %in% names(names)) names[[r$input]] else
    if (r$input %in% names(input_arguments)) input_arguments[[r$input]] else r$input
  msg <- sprintf("`%s` %s", name, input_message(r, given[[r$input]]))
  if (identical(r$kind, "not_finite") && r$input %in% c("points", "distances") &&
      !is.null(points)) {
    msg <- paste0(msg, ": ", where_not_finite(points))
  }
  structure(class = c("korvane_input_error", "error", "condition"),
            c(list(message = msg, call = NULL),
              r[c("input", "kind", "detail", "lower", "upper", "value", "row")]))
}

# Evaluates `expr`, a call of a native routine, with the library's
# refusals naming the arguments as in input_condition().
with_input_names <- function(expr, names = NULL, given = NULL, points = NULL) {
  tryCatch(expr, korvane_input_error = function(e) {
    stop(input_condition(e, names, given, points))
  })
}

# How many values of the points X (a matrix or a `dist` object) are not
# finite and where the first lie, as "44 values in 42 rows are not, the
# first in rows 5, 6, 10, ... (columns `Ozone`, `Solar.R`)".
where_not_finite <- function(X) {
  if (inherits(X, "dist")) {
    bad <- which(!is.finite(X))
    if (!length(bad)) return("")
    n <- attr(X, "Size")
    # the pair (i, j), i < j, of the first: dist objects list j within i
    first <- bad[1]
    i <- 1
    while (first > n - i) {
      first <- first - (n - i)
      i <- i + 1
    }
    return(sprintf("%s %s not, the first between objects %s and %s",
                   count_of(length(bad), "distance"), if (length(bad) == 1L) "is" else "are",
                   format(i), format(i + first)))
  }
  bad <- which(!is.finite(X), arr.ind = TRUE)
  if (!nrow(bad)) return("")
  rows <- sort(unique(bad[, 1]))
  first_rows <- utils::head(rows, 3L)
  cols <- sort(unique(bad[bad[, 1] %in% first_rows, 2]))
  nm <- colnames(X)
  cols <- if (is.null(nm)) format(cols, trim = TRUE) else paste0("`", nm[cols], "`")
  sprintf("%s in %s %s not, the first in %s (%s %s)",
          count_of(nrow(bad), "value"), count_of(length(rows), "row"),
          if (nrow(bad) == 1L) "is" else "are", first_of(rows, "row"),
          if (length(cols) == 1L) "column" else "columns", paste(cols, collapse = ", "))
}

# A comma-separated list of quoted names, "and" or "or" before the last.
name_list <- function(x, last) {
  x <- paste0("\"", x, "\"")
  if (length(x) < 2L) return(x)
  paste(paste(x[-length(x)], collapse = ", "), last, x[length(x)])
}

# What is wrong with a refused input, after its name.
input_message <- function(r, given = NULL) {
  lo <- format(r$lower)
  up <- format(r$upper)
  value <- format(r$value)
  weights <- "must have finite, non-negative weights (column 3): korvane() takes them as distances"
  switch(r$kind,
    distance_lost = paste("spans too many orders of magnitude: the distance between two",
                          "distinct points is too small to be represented beside its",
                          "largest coordinates"),
    distance_overflow = "has points so far apart that their distance exceeds the largest double",
    range = if (r$input == "p") {
      "must be a single finite number of at least 1"
    } else if (r$input == "labels") {
      sprintf("must hold cluster numbers from 0 to %s, not %s", format(r$upper + 1),
              format(r$value + 1))
    } else if (length(given) > 1L) {
      bad <- given[given < r$lower | given > r$upper]
      sprintf("must hold numbers between %s and %s, not %s", lo, up,
              paste(format(bad), collapse = ", "))
    } else if (is.infinite(r$upper)) {
      sprintf("must be at least %s, not %s", lo, value)
    } else {
      sprintf("must be between %s and %s, not %s", lo, up, value)
    },
    open_range = sprintf("must be a single number in (%s, %s)", lo, up),
    form = switch(r$detail,
      flag = "must be a single TRUE or FALSE",
      count = "must be a single whole number",
      counts = "must be an integer vector",
      number = "must be a single number",
      numbers = "must be a double vector",
      name = "must be a single string",
      matrix = "must be a numeric matrix",
      seed = "must be two whole numbers from 0 to 2^32 - 1",
      edges = "must be a numeric matrix or a data frame with 3 numeric columns or more",
      list = "must be a list",
      sprintf("must be %s", r$detail)),
    name = sprintf("must be one of %s (or an unambiguous beginning of one)",
                   paste0("\"", if (r$input == "metric") metric_names() else builder_names(),
                          "\"", collapse = ", ")),
    metric = sprintf("\"%s\" works in the %s metrics only", r$detail,
                     name_list(library_names$builder_metrics[[r$detail]], "and")),
    distances = if (r$input == "metric") {
      "is not used for a `dist` object, which holds its own distances"
    } else {
      sprintf("must be %s for a `dist` object",
              name_list(builder_names()[library_names$builder_distances], "or"))
    },
    empty = if (r$input == "distances") "must be a valid `dist` object" else
      "must have at least one row and one column",
    not_finite = switch(r$input,
      distances = "must hold only finite distances (no NA, NaN or Inf)",
      tree = weights,
      "must hold only finite values (no NA, NaN or Inf)"),
    negative = switch(r$input,
      distances = "must not hold negative distances",
      tree = weights,
      "must not hold negative values"),
    no_direction = sprintf("has rows of length 0 (row %s), which have no direction for cosine distances",
                           format(r$row + 1)),
    size = if (r$input == "tree") {
      sprintf("must be a tree on the %s points: %s edges, not %s", format(r$upper + 1), up, value)
    } else if (r$input == "new_points") {
      sprintf("must have %s columns, as the clustered points, not %s", lo, value)
    } else if (r$input %in% c("points", "distances") && r$lower != r$upper) {
      sprintf("must hold at most %s points, not %s", up, value)
    } else if (r$input == "distances") {
      "must be a valid `dist` object"
    } else {
      sprintf("must have %s values, not %s", lo, value)
    },
    sprintf("was refused (%s)", r$kind))
}

# Checks x (a whole number) against the library's limits of `setting`
# (n: the number of points, for limits up to it), as the library would,
# naming `name`: for a value the library does not see under that name.
check_limit <- function(x, setting, name, n = NA) {
  lo <- library_names$lower[[setting]]
  up <- library_names$upper[[setting]]
  if (is.na(up)) up <- n
  if (x < lo || x > up) {
    stop(input_condition(list(input = setting, kind = "range", detail = "", lower = lo,
                              upper = up, value = as.double(x), row = -1),
                         names = stats::setNames(name, setting)))
  }
  invisible(x)
}

# ---- a reused tree ----------------------------------------------------------

# Checks that `mst` (a korvane() result or an edge matrix) can be the tree
# of the checked points X: a result that holds a tree and, when it keeps
# its points, was built from these points (that the tree has one vertex
# per point, the library checks).
check_tree_fits <- function(mst, X) {
  if (inherits(mst, "korvane")) {
    if (is.null(mst$mst)) {
      stop_arg("mst", "holds no tree: a result of korvane() or mst_points() for the same data is needed")
    }
    # (other points of another number: the library's complaint about the
    # tree's size says more)
    if (!is.null(mst$data) && n_points(mst$data) == n_points(X) && !same_points(mst$data, X)) {
      stop_arg("mst", "was built from other points than `X`")
    }
  } else if (!is.matrix(mst) && !is.data.frame(mst)) {
    stop_arg("mst", "must be a result of korvane() or an edge matrix from mst_points()")
  }
  invisible(mst)
}

# Whether two checked point sets (matrices or `dist` objects) hold the same
# points.
same_points <- function(a, b) {
  if (inherits(a, "dist") != inherits(b, "dist")) return(FALSE)
  if (inherits(a, "dist")) {
    return(attr(a, "Size") == attr(b, "Size") && identical(as.double(a), as.double(b)))
  }
  identical(dim(a), dim(b)) && identical(as.double(a), as.double(b))
}

# The metric and order of the tree in `mst` (a korvane() result or an
# edge matrix): list(metric, p); metric NA when an edge matrix records
# neither its M nor its metric (it may come from anywhere).
tree_metric_of <- function(mst) {
  if (inherits(mst, "korvane")) {
    return(list(metric = if (is.null(mst$metric)) "euclidean" else mst$metric,
                p = if (is.null(mst$p)) NA_real_ else mst$p))
  }
  metric <- attr(mst, "metric")
  M <- attr(mst, "M")
  known <- is.numeric(M) && length(M) == 1L && !is.na(M)
  metric <- if (is.character(metric) && length(metric) == 1L) metric else
    if (known) "euclidean" else NA_character_
  p <- attr(mst, "p")
  list(metric = metric, p = if (is.numeric(p) && length(p) == 1L) as.double(p) else NA_real_)
}

# Checks `metric` and `p` given with a tree to reuse (NULL when not given):
# a tree's own metric can be named, another is an error naming the
# argument. An edge matrix that records no metric takes the one given:
# returns `mst` with the attributes "metric" (and "p") set then, else as
# it is.
check_reused_metric <- function(mst, metric = NULL, p = NULL) {
  if (is.null(metric) && is.null(p)) return(mst)
  have <- tree_metric_of(mst)
  want <- if (!is.null(metric)) check_metric(metric) else
    if (is.na(have$metric)) "euclidean" else have$metric
  p_want <- check_p(if (!is.null(p)) p else if (!is.na(have$p)) have$p else 2, want,
                    given = !is.null(p))
  if (is.na(have$metric)) {
    if (inherits(mst, "korvane")) {
      mst$metric <- want
      mst$p <- p_want
    } else {
      attr(mst, "metric") <- want
      attr(mst, "p") <- if (want == "minkowski") p_want
    }
    return(mst)
  }
  if (want != have$metric) {
    stop_arg("metric", sprintf(
      "is \"%s\", but the tree in `mst` was built in the \"%s\" metric: leave out `metric` to reuse the tree, or build a new one",
      want, have$metric))
  }
  if (want == "minkowski" && !identical(p_want, have$p)) {
    stop_arg("p", sprintf(
      "is %s, but the tree in `mst` was built with p = %s: leave out `p` to reuse the tree, or build a new one",
      format(p_want), format(have$p)))
  }
  mst
}

# A `dist` object where only points serve (the approximate tree).
check_not_dist <- function(X, name) {
  if (inherits(X, "dist")) {
    stop_arg(name, "must be a numeric matrix or a data frame of points for the approximate tree, not a `dist` object")
  }
  invisible(X)
}

# Points a plot needs: `data` NULL when a result kept none.
check_points_kept <- function(data, name, why) {
  if (is.null(data)) stop_arg(name, why)
  invisible(data)
}

# As many rows (or objects) of `name` as there are labels.
check_row_count <- function(rows, n, name, why) {
  if (rows != n) stop_arg(name, why)
  invisible(rows)
}

# The evidence of a result to draw by k (k of at least 2), or an error
# when k was not chosen or no such k formed on the sample.
check_evidence <- function(x) {
  ev <- x$k_evidence
  if (is.null(ev)) {
    stop("type = \"k\" needs a result where k was chosen: korvane(X) with no k, ",
         "or with several, such as korvane(X, k = 2:10)", call. = FALSE)
  }
  ev <- ev[ev$k >= 2L, , drop = FALSE]
  if (!nrow(ev) || all(is.na(ev$gap_ratio))) {
    stop(sprintf(paste0("type = \"k\" has nothing to draw: no k of at least 2 could be ",
                        "formed on the sample of %s"), count_of(x$choice$sample_points, "point")),
         call. = FALSE)
  }
  ev
}
