"""Exact minimum spanning trees, and clusterings, on a Dask cluster.

The points are split in space into parts (a k-d split of an evenly spread
sample), and the tree is built in tasks of a ``dask.distributed`` cluster:

1. each block of rows is checked and cut into its pieces of every part,
   and each part gathers its pieces;
2. with ``M > 1``, each point's core distance over all parts: the nearest
   points of each part among its own, then among those of every other part
   near enough to matter (one task a pair), merged per part;
3. the tree of each part alone, by the library's own builders, with those
   core distances;
4. for every pair of parts that may share an edge of the tree, the edges
   across them that the tree of their points takes (one task a pair);
   pairs whose points all lie farther apart than a known path between them
   add nothing and are left out;
5. the pairs' edges merged by Kruskal's algorithm in a reduction on the
   workers, then with the trees of the parts where the tree is gathered:
   the tree of all points.

Every edge of the tree of all points is an edge of the tree of the two
parts its ends lie in (a cycle there is a cycle of the whole graph), so the
merge gives exactly the tree :func:`korvane.mst_points` gives, edges and
weights to the last bit, whatever the number of parts and workers: weights
pass between the steps as keys of the points scaled by the whole set's
power of two, and ties fall by the whole set's point numbers. Each task
holds the points of one part or of two (``O(n / P * d)`` memory) and its
edges. Tasks are pure functions of their inputs: when a worker dies, Dask
runs its tasks again and the tree is the same (or, when a task keeps
killing its workers, Dask's ``KilledWorker`` error says so).
"""

import math
import operator
import uuid
import warnings
import weakref

import numpy as np
from sklearn.utils._param_validation import validate_params

from . import _checks, _core

# Bytes of a block of rows in which a NumPy array is handed to the
# cluster: small enough for one message, each block its own task.
BLOCK_BYTES = 1 << 20

# Rows of the sample that places the cuts of the k-d split: this many per
# part, at least SAMPLE_LEAST (or all points).
SAMPLE_PER_PART = 256
SAMPLE_LEAST = 4096

# Points of each part measured against the other parts' to bound the
# weights of paths between parts.
PART_SAMPLE = 32

# Edge lists merged by one task of the reduction.
FAN_IN = 8

# Parts by default: this many per thread of the cluster's workers, while
# each holds at least LEAST_PART points.
PARTS_PER_THREAD = 4
LEAST_PART = 1024

# Columns from which the core distances' steps run on blocked products in
# the Euclidean and cosine metrics under algorithm "auto", as the library's
# builders do below 10^4 points (the edges across parts follow the
# library's choice for the parts' trees).
BRUTE_FROM_DIMS = 8


# ---- the tasks: pure functions of their inputs ---------------------------

def _tree_settings(trees):
    """The library's TreeSettings of the build's (metric, p, algorithm,
    threads of a task)."""
    return _checks.tree_settings(*trees)


def _geometry(block, trees):
    """A block of rows as column-major float64 in the tree's geometry (rows
    scaled to length 1 for the cosine metric), checked as the library
    checks points (it raises _core.InputError)."""
    return _core.part_geometry(np.asarray(block, dtype=np.float64, order="F"),
                               _tree_settings(trees))


