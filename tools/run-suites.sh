#!/bin/sh
# Runs test suites one after the other and adds up their counts: each
# argument is a command whose output ends with a line "N passed, N failed"
# (", N skipped" may follow; a "name: " may come first), as
# tools/run-tests.R (R), python/run_tests.py (Python) and the C++ test
# programs print. Every suite runs, whatever the
# others gave; the output ends with one line "N passed, N failed" (",
# N skipped") for all of them together, and the status is non-zero when a
# suite failed, exited non-zero or printed no such line (which counts as
# one failure).
#
#   tools/run-suites.sh "COMMAND" ["COMMAND" ...]
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-suites.XXXXXX") || exit 1
passed=0 failed=0 skipped=0 status=0
for cmd in "$@"; do
  { sh -c "$cmd" 2>&1; echo $? > "$work/status"; } | tee "$work/log"
  rc=$(cat "$work/status")
  line=$(grep -E '^([A-Za-z_]+: )?[0-9]+ passed, [0-9]+ failed' "$work/log" | tail -n 1 |
         sed -E 's/^[A-Za-z_]+: //')
  if [ -z "$line" ]; then
    echo "run-suites: no count line from: $cmd" >&2
    failed=$((failed + 1))
    status=1
    continue
  fi
  p=$(echo "$line" | sed -E 's/^([0-9]+) passed.*/\1/')
  f=$(echo "$line" | sed -E 's/^[0-9]+ passed, ([0-9]+) failed.*/\1/')
  s=$(echo "$line" | sed -E -n 's/.*, ([0-9]+) skipped.*/\1/p')
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + ${s:-0}))
  if [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; then status=1; fi
done
rm -rf "$work"
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
exit "$status"
