"""Benchmark of korvane.distributed: the exact tree built on a Dask
cluster against korvane.mst_points() in one process.

    make python && PYTHONPATH=python /usr/bin/python3 bench/distributed.py

On this machine's two cores, in one run:

1. 10^6 x 2 and 10^5 x 50 points (Gaussian blobs whose centres lie with sd
   2 around the origin, 10 of them: overlapping clusters), M = 5, built by
   korvane.mst_points() on 2 threads in a fresh process and by
   korvane.distributed.mst_points() on a LocalCluster of 2 worker
   processes of 1 thread each (the same cores), the two alternating,
   repeat after repeat; ratios of the medians. Each run also reports the
   tasks, the bytes moved between workers (their incoming transfers),
   and the peak memory of each worker (VmHWM, reset before the build; its
   growth over the worker's size before the build, and all of it) against
   the single process's (VmHWM over its size with the points loaded).
   The trees are compared edge for edge.
2. 10^6 x 2 with 8, 32 and 64 parts: how many pairs of parts need their
   edges across (the others are left out by their distance), and the
   costs per task.
3. A table worked out on paper from the measured per-task costs: what 16
   and 64 workers of this kind (one core each, as here) would take for
   10^8 x 2 and 10^7 x 50 points, against one machine of two cores. The
   model and its constants are printed with it.

The machine is shared: run it when the load is low (uptime); the load
before and after is recorded. Writes bench/results/distributed.txt.
"""

import collections
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
# this file's name would hide Dask's `distributed` package
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != HERE]
sys.path.insert(0, os.path.join(TOP, "python"))
import korvane  # noqa: E402
from korvane import distributed as kd  # noqa: E402

M = 5
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
CASES = [(10**6, 2, 8), (10**5, 50, 8)]
SCALING_PARTS = [8, 32, 64]

SINGLE = r"""
import json, os, sys, time
import numpy as np
sys.path.insert(0, sys.argv[3])
import korvane
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
X = np.asfortranarray(np.load(sys.argv[1]))
korvane.mst_points(X[:1000], M=5, n_threads=2)
before = status("VmRSS:")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
t = time.perf_counter()
E = korvane.mst_points(X, M=int(sys.argv[2]), n_threads=2)
took = time.perf_counter() - t
np.save(sys.argv[1] + ".tree.npy", E)
print(json.dumps({"seconds": took, "before": before, "peak": status("VmHWM:")}))
"""


def moderate_blobs(n, d, seed=1, k=10):
    """Blobs whose centres are drawn with sd 2 around the origin."""
    rng = np.random.default_rng(seed)
    centres = rng.normal(0, 2, (k, d))
    return np.asfortranarray(centres[rng.integers(0, k, n)] + rng.normal(size=(n, d)))


def load():
    return os.getloadavg()


def run_single(path, m):
    """Seconds, size before and peak of korvane.mst_points() in a fresh
    process, and its tree."""
    out = subprocess.run([sys.executable, "-c", SINGLE, path, str(m), os.path.join(TOP, "python")],
                         capture_output=True, text=True, check=True)
    res = json.loads(out.stdout.strip().splitlines()[-1])
    res["tree"] = np.load(path + ".tree.npy")
    os.unlink(path + ".tree.npy")
    return res


def worker_status(dask_worker):
    """The worker's VmRSS and VmHWM, and the bytes it has received from
    other workers."""
    out = {}
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                out[line.split(":")[0]] = int(line.split()[1]) * 1024
    out["incoming"] = sum(x.get("total", 0) for x in dask_worker.transfer_incoming_log)
    return out


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def run_cluster(client, X, m, parts):
    """One build on the cluster: seconds, the tree, facts, per-worker
    memory and transfers, and the task stream."""
    import gc
    client.run(gc.collect)
    before = client.run(worker_status)
    client.run(reset_peak)
    from distributed import get_task_stream
    with get_task_stream(client) as ts:
        t = time.perf_counter()
        edges, _, facts = kd._on_cluster(X, client, parts, m, "euclidean", 2, "auto", 1)
        took = time.perf_counter() - t
    after = client.run(worker_status)
    workers = []
    for w in sorted(after):
        workers.append({"before": before[w]["VmRSS"], "peak": after[w]["VmHWM"],
                        "received": after[w]["incoming"] - before[w]["incoming"]})
    return {"seconds": took, "tree": edges, "facts": facts, "workers": workers,
            "stream": ts.data}


def step_costs(stream):
    """Compute seconds and count of each step's tasks, by the names of
    their keys."""
    cost = collections.defaultdict(lambda: [0, 0.0, 0.0])
    for task in stream:
        key = task["key"] if isinstance(task["key"], str) else str(task["key"])
        step = key.split("-")[1] if key.startswith("korvane-") else "read blocks"
        secs = sum(s["stop"] - s["start"] for s in task["startstops"] if s["action"] == "compute")
        c = cost[step]
        c[0] += 1
        c[1] += secs
        c[2] = max(c[2], secs)
    return dict(cost)


