"""Benchmark of korvane.distributed: the exact tree built on a Dask
cluster against korvane.mst_points() in one process (make
bench-distributed, which runs it with the installed package: pyenv's
Python).

On this machine's two cores, in one run (M = 5, Gaussian blobs whose 10
centres lie with sd 2 around the origin: overlapping clusters):

1. 10^6 x 2 and 10^5 x 50 points, 8 parts, built by korvane.mst_points()
   on 2 threads in a fresh process and by korvane.distributed.mst_points()
   on a LocalCluster of 2 worker processes of 1 thread each (the same two
   cores), the two alternating, repeat after repeat; the ratio is that of
   the medians, and the trees are compared edge for edge. Each build on
   the cluster also reports its tasks, the bytes the workers received from
   each other, the peak memory of each worker (VmHWM, reset before the
   build, over the worker's size before it) against the single process's
   (VmHWM over its size with the points loaded), the largest growth of a
   worker's memory during one task (a worker plugin), the compute seconds
   of the tasks of each step, and the processor time of the one process
   and of the workers (user and system), which the machine's load touches
   less than the time that passes.
2. 10^6 x 2 on 8 workers of one part each (memory per worker when a
   worker holds one part), and with 32 and 64 parts on the 2 workers: the
   pairs of parts that need their edges across (the others are left out
   by their distance) and the costs per task.
3. A table worked out on paper from those per-task costs: what 16 and 64
   workers of one core each (4 parts a worker) would take for 10^8 x 2
   and 10^7 x 50 points, against this machine's two cores; the model and
   its constants are printed with it.

The machine is shared with other work: run it when the load is low
(uptime); the load before and after is written down. Writes
bench/results/distributed/distributed.txt.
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
RESULTS = os.path.join(os.path.dirname(HERE), "results", "distributed")
TOP = os.path.dirname(os.path.dirname(HERE))
# this file's name would hide Dask's `distributed` package
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != HERE]
import korvane  # the installed package  # noqa: E402
from korvane import distributed as kd  # noqa: E402

M = 5
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
CASES = [(10**6, 2, 8), (10**5, 50, 8)]
MiB = 2**20

SINGLE = r"""
import json, os, sys, time
import numpy as np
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
cpu = sum(os.times()[:2])
t = time.perf_counter()
E = korvane.mst_points(X, M=int(sys.argv[2]), n_threads=2)
took = time.perf_counter() - t
cpu = sum(os.times()[:2]) - cpu
np.save(sys.argv[1] + ".tree.npy", E)
print(json.dumps({"seconds": took, "cpu": cpu, "before": before, "peak": status("VmHWM:")}))
"""


def moderate_blobs(n, d, seed=1, k=10):
    """Gaussian blobs whose centres are drawn with sd 2 around the
    origin."""
    rng = np.random.default_rng(seed)
    centres = rng.normal(0, 2, (k, d))
    return np.asfortranarray(centres[rng.integers(0, k, n)] + rng.normal(size=(n, d)))


def run_single(path, m):
    """Seconds, size before and peak of korvane.mst_points() on 2 threads
    in a fresh process, and its tree."""
    out = subprocess.run([sys.executable, "-c", SINGLE, path, str(m)], capture_output=True,
                         text=True, check=True, cwd=tempfile.gettempdir())
    res = json.loads(out.stdout.strip().splitlines()[-1])
    res["tree"] = np.load(path + ".tree.npy")
    os.unlink(path + ".tree.npy")
    return res


def status():
    out = {}
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                out[line.split(":")[0]] = int(line.split()[1]) * 1024
    return out


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def worker_status(dask_worker):
    """The worker's VmRSS and VmHWM, the bytes it has received from other
    workers and the largest growth of its memory during one task."""
    out = status()
    out["cpu"] = sum(os.times()[:2])
    out["incoming"] = sum(x.get("total", 0) for x in dask_worker.transfer_incoming_log)
    plugin = dask_worker.plugins.get("korvane-task-memory")
    out["task"] = plugin.largest if plugin else {}
    return out


def task_memory_plugin():
    import distributed

    class TaskMemory(distributed.WorkerPlugin):
        """The largest growth of the worker's memory (VmHWM over VmRSS when
        it started) during a task, by step."""

        name = "korvane-task-memory"

        def setup(self, worker):
            self.largest = {}
            self.start = {}

        def transition(self, key, start, finish, **kwargs):
            key = str(key)
            if not key.startswith("korvane-"):
                return
            step = key.split("-")[1]
            if finish == "executing":
                reset_peak()
                self.start[key] = status()["VmRSS"]
            elif start == "executing" and key in self.start:
                grew = status()["VmHWM"] - self.start.pop(key)
                self.largest[step] = max(self.largest.get(step, 0), grew)

    return TaskMemory()


def run_cluster(client, X, m, parts):
    """One build on the cluster: seconds, the tree, facts, per-worker
    memory and transfers, the task stream and the seconds spent here after
    the last task."""
    import gc
    from distributed import get_task_stream
    client.run(gc.collect)
    before = client.run(worker_status)
    client.run(reset_peak)
    with get_task_stream(client) as ts:
        t = time.perf_counter()
        edges, _, facts = kd._on_cluster(X, client, parts, m,
                                         kd._build_settings("euclidean", 2, "auto", 1))
        took = time.perf_counter() - t
        end = time.time()
    # the steps here after the last task: gathering, the last merge and
    # the tree in distances (the workers run on this machine's clock)
    last = max(s["stop"] for task in ts.data for s in task["startstops"])
    after = client.run(worker_status)
    workers = []
    for w in sorted(after):
        workers.append({"before": before[w]["VmRSS"], "peak": after[w]["VmHWM"],
                        "received": after[w]["incoming"] - before[w]["incoming"],
                        "task": after[w]["task"], "cpu": after[w]["cpu"] - before[w]["cpu"]})
    return {"seconds": took, "tree": edges, "facts": facts, "workers": workers,
            "stream": ts.data, "here": end - last, "cpu": sum(w["cpu"] for w in workers)}


def step_costs(stream):
    """Count, compute seconds and largest task's seconds of each step, by
    the names of the tasks' keys."""
    cost = collections.defaultdict(lambda: [0, 0.0, 0.0])
    for task in stream:
        key = str(task["key"])
        step = key.split("-")[1] if key.startswith("korvane-") else "read blocks"
        secs = sum(s["stop"] - s["start"] for s in task["startstops"] if s["action"] == "compute")
        c = cost[step]
        c[0] += 1
        c[1] += secs
        c[2] = max(c[2], secs)
    return dict(cost)


