library(testthat)
library(korvane)

test_check("korvane")
