"""Does a Dask build pay? korvane.distributed.mst_points() on W local
workers against korvane.mst_points() in one process on W threads, side by
side (make bench-distributed, which runs it with the installed package:
pyenv's Python; BENCH_REPEATS, BENCH_WORKERS and BENCH_CASES change what
it runs).

For each case (Gaussian blobs whose 10 centres lie with sd 2 around the
origin, M = 5: 10^6 x 2, 4 * 10^6 x 2, 10^6 x 8 and 10^5 x 50) and each W
(2, 4, 8), in one run, the two alternating, repeat after repeat:

- the one process: a fresh process that loads the points and times
  korvane.mst_points(X, M=5, n_threads=W), its processor time (user and
  system) and its peak memory over its size with the points loaded;
- the cluster: a scheduler and W worker processes of one thread each
  started apart from this process (so that this process's memory is the
  client's alone), and korvane.distributed.mst_points(X, client, M=5) on
  the NumPy array, with its default parts: the time, the workers'
  processor time, this process's peak memory over its size before the
  call, less the tree returned (n - 1 x 3 doubles), in a client of its
  own, a fresh process that builds once (this process's memory after
  earlier builds says little), and the facts of the build (parts, pairs of
  parts joined, points in layers, tasks) and the compute seconds of each
  step's tasks.

The ratios are those of the medians; the trees are compared edge for edge
(every repeat). Then a table worked out on paper from the per-task costs
measured: what 16 and 64 workers of one core each would take for 10^8 x 2
and 10^7 x 50 points, against one process on one core (the model and its
constants are printed with it).

The machine is shared with other work: run it when the load is low; the
load before and after, the commit and the date are written down. Writes
bench/results/distributed/distributed.txt.
"""

import collections
import datetime
import json
import math
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = HERE
while not os.path.exists(os.path.join(TOP, "DESCRIPTION")):
    TOP = os.path.dirname(TOP)
RESULTS = os.path.join(TOP, "bench", "results", "distributed")
# this file's name would hide Dask's `distributed` package
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != HERE]
import korvane  # the installed package  # noqa: E402
from korvane import distributed as kd  # noqa: E402

M = 5
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
WORKERS = [int(w) for w in os.environ.get("BENCH_WORKERS", "2,4,8").split(",")]
CASES = [(10**6, 2), (4 * 10**6, 2), (10**6, 8), (10**5, 50)]
if os.environ.get("BENCH_CASES"):
    CASES = [tuple(int(float(x)) for x in c.split("x")) for c in os.environ["BENCH_CASES"].split(",")]
MiB = 2**20

# What each fresh process below reads of its own memory (bytes).
STATUS = r"""
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
""".lstrip("\n")

ONE = r"""
import json, os, sys, time
import numpy as np
import korvane
STATUS
X = np.asfortranarray(np.load(sys.argv[1]))
threads = int(sys.argv[3])
korvane.mst_points(X[:2000], M=5, n_threads=threads)
before = status("VmRSS:")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
cpu = sum(os.times()[:2])
t = time.perf_counter()
E = korvane.mst_points(X, M=int(sys.argv[2]), n_threads=threads)
took = time.perf_counter() - t
cpu = sum(os.times()[:2]) - cpu
np.save(sys.argv[1] + ".tree.npy", E)
print(json.dumps({"seconds": took, "cpu": cpu, "before": before, "peak": status("VmHWM:")}))
""".replace("\nSTATUS\n", "\n" + STATUS)


def blobs(n, d, seed=1, k=10):
    """Gaussian blobs whose centres are drawn with sd 2 around the
    origin."""
    rng = np.random.default_rng(seed)
    centres = rng.normal(0, 2, (k, d))
    return np.asfortranarray(centres[rng.integers(0, k, n)] + rng.normal(size=(n, d)))


def one_process(path, threads):
    """korvane.mst_points() on `threads` threads in a fresh process: its
    seconds, processor time, memory, and tree."""
    out = subprocess.run([sys.executable, "-c", ONE, path, str(M), str(threads)],
                         capture_output=True, text=True, check=True, cwd=tempfile.gettempdir())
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


def processor_time():
    return sum(os.times()[:2])


class Cluster:
    """A scheduler and W single-thread worker processes of their own (no
    memory limit), and a client of them in this process."""

    def __init__(self, workers):
        import distributed
        self.dir = tempfile.mkdtemp()
        file = self.file = os.path.join(self.dir, "scheduler.json")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.dir)
        self.scheduler = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--port", "0",
             "--no-dashboard", "--scheduler-file", file], **quiet)
        while not (os.path.exists(file) and os.path.getsize(file)):
            time.sleep(0.05)
        self.workers = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", file,
             "--nworkers", str(workers), "--nthreads", "1", "--memory-limit", "0",
             "--no-dashboard"], **quiet)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            self.client = distributed.Client(scheduler_file=file)
        self.client.wait_for_workers(workers)
        # the workers import korvane and warm up
        kd.mst_points(np.random.default_rng(0).normal(size=(20000, 2)), self.client, M=2)

    def close(self):
        self.client.close()
        for p in (self.workers, self.scheduler):
            p.terminate()
            p.wait()


