# Builds the vignette as R CMD build does, with the installed package
# (R_LIBS): its HTML, its R code and its source into inst/doc, where an
# install of the working tree finds them and lists the vignette.
dir.create("inst/doc", showWarnings = FALSE, recursive = TRUE)
src <- file.path("inst/doc", "korvane.Rmd")
file.copy("vignettes/korvane.Rmd", src, overwrite = TRUE)
out <- tools::buildVignette(src, dir = "inst/doc", tangle = TRUE, quiet = TRUE)
cat("built", paste(basename(out), collapse = ", "), "\n")
