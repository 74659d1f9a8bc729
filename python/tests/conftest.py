"""Shared set-up of korvane's Python tests: the package from this clone
(python/), at most two threads, and the fixture shared with the R suite."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

# tests use at most 2 threads; unless a test says otherwise, 1
os.environ.setdefault("KORVANE_NUM_THREADS", "1")

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "fixtures")
