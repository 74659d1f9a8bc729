# The clusters with the true k given, before and after a change: the ARI
# of korvane(X, k = true k) against the classes on every labelled set of
# the quality and choose_k corpora (bench/quality/quality_data.R: the
# "choice" and held-out groups; bench/choose_k/choose_k_data.R: the new
# measured, many-cluster and size-unbalanced sets), with two installed
# copies of the package, side by side, per part and kind of set, and the
# sets whose ARI moved.
#
# Run from the package root with the two library folders (each holding an
# installed korvane):
#   Rscript bench/quality/k_given_compare.R --before DIR --after DIR
#                                           [--cores 6] [--out NAME]
# Each side runs in its own R process (R_LIBS set to its folder); the sets
# run --cores at a time. Writes bench/results/quality/<out>.txt
# (quality_k_given_compare by default).

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default = NULL) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1]))
source(file.path(here, "..", "common.R"))
cores <- as.integer(opt("cores", "6"))

if (!is.null(opt("one"))) {
  # one side: the ARI of every set, written to the file given
  source(file.path(here, "quality_data.R"))
  source(file.path(here, "..", "choose_k", "choose_k_data.R"))
  suppressPackageStartupMessages(library(korvane))
  q <- quality_sets()
  sets <- lapply(q, function(s) list(name = s$name, part = if (s$group == "choice")
    "development" else "heldout", kind = s$kind, X = s$X, y = s$y, k = s$k))
  extra <- c(choose_k_third(), Filter(function(s) !(s$name %in% names(q)), choose_k_labelled()))
  sets <- c(sets, lapply(extra, function(s) s[c("name", "part", "kind", "X", "y", "k")]))
  rows <- parallel::mclapply(sets, function(s) {
    keep <- s$y > 0L
    f <- suppressWarnings(korvane(s$X, k = s$k, n_threads = 1))
    data.frame(set = s$name, part = s$part, kind = s$kind, k = s$k,
               ari = ari(f$cluster[keep], s$y[keep]))
  }, mc.cores = cores, mc.preschedule = FALSE)
  utils::write.csv(do.call(rbind, rows), opt("one"), row.names = FALSE)
  quit(save = "no")
}

side <- function(lib) {
  out <- tempfile(fileext = ".csv")
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(file.path(here, "k_given_compare.R"), "--one", out, "--cores", cores),
                    env = paste0("R_LIBS=", normalizePath(lib)))
  if (status != 0) stop("the run with ", lib, " failed", call. = FALSE)
  utils::read.csv(out)
}
before <- side(opt("before"))
after <- side(opt("after"))
m <- merge(before, after, by = c("set", "part", "kind", "k"), suffixes = c("_before", "_after"))
m$change <- m$ari_after - m$ari_before
agg <- aggregate(cbind(ari_before, ari_after) ~ part + kind, m, mean)
agg$sets <- aggregate(ari_before ~ part + kind, m, length)$ari_before
moved <- m[abs(m$change) > 1e-9, c("set", "part", "kind", "k", "ari_before", "ari_after", "change")]
lines <- c(
  "korvane(X, k = true k): ARI against the classes, before and after, one run.",
  sprintf("before: %s; after: %s", opt("before"), opt("after")), "",
  "Mean ARI by part and kind of set:",
  utils::capture.output(print(agg, row.names = FALSE, digits = 4)), "",
  sprintf("Sets whose ARI moved (%d of %d):", nrow(moved), nrow(m)),
  if (nrow(moved)) utils::capture.output(print(moved, row.names = FALSE, digits = 4)) else "none")
writeLines(lines)
write_results(lines, paste0(opt("out", "quality_k_given_compare"), ".txt"),
              paste(c("Rscript bench/quality/k_given_compare.R", args), collapse = " "))
