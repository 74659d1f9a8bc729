# Labelled data sets for bench/quality/quality.R, each with where it comes from.
#
# quality_sets() returns a list of sets, each a list with
#   name, group ("choice": the sets the defaults of korvane() were chosen
#     on; "heldout": sets that were fixed before any result was seen and
#     were not looked at while choosing), kind ("real", "fcps" or "shape"),
#   source (package and object or generator), X (numeric matrix), y (integer
#   class labels; 0 marks noise points added to a shape), k (the number of
#   classes, noise not counted).
# Real-world sets are scaled column by column (constant columns dropped);
# FCPS and shape sets are used as they are. Measured sets larger than
# about 1000 points are subsampled, stratified by class with a fixed seed,
# so every run sees the same points (spectral clustering takes minutes on
# 1500 points and memory quadratic in their number). The noisy shapes keep
# the 1500 points of bench/runtime/points.R: at fewer, the arms of the spirals
# thin out until noise points bridge them.

quality_data_packages <- c("FCPS", "mlbench", "mclust", "kernlab", "MASS")

# Numeric matrix of the columns of a data frame (factors by their codes),
# without constant columns, scaled.
scaled_matrix <- function(df) {
  X <- vapply(df, function(col) as.numeric(if (is.factor(col)) as.integer(col) else col),
              numeric(nrow(df)))
  X <- matrix(X, nrow(df))
  keep <- apply(X, 2, function(v) stats::sd(v) > 0)
  X <- scale(X[, keep, drop = FALSE])
  attributes(X) <- list(dim = dim(X))
  X
}

# Row numbers of a stratified sample of about `size` rows: each class keeps
# its share, and at least 2 rows.
stratified_rows <- function(y, size, seed) {
  set.seed(seed)
  if (size >= length(y)) return(seq_along(y))
  groups <- split(seq_along(y), y)
  take <- pmax(2, round(lengths(groups) * size / length(y)))
  sort(unlist(Map(function(g, m) g[sample.int(length(g), min(m, length(g)))],
                  groups, take), use.names = FALSE))
}

labelled <- function(name, group, kind, source, X, y, noise = 0L) {
  y <- as.integer(factor(y, exclude = NULL))
  if (length(noise) && any(noise > 0L)) y[noise > 0L] <- 0L
  storage.mode(X) <- "double"
  list(name = name, group = group, kind = kind, source = source,
       X = unname(X), y = y, k = length(unique(y[y > 0L])))
}

real_set <- function(name, group, source, df, y, size = Inf, seed = 1) {
  keep <- stats::complete.cases(df) & !is.na(y)
  df <- df[keep, , drop = FALSE]
  y <- y[keep]
  rows <- stratified_rows(y, size, seed)
  labelled(name, group, "real", source, scaled_matrix(df[rows, , drop = FALSE]),
           y[rows])
}

pkg_data <- function(name, package) {
  e <- new.env()
  utils::data(list = name, package = package, envir = e)
  get(name, envir = e)
}

fcps_labelled <- function(name, group, size = Inf) {
  d <- pkg_data(name, "FCPS")
  rows <- stratified_rows(d$Cls, size, 1)
  labelled(name, group, "fcps", sprintf("FCPS::%s", name),
           as.matrix(d$Data)[rows, , drop = FALSE], d$Cls[rows])
}

# An mlbench shape with 5% uniform noise (labelled 0) over its bounding box.
noisy_shape <- function(s, seed) {
  set.seed(seed)
  r <- apply(s$x, 2, range)
  m <- round(0.05 * nrow(s$x))
  noise <- vapply(seq_len(ncol(s$x)), function(j) stats::runif(m, r[1, j], r[2, j]),
                  numeric(m))
  y <- c(as.integer(s$classes), rep(0L, m))
  X <- rbind(s$x, noise)
  list(X = X, y = y)
}

