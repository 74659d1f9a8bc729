#!/bin/sh
# The Python package as a user gets it: the sdist and the wheel built by
# `python3 -m build --no-isolation` (the wheel from the sdist, so the sdist
# must carry everything, the library's headers included), the wheel
# installed by pip into a fresh virtual environment (with Debian's
# packages visible: --system-site-packages), then imported from a folder
# outside the repository and used. Ends with "wheel: N passed, N
# failed"; exits non-zero when a check failed.
#
#   PYTHON=/usr/bin/python3 tools/test-wheel.sh
set -u
PYTHON=${PYTHON:-/usr/bin/python3}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wheel.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() { # name, status
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok: $1"
  else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
finish() {
  echo "wheel: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

version=$(sed -n 's/^Version: *//p' "$top/DESCRIPTION")
# a copy of python/ so that the build leaves nothing in the clone; the
# headers come from inst/include/ beside it
mkdir -p "$work/src/inst"
cp -R "$top/python" "$work/src/python"
rm -rf "$work/src/python/build" "$work/src/python"/*.egg-info
cp -R "$top/inst/include" "$work/src/inst/include"
cp "$top/DESCRIPTION" "$work/src/DESCRIPTION"
"$PYTHON" -m build --no-isolation --outdir "$work/dist" "$work/src/python" \
  >"$work/build.log" 2>&1
status=$?
[ $status -eq 0 ] || tail -n 30 "$work/build.log"
check "python3 -m build --no-isolation makes an sdist and a wheel" $status
[ $status -eq 0 ] || finish

sdist="$work/dist/korvane-$version.tar.gz"
wheel=$(ls "$work/dist"/korvane-"$version"-*.whl 2>/dev/null | head -n 1)
test -f "$sdist" && test -n "$wheel"
check "they are named for version $version (DESCRIPTION's)" $?
tar tzf "$sdist" | grep -q "^korvane-$version/include/korvane/pipeline.h$"
check "the sdist carries the library's headers" $?

"$PYTHON" -m venv --system-site-packages "$work/env" >"$work/venv.log" 2>&1 &&
  "$work/env/bin/python" -m pip install --no-index "$wheel" >"$work/pip.log" 2>&1
status=$?
[ $status -eq 0 ] || cat "$work/venv.log" "$work/pip.log"
check "pip installs the wheel into a fresh virtual environment" $status
[ $status -eq 0 ] || finish

mkdir -p "$work/elsewhere"
cd "$work/elsewhere" && "$work/env/bin/python" - "$version" "$work/env" <<'PY'
import os
import sys

import numpy as np

import korvane

version, env = sys.argv[1], sys.argv[2]
assert korvane.__version__ == version, (korvane.__version__, version)
assert os.path.realpath(korvane.__file__).startswith(os.path.realpath(env)), korvane.__file__
rng = np.random.default_rng(3)
X = np.vstack([rng.normal(0, 0.5, (60, 3)), rng.normal(6, 0.5, (60, 3))])
km = korvane.Korvane(n_threads=1).fit(X)
assert km.n_clusters_ == 2 and len(set(km.labels_[:60])) == 1, km.labels_
tree = korvane.mst_points(X, M=5, n_threads=1)
assert tree.shape == (119, 3)
print(f"korvane {korvane.__version__} from {os.path.dirname(korvane.__file__)}: "
      f"{km.n_clusters_} clusters")
PY
check "korvane imports from outside the repository and clusters" $?
finish