CLIENT = r"""
import json, sys, warnings
import numpy as np
import distributed
from korvane import distributed as kd
STATUS
X = np.load(sys.argv[1])
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    client = distributed.Client(scheduler_file=sys.argv[2])
kd.mst_points(X[:2000], client, M=2)
before = status("VmRSS:")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
E = kd.mst_points(X, client, M=int(sys.argv[3]))
print(json.dumps({"client": status("VmHWM:") - before - E.nbytes, "tree": E.nbytes}))
client.close()
""".replace("\nSTATUS\n", "\n" + STATUS)


def fresh_client(cluster, path):
    """The peak memory of a client in a fresh process (its size after a
    small build, then the build of the points in `path`), less the tree
    returned, and the tree's size."""
    out = subprocess.run([sys.executable, "-c", CLIENT, path, cluster.file, str(M)],
                         capture_output=True, text=True, check=True, cwd=tempfile.gettempdir())
    return json.loads(out.stdout.strip().splitlines()[-1])


def on_cluster(cluster, X):
    """One build on the cluster: seconds, tree, facts, the workers'
    processor time, the client's peak memory for the build (less the tree)
    and the compute seconds of each step."""
    import gc
    from distributed import get_task_stream
    client = cluster.client
    gc.collect()
    cpu0 = sum(client.run(processor_time).values())
    reset_peak()
    before = status()["VmRSS"]
    with get_task_stream(client) as ts:
        t = time.perf_counter()
        E, _, facts = kd._on_cluster(X, client, None, M, kd._build_settings("euclidean", 2, "auto", 1),
                                     with_core=False)
        took = time.perf_counter() - t
    peak = status()["VmHWM"] - before - E.nbytes
    cpu = sum(client.run(processor_time).values()) - cpu0
    return {"seconds": took, "tree": E, "facts": facts, "cpu": cpu, "client": peak,
            "steps": step_costs(ts.data)}


def step_costs(stream):
    """Count and compute seconds of each step's tasks, by the names of the
    tasks' keys."""
    cost = collections.defaultdict(lambda: [0, 0.0])
    for task in stream:
        key = str(task["key"])
        step = key.split("-")[1] if key.startswith("korvane-") else "other"
        c = cost[step]
        c[0] += 1
        c[1] += sum(s["stop"] - s["start"] for s in task["startstops"] if s["action"] == "compute")
    return dict(cost)


def median(xs):
    return float(np.median(xs))


