# Developer entry points. Each target installs what it needs first.

R       ?= R
RSCRIPT ?= Rscript
PKG     := korvane
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz

.PHONY: all deps install demo test check bench docs clean sanitize valgrind

all: install

# R itself (as root on Debian), then the R packages the package and its
# tests need.
deps:
	@command -v $(RSCRIPT) >/dev/null 2>&1 || { \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq r-base-dev; \
	  else echo "R is not installed; install R (r-base-dev) first" >&2; exit 1; fi; }
	$(RSCRIPT) tools/setup.R Rcpp testthat

install: deps
	$(R) CMD INSTALL --preclean --no-multiarch .

demo: install
	$(RSCRIPT) -e 'demo("korvane", package = "korvane", ask = FALSE, echo = TRUE)'

test: install
	NOT_CRAN=true $(RSCRIPT) tools/run-tests.R

$(TARBALL): deps
	$(R) CMD build .

check: deps
	$(R) CMD build .
	_R_CHECK_CRAN_INCOMING_REMOTE_=false $(R) CMD check --as-cran $(TARBALL)

# Regenerates man/ and NAMESPACE from the roxygen comments.
docs:
	$(RSCRIPT) tools/setup.R roxygen2
	$(RSCRIPT) -e "roxygen2::roxygenise(load_code = roxygen2::load_source)"

bench: install
	$(RSCRIPT) bench/cut.R

# The test suite against an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and under valgrind's memcheck; each builds into its own private
# library and fails on any report.
SANITIZE_LIB ?= /tmp/korvane-lib-sanitize
VALGRIND_LIB ?= /tmp/korvane-lib-valgrind

sanitize: deps
	R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/sanitize.sh $(SANITIZE_LIB)

valgrind: deps
	R="$(R)" sh tools/valgrind.sh $(VALGRIND_LIB)

clean:
	rm -rf src/*.o src/*.so $(PKG).Rcheck $(PKG)_*.tar.gz
