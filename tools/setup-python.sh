#!/bin/sh
# Installs what the Python package (python/) needs to build and to be
# tested, when this machine does not have it yet: Debian's own Python with
# its headers, pybind11, NumPy, SciPy, scikit-learn, pandas, pytest, and
# Dask with dask.distributed (for korvane.distributed), through apt-get
# when running as root (the Python package registry is not used).
#
#   PYTHON=/usr/bin/python3 tools/setup-python.sh
set -u
PYTHON=${PYTHON:-/usr/bin/python3}
debs="python3-dev python3-numpy python3-pybind11 python3-sklearn python3-scipy python3-pytest python3-pandas python3-dask python3-distributed"

have() {
  "$PYTHON" -c 'import os, sysconfig, numpy, pybind11, sklearn, scipy, pytest, pandas, dask.array, distributed
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' \
    >/dev/null 2>&1
}

have && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "korvane setup: installing $debs"
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $debs
fi
have && exit 0
echo "korvane setup: $PYTHON lacks some of $debs; install them first" >&2
exit 1