def main():
    os.makedirs(RESULTS, exist_ok=True)
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=TOP, capture_output=True,
                            text=True).stdout.strip()
    lines = [f"commit {commit}", f"date {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}",
             f"cores {os.cpu_count()}; load before (1, 5, 15 min): "
             f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}",
             "korvane.distributed.mst_points() on W worker processes of one thread (scheduler and "
             "workers apart from the client) against korvane.mst_points() on W threads in one",
             f"process, M = {M}, Gaussian blobs (10 centres, sd 2); medians of {REPEATS} repeats, "
             "the two alternating. cpu: processor time (user + system) of the one process, of the",
             "workers. client: the peak of a fresh client process over its size before the call, "
             "less the tree returned; one process's peak: over its size with the points loaded.",
             ""]
    header = (f"{'points':>12} {'W':>2} {'one (s)':>8} {'Dask (s)':>8} {'ratio':>6} "
              f"{'cpu one':>8} {'cpu Dask':>8} {'ratio':>6} {'peak one':>9} {'client':>8} "
              f"{'ratio':>6} {'same':>5} {'parts':>5} {'pairs':>6} {'layers':>8} {'tasks':>5}")
    table, details, measured = [header], [], {}
    tmp = tempfile.mkdtemp()
    for W in WORKERS:
        cluster = Cluster(W)
        try:
            for n, d in CASES:
                X = blobs(n, d)
                path = os.path.join(tmp, f"x{n}_{d}.npy")
                np.save(path, X)
                # a build of the size first, untimed: a cluster's first
                # large build pays for its workers' first allocations
                on_cluster(cluster, X)
                ones, runs = [], []
                for r in range(REPEATS):
                    ones.append(one_process(path, W))
                    runs.append(on_cluster(cluster, X))
                    print(f"{n} x {d}, W = {W}: repeat {r + 1}: one process "
                          f"{ones[-1]['seconds']:.2f} s, Dask {runs[-1]['seconds']:.2f} s",
                          flush=True)
                fresh = fresh_client(cluster, path)
                os.unlink(path)
                # every tree equal to the first one-process tree; where
                # not, which side differed
                ref = ones[0]["tree"]
                same = all(np.array_equal(ref, x["tree"]) for x in ones + runs)
                if not same:
                    print(f"{n} x {d}, W = {W}: trees differ: one process "
                          f"{[np.array_equal(ref, o['tree']) for o in ones]}, Dask "
                          f"{[np.array_equal(ref, c['tree']) for c in runs]}", flush=True)
                t1, t2 = median([o["seconds"] for o in ones]), median([c["seconds"] for c in runs])
                c1, c2 = median([o["cpu"] for o in ones]), median([c["cpu"] for c in runs])
                p1 = median([o["peak"] - o["before"] for o in ones])
                p2 = fresh["client"]
                last = runs[-1]
                f = last["facts"]
                table.append(f"{n:8.0e} x {d:<2} {W:2d} {t1:8.2f} {t2:8.2f} {t2 / t1:6.2f} "
                             f"{c1:8.2f} {c2:8.2f} {c2 / c1:6.2f} {p1 / MiB:7.0f}Mi "
                             f"{p2 / MiB:6.1f}Mi {p2 / p1:6.3f} {str(same):>5} {f['parts']:5d} "
                             f"{f['pairs']:3d}/{f['pairs_possible']:<3d} {f['layer_points']:8d} "
                             f"{f['tasks']:5d}")
                details.append(f"{n:.0e} x {d}, W = {W}: compute seconds by step (tasks, all): " +
                               ", ".join(f"{s} {c[0]} {c[1]:.2f}" for s, c in
                                         sorted(last["steps"].items(), key=lambda x: -x[1][1])
                                         if c[1] >= 0.005))
                measured[(n, d, W)] = {"one": t1, "one_cpu": c1, "dask": t2, "dask_cpu": c2,
                                       "facts": f, "steps": last["steps"]}
        finally:
            cluster.close()
    lines += table + [""] + details + [""] + paper_table(measured)
    lines.append("")
    lines.append(f"load after (1, 5, 15 min): {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(RESULTS, "distributed.txt"), "w") as f:
        f.write(text)


def paper_table(measured):
    """What W workers of one core each would take for 10^8 x 2 and 10^7 x
    50 points, from the per-task costs measured at the largest W, against
    one process on one core."""
    out = ["== On paper: W workers of one core each, one part a worker, M = 5 ==",
           "time = (the tasks' compute seconds) / W + the scheduler's time per task x tasks / W "
           "+ the tree's transfer to the client (24 bytes an edge at 1.25 GB/s, 10 GbE) and its",
           "copy there; one core: the one process's processor time grown as n log n (2 columns) "
           "or n^2 (50 columns); parts' work per point grown as log n."]
    rows = []
    for (n0, d0), n, top_d in (((4 * 10**6, 2), 10**8, 2), ((10**5, 50), 10**7, 50)):
        Ws = [w for (n_, d_, w) in measured if (n_, d_) == (n0, d0)]
        if not Ws:
            continue
        W0 = max(Ws)
        m = measured[(n0, d0, W0)]
        steps = m["steps"]
        work = sum(c[1] for s, c in steps.items())
        tasks = m["facts"]["tasks"]
        # the time the cluster spends beyond the tasks' compute, per task
        # on each worker's share
        overhead = max(0.0, m["dask"] - work / W0) * W0 / tasks
        one0 = m["one_cpu"]
        for W in (16, 64):
            if top_d == 2:
                grow = (n / n0) * math.log(n) / math.log(n0)
                one = one0 * grow
                # parts' and pairs' work grows with the points (as n log n
                # within parts; the layers are the parts' boundaries)
                tw = work * grow
                t_tasks = tasks * W / W0
            else:
                grow = (n / n0) ** 2
                one = one0 * grow
                tw = work * grow
                t_tasks = tasks * (W * (W - 1) / 2) / (W0 * (W0 - 1) / 2)
            transfer = 24.0 * n / 1.25e9 + 24.0 * n / 5e9
            t = tw / W + overhead * t_tasks / W + transfer
            rows.append((n, top_d, W, tw, t, one, transfer))
        out.append(f"from {n0:.0e} x {d0} at W = {W0}: the tasks' compute {work:.1f} s, {tasks} "
                   f"tasks, the cluster's time beyond them {overhead * 1e3:.1f} ms a task, one "
                   f"process's processor time {one0:.1f} s")
    out.append("")
    out.append(f"{'points':>12} {'W':>3} {'work (core-h)':>13} {'time (s)':>10} "
               f"{'one core (s)':>12} {'speed-up':>8} {'0.6 W':>6} {'transfer (s)':>12}")
    for n, d, W, tw, t, one, transfer in rows:
        out.append(f"{n:8.0e} x {d:<2} {W:3d} {tw / 3600:13.2f} {t:10.1f} {one:12.0f} "
                   f"{one / t:7.1f}x {0.6 * W:6.1f} {transfer:12.1f}")
    return out


if __name__ == "__main__":
    main()