def new_cluster(workers):
    import distributed
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster)
    client.register_worker_plugin(task_memory_plugin(), name="korvane-task-memory")
    # the workers import korvane and warm up
    kd._on_cluster(np.random.default_rng(0).normal(size=(3000, 2)), client, 2, 2,
                   kd._build_settings("euclidean", 2, "auto", 1))
    return cluster, client


def worker_lines(run, single_growth):
    out = []
    for i, w in enumerate(run["workers"]):
        growth = (w["peak"] - w["before"]) / MiB
        task = max(w["task"].items(), key=lambda x: x[1]) if w["task"] else ("-", 0)
        out.append(f"  worker {i + 1}: {w['before'] / MiB:.0f} MiB before, peak "
                   f"{w['peak'] / MiB:.0f} MiB: {growth:.0f} MiB for the build "
                   f"({growth / single_growth:.2f} of the one process's); largest task "
                   f"{task[1] / MiB:.0f} MiB ({task[0]}); received {w['received'] / MiB:.1f} MiB")
    return out


def main():
    lines = []
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=TOP, capture_output=True,
                            text=True).stdout.strip()
    lines.append(f"commit {commit}")
    lines.append(f"date {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")
    lines.append(f"load before (1, 5, 15 min): {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    lines.append("korvane.distributed.mst_points() on a LocalCluster of 2 worker processes x 1 "
                 "thread against korvane.mst_points() on 2 threads in one process, M = 5, on")
    lines.append("the same two cores; Gaussian blobs, 10 centres with sd 2; medians of "
                 f"{REPEATS} repeats, the two alternating. Memory: VmHWM over the size before "
                 "the build.")
    cluster, client = new_cluster(2)
    measured = {}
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
        os.unlink(path)
        same = all(np.array_equal(s["tree"], c["tree"]) for s, c in zip(singles, runs))
        t1 = float(np.median([s["seconds"] for s in singles]))
        t2 = float(np.median([c["seconds"] for c in runs]))
        cpu1 = float(np.median([s["cpu"] for s in singles]))
        cpu2 = float(np.median([c["cpu"] for c in runs]))
        growth = float(np.median([(s["peak"] - s["before"]) / MiB for s in singles]))
        last = runs[-1]
        costs = step_costs(last["stream"])
        measured[(n, d)] = {"single": t1, "cluster": t2, "costs": costs, "facts": last["facts"],
                            "here": last["here"], "growth": growth}
        lines.append("")
        lines.append(f"== {n:.0e} x {d}, {parts} parts ==")
        lines.append(f"one process {t1:.2f} s, cluster {t2:.2f} s: cluster / one process "
                     f"{t2 / t1:.2f}; the same tree, edge for edge, in every repeat: {same}")
        lines.append(f"processor time (less touched by the machine's load): one process "
                     f"{cpu1:.2f} s, the workers {cpu2:.2f} s: {cpu2 / cpu1:.2f}")
        lines.append(f"tasks {last['facts']['tasks']}; pairs of parts joined "
                     f"{last['facts']['pairs']} of {last['facts']['pairs_possible']}; the last "
                     f"merge and the tree in distances here: {last['here']:.2f} s")
        lines.append(f"one process: {singles[0]['before'] / MiB:.0f} MiB with the points loaded, "
                     f"{growth:.0f} MiB for the build")
        lines.extend(worker_lines(last, growth))
        lines.append("  task compute seconds by step (tasks, all, the largest):")
        for step, (c, s, big) in sorted(costs.items(), key=lambda x: -x[1][1]):
            lines.append(f"    {step:<16} {c:5d} {s:9.2f} {big:8.3f}")

    # 2. the plane: parts and pairs, and memory with one part per worker
    X = moderate_blobs(10**6, 2)
    scaling = {}
    lines.append("")
    lines.append("== 1e+06 x 2: pairs of parts joined and their cost, by the number of parts "
                 "(2 workers) ==")
    for parts in (32, 64):
        res = run_cluster(client, X, M, parts)
        costs = step_costs(res["stream"])
        scaling[parts] = (res["facts"], costs)
        pe, pl = costs.get("pair_edges", [0, 0, 0]), costs.get("pair_lists", [0, 0, 0])
        lines.append(f"{parts:3d} parts: {res['facts']['pairs']:4d} pairs of "
                     f"{res['facts']['pairs_possible']:5d} joined; {res['seconds']:.2f} s; a pair: "
                     f"{pe[1] / max(pe[0], 1):.3f} s of edges, {pl[1] / max(pl[0], 1):.3f} s of lists; "
                     f"a part's tree {costs['part_tree'][1] / parts:.3f} s")
    scaling[8] = (measured[(10**6, 2)]["facts"], measured[(10**6, 2)]["costs"])
    client.close()
    cluster.close()

    cluster, client = new_cluster(8)
    res = run_cluster(client, X, M, 8)
    client.close()
    cluster.close()
    lines.append("")
    lines.append("== 1e+06 x 2, 8 parts on 8 workers (one part each; the 2 cores shared) ==")
    lines.append(f"the same tree: {np.array_equal(res['tree'], korvane.mst_points(X, M=M))}")
    lines.extend(worker_lines(res, measured[(10**6, 2)]["growth"]))

    lines.append("")
    lines.extend(paper_table(measured, scaling))
    lines.append("")
    lines.append(f"load after (1, 5, 15 min): {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(RESULTS, "distributed.txt"), "w") as f:
        f.write(text)


def paper_table(measured, scaling):
    """What W workers of one core each (4W parts) would take for 10^8 x 2
    and 10^7 x 50 points, from the measured per-task costs."""
    out = ["== On paper: W workers of one core each, 4 parts a worker, M = 5 =="]
    lg = np.log
    # the plane, from 10^6 x 2: the parts' steps cost per point (grown as
    # log n); a pair costs per point of its parts; the pairs joined per part
    # as measured at the most parts; the last merge and the tree in
    # distances run here, on all n edges, on one core
    n0 = 10**6
    m2 = measured[(n0, 2)]
    c2 = m2["costs"]
    part_steps = ("part_tree", "own_lists", "core_keys", "join_part", "cut_block", "getitem",
                  "describe_part", "describe_tree", "largest_ceiling")
    per_point = sum(c2[s][1] for s in part_steps if s in c2) / n0
    top = max(scaling)
    facts, c = scaling[top]
    pairs_per_part = facts["pairs"] / top
    pair_point = (c.get("pair_edges", [0, 0])[1] + c.get("pair_lists", [0, 0])[1] +
                  c.get("forest", [0, 0])[1]) / max(facts["pairs"], 1) / (2 * n0 / top)
    here_edge = m2["here"] / n0
    out.append(f"10^8 x 2, from 1e+06 x 2: the parts' steps {per_point * 1e6:.2f} us a point "
               f"(x log n / log 10^6); {pairs_per_part:.2f} pairs joined per part (at {top} parts); "
               f"a pair {pair_point * 1e6:.2f} us a point of its two parts; the last merge and the "
               f"tree in distances here {here_edge * 1e6:.2f} us an edge (x log n / log 10^6)")
    rows = []
    n = 10**8
    grow = lg(n) / lg(n0)
    one_machine = m2["single"] * (n / n0) * grow
    for W in (16, 64):
        P = 4 * W
        pairs = pairs_per_part * P
        work = per_point * grow * n + pair_point * pairs * 2 * n / P
        here = here_edge * grow * n
        t = work / W + here
        rows.append((n, 2, W, P, pairs, work, here, t, one_machine))
    # many columns, from 10^5 x 50: every pair of parts joined, and every
    # step's work grows as the points squared (blocked products) whatever
    # the parts; the last merge here grows as n
    n1 = 10**5
    m50 = measured[(n1, 50)]
    quad = sum(v[1] for v in m50["costs"].values())
    out.append(f"10^7 x 50, from 1e+05 x 50: every pair of parts joined; the tasks' work "
               f"{quad:.1f} core-s, x (n / 10^5)^2; the last merge here {m50['here']:.2f} s, "
               f"x n / 10^5")
    n = 10**7
    one_machine = m50["single"] * (n / n1) ** 2
    for W in (16, 64):
        P = 4 * W
        work = quad * (n / n1) ** 2
        here = m50["here"] * n / n1
        t = work / W + here
        rows.append((n, 50, W, P, P * (P - 1) / 2, work, here, t, one_machine))
    out.append("")
    out.append(f"{'points':>12} {'workers':>7} {'parts':>5} {'pairs':>7} {'work (core-h)':>13} "
               f"{'here (s)':>8} {'time (h)':>9} {'2 cores (h)':>11} {'speed-up':>8}")
    for n, d, W, P, pairs, work, here, t, one in rows:
        out.append(f"{n:8.0e} x {d:<2} {W:7d} {P:5d} {pairs:7.0f} {work / 3600:13.2f} "
                   f"{here:8.0f} {t / 3600:9.2f} {one / 3600:11.2f} {one / t:7.1f}x")
    out.append("(work: the tasks' compute seconds in all; time: the work spread evenly over the "
               "workers plus the steps here, which run on one core; 2 cores: this machine's one-"
               "process build, grown as n log n in the plane and n^2 in 50 columns, where "
               "10^8 x 2 would take about 22 GB, beyond its memory; the workers' memory, the "
               "transfers and the scheduler's work per task are left out)")
    return out


if __name__ == "__main__":
    main()
