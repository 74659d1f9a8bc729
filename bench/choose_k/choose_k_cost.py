"""The cost of choosing k in the Python binding: Korvane().fit(X) with no k
against one Korvane(n_clusters=5).fit(X) (both build the tree) and against
scikit-learn's k-means with the best silhouette over k = 2 .. 10 (KMeans
with n_init=10, silhouette_score on all points; up to 5000 points), in the
same run. Data as bench/choose_k/choose_k_cost.R draws them (separated blobs,
overlapping blobs, a Gaussian cloud; the same sizes) and scikit-learn's
handwritten digits (1797 x 64, scaled, constant columns dropped). Each
time is the median of `runs` runs taken in turn.

Run from the package root after `make python`:
    pyenv/bin/python bench/choose_k/choose_k_cost.py [runs] [quick]
Writes bench/results/choose_k/choose_k_cost_python.txt.
"""

import datetime
import os
import platform
import subprocess
import sys
import time

import numpy as np
from sklearn.cluster import KMeans
from sklearn.datasets import load_digits
from sklearn.metrics import silhouette_score

import korvane


def blobs(n, d, rng):
    centres = rng.uniform(0, 8 * np.sqrt(d), size=(8, d))
    return centres[rng.integers(0, 8, n)] + rng.standard_normal((n, d))


def overlap(n, d, rng):
    centres = rng.normal(0, 2, size=(4, d))
    return centres[rng.integers(0, 4, n)] + rng.standard_normal((n, d))


def sil_chooser(X):
    best, best_k = -2.0, 0
    for k in range(2, 11):
        labels = KMeans(k, n_init=10, max_iter=50, random_state=1).fit_predict(X)
        s = silhouette_score(X, labels)
        if s > best:
            best, best_k = s, k
    return best_k


def interleaved(fs, runs):
    times = {name: [] for name in fs}
    for _ in range(runs):
        for name, f in fs.items():
            t0 = time.perf_counter()
            f()
            times[name].append(time.perf_counter() - t0)
    return {name: float(np.median(t)) for name, t in times.items()}


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    quick = "quick" in sys.argv
    sizes = [(200, 2), (2000, 16)] if quick else [
        (200, 2), (200, 16), (2000, 2), (2000, 16), (2000, 64), (100000, 2), (100000, 16)]
    cases = []
    for n, d in sizes:
        rng = np.random.default_rng(1)
        cases.append((f"blobs {n} x {d}", blobs(n, d, rng)))
        cases.append((f"overlap {n} x {d}", overlap(n, d, rng)))
        cases.append((f"gaussian {n} x {d}", rng.standard_normal((n, d))))
    X = load_digits().data
    X = X[:, X.std(axis=0) > 0]
    X = (X - X.mean(axis=0)) / X.std(axis=0, ddof=1)
    cases.append((f"digits 1797 x {X.shape[1]}", X))

    head = f"{'case':<22} {'one':>7} {'choose':>7} {'ratio_one':>9} {'sil':>7} {'ratio_peer':>10}  chosen"
    lines = [
        "Cost of choosing k in Python: Korvane().fit(X) against Korvane(n_clusters=5).fit(X)",
        f"and scikit-learn k-means + best silhouette over k = 2..10, medians of {runs} runs",
        "taken in turn, seconds (ratios in the same run); '-': not run at this size.", "", head]
    for name, X in cases:
        X = np.asfortranarray(X, dtype=np.float64)
        n = X.shape[0]
        fs = {"one": lambda: korvane.Korvane(n_clusters=5).fit(X),
              "choose": lambda: korvane.Korvane().fit(X)}
        if n <= 5000:
            fs["sil"] = lambda: sil_chooser(X)
        tm = interleaved(fs, runs)
        est = korvane.Korvane().fit(X)
        sil = f"{tm['sil']:.3f}" if "sil" in tm else "-"
        ratio_peer = f"{tm['choose'] / tm['sil']:.2f}" if "sil" in tm else "-"
        line = (f"{name:<22} {tm['one']:7.3f} {tm['choose']:7.3f} {tm['choose'] / tm['one']:9.2f} "
                f"{sil:>7} {ratio_peer:>10}  {est.suggested_k_} ({est.choice_['strength']})")
        print(line, flush=True)
        lines.append(line)
    lines += ["", "ratio_one: choosing / one k = 5; ratio_peer: choosing / k-means + silhouette."]
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    header = (f"# Choosing k in Python, python3 bench/choose_k/choose_k_cost.py {' '.join(sys.argv[1:])}\n"
              f"# commit {commit}{' (with uncommitted changes)' if dirty else ''}, "
              f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC, Python {platform.python_version()}, "
              f"{os.cpu_count()} cores, load average "
              f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}\n")
    out = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "results",
                       "choose_k", "choose_k_cost_python.txt")
    with open(out, "w") as f:
        f.write(header + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
