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

have() {
  "$PYTHON" -c 'import os, sysconfig, ensurepip, venv, setuptools, wheel, build, pybind11
import numpy, scipy, sklearn, dask.array, distributed, psutil, pandas, pytest
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' \
    >/dev/null 2>&1
}

have && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "korvane setup: installing" $debs
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $debs
fi
have && exit 0
echo "korvane setup: $PYTHON lacks some of" $debs "; install them first" >&2
exit 1
