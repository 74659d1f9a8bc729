"""Runs the Python test suite (python/tests) against the installed package
(`make python` installs it with pip into ./pyenv) and ends its output with
one line "N passed, N failed" (", N skipped" when some were), the form in
which tools/run-suites.sh adds up the suites; exits non-zero when a test
failed or errored, or when no test ran.

    pyenv/bin/python python/run_tests.py [pytest arguments]
"""

import os
import sys

# this script's folder holds the package's sources, not the package: keep
# it off the path, so that `import korvane` finds the installed one
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or os.curdir) != HERE]

import pytest  # noqa: E402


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


def installed_korvane():
    """Where korvane is imported from, None when it is not installed (or
    only the source folder would be found)."""
    try:
        import korvane
    except ImportError as err:
        print(f"korvane cannot be imported ({err}): install it first, with `make python` "
              "or `pip install --no-build-isolation ./python`", flush=True)
        return None
    where = os.path.dirname(os.path.abspath(korvane.__file__))
    if where == os.path.join(HERE, "korvane"):
        print("korvane is imported from the source folder python/korvane, not installed: "
              "install it with `make python`", flush=True)
        return None
    return f"korvane {korvane.__version__} from {where}"


def main(args):
    where = installed_korvane()
    if where is None:
        print("0 passed, 1 failed", flush=True)
        return 1
    print(f"testing {where}", flush=True)
    counts = Counts()
    status = pytest.main(["-p", "no:cacheprovider", os.path.join(HERE, "tests")] + args,
                         plugins=[counts])
    line = f"{counts.passed} passed, {counts.failed} failed"
    if counts.skipped:
        line += f", {counts.skipped} skipped"
    print(line, flush=True)
    return 1 if counts.failed or not counts.passed or status not in (0, 5) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
