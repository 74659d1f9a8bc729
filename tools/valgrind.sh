#!/bin/sh
# Installs korvane into a private library and runs the test suite in an R
# process under valgrind's memcheck.  Fails on any memcheck error, on bytes
# definitely lost by korvane's code, or on a failing test.  The
# million-vertex tests run on 10^5 vertices (KORVANE_DEEP_N) because
# memcheck slows R down many times.
#
#   tools/valgrind.sh [LIBRARY]
#
# Everything goes into a fresh temporary directory (under $TMPDIR or /tmp):
# a copy of the sources to build from, the library (unless LIBRARY is
# given) and the log, so that several runs can go on at once.
set -u
R=${R:-R}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-valgrind.XXXXXX") || exit 1
lib=${1:-$work/lib}
log=${VALGRIND_LOG:-$work/valgrind.log}

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind
  fi
fi
if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind: valgrind is not installed" >&2
  exit 1
fi

mkdir -p "$lib" || exit 1
sh "$top/tools/copy-sources.sh" "$top" "$work/pkg" || exit 1
cd "$top" || exit 1
echo "valgrind: building into $lib"
$R CMD INSTALL --preclean -l "$lib" "$work/pkg" || exit 1
rm -rf "$work/pkg"

echo "valgrind: running the tests (log in $log)"
# one R process: memcheck follows no forked test process
R_LIBS="$lib" NOT_CRAN=true KORVANE_TEST_PROCESSES=1 \
KORVANE_DEEP_N=${KORVANE_DEEP_N:-100000} \
  $R -d "valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1" \
  --vanilla --no-echo -f tools/run-tests.R > "$log" 2>&1
status=$?
grep -E "ERROR SUMMARY|definitely lost:|passed, " "$log"

# loss records that reach korvane's shared library
korvane_lost=$(awk '
  /are definitely lost in loss record/ { inrec = 1; rec = $0; next }
  inrec && /^==[0-9]+== *$/ { if (rec ~ /korvane/) { print rec; n++ } inrec = 0; next }
  inrec { rec = rec "\n" $0 }
  END { exit n > 0 }' "$log")
if [ $? -ne 0 ]; then
  echo "valgrind: bytes definitely lost by korvane:" >&2
  echo "$korvane_lost" >&2
  exit 1
fi
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
if [ "${errors:-1}" != 0 ]; then
  echo "valgrind: memcheck found errors" >&2
  grep -n -B 2 -A 25 -E "Invalid (read|write)|uninitialised|Conditional jump|Mismatched|definitely lost in loss" "$log" | head -n 120 >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "valgrind: the test suite failed (status $status) without memcheck errors" >&2
  exit "$status"
fi
echo "valgrind: no memcheck errors"
