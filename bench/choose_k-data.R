# Data sets for bench/choose_k.R: labelled sets, whose number of classes is
# the right number of clusters, and clouds without clusters, where the
# right answer is k = 1 ("no clear structure").
#
# Source after bench/common.R and bench/quality-data.R. choose_k_sets()
# returns a list of sets, each a list with
#   name, part ("development": the method of choosing k is designed and
#     tuned on these; "heldout": fixed here before any result was seen,
#     measured once at the end), kind ("shape", "real" or "null"), source,
#   X (numeric matrix), y (integer labels; 0 marks added noise points; all
#   1 for a null set), k (the right number of clusters: the classes, noise
#   not counted; 1 for a null set).
# choose_k_nulls(part) gives the null sets of one part without drawing the
# others (they can be large).
#
# Which part a set belongs to follows fixed rules:
# - real sets: the "choice"/"heldout" split of bench/quality-data.R (the
#   measured sets with 2 to 10 classes; vowel and letters, with 11 and 26,
#   are left out), plus MASS::cats (held out);
# - shapes: the FCPS sets and mlbench shapes that bench/quality-data.R
#   holds out (EngyTime, WingNut, 2dnormals, shapes, cuboids, hypercube,
#   simplex) and two blob sets drawn with new seeds are held out; the other
#   shapes of bench/choose_k.R and bench/quality-data.R (with and without
#   5% uniform noise) are for development;
# - null sets: two disjoint grids of sizes (n x d), each with uniform,
#   Gaussian and elongated Gaussian clouds, five seeds each (two for sizes
#   of 20,000 points or more); the development grid uses seeds 1-5, the
#   held-out grid seeds 101-105.

# ---- labelled sets -------------------------------------------------------------

# A labelled set of this corpus from a list(X, y[, k]).
ck_set <- function(name, part, kind, source, X, y) {
  X <- unname(as.matrix(X))
  storage.mode(X) <- "double"
  y <- as.integer(y)
  list(name = name, part = part, kind = kind, source = source, X = X, y = y,
       k = length(unique(y[y > 0L])))
}

choose_k_labelled <- function() {
  sets <- list()
  add <- function(s) sets[[s$name]] <<- s
  q <- quality_sets()

  # measured data, scaled (bench/quality-data.R), 2 to 10 classes
  for (s in q) {
    if (s$kind != "real" || s$k < 2L || s$k > 10L) next
    add(ck_set(s$name, if (s$group == "choice") "development" else "heldout", "real",
               s$source, s$X, s$y))
  }
  cats <- pkg_data("cats", "MASS")
  add(ck_set("cats", "heldout", "real", "MASS::cats (sex)", scaled_matrix(cats[2:3]),
             as.integer(cats$Sex)))

  # shapes of bench/choose_k.R: FCPS and mlbench sets with and without 5%
  # uniform noise
  noisy <- noisy_sets()
  held <- c("EngyTime", "WingNut")
  for (nm in names(noisy)) {
    s <- noisy[[nm]]
    part <- if (nm %in% held) "heldout" else "development"
    keep <- s$y > 0L
    add(ck_set(nm, part, "shape", paste(nm, "(bench/common.R noisy_sets(), noise removed)"),
               s$X[keep, , drop = FALSE], s$y[keep]))
    add(ck_set(paste0(nm, "+noise"), part, "shape",
               paste(nm, "with 5% uniform noise (bench/common.R noisy_sets())"), s$X, s$y))
  }
  add(ck_set("Target", "development", "shape", q$Target$source, q$Target$X, q$Target$y))
  for (nm in c("normals2d", "shapes4", "cuboids", "hypercube", "simplex")) {
    add(ck_set(nm, "heldout", "shape", q[[nm]]$source, q[[nm]]$X, q[[nm]]$y))
  }

  # Gaussian blobs (bench/common.R blobs()), centres spread so that most
  # are apart
  blob_defs <- list(
    list("blobs d=2", "development", 2, 4, 2),
    list("blobs d=5", "development", 5, 6, 5),
    list("blobs d=10", "development", 10, 8, 10),
    list("blobs d=3", "heldout", 3, 3, 103),
    list("blobs d=8", "heldout", 8, 5, 108)
  )
  for (b in blob_defs) {
    g <- blobs(1500, b[[3]], k = b[[4]], seed = b[[5]], spread = 6 * sqrt(b[[3]]))
    add(ck_set(b[[1]], b[[2]], "shape",
               sprintf("blobs(1500, %d, k = %d, seed = %d, spread = 6 * sqrt(%d))",
                       b[[3]], b[[4]], b[[5]], b[[3]]), g$X, g$y))
  }
  sets
}

# ---- null sets --------------------------------------------------------------------

# Sizes (n, d) of the null clouds of each part.
null_grid <- list(
  development = rbind(c(200, 2), c(200, 10), c(1000, 2), c(1000, 5), c(1000, 20),
                      c(5000, 3), c(5000, 10), c(2000, 50), c(20000, 2), c(1e5, 5)),
  heldout = rbind(c(300, 3), c(500, 50), c(2000, 2), c(2000, 10), c(3000, 20),
                  c(10000, 5), c(50000, 3), c(1e5, 2))
)

# One cloud without clusters: "uniform" in the unit cube, "gaussian"
# standard normal, or "elongated": a Gaussian with standard deviations
# falling from 1 to 1/10 over the axes (1 and 1/4 in the plane), turned
# by a random rotation.
null_cloud <- function(gen, n, d, seed) {
  set.seed(seed)
  switch(gen,
    uniform = matrix(stats::runif(n * d), n, d),
    gaussian = matrix(stats::rnorm(n * d), n, d),
    elongated = {
      sds <- if (d == 2) c(1, 0.25) else 10^seq(0, -1, length.out = d)
      Q <- qr.Q(qr(matrix(stats::rnorm(d * d), d, d)))
      (matrix(stats::rnorm(n * d), n, d) * rep(sds, each = n)) %*% t(Q)
    })
}

choose_k_nulls <- function(part = c("development", "heldout")) {
  part <- match.arg(part)
  grid <- null_grid[[part]]
  seeds <- if (part == "development") 1:5 else 101:105
  sets <- list()
  for (i in seq_len(nrow(grid))) {
    n <- grid[i, 1]
    d <- grid[i, 2]
    use <- if (n >= 20000) seeds[1:2] else seeds
    for (gen in c("uniform", "gaussian", "elongated")) for (s in use) {
      nm <- sprintf("%s n=%d d=%d seed=%d", gen, n, d, s)
      sets[[nm]] <- list(name = nm, part = part, kind = "null",
                         source = sprintf("null_cloud(\"%s\", %d, %d, %d)", gen, n, d, s),
                         gen = gen, seed = s, X = null_cloud(gen, n, d, s),
                         y = rep(1L, n), k = 1L)
    }
  }
  sets
}

choose_k_sets <- function() {
  c(choose_k_labelled(), choose_k_nulls("development"), choose_k_nulls("heldout"))
}
