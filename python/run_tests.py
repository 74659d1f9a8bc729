"""Runs the Python test suite (python/tests) and ends its output with one
line "N passed, N failed" (", N skipped" when some were), the form in which
tools/run-suites.sh adds up the suites; exits non-zero when a test failed
or errored, or when no test ran.

    /usr/bin/python3 python/run_tests.py [pytest arguments]
"""

import os
import sys

import pytest


class Counts:
    """Outcomes of the test phases, as pytest's summary counts them (an
    error in set-up or tear-down counts as a failure)."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def pytest_runtest_logreport(self, report):
        if report.failed:
            self.failed += 1
        elif report.skipped:
            self.skipped += 1
        elif report.passed and report.when == "call":
            self.passed += 1

    def pytest_collectreport(self, report):
        if report.failed:
            self.failed += 1


def main(args):
    here = os.path.dirname(os.path.abspath(__file__))
    counts = Counts()
    status = pytest.main(["-p", "no:cacheprovider", os.path.join(here, "tests")] + args,
                         plugins=[counts])
    line = f"{counts.passed} passed, {counts.failed} failed"
    if counts.skipped:
        line += f", {counts.skipped} skipped"
    print(line, flush=True)
    return 1 if counts.failed or not counts.passed or status not in (0, 5) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
