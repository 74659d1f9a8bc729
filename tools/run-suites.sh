#!/bin/sh
# Runs test suites and adds up their counts: each argument is a command
# whose output ends with a line "N passed, N failed" (", N skipped" may
# follow; a "name: " may come first), as tools/run-tests.R (R),
# python/run_tests.py (Python) and the C++ test programs print. Every
# suite runs, whatever the others gave; the output ends with one line "N
# passed, N failed" (", N skipped") for all of them together, and the
# status is non-zero when a suite failed, exited non-zero or printed no
# such line (which counts as one failure).
#
# With -j the suites run side by side (for suites that share nothing but
# the installed packages; the machine's cores then stay busy while one
# suite waits), and each one's output is shown whole, in the order given,
# once it has ended. Without -j they run one after the other, their output
# shown as it comes.
#
#   tools/run-suites.sh [-j] "COMMAND" ["COMMAND" ...]
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-suites.XXXXXX") || exit 1
side_by_side=0
if [ "${1:-}" = "-j" ]; then side_by_side=1; shift; fi
passed=0 failed=0 skipped=0 status=0
if [ "$side_by_side" -eq 1 ]; then
  i=0
  for cmd in "$@"; do
    i=$((i + 1))
    { sh -c "$cmd" > "$work/log$i" 2>&1; echo $? > "$work/status$i"; } &
    echo $! > "$work/pid$i"
  done
fi
i=0
for cmd in "$@"; do
  i=$((i + 1))
  if [ "$side_by_side" -eq 1 ]; then
    wait "$(cat "$work/pid$i")"
    cat "$work/log$i"
  else
    { sh -c "$cmd" 2>&1; echo $? > "$work/status$i"; } | tee "$work/log$i"
  fi
  rc=$(cat "$work/status$i")
  line=$(grep -E '^([A-Za-z_]+: )?[0-9]+ passed, [0-9]+ failed' "$work/log$i" | tail -n 1 |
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