quality_sets <- function() {
  sets <- list()
  add <- function(s) sets[[s$name]] <<- s

  # ---- sets the defaults were chosen on ---------------------------------
  add(real_set("iris", "choice", "datasets::iris", iris[1:4], iris$Species))
  wdbc <- pkg_data("wdbc", "mclust")
  add(real_set("wdbc", "choice", "mclust::wdbc", wdbc[-(1:2)], wdbc$Diagnosis))
  glass <- pkg_data("Glass", "mlbench")
  add(real_set("glass", "choice", "mlbench::Glass", glass[1:9], glass$Type))
  iono <- pkg_data("Ionosphere", "mlbench")
  add(real_set("ionosphere", "choice", "mlbench::Ionosphere", iono[-c(2, 35)],
               iono$Class))
  pima <- pkg_data("PimaIndiansDiabetes", "mlbench")
  add(real_set("pima", "choice", "mlbench::PimaIndiansDiabetes", pima[1:8],
               pima$diabetes))
  sonar <- pkg_data("Sonar", "mlbench")
  add(real_set("sonar", "choice", "mlbench::Sonar", sonar[1:60], sonar$Class))
  vehicle <- pkg_data("Vehicle", "mlbench")
  add(real_set("vehicle", "choice", "mlbench::Vehicle", vehicle[1:18], vehicle$Class))
  vowel <- pkg_data("Vowel", "mlbench")
  add(real_set("vowel", "choice", "mlbench::Vowel (speaker column dropped)",
               vowel[2:10], vowel$Class))
  zoo <- pkg_data("Zoo", "mlbench")
  add(real_set("zoo", "choice", "mlbench::Zoo", zoo[1:16], zoo$type))
  banknote <- pkg_data("banknote", "mclust")
  add(real_set("banknote", "choice", "mclust::banknote", banknote[-1],
               banknote$Status))
  thyroid <- pkg_data("thyroid", "mclust")
  add(real_set("thyroid", "choice", "mclust::thyroid", thyroid[-1],
               thyroid$Diagnosis))
  crabs <- pkg_data("crabs", "MASS")
  add(real_set("crabs", "choice", "MASS::crabs (species x sex)", crabs[4:8],
               interaction(crabs$sp, crabs$sex)))
  sat <- pkg_data("Satellite", "mlbench")
  add(real_set("satellite", "choice", "mlbench::Satellite (1000 of 6435, stratified)",
               sat[1:36], sat$classes, size = 1000))

  for (nm in c("Atom", "Chainlink", "Hepta", "Lsun3D", "Target", "Tetra",
               "TwoDiamonds")) {
    add(fcps_labelled(nm, "choice"))
  }

  ks <- pkg_data("korvane_shapes", "korvane")
  add(labelled("korvane_shapes", "choice", "shape", "korvane::korvane_shapes",
               as.matrix(ks[1:2]), ks$group, noise = ks$group == 0L))
  set.seed(42)
  shape_defs <- list(
    spirals = list(mlbench::mlbench.spirals(1500, cycles = 1.5, sd = 0.05),
                   "mlbench.spirals(1500, cycles = 1.5, sd = 0.05) + 5% noise"),
    smiley = list(mlbench::mlbench.smiley(1500, sd1 = 0.15, sd2 = 0.1),
                  "mlbench.smiley(1500, sd1 = 0.15, sd2 = 0.1) + 5% noise"),
    cassini = list(mlbench::mlbench.cassini(1500),
                   "mlbench.cassini(1500) + 5% noise")
  )
  for (nm in names(shape_defs)) {
    s <- noisy_shape(shape_defs[[nm]][[1]], 7)
    add(labelled(nm, "choice", "shape", shape_defs[[nm]][[2]], s$X, s$y,
                 noise = s$y == 0L))
  }

  # ---- held-out sets -------------------------------------------------------
  diab <- pkg_data("diabetes", "mclust")
  add(real_set("diabetes", "heldout", "mclust::diabetes", diab[-1], diab$class))
  bc <- pkg_data("BreastCancer", "mlbench")
  add(real_set("breastcancer", "heldout", "mlbench::BreastCancer (rows with NA dropped)",
               bc[2:10], bc$Class))
  let <- pkg_data("LetterRecognition", "mlbench")
  add(real_set("letters", "heldout",
               "mlbench::LetterRecognition (1000 of 20000, stratified)",
               let[-1], let$lettr, size = 1000))
  spam <- pkg_data("spam", "kernlab")
  add(real_set("spam", "heldout", "kernlab::spam (1000 of 4601, stratified)",
               spam[1:57], spam$type, size = 1000))
  votes <- pkg_data("HouseVotes84", "mlbench")
  add(real_set("housevotes", "heldout", "mlbench::HouseVotes84 (rows with NA dropped)",
               votes[-1], votes$Class))
  synth <- pkg_data("synth.tr", "MASS")
  add(real_set("synth", "heldout", "MASS::synth.tr", synth[1:2], synth$yc))
  musk <- pkg_data("musk", "kernlab")
  add(real_set("musk", "heldout", "kernlab::musk", musk[-ncol(musk)],
               musk[[ncol(musk)]]))

  add(fcps_labelled("EngyTime", "heldout", size = 1000))
  sets$EngyTime$source <- "FCPS::EngyTime (1000 of 4096, stratified)"
  add(fcps_labelled("WingNut", "heldout"))

  set.seed(43)
  gen <- list(
    normals2d = list(mlbench::mlbench.2dnormals(800, cl = 4),
                     "mlbench.2dnormals(800, cl = 4)"),
    shapes4 = list(mlbench::mlbench.shapes(800), "mlbench.shapes(800)"),
    cuboids = list(mlbench::mlbench.cuboids(800), "mlbench.cuboids(800)"),
    hypercube = list(mlbench::mlbench.hypercube(800, d = 3),
                     "mlbench.hypercube(800, d = 3)"),
    simplex = list(mlbench::mlbench.simplex(800, d = 3),
                   "mlbench.simplex(800, d = 3)")
  )
  for (nm in names(gen)) {
    g <- gen[[nm]][[1]]
    add(labelled(nm, "heldout", "synthetic", gen[[nm]][[2]], as.matrix(g$x), g$classes))
  }
  sets
}
