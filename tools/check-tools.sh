#!/bin/sh
# Installs the programs R CMD check --as-cran uses beyond R itself: LaTeX
# for the PDF manual, tidy for the HTML manual, qpdf for PDF sizes and
# pandoc for the vignette.
# Only as root on Debian; elsewhere it says what is missing.
missing=""
command -v pdflatex >/dev/null 2>&1 || missing="$missing texlive-latex-base texlive-latex-recommended texlive-fonts-recommended"
command -v tidy >/dev/null 2>&1 || missing="$missing tidy"
command -v qpdf >/dev/null 2>&1 || missing="$missing qpdf"
command -v pandoc >/dev/null 2>&1 || missing="$missing pandoc"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
else
  echo "check: not installed (install them for a complete check):$missing" >&2
fi
exit 0