def _scan_block(block, trees, n_sample):
    """What the build needs to know of a block of rows: its number of rows,
    what the library refuses in it (the kind and the row, as plain values
    that travel back from a worker), the largest absolute coordinate in the
    tree's geometry and `n_sample` rows evenly spread over the block."""
    out = {"rows": np.shape(block)[0], "refused": None}
    try:
        G = _geometry(block, trees)
    except _core.InputError as err:
        out["refused"] = (err.kind, err.row)
        return out
    out["max_abs"] = float(np.abs(G).max()) if G.size else 0.0
    m = min(n_sample, G.shape[0])
    out["sample"] = G[np.arange(m) * G.shape[0] // m] if m else G[:0]
    return out


def _assign(G, split):
    """The part of each row of G by the k-d split (see _kd_split)."""
    dim, cut, left, right, part = split
    node = np.zeros(G.shape[0], dtype=np.int64)
    while True:
        inner = np.flatnonzero(dim[node] >= 0)
        if inner.size == 0:
            return part[node]
        v = node[inner]
        right_side = G[inner, dim[v]] >= cut[v]
        node[inner] = np.where(right_side, right[v], left[v])


def _cut_block(block, first, trees, split, n_parts):
    """A block of rows (rows `first`, `first` + 1, ... of the whole set) cut
    into its pieces of every part: (point numbers, rows) for each part."""
    G = _geometry(block, trees)
    part = _assign(G, split)
    order = np.argsort(part, kind="stable")
    ends = np.concatenate([[0], np.cumsum(np.bincount(part, minlength=n_parts))])
    ids = order.astype(np.int64) + first
    G = G[order]
    return [(ids[ends[i]:ends[i + 1]], G[ends[i]:ends[i + 1]]) for i in range(n_parts)]


def _join_part(*pieces):
    """A part from its pieces, in order of the blocks: its rows
    (column-major) and their point numbers, increasing."""
    ids = np.concatenate([p[0] for p in pieces])
    X = np.asfortranarray(np.concatenate([p[1] for p in pieces], axis=0))
    return X, ids


def _spread(m, n):
    """m row numbers evenly spread over 0 .. n-1."""
    m = min(m, n)
    return np.arange(m) * n // m if m else np.zeros(0, dtype=np.int64)


def _describe_part(part):
    """The size and bounding box of a part (in the tree's geometry)."""
    X = part[0]
    if X.shape[0] == 0:
        return {"n": 0}
    return {"n": X.shape[0], "lo": X.min(axis=0), "hi": X.max(axis=0)}


def _own_lists(part, M, scale, trees, how):
    """Each point's M smallest keys to the points of its own part (itself
    first), infinity where the part has fewer."""
    return _core.own_lists(part[0], M, scale, _tree_settings(trees), how)


def _largest_ceiling(L):
    """The largest last entry of a part's lists."""
    return float(L[:, -1].max())


def _found(L, ceiling):
    """The rows of lists L with keys below their ceilings: (rows, keys;
    infinity for the others)."""
    rows = np.flatnonzero(L[:, 0] < ceiling)
    K = L[rows]
    K[K >= ceiling[rows, None]] = np.inf
    return rows, K


def _pair_lists(part_a, La, part_b, Lb, M, scale, trees, how):
    """The keys from the points of each of two parts to the other's points
    below their lists' last entries: (for a, for b), each as _found()."""
    ca, cb = La[:, -1].copy(), Lb[:, -1].copy()
    A = np.ascontiguousarray(np.repeat(ca[:, None], M, axis=1))
    B = np.ascontiguousarray(np.repeat(cb[:, None], M, axis=1))
    _core.lists_between(part_a[0], A, part_b[0], B, M, scale, _tree_settings(trees), how)
    return _found(A, ca), _found(B, cb)


def _core_keys(L, *found):
    """The keys of a part's core distances: the M-th smallest of each
    point's own keys and those found in other parts."""
    L = L.copy()
    M = L.shape[1]
    for rows, K in found:
        if rows.size:
            L[rows] = np.sort(np.concatenate([L[rows], K], axis=1), axis=1)[:, :M]
    return np.ascontiguousarray(L[:, M - 1])


def _part_tree(part, core2, M, scale, trees):
    """The tree of a part's points with the whole set's core keys: its
    edges (endpoints as rows of the part, keys, in the edge order) and the
    builder taken."""
    return _core.part_tree(part[0], None if M == 1 else core2, M, scale, _tree_settings(trees))


def _describe_tree(part, core2, tree):
    """What the choice of pairs needs of a part's tree: its heaviest edge
    (key), the least core key, a sample of its points with their core keys,
    and the builder taken."""
    X = part[0]
    rows = _spread(PART_SAMPLE, X.shape[0])
    return {"heaviest": float(tree[1].max()) if tree[1].size else -np.inf,
            "least_core": float(core2.min()), "sample": np.asfortranarray(X[rows]),
            "sample_core": core2[rows], "taken": tree[2]}


def _pair_edges(part_a, core_a, tree_a, part_b, core_b, tree_b, scale, trees, how):
    """The edges across two parts of the tree of their points: endpoints by
    point number, keys."""
    return _core.edges_between(part_a[0], part_a[1], core_a, tree_a[0], tree_a[1],
                               part_b[0], part_b[1], core_b, tree_b[0], tree_b[1],
                               scale, _tree_settings(trees), how)


def _numbered(item):
    """An edge list (endpoints by point number, keys), from one or from a
    part's tree and its point numbers: ("part", ids, (endpoints by row,
    keys, builder))."""
    if len(item) == 3 and isinstance(item[0], str):
        _, ids, (ends, w, _) = item
        return ids[ends].astype(np.int32), w
    return item


def _forest(*lists):
    """The minimum spanning forest of edge lists (see _numbered())."""
    lists = [_numbered(x) for x in lists]
    ends = np.ascontiguousarray(np.concatenate([e for e, _ in lists], axis=0), dtype=np.int32)
    w = np.ascontiguousarray(np.concatenate([w for _, w in lists]))
    return _core.spanning_forest(ends, w)


# ---- the split ----------------------------------------------------------------

def _kd_split(sample, n_parts):
    """A k-d split of the rows of `sample` into n_parts cells of nearly
    equal counts: each cell splits at a quantile of its widest coordinate
    (rows at or beyond the cut go right), into halves of the cells' count.
    Returns arrays (dim, cut, left, right, part) of the nodes, dim -1 at a
    leaf, whose part is its number."""
    dim, cut, left, right, part = [], [], [], [], []

    def node():
        for a in (dim, cut, left, right, part):
            a.append(-1)
        return len(dim) - 1

    root = node()
    todo = [(root, sample, n_parts, 0)]
    while todo:
        v, S, c, first = todo.pop()
        if c == 1:
            part[v] = first
            continue
        cl = c // 2
        if S.shape[0]:
            span = S.max(axis=0) - S.min(axis=0)
            k = int(np.argmax(span))
            values = np.sort(S[:, k])
            t = values[min(len(values) - 1, len(values) * cl // c)]
            if t == values[0] and span[k] > 0:
                t = values[values > values[0]][0]
        else:
            k, t = 0, 0.0
        dim[v], cut[v] = k, t
        left[v], right[v] = node(), node()
        side = S[:, k] >= t if S.shape[0] else np.zeros(0, bool)
        todo.append((left[v], S[~side], cl, first))
        todo.append((right[v], S[side], c - cl, first + cl))
    return (np.array(dim, dtype=np.int64), np.array(cut, dtype=np.float64),
            np.array(left, dtype=np.int64), np.array(right, dtype=np.int64),
            np.array(part, dtype=np.int64))


# ---- how pairs of points are gone over --------------------------------------

def _search_before_trees(sample, scale, trees):
    """How the lists of the core distances go over pairs of points:
    blocked products ("dense") in the Euclidean and cosine metrics for
    `algorithm` "brute", or "auto" from BRUTE_FROM_DIMS columns; else
    searches through the tree `algorithm` names (a ball tree for "prim"),
    or for "auto" the kind that prunes better on the sample."""
    metric, _, algorithm, _ = trees
    euclidean = metric in ("euclidean", "cosine")
    if euclidean and (algorithm == "brute" or
                      (algorithm == "auto" and sample.shape[1] >= BRUTE_FROM_DIMS)):
        return "dense"
    if algorithm == "auto":
        return _core.search_tree_kind(sample, scale, _tree_settings(trees))
    return "kdtree" if algorithm == "kdtree" else "balltree"


def _search_between(taken_a, taken_b, metric):
    """How the edges across two parts go over pairs of points, by the
    builders the library took for the parts' trees: blocked products when
    it took them for either (Euclidean and cosine metrics), else the second
    part's kind of tree (a ball tree for Prim's algorithm)."""
    if metric in ("euclidean", "cosine") and "brute" in (taken_a, taken_b):
        return "dense"
    return "kdtree" if taken_b == "kdtree" else "balltree"


# ---- the choice of pairs --------------------------------------------------

def _pairs_to_join(parts, trees, scale, settings):
    """The pairs (i, j) of parts that may share an edge of the tree.

    A pair is left out when every edge across it is heavier than some path
    between its points through edges known to exist: the trees of the parts
    (each edge at most the part's heaviest) and, between every two parts,
    the lightest edge between their samples. Such an edge is the heaviest
    of a cycle and not in the tree. The lower bound on the edges across is
    the larger of the key between the parts' boxes and their least core
    keys; the paths' bound is a minimax over the parts (Floyd-Warshall)."""
    P = len(parts)
    if P < 2:
        return []
    heavy = np.array([t["heaviest"] for t in trees])
    W = np.full((P, P), np.inf)
    for i in range(P):
        for j in range(i + 1, P):
            K = _core.keys_between(trees[i]["sample"], trees[j]["sample"], scale, settings)
            K = np.maximum(K, np.maximum.outer(trees[i]["sample_core"], trees[j]["sample_core"]))
            W[i, j] = W[j, i] = K.min()
    bound = np.maximum(W, np.maximum.outer(heavy, heavy))
    np.fill_diagonal(bound, heavy)
    for k in range(P):
        bound = np.minimum(bound, np.maximum(bound[:, k:k + 1], bound[k:k + 1, :]))
    out = []
    for i in range(P):
        for j in range(i + 1, P):
            low = _core.box_key(list(parts[i]["lo"]), list(parts[i]["hi"]), list(parts[j]["lo"]),
                                list(parts[j]["hi"]), scale, settings)
            low = max(low, trees[i]["least_core"], trees[j]["least_core"])
            if not low > bound[i, j]:
                out.append((i, j))
    return out


def _pairs_near(parts, ceilings, scale, settings):
    """The pairs (i, j) of parts where a point may find a point of the
    other part below its list's last key: by the key between their boxes."""
    out = []
    for i in range(len(parts)):
        for j in range(i + 1, len(parts)):
            low = _core.box_key(list(parts[i]["lo"]), list(parts[i]["hi"]), list(parts[j]["lo"]),
                                list(parts[j]["hi"]), scale, settings)
            if low < max(ceilings[i], ceilings[j]):
                out.append((i, j))
    return out


# ---- where the tasks run ----------------------------------------------------

class _Cluster:
    """Runs the steps as tasks of a Dask client. It keeps weak references
    to the futures it hands out, so that an interrupted build can cancel
    those still wanted without keeping any result alive."""

    def __init__(self, client):
        self.client = client
        self.live = weakref.WeakSet()
        self.tasks = 0

    def submit(self, f, *args):
        self.tasks += 1
        key = f"korvane-{f.__name__.strip('_')}-{uuid.uuid4().hex}"
        with warnings.catch_warnings():
            # a NumPy array's blocks of rows travel with their tasks, so
            # that a task lost with its worker can run again
            warnings.filterwarnings("ignore", message="Large object of size")
            fut = self.client.submit(f, *args, key=key, pure=False)
        self.live.add(fut)
        return fut

    def compute(self, delayed):
        futures = self.client.compute(delayed)
        self.tasks += len(futures)
        for f in futures:
            self.live.add(f)
        return futures

    def gather(self, futures):
        return self.client.gather(futures)

    def cancel(self):
        live = list(self.live)
        if live:
            self.client.cancel(live)


class _InProcess:
    """Runs every step at once in this process, in the order of the calls:
    the same steps as on a cluster, for checking them."""

    def __init__(self):
        self.tasks = 0

    def submit(self, f, *args):
        self.tasks += 1
        return f(*args)

    def compute(self, delayed):
        self.tasks += len(delayed)
        return [b.compute(scheduler="synchronous") for b in delayed]

    def gather(self, values):
        return list(values)

    def cancel(self):
        pass


# ---- the build ------------------------------------------------------------------

class _Input:
    """The points as blocks of rows: `blocks` (NumPy arrays in this
    process, or futures of a Dask array's chunks: `here` says which), the
    first row of each, n and d."""

    def __init__(self, blocks, first, n, d, here):
        self.blocks, self.first, self.n, self.d, self.here = blocks, first, n, d, here


def _numpy_input(X):
    """A NumPy array (checked, any numeric type) as blocks of rows."""
    X = np.asarray(X)
    n, d = X.shape
    rows = max(1, BLOCK_BYTES // (8 * max(d, 1)))
    first = list(range(0, n, rows))
    return _Input([X[s:s + rows] for s in first], first, n, d, True)


def _is_dask_array(X):
    try:
        import dask.array as da
    except ImportError:  # pragma: no cover - dask is a dependency of this module
        return False
    return isinstance(X, da.Array)


def _dask_input(X, runner):
    """A Dask array (n x d, numeric) as futures of its blocks of rows."""
    if X.ndim != 2:
        raise ValueError(f"`X` must be a 2-d array, not {X.ndim}-d")
    if not (np.issubdtype(X.dtype, np.integer) or np.issubdtype(X.dtype, np.floating)):
        raise TypeError(f"`X` must hold numbers, not {X.dtype}")
    if X.shape[0] < 1 or X.shape[1] < 1:
        raise ValueError(f"`X` must have at least one row and one column, not shape {X.shape}")
    if any(math.isnan(c) for c in X.chunks[0]):
        X = X.compute_chunk_sizes()
    X = X.rechunk({1: -1})
    blocks = list(X.to_delayed().ravel())
    first = [0]
    for c in X.chunks[0][:-1]:
        first.append(first[-1] + int(c))
    return _Input(runner.compute(blocks), first, int(X.shape[0]), int(X.shape[1]), False)


def _default_parts(client, n):
    """Parts by default: PARTS_PER_THREAD per worker thread of the
    cluster, each of at least LEAST_PART points, at least 1."""
    threads = sum(client.nthreads().values()) if client is not None else 1
    return max(1, min(PARTS_PER_THREAD * max(threads, 1), n // LEAST_PART))


class _Refused:
    """A refusal of the library, as the plain values a worker sends back,
    for _checks.input_message()."""

    def __init__(self, kind, row):
        self.input, self.kind, self.row = "points", kind, row
        self.lower = self.upper = self.value = 0.0
        self.detail = ""


def _build(data, runner, parts, M, trees):
    """The tree of the points `data` (an _Input, its blocks let go once
    cut) with smoothing M and the tree settings `trees` (metric, p,
    algorithm, threads of a task): edges (n-1) x 3 and core distances as
    mst_points() gives them, and facts of the build (parts, pairs, tasks).
    `parts` None for the default."""
    n, d = data.n, data.d
    settings = _tree_settings(trees)
    with _checks.refusals({"points": "X"}):
        _core.check_whole_settings(settings, n, d, M)
    P = parts if parts is not None else _default_parts(getattr(runner, "client", None), n)
    P = max(1, min(P, n))
    submit, gather = runner.submit, runner.gather

    # 1. blocks checked and sampled; the split; the parts
    want = min(n, max(SAMPLE_LEAST, SAMPLE_PER_PART * P))
    # blocks in this process are looked at here, read where they lie
    # otherwise
    scan = (lambda f, *a: f(*a)) if data.here else submit
    scans = gather([scan(_scan_block, b, trees, -(-want * rows // n))
                    for b, rows in zip(data.blocks, _block_rows(data))])
    for s, first in zip(scans, data.first):
        if s["refused"] is not None:
            kind, row = s["refused"]
            raise ValueError(_checks.input_message(_Refused(kind, first + row), {"points": "X"}))
    scale = _core.part_scale(max(s["max_abs"] for s in scans), d, settings)
    sample = np.asfortranarray(np.concatenate([s["sample"] for s in scans], axis=0))
    split = _kd_split(sample, P)
    del scans
    cut = [submit(_cut_block, b, first, trees, split, P)
           for b, first in zip(data.blocks, data.first)]
    data.blocks = None
    part_f = [submit(_join_part, *[submit(operator.getitem, c, i) for c in cut])
              for i in range(P)]
    del cut
    described = gather([submit(_describe_part, f) for f in part_f])
    keep = [i for i in range(P) if described[i]["n"] > 0]
    part_f = [part_f[i] for i in keep]
    described = [described[i] for i in keep]
    P = len(part_f)
    search = _search_before_trees(sample, scale, trees)
    del sample

    # 2. core distances
    if M > 1:
        own = [submit(_own_lists, f, M, scale, trees, search) for f in part_f]
        ceilings = gather([submit(_largest_ceiling, L) for L in own])
        found = [[] for _ in range(P)]
        for i, j in _pairs_near(described, ceilings, scale, settings):
            r = submit(_pair_lists, part_f[i], own[i], part_f[j], own[j], M, scale, trees, search)
            found[i].append(submit(operator.getitem, r, 0))
            found[j].append(submit(operator.getitem, r, 1))
        core_f = [submit(_core_keys, own[i], *found[i]) for i in range(P)]
        del own, found
    else:
        core_f = [submit(np.zeros, described[i]["n"]) for i in range(P)]

    # 3. the trees of the parts
    tree_f = [submit(_part_tree, part_f[i], core_f[i], M, scale, trees) for i in range(P)]
    described_trees = gather([submit(_describe_tree, part_f[i], core_f[i], tree_f[i])
                              for i in range(P)])

    # 4. the edges across pairs of parts; the points of a part are let go
    # once its pairs are done (its numbers are kept apart)
    ids_f = [submit(operator.getitem, f, 1) for f in part_f]
    joined = _pairs_to_join(described, described_trees, scale, settings)
    across = []
    for i, j in joined:
        how = _search_between(described_trees[i]["taken"], described_trees[j]["taken"],
                              trees[0])
        across.append(submit(_pair_edges, part_f[i], core_f[i], tree_f[i], part_f[j], core_f[j],
                             tree_f[j], scale, trees, how))
    del part_f

    # 5. the edges across merged into their forest on the workers, then
    # with the parts' trees (n - P edges) into the tree here, where it is
    # gathered
    while len(across) > 1:
        across = [submit(_forest, *across[s:s + FAN_IN]) for s in range(0, len(across), FAN_IN)]
    got = gather(across + tree_f + ids_f + core_f)
    del across, tree_f, ids_f, core_f
    cross, got = (got[0], got[1:]) if joined else (None, got)
    trees_got, ids, cores = got[:P], got[P:2 * P], got[2 * P:]
    lists = [("part", ids[i], trees_got[i]) for i in range(P)] + ([cross] if cross else [])
    del trees_got
    ends, w = _forest(*lists)
    del lists
    core2 = np.zeros(n)
    for i in range(P):
        core2[ids[i]] = cores[i]
    del ids, cores
    if ends.shape[0] != n - 1:
        raise RuntimeError("the merged edges do not span the points")  # pragma: no cover
    here = _checks.tree_settings(trees[0], trees[1], trees[2], None)
    with _checks.refusals({"points": "X"}):
        edges, core = _core.finish_part_tree(ends, w, core2, scale, here)
    facts = {"parts": P, "pairs": len(joined), "pairs_possible": P * (P - 1) // 2,
             "tasks": runner.tasks}
    return edges, core, facts


def _block_rows(data):
    """The number of rows of each block."""
    ends = data.first[1:] + [data.n]
    return [e - s for s, e in zip(data.first, ends)]


# ---- the public functions ---------------------------------------------------

def _client_of(client):
    """The Dask client to run on: `client` (a distributed.Client), a new
    client of the scheduler at the address `client` (a string; closed by
    the caller), or the default client; and whether it was made here."""
    try:
        import distributed
    except ImportError:  # pragma: no cover - installed with the package's dependencies
        raise ImportError("korvane.distributed needs Dask's `distributed` package "
                          "(Debian: python3-distributed)") from None
    if client is None:
        try:
            return distributed.get_client(), False
        except ValueError:
            raise ValueError("`client` is None and there is no default Dask client: start "
                             "one (distributed.Client(...)) or pass `client`") from None
    if isinstance(client, str):
        return distributed.Client(client, set_as_default=False), True
    if not isinstance(client, distributed.Client):
        raise TypeError("`client` must be a distributed.Client, a scheduler's address or "
                        f"None, not {type(client).__name__}")
    return client, False


def _build_settings(metric, p, algorithm, n_threads):
    """The tree settings of a build (metric, p, algorithm, threads of a
    task: 1 for None), as the tasks take them: the approximate builder
    builds no exact tree."""
    if algorithm == "approx":
        raise ValueError('`algorithm` "approx" builds an approximate tree; korvane.distributed '
                         "builds the exact one (use any other algorithm)")
    return (metric, float(p) if metric == "minkowski" else 2.0, algorithm,
            1 if n_threads is None else int(n_threads))


def _points_of(X, runner):
    """The points as blocks of rows: a Dask array's chunks, or a checked
    NumPy array (or anything korvane.mst_points() takes) cut into
    blocks."""
    if _is_dask_array(X):
        return _dask_input(X, runner)
    return _numpy_input(_checks.as_points(X, "X"))


def _on_cluster(X, client, partitions, M, trees):
    """The tree of X built on the cluster with smoothing M and the build's
    tree settings: edges, core distances, facts (see _build())."""
    client, own = _client_of(client)
    runner = _Cluster(client)
    try:
        data = _points_of(X, runner)
        return _build(data, runner, partitions, M, trees)
    except BaseException:
        runner.cancel()
        raise
    finally:
        if own:
            client.close()


@validate_params({
    "X": ["array-like"], "client": "no_validation",
    "partitions": [_checks._Whole(1, None, closed="left"), None],
    "M": [_checks.limit("M")], "metric": _checks.METRIC, "p": [_checks.limit("p")],
    "algorithm": _checks.ALGORITHM, "n_threads": _checks.THREADS,
})
def mst_points(X, client=None, partitions=None, M=1, metric="euclidean", p=2, algorithm="auto",
               n_threads=None):
    """Minimum spanning tree of points, built on a Dask cluster.

    The same tree as :func:`korvane.mst_points`, edge for edge and weight
    for weight, built in tasks of a ``dask.distributed`` cluster: the
    points are split in space into `partitions` parts, the tree of each
    part is built by the library's own builders (with every point's core
    distance over all parts), the edges that join every two parts near
    enough to share one are found (one task a pair), and all of them are
    merged by Kruskal's algorithm. Each task holds one or two parts'
    points; the tree (n - 1 edges) comes back to this process.

    Parameters
    ----------
    X : dask.array.Array or array-like of shape (n_samples, n_features)
        The points, one per row: a Dask array (chunked by rows; its chunks
        are read where they lie) or anything :func:`korvane.mst_points`
        takes (cut into blocks of rows that travel with the tasks). Must
        not hold NaN or infinite values.
    client : distributed.Client or str, optional
        The cluster's client, or its scheduler's address; None for the
        default client (the one made last).
    partitions : int, optional
        Parts in which the points are split; None for 4 per thread of the
        cluster's workers, each of at least 1024 points. The tree does not
        depend on it.
    M, metric, p, algorithm
        As in :func:`korvane.mst_points`; `algorithm` is that of the
        parts' trees ("auto": the library's choice per part), any but
        "approx": the tree built here is the exact one.
    n_threads : int, optional
        Threads of each task (the tree does not depend on it): the
        worker's threads per task; None for 1, as with
        ``threads_per_worker=1``.

    Returns
    -------
    edges : ndarray of shape (n_samples - 1, 3), dtype float64
        As from :func:`korvane.mst_points`: 0-based endpoints (the smaller
        first) and weight, in order of weight.

    Notes
    -----
    Interrupting the call (Ctrl-C) cancels its tasks. When a worker dies
    during the build, Dask runs its tasks again on the others and the tree
    is the same; a task that keeps killing workers ends the call with
    Dask's ``KilledWorker`` error.

    Examples
    --------
    >>> import numpy as np
    >>> import korvane
    >>> from distributed import Client, LocalCluster
    >>> cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
    ...                        dashboard_address=None)
    >>> client = Client(cluster)
    >>> X = np.random.default_rng(1).normal(size=(2000, 3))
    >>> E = korvane.distributed.mst_points(X, client, partitions=4)
    >>> bool((E == korvane.mst_points(X)).all())
    True
    >>> client.close(); cluster.close()
    """
    edges, _, _ = _on_cluster(X, client, partitions, M,
                              _build_settings(metric, p, algorithm, n_threads))
    return edges