MiB = 2**20


def main():
    import distributed
    lines = []
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=TOP, capture_output=True,
                            text=True).stdout.strip()
    lines.append(f"commit {commit}")
    lines.append(f"date {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")
    lines.append(f"load before (1, 5, 15 min): {' '.join(f'{x:.2f}' for x in load())}")
    lines.append("korvane.distributed.mst_points() on a LocalCluster of 2 worker processes x 1 "
                 "thread against korvane.mst_points() on 2 threads in one process, M = 5,")
    lines.append("the same two cores; moderately separated Gaussian blobs (10 centres, sd 2); "
                 f"medians of {REPEATS} repeats, the two alternating.")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    kd._on_cluster(np.random.default_rng(0).normal(size=(3000, 2)), client, 2, 2, "euclidean", 2,
                   "auto", 1)
    per_step = {}
    tmp = tempfile.mkdtemp()
    for n, d, parts in CASES:
        X = moderate_blobs(n, d)
        path = os.path.join(tmp, f"x{n}_{d}.npy")
        np.save(path, X)
        singles, runs = [], []
        for r in range(REPEATS):
            singles.append(run_single(path, M))
            runs.append(run_cluster(client, X, M, parts))
            print(f"{n} x {d}: repeat {r + 1}: one process {singles[-1]['seconds']:.2f} s, "
                  f"cluster {runs[-1]['seconds']:.2f} s", flush=True)
        same = all(np.array_equal(s["tree"], c["tree"]) for s, c in zip(singles, runs))
        t1 = float(np.median([s["seconds"] for s in singles]))
        t2 = float(np.median([c["seconds"] for c in runs]))
        one = singles[0]
        one_growth = (one["peak"] - one["before"]) / MiB
        last = runs[-1]
        lines.append("")
        lines.append(f"== {n:g} x {d}, {parts} parts ==")
        lines.append(f"one process: {t1:.2f} s; cluster: {t2:.2f} s; cluster / one process: "
                     f"{t2 / t1:.2f}; the same tree (edges, weights): {same}")
        lines.append(f"tasks: {last['facts']['tasks']}; pairs of parts joined: "
                     f"{last['facts']['pairs']} of {last['facts']['pairs_possible']}")
        lines.append(f"one process's memory: {one['before'] / MiB:.0f} MiB with the points "
                     f"loaded, peak {one['peak'] / MiB:.0f} MiB: {one_growth:.0f} MiB for the build")
        for i, w in enumerate(last["workers"]):
            growth = (w["peak"] - w["before"]) / MiB
            lines.append(f"worker {i + 1}: {w['before'] / MiB:.0f} MiB before, peak "
                         f"{w['peak'] / MiB:.0f} MiB: {growth:.0f} MiB for the build "
                         f"({growth / one_growth:.2f} of the one process's); received "
                         f"{w['received'] / MiB:.1f} MiB from the other worker")
        costs = step_costs(last["stream"])
        per_step[(n, d)] = (parts, costs, last["facts"])
        lines.append("task compute seconds by step (count, total, largest):")
        for step, (c, s, big) in sorted(costs.items(), key=lambda x: -x[1][1]):
            lines.append(f"  {step:<16} {c:5d} {s:9.2f} {big:8.3f}")
        os.unlink(path)

    # 2. parts and pairs in the plane
    lines.append("")
    lines.append("== 1e+06 x 2: pairs of parts joined, by the number of parts ==")
    X = moderate_blobs(10**6, 2)
    scaling = {}
    for parts in SCALING_PARTS:
        res = run_cluster(client, X, M, parts)
        costs = step_costs(res["stream"])
        scaling[parts] = (res, costs)
        pe = costs.get("pair_edges", [0, 0.0, 0.0])
        lines.append(f"{parts:3d} parts: {res['facts']['pairs']:4d} pairs of "
                     f"{res['facts']['pairs_possible']:5d} joined; {res['seconds']:.2f} s; edges "
                     f"across: {pe[1]:.2f} s in all, {pe[1] / max(pe[0], 1):.3f} s a pair; trees of "
                     f"the parts: {costs['part_tree'][1]:.2f} s in all")
    client.close()
    cluster.close()

    lines.append("")
    lines.extend(paper_table(per_step, scaling))
    lines.append("")
    lines.append(f"load after (1, 5, 15 min): {' '.join(f'{x:.2f}' for x in load())}")
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(HERE, "results", "distributed.txt"), "w") as f:
        f.write(text)


