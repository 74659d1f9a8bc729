# Developer entry points. Each target installs what it needs first.
#
# The package is built incrementally (object files stay in src/) and
# installed into a private library, ./lib by default (LIB=dir to choose
# another); nothing is written into R's site library. It is reinstalled
# only when a source file has changed since the last install, and its
# vignette (inst/doc, not kept in git) is rebuilt only when its source
# has changed. The compiler's output goes to a log, shown only when the
# install fails.

R       ?= R
RSCRIPT ?= Rscript
CXX     ?= g++
PYTHON  ?= /usr/bin/python3
PKG     := korvane
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
LIB     ?= $(CURDIR)/lib
BUILD   := $(CURDIR)/cxx
JOBS    ?= 2

# The R-free library's headers, every folder of it.
KORVANE_LIBRARY := $(shell find inst/include/korvane -name '*.h')

# What an install depends on.
SOURCES := DESCRIPTION NAMESPACE LICENSE $(wildcard R/*.R) $(wildcard src/*.cpp) \
           $(wildcard src/*.h) $(wildcard src/Makevars*) $(KORVANE_LIBRARY) \
           $(wildcard inst/testhelpers/*.R) \
           $(wildcard data/*) $(wildcard man/*.Rd) $(wildcard demo/*) $(wildcard vignettes/*.Rmd)
STAMP   := $(LIB)/.$(PKG)-installed
INSTALL_LOG := $(LIB)/.$(PKG)-install.log
VIGNETTE := inst/doc/$(PKG).html

# The C++ programs that use the library without R.
# The C++ test programs: one per folder of the library, and the public face.
CXX_TESTS    := base geometry spatial mst cut score choose distributed pipeline
CXX_PROGRAMS := $(BUILD)/mst_example $(BUILD)/cluster_example $(CXX_TESTS:%=$(BUILD)/%_test)
CXX_FLAGS    := -std=c++14 -O2 -pthread -Wall -Wextra -I inst/include -I src

.PHONY: all deps install demo test test-long test-examples cxx-examples cxx-tests check bench bench-points docs clean \
        sanitize valgrind python python-deps python-test python-dist test-wheel fixtures bench-python \
        bench-distributed bench-stress tsan-stress

all: install

# R itself (as root on Debian), then the R packages the package and its
# tests need; and what the Python package needs (python-deps).
deps: python-deps
	@command -v $(RSCRIPT) >/dev/null 2>&1 || { \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq r-base-dev; \
	  else echo "R is not installed; install R (r-base-dev) first" >&2; exit 1; fi; }
	@$(RSCRIPT) tools/setup.R Rcpp testthat knitr rmarkdown

install: deps $(STAMP)

# Installs from the working tree into $(LIB), quietly; then, when the
# vignette is missing or older than its source, builds it with the
# package just installed and installs again (quickly: the objects are
# built) so that vignette("korvane") finds it.
INSTALL_CMD = MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --no-multiarch --library=$(LIB) . \
	  >$(INSTALL_LOG) 2>&1 || { cat $(INSTALL_LOG); \
	  echo "korvane: the install failed (the log above is in $(INSTALL_LOG))" >&2; exit 1; }
$(STAMP): $(SOURCES)
	@mkdir -p $(LIB)
	@echo "korvane: compiling and installing into $(LIB) (log in $(INSTALL_LOG))"
	@$(INSTALL_CMD)
	@if [ ! -f $(VIGNETTE) ] || [ vignettes/$(PKG).Rmd -nt $(VIGNETTE) ]; then \
	  echo "korvane: building the vignette"; \
	  if R_LIBS=$(LIB) $(RSCRIPT) tools/build-vignette.R >>$(INSTALL_LOG) 2>&1; then \
	    $(INSTALL_CMD); \
	  else echo "korvane: the vignette could not be built (needs knitr, rmarkdown and pandoc; log in $(INSTALL_LOG))" >&2; fi; \
	fi
	@touch $@
	@echo "korvane: installed into $(LIB)"

# The demo's plots go to $(DEMO_DIR).
DEMO_DIR ?= $(CURDIR)/demo-plots
demo: install python
	@echo "korvane: running the demo (its plots go to $(DEMO_DIR))"
	@KORVANE_DEMO_DIR=$(DEMO_DIR) R_LIBS=$(LIB) $(RSCRIPT) -e 'demo("korvane", package = "korvane", ask = FALSE, echo = TRUE)'
	@echo "korvane: running the Python demo (python/examples/demo.py)"
	@$(PY) python/examples/demo.py

# The default tier runs every behaviour at small sizes; the long tier
# (KORVANE_TESTS=long, run by .ci/run) adds million-vertex trees, long
# fuzzing and time limits on long builds.
# Every suite, counted together: the C++ tests, R's and Python's, the
# documentation's examples and the library's layout rules (each header
# also compiled alone in the long tier); side by side in the default tier,
# one after the other in the long one, whose time limits are measured on
# a machine the other suites do not load.
CXX_SUITES := $(CXX_TESTS:%="$(BUILD)/%_test")

test: install cxx-examples python
	sh tools/run-suites.sh -j $(CXX_SUITES) \
	  "R_LIBS=$(LIB) NOT_CRAN=true $(RSCRIPT) tools/run-tests.R" \
	  "$(PY) python/run_tests.py" \
	  "$(PY) tools/run-examples.py" \
	  "$(PY) tools/check-layout.py"

test-long: install cxx-examples python
	sh tools/run-suites.sh $(CXX_SUITES) \
	  "R_LIBS=$(LIB) NOT_CRAN=true KORVANE_TESTS=long $(RSCRIPT) tools/run-tests.R" \
	  "KORVANE_TESTS=long $(PY) python/run_tests.py" \
	  "KORVANE_TESTS=long $(PY) tools/run-examples.py" \
	  "$(PY) tools/check-layout.py --compile"

# The code examples of README.md, python/README.md and the vignette, each
# run as a saved script in a fresh process (tools/run-examples.py; the
# blocks that compile for long only with KORVANE_TESTS=long).
test-examples: install python
	$(PY) tools/run-examples.py

# The standalone examples, run, and the C++ test programs built (each
# ends with "name: N passed, N failed").
cxx-examples: $(CXX_PROGRAMS)
	$(BUILD)/mst_example
	$(BUILD)/cluster_example

cxx-tests: cxx-examples
	for t in $(CXX_TESTS); do $(BUILD)/$${t}_test || exit 1; done

# One line per program compiled; the compiler speaks only of problems.
$(BUILD)/%_example: inst/examples/%_example.cpp $(KORVANE_LIBRARY)
	@mkdir -p $(BUILD)
	@echo "korvane: compiling $@"
	@$(CXX) $(CXX_FLAGS) $< -o $@

$(BUILD)/%_test: tests/cpp/%_test.cpp $(wildcard tests/cpp/*.h) src/c_korvane.h $(KORVANE_LIBRARY)
	@mkdir -p $(BUILD)
	@echo "korvane: compiling $@"
	@$(CXX) $(CXX_FLAGS) $< -o $@

# The manual is typeset in Times (R_RD4PDF), which Debian's basic LaTeX
# packages provide; the default font needs a far larger font collection.
# Without pdflatex the manual is skipped. Building the vignette needs knitr,
# rmarkdown and pandoc. The clock and the CRAN incoming
# checks need network access beyond this machine's. The shared library's
# debugging information is stripped when it is installed: Debian's R
# compiles with -g, which makes it 13 times as large (its symbols stay,
# for the checks of compiled code).
check: deps
	$(RSCRIPT) tools/setup.R knitr rmarkdown
	sh tools/check-tools.sh
	rm -rf check && mkdir check
	cd check && $(R) CMD build ..
	cd check && R_RD4PDF="times,hyper" _R_CHECK_SYSTEM_CLOCK_=0 \
	  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_SHLIB_STRIP_=true \
	  R_STRIP_SHARED_LIB="strip --strip-debug" \
	  $(R) CMD check --as-cran $$(command -v pdflatex >/dev/null || echo --no-manual) $(TARBALL)

# Regenerates man/ and NAMESPACE from the roxygen comments.
docs:
	$(RSCRIPT) tools/setup.R roxygen2
	$(RSCRIPT) -e "roxygen2::roxygenise(load_code = roxygen2::load_source)"

# The cutting benchmark; bench/README.md lists every benchmark script,
# what it measures and where its figures go (bench/results/<folder>/).
bench: install
	R_LIBS=$(LIB) $(RSCRIPT) bench/cut/cut.R

# Tree building and end-to-end clustering of points against other methods;
# takes a while and needs dbscan, fastcluster and mlbench.
bench-points: install
	$(RSCRIPT) tools/setup.R dbscan fastcluster mlbench
	R_LIBS=$(LIB) $(RSCRIPT) bench/runtime/points.R

# Tie-heavy trees built many times on two threads, four processes at once,
# against the tree of one thread, the cost of the spanning-tree check, and
# the same builds under ThreadSanitizer (bench/results/trees/stress_ties.txt;
# takes about half an hour). tsan-stress runs the sanitizer's part alone
# and fails on any report. Both compile bench/trees/stress_ties.cpp against
# inst/include; no installed package is needed.
bench-stress:
	$(RSCRIPT) bench/trees/stress_ties.R

tsan-stress:
	$(RSCRIPT) bench/trees/stress_ties.R --tsan-only

# The test suite (default tier) against an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and under valgrind's memcheck; each
# builds a copy of the sources into a private library in a fresh temporary
# directory (or into SANITIZE_LIB / VALGRIND_LIB when set) and fails on
# any report.
SANITIZE_LIB ?=
VALGRIND_LIB ?=

sanitize: deps
	R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/sanitize.sh $(SANITIZE_LIB)

valgrind: deps
	R="$(R)" sh tools/valgrind.sh $(VALGRIND_LIB)

# The Python package (python/), installed as Python packages are: by pip,
# from python/pyproject.toml, into a virtual environment of its own
# ($(PYENV), made from $(PYTHON) with --system-site-packages so that it
# sees Debian's NumPy, SciPy, scikit-learn, pybind11 and Dask, which
# tools/setup-python.sh installs). Nothing comes from the Python package
# registry: pip builds with the tools the environment has
# (--no-build-isolation) and looks at no index. pip builds in place
# (python/build/), so only what changed is compiled again; it runs when a
# source of the package has changed since the last install.
PYENV    ?= $(CURDIR)/pyenv
PY       := $(PYENV)/bin/python
PY_STAMP := $(PYENV)/.$(PKG)-installed
PY_LOG   := $(PYENV)/.$(PKG)-install.log
PY_SOURCES := DESCRIPTION python/pyproject.toml python/setup.py python/MANIFEST.in \
              $(wildcard python/src/*) $(wildcard python/korvane/*.py) \
              $(KORVANE_LIBRARY)

python: python-deps $(PY_STAMP)

python-deps:
	@PYTHON=$(PYTHON) sh tools/setup-python.sh

$(PY):
	@echo "korvane: making the Python environment $(PYENV)"
	@$(PYTHON) -m venv --system-site-packages $(PYENV)

$(PY_STAMP): $(PY) $(PY_SOURCES)
	@echo "korvane: installing the Python package into $(PYENV) (log in $(PY_LOG))"
	@$(PY) -m pip install --no-build-isolation --no-index ./python >$(PY_LOG) 2>&1 || { \
	  cat $(PY_LOG); echo "korvane: pip install ./python failed (the log above is in $(PY_LOG))" >&2; exit 1; }
	@touch $@

# The Python suite alone, against the installed package.
python-test: python
	$(PY) python/run_tests.py

# The wheel and the sdist (into dist/), built as the Python packaging tools
# build them, with what the environment has.
python-dist: python-deps
	$(PYTHON) -m build --no-isolation --outdir dist python

# The wheel installed into a fresh virtual environment, imported from
# outside the repository and used.
test-wheel: python-deps
	PYTHON=$(PYTHON) sh tools/test-wheel.sh

# The fixture both test suites check korvane against (tests/fixtures/),
# written by R's korvane(); run after a deliberate change of behaviour.
fixtures: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/make-fixtures.R

# Python's tree building against R's and against scikit-learn and SciPy.
bench-python: install python
	R_LIBS=$(LIB) $(PY) bench/python/python.py

# The tree on a Dask cluster of two local workers against one process
# (bench/results/distributed/distributed.txt); run it when the machine is quiet.
bench-distributed: python
	$(PY) bench/distributed/distributed.py

clean:
	rm -rf src/*.o src/*.so check $(BUILD) $(LIB) $(PKG).Rcheck $(PKG)_*.tar.gz inst/doc \
	  $(PYENV) dist python/build python/*.egg-info demo-plots
