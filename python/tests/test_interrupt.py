"""Ctrl-C stops a long computation: a timer thread sends SIGINT to a child
Python while it builds a tree that would take minutes; the build must end
with KeyboardInterrupt soon after, its threads gone and its memory freed,
and the interpreter must compute again afterwards."""

import json
import os
import subprocess
import sys

import pytest

CHILD = r"""
import json, os, resource, signal, sys, threading, time
import numpy as np
import korvane

def threads():
    return len(os.listdir("/proc/self/task"))

def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

# Ctrl-C raises KeyboardInterrupt here even when this process was started
# with SIGINT ignored (as a shell starts background jobs)
signal.signal(signal.SIGINT, signal.default_int_handler)
rng = np.random.default_rng(3)
X = np.asfortranarray(rng.uniform(size=(40000, 50)))
warm = korvane.mst_points(X[:500], algorithm="prim", n_threads=2)
base_threads, base_rss = threads(), rss_mib()
calls = {
    "prim": lambda: korvane.mst_points(X, algorithm="prim", n_threads=2),
    "balltree": lambda: korvane.mst_points(X, M=5, algorithm="balltree", n_threads=2),
    "fit": lambda: korvane.Korvane(n_clusters=3, algorithm="prim", n_threads=2).fit(X),
}
out = {}
for name in sys.argv[1:]:
    sent = {}
    def interrupt():
        sent["t"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)
    timer = threading.Timer(1.0, interrupt)
    start = time.monotonic()
    timer.start()
    try:
        calls[name]()
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    caught = time.monotonic()
    timer.join()
    out[name] = dict(outcome=outcome, latency=caught - sent.get("t", caught),
                     threads=threads() - base_threads, rss=rss_mib() - base_rss,
                     took=caught - start)
# the interpreter computes again, with the same result as before
again = korvane.mst_points(X[:500], algorithm="prim", n_threads=2)
out["again"] = bool(np.array_equal(again, warm))
print(json.dumps(out))
"""


def run_child(*names):
    # the installed package, as in this process
    res = subprocess.run([sys.executable, "-c", CHILD, *names], capture_output=True,
                         text=True, timeout=600)
    assert res.returncode == 0, res.stderr
    return json.loads(res.stdout.strip().splitlines()[-1])


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs Linux's /proc")
def test_ctrl_c_stops_long_builds_and_frees_everything():
    out = run_child("prim", "balltree", "fit")
    for name in ("prim", "balltree", "fit"):
        got = out[name]
        # each of these runs for minutes; the interrupt ends it soon after
        # the signal (a loose bound: the machine may be busy)
        assert got["outcome"] == "interrupted", (name, got)
        assert got["latency"] < 10, (name, got)
        # the worker threads are gone and the tree's memory is freed (the
        # points alone take 15 MiB)
        assert got["threads"] == 0, (name, got)
        assert got["rss"] < 50, (name, got)
    assert out["again"]