def paper_table(per_step, scaling):
    """What W workers of one core would take for 10^8 x 2 and 10^7 x 50
    points, from the measured per-task costs (see the lines printed)."""
    out = ["== On paper: W workers of one core each, 4 parts a worker, M = 5 =="]
    # the plane: work per point of the parts' trees and lists grows as
    # log n; a pair of parts costs per point of the smaller part; the pairs
    # joined grow as the parts (measured from 8 to 64 parts); the merge of
    # all edges and the finish (a sort) run once on n edges
    parts8, costs, _ = per_step[(10**6, 2)]
    n0 = 10**6
    per_part_point = sum(costs[s][1] for s in ("part_tree", "own_lists", "core_keys", "join_part",
                                               "cut_block", "scan_block") if s in costs) / n0
    pair_point = {}
    pairs_per_part = {}
    for P, (res, c) in scaling.items():
        pe = c.get("pair_edges", [0, 0.0, 0.0])
        pl = c.get("pair_lists", [0, 0.0, 0.0])
        pairs = res["facts"]["pairs"]
        pairs_per_part[P] = pairs / P
        pair_point[P] = (pe[1] + pl[1]) / max(pairs, 1) / (n0 / P)
    merge_edge = sum(costs[s][1] for s in ("forest", "numbered_tree") if s in costs) / n0
    biggest_merge = costs.get("forest", [0, 0.0, 0.0])[2] / n0
    out.append("10^8 x 2 (the plane), from the 10^6 x 2 runs:")
    out.append(f"  parts' trees, lists, reading and cutting: {per_part_point * 1e6:.2f} us a point "
               "(x log n / log 10^6 for larger n)")
    out.append("  edges and lists across a pair of parts: " + ", ".join(
        f"{pair_point[P] * 1e6:.2f} us a point of a part at {P} parts" for P in sorted(pair_point)))
    out.append("  pairs joined per part: " + ", ".join(
        f"{pairs_per_part[P]:.2f} at {P} parts" for P in sorted(pairs_per_part)))
    out.append(f"  merges of the edges: {merge_edge * 1e6:.2f} us an edge in all, the last merge "
               f"{biggest_merge * 1e6:.2f} us an edge (on one worker)")
    single_2 = None
    for (n, d), (parts, c, facts) in per_step.items():
        pass
    out.append("")
    out.append(f"{'points':>9} {'workers':>8} {'parts':>6} {'pairs':>7} {'work (core-s)':>14} "
               f"{'time (s)':>9} {'vs 2 cores':>11}")
    rows = []
    n = 10**8
    grow = np.log(n) / np.log(n0)
    pp = pairs_per_part[max(pairs_per_part)]
    pair_cost = pair_point[max(pair_point)]
    for W in (16, 64):
        P = 4 * W
        pairs = pp * P
        work_parts = per_part_point * grow * n
        work_pairs = pair_cost * pairs * (n / P)
        last_merge = biggest_merge * n  # the top of the reduction: n edges on one worker
        finish = last_merge  # the client's sort of n edges, about as long
        work = work_parts + work_pairs + merge_edge * n * grow
        time_w = work / W + last_merge + finish
        one_machine = work / 2 + last_merge + finish
        rows.append((n, W, P, pairs, work, time_w, one_machine / time_w))
    # many columns: every pair of parts is joined, and every step's work
    # grows as the points squared (blocked products), whatever the parts
    parts50, costs50, facts50 = per_step[(10**5, 50)]
    n1 = 10**5
    quad = sum(v[1] for k, v in costs50.items() if k not in ("forest", "numbered_tree"))
    lin = sum(costs50[s][1] for s in ("forest", "numbered_tree") if s in costs50)
    out.append("")
    out.append("10^7 x 50, from the 10^5 x 50 run: every pair of parts joined; "
               f"the steps' work {quad:.1f} core-s, x (n / 10^5)^2; the merges {lin:.2f} s, x n / 10^5")
    n = 10**7
    for W in (16, 64):
        P = 4 * W
        work = quad * (n / n1) ** 2 + lin * (n / n1)
        time_w = work / W
        one_machine = work / 2
        rows.append((n, W, P, P * (P - 1) // 2, work, time_w, one_machine / time_w))
    for n, W, P, pairs, work, t, gain in rows:
        out.append(f"{n:9.0e} {W:8d} {P:6d} {pairs:7.0f} {work:14.0f} {t:9.0f} {gain:10.1f}x")
    out.append("(time: the work spread evenly over the workers, plus in the plane the last merge "
               "and the final sort, which run on one core; vs 2 cores: the same work on one machine "
               "of two cores, whose memory it would not fit: 10^8 x 2 takes about 22 GB in one "
               "process)")
    return out


if __name__ == "__main__":
    main()
