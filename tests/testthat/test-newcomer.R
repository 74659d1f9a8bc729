# What a newcomer meets first: the call print() suggests, why M differs
# from its default, small data, missing values, and the tidy summaries.

test_that("the first calls a newcomer makes say what they should", {
  local_null_device()
  air <- airquality
  nd <- iris[1:4, 1:4]
  nd[2, 1] <- NA
  nd[4, 3] <- Inf
  iris_cl <- korvane(iris[, 1:4], k = 3)
  cases <- list(
    # the call print() suggests is the caller's own, with the k to take
    list("printed call", function() capture.output(print(korvane(scale(mtcars)))),
         "to take the best partition seen anyway: korvane\\(scale\\(mtcars\\), k = 5\\)$"),
    # M lowered by the size rule, said where it is
    list("M lowered", function() capture.output(print(korvane(scale(USArrests), k = 4))),
         "^M = 3, not the default 5: lowered to the smallest cluster the size rule allows at k = 4 \\(3 points\\)"),
    list("M of tiny data", function() capture.output(print(korvane(c(1, 4)))),
         "^M = 2, not the default 5: lowered to the number of points$"),
    list("M of a tree reused", function() {
      b <- korvane(scale(USArrests), k = 4)
      capture.output(print(korvane(scale(USArrests), k = 2, mst = b)))
    }, "^M = 3, not the default 5: the M of the tree reused \\(`mst`\\)$"),
    list("no note when M was given", function() {
      out <- capture.output(print(korvane(scale(USArrests), k = 4, M = 3)))
      if (any(grepl("not the default", out))) "a note" else "none"
    }, "^none$"),
    # values that are not finite: how many and where
    list("airquality", function() tryCatch(korvane(air), error = conditionMessage),
         "`X` must hold only finite values \\(no NA, NaN or Inf\\): 44 values in 42 rows are not, the first in rows 5, 6, 10, ... \\(columns `Ozone`, `Solar.R`\\)"),
    list("a dist object", function() {
      d <- dist(matrix(1:10, 5))
      d[3] <- NaN
      tryCatch(korvane(d), error = conditionMessage)
    }, "`X` must hold only finite distances \\(no NA, NaN or Inf\\): 1 distance is not, the first between objects 1 and 4"),
    list("predict() of rows with NA", function() {
      w <- NULL
      got <- withCallingHandlers(predict(iris_cl, nd), warning = function(e) {
        w <<- conditionMessage(e)
        invokeRestart("muffleWarning")
      })
      paste(paste(got, collapse = " "), w, sep = "; ")
    }, "^1 NA 1 NA; 2 rows of `newdata` hold values that are not finite \\(NA, NaN or Inf\\), rows 2 and 4: their clusters are NA$"),
    # glance(): k a number, how it came in its own column
    list("glance() k", function() {
      g <- glance_korvane(korvane(iris[, 1:4]))
      paste(class(g$k), g$k, g$k_choice)
    }, "^numeric 2 chosen from 1:20$"),
    list("glance() k given", function() {
      g <- glance_korvane(iris_cl)
      paste(class(g$k), g$k, g$k_choice)
    }, "^numeric 3 given$"),
    # summary() shows the columns measured for this result
    list("summary() of iris", function() capture.output(print(summary(korvane(iris[, 1:4])))),
         "^ +k found gap_ratio gap_ratio_z stability stability_without chosen$"),
    list("summary() of one cluster", function() capture.output(print(summary(korvane(c(1, 4, 9))))),
         "^ cluster size reference outliers$"),
    # one point
    list("plot() of one point in three columns", function() {
      plot(korvane(matrix(1:3, 1), k = 1))
      "drawn"
    }, "^drawn$"),
    list("print() of one point", function() capture.output(print(korvane(matrix(1:3, 1)))),
         "^korvane clustering \\(M = 1\\) of 1 point, k chosen from 1: no clear structure, suggested k = 1$"),
    list("as.hclust() of one point", function() {
      tryCatch(as.hclust(korvane(matrix(1:3, 1), k = 1)), error = conditionMessage)
    }, "^`x` is the tree of a single point: a hierarchy needs two points or more"),
    # cut_mst(): the threshold that stopped the cut, over a single cluster
    list("cut_mst() that cannot cut", function() {
      w <- NULL
      lab <- withCallingHandlers(cut_mst(rbind(c(1, 2, 1), c(2, 3, 1)), 1, min_cluster_size = 5),
                                 warning = function(e) {
                                   w <<- "warned"
                                   invokeRestart("muffleWarning")
                                 })
      paste(c(lab, if (is.null(w)) "no warning" else w), collapse = " ")
    }, "^1 1 1 no warning$")
  )
  for (cs in cases) {
    out <- cs[[2]]()
    expect_true(any(grepl(cs[[3]], out)), info = paste(c(cs[[1]], out), collapse = "\n"))
  }
})

