#!/bin/sh
# Builds korvane with AddressSanitizer and UndefinedBehaviorSanitizer into a
# private library and runs the test suite against that build.  Fails when a
# test fails or when a sanitizer reports anything.
#
#   tools/sanitize.sh [LIBRARY]
#
# Everything goes into a fresh temporary directory (under $TMPDIR or /tmp):
# a copy of the sources to build from, the library (unless LIBRARY is
# given) and the log, so that several runs can go on at once.
set -u
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
CC=${CC:-gcc}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-sanitize.XXXXXX") || exit 1
lib=${1:-$work/lib}
log=${SANITIZE_LOG:-$work/sanitize.log}

# the sanitizer runtime comes with gcc; its library package may be missing
libasan=$($CC -print-file-name=libasan.so)
if [ ! -e "$libasan" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gcc g++
    libasan=$($CC -print-file-name=libasan.so)
  fi
fi
if [ ! -e "$libasan" ]; then
  echo "sanitize: no libasan.so for $CC" >&2
  exit 1
fi
# the shared library itself, not its linker script
libasan=$(readlink -f "$libasan")

mkdir -p "$lib" || exit 1
sh "$top/tools/copy-sources.sh" "$top" "$work/pkg" || exit 1
cd "$top" || exit 1
echo "sanitize: building into $lib"
R_MAKEVARS_USER="$top/tools/Makevars.sanitize" \
  MAKEFLAGS=-j2 $R CMD INSTALL --preclean --no-test-load -l "$lib" "$work/pkg" || exit 1
rm -rf "$work/pkg"

echo "sanitize: running the tests (log in $log)"
LD_PRELOAD="$libasan" \
ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:allocator_may_return_null=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
R_LIBS="$lib" NOT_CRAN=true KORVANE_SANITIZE=1 \
  $RSCRIPT tools/run-tests.R > "$log" 2>&1
status=$?
tail -n 5 "$log"

reports=$(grep -c -E "runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer" "$log")
if [ "$reports" -gt 0 ]; then
  echo "sanitize: $reports sanitizer report(s):" >&2
  grep -n -A 20 -E "runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer" "$log" | head -n 80 >&2
  # the count of the run, with the reports as one more failure
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  passed=$(echo "$line" | sed -E -n 's/^([0-9]+) passed.*/\1/p')
  failed=$(echo "$line" | sed -E -n 's/^[0-9]+ passed, ([0-9]+) failed.*/\1/p')
  echo "sanitize: ${passed:-0} passed, $((${failed:-0} + 1)) failed"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: the test suite failed (status $status) without sanitizer reports" >&2
  exit "$status"
fi
echo "sanitize: no sanitizer reports"
