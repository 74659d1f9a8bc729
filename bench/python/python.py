"""Benchmark of korvane's Python package (make bench-python).

1. Python's mst_points() against R's on the same data, the same machine
   and in the same run: uniform points 10^6 x 2 and 2*10^4 x 50, each
   written once as raw doubles that both read. Python is timed in this
   process around the call (its argument a Fortran-ordered float64 array,
   used in place); R through an Rscript subprocess per repeat that reads
   the data and times only the build inside R (system.time of
   mst_points()). The two alternate, repeat after repeat, so that both
   see the same load; the ratio is that of the medians.

2. Korvane against scikit-learn's AgglomerativeClustering(linkage="single"),
   SciPy's single linkage (linkage() of the condensed distances, then
   fcluster()) and scikit-learn's OPTICS, on Gaussian blobs with uniform
   noise in 2 dimensions, at the sizes each can reach: every method in a
   fresh subprocess, its time (median of repeats) and peak memory
   (VmHWM of that subprocess: all of it, and the growth over the process
   with its libraries and data loaded; ru_maxrss would report the
   parent's peak, which it keeps across fork and exec).

3. (`python3 bench/python/python.py interrupt`) How soon Ctrl-C stops a long
   computation: a timer thread sends SIGINT to this process 0.5 or 2 s
   into the call, and the latency is the time from the signal to the
   KeyboardInterrupt, for tree builds on one and two threads and for the
   steps after the tree (cuts for many k, the choice of k). Writes
   bench/results/python/python_interrupt.txt.

The machine is shared: figures are medians, and ratios come from one run.
Writes bench/results/python/python.txt.
"""

import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.join(os.path.dirname(HERE), "results", "python")
TOP = os.path.dirname(os.path.dirname(HERE))
import korvane  # the installed package (make bench-python runs this with pyenv's Python)  # noqa: E402

PYTHON = sys.executable
RSCRIPT = os.environ.get("RSCRIPT", "Rscript")
THREADS = int(os.environ.get("BENCH_THREADS", "1"))
REPEATS = int(os.environ.get("BENCH_REPEATS", "5"))

R_TIMER = r"""
args <- commandArgs(TRUE)
n <- as.numeric(args[2]); d <- as.numeric(args[3])
X <- matrix(readBin(args[1], "double", n * d), n, d)
suppressPackageStartupMessages(library(korvane))
t <- system.time(E <- mst_points(X, n_threads = as.integer(args[4])))[["elapsed"]]
writeBin(as.vector(unclass(E)), args[5])
cat(sprintf("%.17g\n", t))
"""


def r_build_seconds(path, n, d):
    """Seconds of R's build and R's tree (0-based endpoints)."""
    tree = path + ".tree"
    out = subprocess.run([RSCRIPT, "-e", R_TIMER, path, str(n), str(d), str(THREADS), tree],
                         capture_output=True, text=True, check=True)
    E = np.fromfile(tree).reshape((n - 1, 3), order="F") - [1, 1, 0]
    os.unlink(tree)
    return float(out.stdout.split()[-1]), E


def versus_r(lines):
    import time
    lines.append("== mst_points(): Python against R on the same data ==")
    lines.append(f"Uniform points; n_threads = {THREADS}, algorithm \"auto\"; medians of "
                 f"{REPEATS} repeats, Python and R alternating.")
    lines.append("")
    lines.append(f"{'n':>9} {'d':>3} {'python':>9} {'R':>9} {'ratio':>6}  same tree")
    rng = np.random.default_rng(20240611)
    for n, d in ((10**6, 2), (2 * 10**4, 50)):
        X = np.asfortranarray(rng.uniform(size=(n, d)))
        with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
            X.ravel(order="F").tofile(f)
            path = f.name
        py, r = [], []
        same = True
        korvane.mst_points(X[: min(n, 5000)], n_threads=THREADS)  # warm-up
        for _ in range(REPEATS):
            start = time.perf_counter()
            E = korvane.mst_points(X, n_threads=THREADS)
            py.append(time.perf_counter() - start)
            t, R_tree = r_build_seconds(path, n, d)
            r.append(t)
            same = same and np.array_equal(R_tree, E)
        os.unlink(path)
        mp, mr = np.median(py), np.median(r)
        lines.append(f"{n:>9} {d:>3} {mp:>7.2f} s {mr:>7.2f} s {mp / mr:>6.2f}  "
                     f"{'yes' if same else 'NO'}")
        print(lines[-1], flush=True)
    lines.append("")


# ---- methods in fresh subprocesses --------------------------------------------------

CHILD = r"""
import json, sys, time
import numpy as np
method, n, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
threads = int(sys.argv[4])

def data(n):
    rng = np.random.default_rng(7)
    k = 5
    centres = rng.uniform(-20, 20, (k, 2))
    sizes = np.full(k, (n - n // 20) // k)
    sizes[0] += n - n // 20 - sizes.sum()
    X = np.vstack([rng.normal(c, 1.5, (s, 2)) for c, s in zip(centres, sizes)]
                  + [rng.uniform(-25, 25, (n // 20, 2))])
    return X

X = data(n)
if method.startswith("korvane"):
    import korvane
    fit = {"korvane": lambda: korvane.Korvane(n_clusters=5, n_threads=threads).fit(X),
           "korvane-tree": lambda: korvane.mst_points(X, n_threads=threads)}[method]
elif method == "sklearn-single":
    from sklearn.cluster import AgglomerativeClustering
    fit = lambda: AgglomerativeClustering(n_clusters=5, linkage="single").fit(X)
elif method == "scipy-single":
    from scipy.cluster.hierarchy import fcluster, linkage
    fit = lambda: fcluster(linkage(X, "single"), t=5, criterion="maxclust")
elif method == "optics":
    from sklearn.cluster import OPTICS
    fit = lambda: OPTICS(min_samples=5, n_jobs=threads).fit(X)
def hwm_kib():
    # the peak resident size of this process (ru_maxrss would keep the
    # parent's across fork and exec)
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])

base = hwm_kib()
times = []
for _ in range(repeats):
    start = time.perf_counter()
    fit()
    times.append(time.perf_counter() - start)
peak = hwm_kib()
print(json.dumps({"time": float(np.median(times)), "peak_kib": peak, "base_kib": base}))
"""

