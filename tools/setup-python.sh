#!/bin/sh
# Installs what the Python package (python/) needs to be built, installed
# by pip and tested, when this machine does not have it yet: Debian's own
# Python with its headers, venv and pip's wheels, the build tools
# (setuptools, wheel, build, pybind11), NumPy, SciPy, scikit-learn, Dask
# with its distributed scheduler, psutil, pandas and pytest, through
# apt-get when running as root (the Python package registry is not used).
#
#   PYTHON=/usr/bin/python3 tools/setup-python.sh
set -u
PYTHON=${PYTHON:-/usr/bin/python3}
debs="python3-dev python3-venv python3-setuptools python3-wheel python3-build
      python3-pybind11 python3-numpy python3-scipy python3-sklearn python3-dask
      python3-distributed python3-psutil python3-pandas python3-pytest"

# The modules of the list above that $PYTHON cannot import (and
# "Python.h" when its headers are missing), on one line; empty when it has
# them all.
missing() {
  "$PYTHON" -c 'import importlib, os, sysconfig
names = ("ensurepip venv setuptools wheel build pybind11 numpy scipy sklearn dask.array "
         "distributed psutil pandas pytest").split()
lost = []
for name in names:
    try:
        importlib.import_module(name)
    except Exception:
        lost.append(name)
if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
    lost.append("Python.h")
print(" ".join(lost))' 2>/dev/null || echo "(the interpreter does not run)"
}

[ -z "$(missing)" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && [ "$PYTHON" = /usr/bin/python3 ]; then
  echo "korvane setup: installing" $debs
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $debs
fi
lost=$(missing)
[ -z "$lost" ] && exit 0
echo "korvane setup: $PYTHON lacks $lost" >&2
if [ "$PYTHON" != /usr/bin/python3 ] && [ -x /usr/bin/python3 ]; then
  echo "korvane setup: Debian's packages (apt-get install" $debs") serve Debian's own" \
       "interpreter: run make python PYTHON=/usr/bin/python3 (the default)" >&2
else
  echo "korvane setup: install them first, as root: apt-get install" $debs >&2
fi
exit 1
