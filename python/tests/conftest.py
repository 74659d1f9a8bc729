"""Shared set-up of korvane's Python tests: the installed package (pip
install ./python; python/run_tests.py makes sure it is not the source
folder), at most two threads, and the fixture shared with the R suite."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))

# tests use at most 2 threads; unless a test says otherwise, 1
os.environ.setdefault("KORVANE_NUM_THREADS", "1")

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "fixtures")