# method -> largest n it is run at (larger ones would take too long or
# too much memory on this machine)
METHODS = {
    "korvane": 10**6,
    "korvane-tree": 10**6,
    "sklearn-single": 40000,
    "scipy-single": 20000,
    "optics": 10000,
}
SIZES = (2000, 10000, 20000, 40000, 10**6)


def run_method(method, n):
    repeats = 3 if n <= 40000 else 1
    out = subprocess.run([PYTHON, "-c", CHILD, method, str(n), str(repeats), str(THREADS)],
                         capture_output=True, text=True, check=True,
                         env=dict(os.environ, OMP_NUM_THREADS=str(THREADS)))
    return json.loads(out.stdout.strip().splitlines()[-1])


def versus_others(lines):
    lines.append("== Clustering against scikit-learn and SciPy ==")
    lines.append("Gaussian blobs (5) with 5% uniform noise in 2 dimensions. korvane: "
                 "Korvane(n_clusters=5).fit;")
    lines.append("korvane-tree: mst_points() alone; sklearn-single: "
                 "AgglomerativeClustering(5, linkage=\"single\");")
    lines.append("scipy-single: fcluster(linkage(X, \"single\"), 5); optics: "
                 "OPTICS(min_samples=5).")
    lines.append(f"Each in a fresh process, n_threads = {THREADS}; time: median of 3 "
                 "repeats up to n = 40000, one run above;")
    lines.append("peak: VmHWM of the process (in parentheses: growth over the process "
                 "with its data loaded).")
    lines.append("")
    lines.append(f"{'n':>9} {'method':>15} {'time':>10} {'peak':>18} {'vs korvane':>11}")
    for n in SIZES:
        ref = None
        for method, top in METHODS.items():
            if n > top:
                continue
            r = run_method(method, n)
            if method == "korvane":
                ref = r["time"]
            peak = f"{r['peak_kib'] / 1024:.0f} MB (+{(r['peak_kib'] - r['base_kib']) / 1024:.0f})"
            lines.append(f"{n:>9} {method:>15} {r['time']:>8.3f} s {peak:>18} "
                         f"{r['time'] / ref:>10.2f}x")
            print(lines[-1], flush=True)
    lines.append("")


def interrupt_latency(lines):
    import signal
    import threading
    import time
    rng = np.random.default_rng(1)
    X20 = np.asfortranarray(rng.random((200000, 20)))
    X5 = np.asfortranarray(rng.random((100000, 5)))
    X2 = np.asfortranarray(rng.standard_normal((200000, 2)))
    calls = {
        "mst_points 2e5 x 20, 1 thread": lambda: korvane.mst_points(X20, n_threads=1),
        "mst_points 2e5 x 20, 2 threads": lambda: korvane.mst_points(X20, n_threads=2),
        "fit, k = 2..199, 2e5 x 2": lambda: korvane.Korvane(n_clusters=list(range(2, 200))).fit(X2),
        "fit, k chosen, 1e5 x 5": lambda: korvane.Korvane().fit(X5),
    }
    lines.append("Ctrl-C: seconds from SIGINT to KeyboardInterrupt (median of 3), "
                 "signal sent after")
    lines.append(f"{'call':<34} {'0.5 s':>8} {'2 s':>8}")
    for name, call in calls.items():
        row = []
        for after in (0.5, 2.0):
            got = []
            for _ in range(3):
                sent = {}

                def fire():
                    sent["t"] = time.time()
                    os.kill(os.getpid(), signal.SIGINT)
                timer = threading.Timer(after, fire)
                timer.start()
                try:
                    call()
                    timer.cancel()
                except KeyboardInterrupt:
                    got.append(time.time() - sent["t"])
            row.append(f"{np.median(got):>8.3f}" if got else f"{'done':>8}")
        lines.append(f"{name:<34} " + " ".join(row))
        print(lines[-1], flush=True)
    lines.append("")


def header():
    commit = subprocess.run(["git", "-C", TOP, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    import scipy
    import sklearn
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    return [f"# Python package: tree building and clustering, make bench-python "
            f"(bench/python/python.py)",
            f"# commit {commit}, {now}, Python {platform.python_version()}, numpy "
            f"{np.__version__}, scikit-learn {sklearn.__version__}, scipy "
            f"{scipy.__version__}, {os.cpu_count()} cores", ""]


def main():
    lines = header()
    print("\n".join(lines), flush=True)
    what = sys.argv[1:] or ["r", "others"]
    if "r" in what:
        versus_r(lines)
    if "others" in what:
        versus_others(lines)
    name = "python.txt"
    if "interrupt" in what:
        interrupt_latency(lines)
        name = "python_interrupt.txt"
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, name), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
