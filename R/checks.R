# Argument validators shared by the exported functions. Each stops with a
# message that names the argument as the caller wrote it.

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

check_count <- function(x, name, lower = 1, upper = .Machine$integer.max) {
  check_whole(x, name, lower, upper)
}

check_open_unit <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !(x > 0 && x < 1)) {
    stop_arg(name, "must be a single number in (0, 1)")
  }
  invisible(x)
}

# Turns a matrix or data frame of edges into an m x 3 double matrix of
# endpoints and weights. Only the shape is checked here, by
# as_edge_columns(): the values are checked by the native routine when the
# edges are first cut (cut_tree()), in the same words.
as_edge_matrix <- function(x, name = "mst") {
  x <- as_edge_columns(x, name)
  if (is.matrix(x)) {
    x <- x[, 1:3, drop = FALSE]
    storage.mode(x) <- "double"
  } else {
    x <- cbind(as.double(x[[1]]), as.double(x[[2]]), as.double(x[[3]]))
  }
  dimnames(x) <- NULL
  x
}

# The edge matrix of a tree just built (by build_tree()) as the cutting
# takes it: a plain matrix, without the class, names and attributes that
# describe the tree to users.
bare_edges <- function(edges) {
  edges <- unclass(edges)
  dimnames(edges) <- NULL
  attributes(edges)[c("M", "metric", "p")] <- NULL
  edges
}

# Checks the shape of a matrix or data frame of edges and returns what the
# native routine reads: the numeric matrix itself or a data frame's first
# three columns. Their values (vertex numbers, self-loops, missing weights,
# whether they form a tree) are checked by the routine as it reads them;
# stop_edge_error() words what it finds.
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

# Turns a numeric matrix or data frame of points into a double matrix,
# rejecting other types and non-finite values. A double matrix comes back
# as it is, dimnames included, not copied. `kinds` words what the argument
# may be in the message for other types.
as_point_matrix <- function(X, name = "X", kinds = "a numeric matrix or a data frame") {
  if (is.data.frame(X)) {
    ok <- vapply(X, function(col) is.numeric(col) && !is.object(col), TRUE)
    if (!all(ok)) {
      bad <- names(X)[!ok]
      if (is.null(bad)) bad <- as.character(which(!ok))
      stop_arg(name, sprintf("must have only numeric columns; %s %s not",
                             paste0("`", bad, "`", collapse = ", "),
                             if (length(bad) == 1L) "is" else "are"))
    }
    X <- as.matrix(X)
  }
  if (!is.matrix(X) || !(is.numeric(X) || is.logical(X) && !length(X))) {
    stop_arg(name, "must be ", kinds)
  }
  if (nrow(X) < 1L || ncol(X) < 1L) {
    stop_arg(name, "must have at least one row and one column")
  }
  # no copy of a double matrix, and no n x d logical for the check;
  # dimnames stay (removing them would copy the matrix)
  if (!is.double(X)) storage.mode(X) <- "double"
  if (anyNA(X) || is.infinite(min(X)) || is.infinite(max(X))) {
    stop_arg(name, "must hold only finite values (no NA, NaN or Inf)")
  }
  X
}

# Checks the points given to korvane() or its methods: a point matrix (as
# from as_point_matrix()) or a `dist` object of the right length. The
# values of a `dist` object are checked when its tree is built.
as_points <- function(X, name = "X") {
  if (!inherits(X, "dist")) {
    return(as_point_matrix(X, name, "a numeric matrix, a data frame or a `dist` object"))
  }
  n <- attr(X, "Size")
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 ||
      length(X) != n * (n - 1) / 2) {
    stop_arg(name, "must be a valid `dist` object")
  }
  X
}

# Number of points of a checked point matrix or `dist` object.
n_points <- function(X) if (inherits(X, "dist")) attr(X, "Size") else nrow(X)

check_algorithm <- function(x, name, choices = tree_algorithms) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    stop_arg(name, "must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  }
  invisible(x)
}

# The most threads a computation may use: the limit of the native thread
# pool (kMaxThreads in inst/include/korvane/parallel.h), which asserts it.
max_threads <- 1024L

# Resolves NULL to the option `korvane.n_threads` or else half the
# detected cores (at least 1, at most 2 under R CMD check's core limit);
# returns the number of threads.
check_threads <- function(x, name) {
  if (is.null(x)) {
    x <- getOption("korvane.n_threads")
    if (is.null(x)) {
      cores <- parallel::detectCores()
      n <- if (is.na(cores)) 1L else max(1L, as.integer(cores %/% 2))
      limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
      if (nzchar(limit) && !identical(tolower(limit), "false")) n <- min(n, 2L)
      return(n)
    }
    name <- "options(korvane.n_threads)"
  }
  check_count(x, name, 1, max_threads)
  as.integer(x)
}

# Checks that every row of the point matrix X has a direction (a
# coordinate other than 0), as cosine distances need; returns the largest
# absolute value of each row.
check_directions <- function(X, name = "X") {
  X <- as_point_matrix(X, name)
  top <- abs(X[, 1L])
  for (j in seq_len(ncol(X))[-1L]) top <- pmax(top, abs(X[, j]))
  if (any(top == 0)) {
    stop_arg(name, sprintf("has rows of length 0 (row %s), which have no direction for cosine distances",
                           paste(utils::head(which(top == 0), 3), collapse = ", ")))
  }
  invisible(top)
}

# Checks the distances of a `dist` object: finite and not negative.
check_dist_values <- function(X, name = "X") {
  dv <- as.double(X)
  if (anyNA(dv) || (length(dv) && (is.infinite(min(dv)) || is.infinite(max(dv))))) {
    stop_arg(name, "must hold only finite distances (no NA, NaN or Inf)")
  }
  if (length(dv) && min(dv) < 0) stop_arg(name, "must not hold negative distances")
  invisible(X)
}