test_that("every method works or refuses with a message on 1, 2 and 3 points", {
  local_null_device()
  methods <- list(
    print = function(cl) capture.output(print(cl)),
    summary = function(cl) capture.output(print(summary(cl))),
    plot = function(cl) plot(cl),
    plot_k = function(cl) plot(cl, type = "k"),
    predict = function(cl) predict(cl, rbind(cl$data[1, ], cl$data[1, ] + 1)),
    as.hclust = function(cl) stats::cutree(as.hclust(cl), 1),
    as.dendrogram = function(cl) as.dendrogram(cl),
    tidy = function(cl) tidy_korvane(cl),
    glance = function(cl) glance_korvane(cl),
    augment = function(cl) augment_korvane(cl),
    autoplot = function(cl) if (requireNamespace("ggplot2", quietly = TRUE)) {
      print(autoplot_korvane(cl))
    },
    autoplot_k = function(cl) if (requireNamespace("ggplot2", quietly = TRUE)) {
      print(autoplot_korvane(cl, type = "k"))
    }
  )
  # what may refuse, and in which words (a message of korvane's own, not
  # an error from deep inside)
  refusals <- "needs a result where k was chosen|has nothing to draw|is the tree of a single point"
  for (n in 1:3) for (d in 1:3) for (k in list(NULL, 1L, n)) {
    X <- matrix(seq_len(n * d)^1.5, n, d)
    cl <- suppressWarnings(korvane(X, k = k))
    for (m in names(methods)) {
      info <- sprintf("n = %d, d = %d, k = %s: %s", n, d, format(k), m)
      err <- tryCatch({
        methods[[m]](cl)
        NULL
      }, error = conditionMessage)
      if (!is.null(err)) expect_match(err, refusals, info = info)
    }
  }
})

test_that("a reused result keeps its label numbers where the partition is its own", {
  # a case where another size threshold cuts other edges, in another
  # order, on the way to the same clusters (the same tree as an edge
  # matrix numbers them otherwise)
  set.seed(287)
  n <- sample(20:80, 1)
  X <- matrix(rnorm(n * 2), n) + 4 * sample(3, n, TRUE)
  src <- korvane(X, k = 3)
  plain <- suppressMessages(korvane(X, k = 3, mst = src$mst, M = src$M, min_cluster_size = 6))
  again <- korvane(X, k = 3, mst = src, min_cluster_size = 6)
  expect_false(identical(plain$cluster, src$cluster))
  expect_identical(again$cluster, src$cluster)
  expect_identical(again$cut_edges, src$cut_edges)
  expect_identical(again$size, src$size)
  expect_equal(sort(again$reference), sort(plain$reference))
  expect_identical(again$gaps$separation, min(src$mst[src$cut_edges, 3]))
  expect_identical(summary(again)$clusters$cut_weight, summary(src)$clusters$cut_weight)

  set.seed(42)
  same_partition <- function(a, b) {
    t <- table(a, b) > 0
    all(rowSums(t) == 1) && all(colSums(t) == 1)
  }
  kept <- 0
  for (case in 1:60) {
    n <- sample(20:150, 1)
    d <- sample(1:3, 1)
    X <- matrix(rnorm(n * d), n) + 4 * sample(sample(1:4, 1), n, TRUE)
    src <- suppressWarnings(korvane(X, k = if (runif(1) < 0.5) sample(2:5, 1)))
    for (size in c(2, 6)) {
      again <- suppressWarnings(korvane(X, k = src$suggested_k, mst = src,
                                        min_cluster_size = size, noise = src$noise))
      info <- sprintf("case %d, min_cluster_size %d", case, size)
      if (identical(again$cluster == 0L, src$cluster == 0L) &&
          same_partition(again$cluster, src$cluster)) {
        kept <- kept + 1
        expect_identical(again$cluster, src$cluster, info = info)
        expect_identical(again$size, src$size, info = info)
        # the promise of the size rule still holds with the threshold of the call
        expect_true(all(again$size >= again$threshold) || again$n_clusters == 1L, info = info)
      }
    }
  }
  expect_gt(kept, 20)
})
