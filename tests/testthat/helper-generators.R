# Trees of the tests: path_tree(n), star_tree(n) and random_tree(n,
# shape, weights), kept with the package so that the benchmarks use the
# same ones.
source(system.file("testhelpers", "trees.R", package = "korvane", mustWork = TRUE), local = TRUE)
