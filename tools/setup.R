# Installs the R packages that building, testing and checking korvane need
# and that this machine does not have yet: Debian's r-cran-* packages
# through apt-get when running as root, otherwise install.packages().

args <- commandArgs(trailingOnly = TRUE)
needed <- if (length(args)) args else c("Rcpp", "testthat")
have <- rownames(installed.packages())
missing <- setdiff(needed, have)
if (length(missing)) {
  cat("korvane setup: installing", paste(missing, collapse = ", "), "\n")
  is_root <- identical(unname(Sys.info()[["effective_user"]]), "root")
  if (is_root && nzchar(Sys.which("apt-get"))) {
    system2("apt-get", c("update", "-qq"))
    # only the packages Debian has: one it lacks would fail the whole
    # install, and every package would then come from CRAN instead, over
    # Debian's builds (some differ from CRAN's current versions)
    debs <- paste0("r-cran-", tolower(missing))
    known <- vapply(debs, function(deb) {
      system2("apt-cache", c("show", deb), stdout = FALSE, stderr = FALSE) == 0
    }, logical(1))
    if (any(known)) {
      status <- system2("apt-get", c("install", "-y", "-qq", "--no-install-recommends", debs[known]),
                        env = "DEBIAN_FRONTEND=noninteractive")
      if (status != 0) cat("korvane setup: apt-get failed; trying install.packages()\n")
    }
  }
  missing <- setdiff(needed, rownames(installed.packages()))
  if (length(missing)) {
    lib <- Sys.getenv("R_LIBS_USER")
    if (!nzchar(lib)) lib <- .libPaths()[1]
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    .libPaths(c(lib, .libPaths()))
    # the repository the session is set up with, or the first of R's own
    # list of mirrors when none is
    repos <- getOption("repos")
    if (!length(repos) || any(repos == "@CRAN@")) {
      utils::chooseCRANmirror(graphics = FALSE, ind = 1)
    }
    install.packages(missing, lib = lib)
  }
  missing <- setdiff(needed, rownames(installed.packages()))
  if (length(missing)) {
    stop("could not install: ", paste(missing, collapse = ", "))
  }
}
