"""Slow, plainly correct models of what korvane computes, and data for the
tests."""

import numpy as np
from scipy.spatial.distance import cdist


def model_cut(edges, k, min_cluster_size, min_cluster_factor, skip_leaves, adaptive):
    """The size rule recomputed from scratch at every step, on edges in
    order of nondecreasing weight (0-based endpoints): the heaviest edge
    (among equal weights the last) whose removal leaves two pieces of at
    least the threshold counted vertices is cut, the piece of its second
    endpoint becoming the next cluster. Returns labels and cut rows."""
    a = edges[:, 0].astype(int)
    b = edges[:, 1].astype(int)
    m = len(a)
    n = m + 1
    deg = np.bincount(np.concatenate([a, b]), minlength=n)
    counted = deg > 1 if skip_leaves else np.ones(n, bool)
    alive = np.ones(m, bool)

    def component(start):
        seen = np.zeros(n, bool)
        seen[start] = True
        queue = [start]
        while queue:
            x = queue.pop()
            for e in np.flatnonzero(alive & ((a == x) | (b == x))):
                y = b[e] if a[e] == x else a[e]
                if not seen[y]:
                    seen[y] = True
                    queue.append(y)
        return seen

    def pieces(e):
        alive[e] = False
        s = min((counted & component(a[e])).sum(), (counted & component(b[e])).sum())
        alive[e] = True
        return s

    d = counted.sum() * min_cluster_factor

    def threshold(j):
        return max(min_cluster_size, int(d / (j + 1 if adaptive else k)))

    def eligible(e, thr):
        if not alive[e]:
            return False
        if skip_leaves and (deg[a[e]] < 2 or deg[b[e]] < 2):
            return False
        return pieces(e) >= thr

    labels = np.zeros(n, int)
    cuts = []
    j = 1
    pos = m
    while k >= 2:
        thr = threshold(j)
        pos -= 1
        while pos >= 0 and not eligible(pos, thr):
            pos -= 1
        if pos < 0:
            break
        alive[pos] = False
        cuts.append(pos)
        labels[component(b[pos])] = j
        j += 1
        if j == k:
            break
        if adaptive:
            pos = m
    return labels, np.array(cuts, dtype=int)


def reachability(D, M):
    """Mutual reachability distances of order M from the distance matrix
    D."""
    if M == 1:
        return D
    core = np.sort(D, axis=1)[:, M - 1]
    R = np.maximum(D, np.maximum.outer(core, core))
    np.fill_diagonal(R, 0)
    return R


def distances(X, metric, p=2):
    """The distance matrix of the rows of X in korvane's metric, by
    scipy.spatial.distance."""
    names = {"euclidean": "euclidean", "manhattan": "cityblock", "maximum": "chebyshev",
             "minkowski": "minkowski", "cosine": "cosine"}
    if metric == "minkowski":
        return cdist(X, X, "minkowski", p=p)
    return cdist(X, X, names[metric])


def random_points(rng, n, d):
    """Gaussian points, small integers (ties) or duplicated rows."""
    kind = rng.integers(3)
    if kind == 0:
        return rng.normal(size=(n, d))
    if kind == 1:
        return rng.integers(0, 4, size=(n, d)).astype(float)
    half = rng.exponential(size=((n + 1) // 2, d))
    return half[np.arange(n) % half.shape[0]]


def random_tree(rng, n, ties=False):
    """A random tree on n vertices (0-based edges) with weights, in order
    of nondecreasing weight."""
    parent = np.array([rng.integers(v) for v in range(1, n)], dtype=float)
    child = np.arange(1, n, dtype=float)
    swap = rng.random(n - 1) < 0.5
    a = np.where(swap, child, parent)
    b = np.where(swap, parent, child)
    w = rng.integers(1, 4, n - 1).astype(float) if ties else rng.exponential(size=n - 1)
    E = np.column_stack([a, b, w])
    return E[np.argsort(E[:, 2], kind="stable")]


def blobs(rng, sizes, centres, sd=0.5, noise=0):
    """Gaussian groups of the given sizes around the centres, then `noise`
    uniform points in their box."""
    X = np.vstack([rng.normal(c, sd, (s, len(c))) for s, c in zip(sizes, centres)])
    if noise:
        lo, hi = X.min(axis=0) - 1, X.max(axis=0) + 1
        X = np.vstack([X, rng.uniform(lo, hi, (noise, X.shape[1]))])
    return X
