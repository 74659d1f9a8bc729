"""Exact minimum spanning trees, and clusterings, on a Dask cluster.

The points are split in space into parts (a k-d split of an evenly spread
sample; by default one part per thread of the cluster's workers, more when
a part would not fit a worker's memory comfortably), and the tree is built
in tasks of a ``dask.distributed`` cluster, each on the worker where its
part lies:

1. each block of rows is checked and cut into its pieces of every part
   where it is (a NumPy array's blocks travel with their tasks, a Dask
   array's chunks are read where they lie), and each part joins its
   pieces;
2. each part's tree by the library's own builders, with the core
   distances of the part alone;
3. a forest of what is known: the parts' trees and short edges across
   neighbouring parts, found near where their points come nearest; each
   point's reach, the heaviest weight of its path in that forest to one
   point, bounds the edges of the tree it can take: an edge of the tree
   weighs at most the larger of its ends' reaches
   (``korvane/distributed/layers.h``);
4. for every two parts, the layers: the points of each whose distance to
   the other part's box is within their reach (or, for the lists of the
   core distances, below their core distance), and the points within
   reach of those of the other's layer. Pairs whose layers are empty are
   left out;
5. with ``M > 1``, the points of each pair's layers find the nearer
   points of the other part, and each part's tree is mended for the whole
   set's core distances (``korvane/distributed/cores.h``);
6. each pair finds the edges across that the tree of its layers takes:
   the library's builder on the two layers' points, or blocked products
   over the pairs across with the parts' trees compressed onto the layers
   (``korvane/distributed/edges.h``);
7. Kruskal's algorithm over the edges across and the parts' trees
   compressed onto their ends names the edges across the tree takes and
   the edges of the parts' trees it leaves out; each part's piece of the
   tree is put in distances where it lies, the pieces are merged on the
   workers in ranges of the edge order, and the ranges are copied here
   into the array returned (``korvane/distributed/assemble.h``).

Every edge of the tree of all points is an edge of the tree of the two
parts its ends lie in, and lies in their layers, so the merge gives
exactly the tree :func:`korvane.mst_points` gives, edges and weights to the
last bit, whatever the number of parts and workers: weights pass between
the steps as keys of the points scaled by the whole set's power of two,
and ties fall by the whole set's point numbers. Each task holds at most
one part and one pair's layers; this process holds the split, a few facts
of each part and pair, and the tree returned. Tasks are pure functions of
their inputs: when a worker dies, Dask runs its tasks again and the tree
is the same. A build that cannot go on (workers paused or killed for want
of memory, no workers, the client closed, a task cancelled, the scheduler
lost) ends with a ClusterError within a minute, saying what happened and
what to do.
"""

import math
import operator
import threading
import time
import uuid
import warnings
import weakref

import numpy as np
from sklearn.utils._param_validation import validate_params

from . import _checks, _core, _parts

# Bytes of a block of rows of a NumPy array as it is checked here (the
# rows of the cosine metric, the first row refused); the array goes to
# the cluster in one block a part.
BLOCK_BYTES = 1 << 20

# Rows of the sample that places the cuts of the k-d split: this many per
# part, at least SAMPLE_LEAST (or all points).
SAMPLE_PER_PART = 256
SAMPLE_LEAST = 4096

# Rows of each part's sample that find where two parts come nearest.
PLACE_SAMPLE = 128

# The most chunks a layer of a pair is cut into (chunked() of _parts.py).
MOST_CHUNKS = 4

# Edges of a range of the edge order that one task merges from the
# pieces of the tree (at most two ranges per part).
MERGE_RANGE = 1 << 20

# How long (seconds) a build waits on a cluster that makes no progress
# before it ends with a ClusterError: every worker paused (short of
# memory); no worker at all; the scheduler out of reach. And how often it
# looks.
PAUSE_LIMIT = 20.0
NO_WORKER_LIMIT = 30.0
LOST_LIMIT = 20.0
POLL = 0.5


class ClusterError(RuntimeError):
    """A build on a Dask cluster that could not finish: its message says
    what happened and what to do."""


MEMORY_ADVICE = ("give each worker more memory (memory_limit), or use more partitions so that "
                 "each task holds fewer points")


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


def _box_keys(boxes, scale, settings):
    """The lower bounds on the keys between the points of every two parts
    by their boxes: P x P."""
    P = len(boxes)
    K = np.zeros((P, P))
    for i in range(P):
        for j in range(i + 1, P):
            K[i, j] = K[j, i] = _core.box_key(boxes[i][0], boxes[i][1], boxes[j][0], boxes[j][1],
                                              scale, settings)
    return K


def _seed_pairs(boxes, samples, scale, settings):
    """The pairs of parts whose short edges across seed the forest of the
    reaches, each with the place where the two come nearest: every part
    with the parts nearest to it by their boxes, and the pairs of a
    spanning tree of the parts by the same keys, so that the forest joins
    them all. [(i, j, place)]."""
    P = len(boxes)
    K = _box_keys(boxes, scale, settings)
    near = set()
    for i in range(P):
        others = np.delete(K[i], i)
        for j in np.flatnonzero(K[i] <= others.min()):
            if j != i:
                near.add((min(i, j), max(i, j)))
    # a spanning tree of the parts (Prim's algorithm on the box keys)
    inside = np.zeros(P, dtype=bool)
    inside[0] = True
    best, src = K[0].copy(), np.zeros(P, dtype=np.int64)
    for _ in range(P - 1):
        j = int(np.argmin(np.where(inside, np.inf, best)))
        near.add((min(j, int(src[j])), max(j, int(src[j]))))
        inside[j] = True
        closer = K[j] < best
        best, src = np.where(closer, K[j], best), np.where(closer, j, src)
    return [(i, j, _core.closest_place(samples[i], samples[j], scale, settings))
            for i, j in sorted(near)]


# ---- where the tasks run ----------------------------------------------------

class _Cluster:
    """Runs the steps as tasks of a Dask client. It keeps weak references
    to the futures it hands out, so that an interrupted build can cancel
    those still wanted without keeping any result alive, and it waits on
    them watching the cluster, so that a build that cannot go on ends with
    a ClusterError."""

    def __init__(self, client):
        self.client = client
        self.live = weakref.WeakSet()
        self.tasks = 0
        self.threads = 1
        self.done = set()

    def submit(self, f, *args):
        self.tasks += 1
        name = getattr(f, "__name__", "task").strip("_")
        key = f"korvane-{name}-{uuid.uuid4().hex}"
        with warnings.catch_warnings():
            # a NumPy array's blocks of rows travel with their tasks, so
            # that a task lost with its worker can run again
            warnings.filterwarnings("ignore", message="Large object of size")
            fut = self.client.submit(f, *args, key=key, pure=False)
        self.live.add(fut)
        return fut

    def map(self, f, *columns):
        """f over the rows of the columns (lists of its arguments, of equal
        lengths), in one call: Dask takes many tasks at once much faster
        than one by one."""
        count = len(columns[0])
        self.tasks += count
        name = getattr(f, "__name__", "task").strip("_")
        keys = [f"korvane-{name}-{uuid.uuid4().hex}" for _ in range(count)]
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", message="Large object of size")
            futures = self.client.map(f, *columns, key=keys, pure=False)
        for fut in futures:
            self.live.add(fut)
        return futures

    def compute(self, delayed):
        futures = self.client.compute(delayed)
        self.tasks += len(futures)
        for f in futures:
            self.live.add(f)
        return futures

    def gather(self, futures):
        self.wait(futures)
        return self.client.gather(futures)

    def release(self, future):
        future.release()

    def _progress(self):
        self.done.update(f.key for f in list(self.live) if f.done())
        return len(self.done)

    def _lost(self):
        scheduler = getattr(self.client.scheduler, "address", None) or "its address"
        return ClusterError(
            f"the Dask client has been out of touch with its scheduler ({scheduler}) for "
            f"{LOST_LIMIT:g} s during the build: check that the scheduler runs and can be "
            "reached, then call again")

    def wait(self, futures):
        """Waits until the futures are done (a failed or cancelled one
        included); a cluster that makes no progress for a while ends the
        wait with a ClusterError."""
        from distributed.client import _wait
        progress, paused_since, idle_since, lost_since = -1, None, None, None
        while True:
            if self.client.status in ("closing", "closed"):
                raise _closed()
            try:
                self.client.sync(_wait, futures, timeout=POLL)
                return
            except TimeoutError:
                pass
            now = time.monotonic()
            if self.client.status != "running":
                lost_since = lost_since if lost_since is not None else now
                if now - lost_since > LOST_LIMIT:
                    raise self._lost()
                continue
            lost_since = None
            done = self._progress()
            if done != progress:
                progress, paused_since, idle_since = done, None, None
                continue
            workers = self.client.scheduler_info().get("workers", {})
            if not workers:
                idle_since = idle_since if idle_since is not None else now
                if now - idle_since > NO_WORKER_LIMIT:
                    raise ClusterError(
                        f"the Dask cluster has had no workers for {NO_WORKER_LIMIT:g} s: start "
                        "workers (or check why they stopped, e.g. for want of memory), then call "
                        "again")
                continue
            idle_since = None
            if all(w.get("status") == "paused" for w in workers.values()):
                paused_since = paused_since if paused_since is not None else now
                if now - paused_since > PAUSE_LIMIT:
                    limits = sorted({w.get("memory_limit") for w in workers.values()} - {None, 0})
                    what = (f" (memory_limit {', '.join(f'{x / 1e6:.0f} MB' for x in limits)})"
                            if limits else "")
                    raise ClusterError(
                        f"every worker of the Dask cluster has paused for {PAUSE_LIMIT:g} s, short "
                        f"of memory{what}, and the build cannot go on: {MEMORY_ADVICE}")
            else:
                paused_since = None

    def cancel(self):
        """Cancels the build's futures still wanted, when the client can,
        without waiting: the scheduler waits a moment for every task that
        depends on one before it gives up, which is no reason to keep an
        interrupted or failed call from returning (those done are let go)."""
        live = [f for f in list(self.live) if f.status == "pending"]
        if live and self.client.status == "running":
            threading.Thread(target=_cancel_quietly, args=(self.client, live),
                             daemon=True).start()


def _cancel_quietly(client, futures):
    try:
        client.cancel(futures)
    except Exception:  # pragma: no cover - the client went away meanwhile
        pass


def _why_cancelled(client):
    """The ClusterError of a build whose futures were cancelled: by the
    client's closing, by the loss of its scheduler (which the client then
    tries to reach again: it says so within a moment), or by a call of
    someone's."""
    for _ in range(int(2.0 / 0.05)):
        if client.status != "running":
            break
        time.sleep(0.05)
    if client.status in ("closing", "closed"):
        return _closed()
    if client.status != "running":
        scheduler = getattr(client.scheduler, "address", None) or "its scheduler"
        return ClusterError(f"the Dask client lost its scheduler ({scheduler}) during the build, "
                            "and with it the build's tasks: check that the scheduler runs and "
                            "can be reached, then call again")
    return ClusterError("a task of the build was cancelled (client.cancel(), or a restart of "
                        "the cluster): call again")


def _closed():
    return ClusterError("the Dask client was closed during the build (its futures are gone): "
                        "keep the client open until the call returns, then call again")


class _InProcess:
    """Runs every step at once in this process, in the order of the calls:
    the same steps as on a cluster, for checking them."""

    def __init__(self):
        self.tasks = 0
        self.threads = 1

    def submit(self, f, *args):
        self.tasks += 1
        return f(*args)

    def map(self, f, *columns):
        self.tasks += len(columns[0])
        return [f(*args) for args in zip(*columns)]

    def compute(self, delayed):
        self.tasks += len(delayed)
        return [b.compute(scheduler="synchronous") for b in delayed]

    def gather(self, values):
        return list(values)

    def release(self, value):
        pass

    def cancel(self):
        pass


def _refused(err):
    """A refusal of the library raised in a task, worded as in one
    process."""
    return ValueError(_checks.input_message(err, {"points": "X"}))


# ---- the points ---------------------------------------------------------------

class _Input:
    """The points as blocks of rows: `blocks` (NumPy arrays in this
    process, or futures of a Dask array's chunks: `here` says which), the
    first row of each, n and d; the NumPy array X when here."""

    def __init__(self, blocks, first, n, d, here, X=None):
        self.blocks, self.first, self.n, self.d, self.here = blocks, first, n, d, here
        self.X = X


def _numpy_input(X):
    """A NumPy array (checked, any numeric type) as blocks of rows."""
    X = np.asarray(X)
    n, d = X.shape
    rows = max(1, BLOCK_BYTES // (8 * max(d, 1)))
    first = list(range(0, n, rows))
    return _Input([X[s:s + rows] for s in first], first, n, d, True, X)


def _is_dask_array(X):
    try:
        import dask.array as da
    except ImportError:  # pragma: no cover - dask is a dependency of this module
        return False
    return isinstance(X, da.Array)


def _dask_input(X, runner):
    """A Dask array (n x d, numbers or booleans, as NumPy arrays are
    taken) as futures of its blocks of rows."""
    if X.ndim != 2:
        raise ValueError(f"`X` must be a 2-d array, not {X.ndim}-d")
    if not (np.issubdtype(X.dtype, np.integer) or np.issubdtype(X.dtype, np.floating)
            or X.dtype == np.bool_):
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


def _points_of(X, runner):
    """The points as blocks of rows: a Dask array's chunks, or a NumPy
    array (or anything korvane.mst_points() takes) checked as
    korvane.mst_points() checks it, in its own memory order (its blocks of
    rows are the array's own memory when it is row-major: the tasks convert
    them)."""
    if _is_dask_array(X):
        return _dask_input(X, runner)
    return _numpy_input(_checks.as_points(X, "X", convert=False))


def _block_rows(data):
    """The number of rows of each block."""
    ends = data.first[1:] + [data.n]
    return [e - s for s, e in zip(data.first, ends)]


# ---- the number of parts -------------------------------------------------------

def _part_count(parts, n, d, runner):
    """The parts of a build of n points in d columns: `parts` as the
    library allows it (capped with a warning that says why), or by default
    from the points and the cluster's workers (their threads and least
    memory)."""
    client = getattr(runner, "client", None)
    threads, memory = 1, 0.0
    if client is not None:
        workers = client.scheduler_info().get("workers", {})
        threads = sum(w.get("nthreads", 1) for w in workers.values()) or 1
        limits = [w.get("memory_limit") or 0 for w in workers.values()]
        memory = float(min(limits)) if limits and min(limits) > 0 else 0.0
    runner.threads = threads
    if parts is None:
        return _core.default_parts(n, d, threads, memory)
    allowed = _core.parts_allowed(parts, n)
    if allowed < parts:
        warnings.warn(
            f"`partitions` = {parts} is more than {n} points allow: the build takes {allowed} "
            f"parts (at most the square root of the number of points, and {_core.most_parts}), "
            "since every part and every pair of parts is a task whose cost its points have to "
            "pay for", UserWarning, stacklevel=4)
    return allowed


# ---- the build ------------------------------------------------------------------

def _build(data, runner, parts, M, trees, with_core=True):
    """The tree of the points `data` (an _Input, its blocks let go once
    cut) with smoothing M and the tree settings `trees` (metric, p,
    algorithm, threads of a task): edges (n-1) x 3 and core distances (None
    unless `with_core`) as mst_points() gives them, and facts of the build
    (parts, pairs, tasks). `parts` None for the default."""
    n, d = data.n, data.d
    settings = _parts.settings_of(trees)
    with _checks.refusals({"points": "X"}):
        _core.check_whole_settings(settings, n, d, M)
    P = _part_count(parts, n, d, runner)
    submit, gather = runner.submit, runner.gather

    # 1. an evenly spread sample; the split; the parts
    want = min(n, max(SAMPLE_LEAST, SAMPLE_PER_PART * P))
    if data.here:
        # a NumPy array is sampled here (checked already, but for the
        # directions of rows in the cosine metric)
        sample = _sample_here(data, want, trees)
        if trees[0] == "cosine":
            _check_here(data, trees)
        blocks = -(-n // P)
        first = list(range(0, n, blocks))
        blocks = [data.X[s:s + blocks] for s in first]
        data.X = data.blocks = None
    else:
        scans = gather([submit(_parts.scan_block, b, trees, -(-want * rows // n))
                        for b, rows in zip(data.blocks, _block_rows(data))])
        _refuse_first([s["refused"] and (s["refused"][0], first + s["refused"][1])
                       for s, first in zip(scans, data.first)])
        sample = np.asfortranarray(np.concatenate([s["sample"] for s in scans], axis=0))
        del scans
        blocks, first = data.blocks, data.first
        data.blocks = None
    # the blocks cut into their pieces of every part where they are (a
    # block a part for a NumPy array, sent with its task, so that a task
    # lost with its worker can run again), and the parts joined
    split = _kd_split(sample, P)
    B = len(blocks)
    cut = runner.map(_parts.cut_block, blocks, first, [trees] * B, [split] * B, [P] * B)
    del blocks
    pieces = runner.map(operator.getitem, [c for c in cut for _ in range(P)], list(range(P)) * B)
    part_f = runner.map(_parts.join_part, [pieces[i::P] for i in range(P)])
    del cut, pieces
    sample_part = _parts.assign(sample, split)
    described = gather(runner.map(_parts.describe_part, part_f))
    max_abs = max(d_["max_abs"] for d_ in described)
    scale = _core.part_scale(max_abs, d, settings)
    keep = [i for i in range(P) if described[i]["n"] > 0]
    samples = []
    for i in keep:
        S = sample[sample_part == i]
        if S.shape[0] == 0:
            S = 0.5 * (described[i]["lo"] + described[i]["hi"])[None, :]
        samples.append(np.asfortranarray(S[_spread(PLACE_SAMPLE, S.shape[0])]))
    del sample, sample_part
    part_f = [part_f[i] for i in keep]
    described = [described[i] for i in keep]
    P = len(part_f)
    boxes = [(d_["lo"], d_["hi"]) for d_ in described]
    facts = {"parts": P, "pairs_possible": P * (P - 1) // 2, "list_pairs": 0, "pairs": 0,
             "layer_points": 0}

    # 2. the trees of the parts with the core distances of each alone, by
    # the builder the library takes for the largest part (parts are alike,
    # the tree does not depend on it, and trials on every part would cost
    # as much as one build's trials each)
    builder = trees[2]
    if builder == "auto":
        largest = max(range(P), key=lambda i: (described[i]["n"], -i))
        builder = submit(_parts.builder_for, part_f[largest], M, scale, trees)
    tree_f = runner.map(_parts.part_tree, part_f, [M] * P, [scale] * P, [trees] * P,
                        [builder] * P)

    # 3. the reaches, in the forest of the parts' trees and of short edges
    # across neighbouring parts near where their points come nearest (the
    # trees weighed with each part's own core distances, which the whole
    # set's never exceed, so that the reaches stay upper bounds)
    if P > 1:
        seeds = _seed_pairs(boxes, samples, scale, settings)
        places = [{} for _ in range(P)]
        for i, j, at in seeds:
            places[i][j] = places[j][i] = at
        near_f = runner.map(_parts.near_points, part_f, tree_f, places, [scale] * P,
                            [trees] * P)
        bridges, all_bridges = [[] for _ in range(P)], []
        for i, j, _ in seeds:
            b = submit(_parts.seed_edges, near_f[i], near_f[j], i, j, scale, trees)
            bridges[i].append(b)
            bridges[j].append(b)
            all_bridges.append(b)
        del near_f
        hubs_f = runner.map(_parts.hub_tree, part_f, tree_f, bridges)
        hub_f = submit(_parts.hub_reaches, P, *hubs_f, *all_bridges)
        del hubs_f, bridges, all_bridges

    # 4. each part's own layers: for the lists of the other parts (M > 1),
    # and for the edges across to them (by the reaches)
    others = [{j: boxes[j] for j in range(P) if j != i} for i in range(P)]
    lists = M > 1 and P > 1
    if P > 1:
        edge_own = runner.map(_parts.edge_own_layers, part_f, tree_f, [hub_f] * P, range(P),
                              others, [scale] * P, [trees] * P)
        del hub_f
        owns = [[o] for o in edge_own]
        if lists:
            list_own = runner.map(_parts.list_own_layers, part_f, tree_f, others, [scale] * P,
                                  [trees] * P)
            owns = [[o, lo] for o, lo in zip(edge_own, list_own)]
        sizes = gather(runner.map(_parts.layer_sizes, *zip(*owns)))
        del owns
        taken = gather([builder])[0] if not isinstance(builder, str) else builder
        dense = _parts.search_for(taken, trees[0]) == "dense"

    # 5. with M > 1, the keys each point finds in other parts below its
    # core key, over the pairs whose layers hold any point, and the parts'
    # trees mended for them
    if lists:
        pairs = [(i, j) for i in range(P) for j in range(i + 1, P)
                 if sizes[i][1][j] or sizes[j][1][i]]
        facts["list_pairs"] = len(pairs)
        chunks = _chunks(pairs, [s_[1] for s_ in sizes], dense, runner)
        layers = runner.map(_parts.list_layer, *_pair_columns(pairs, part_f, tree_f, list_own),
                            [scale] * (2 * len(pairs)), [trees] * (2 * len(pairs)),
                            [c for c in chunks for _ in (0, 1)])
        la, lb, pairs = _chunk_pairs(runner, layers, chunks, pairs)
        results = runner.map(_parts.pair_lists, la, lb, [M] * len(pairs), [scale] * len(pairs),
                             [trees] * len(pairs), [builder] * len(pairs))
        del list_own, layers, la, lb
        sides, found = [[] for _ in range(P)], [[] for _ in range(P)]
        for (i, j), r in zip(pairs, results):
            sides[i].append(0)
            found[i].append(r)
            sides[j].append(1)
            found[j].append(r)
        del results
        tree_f = runner.map(_parts.mend_tree, part_f, tree_f, [M] * P, [scale] * P, [trees] * P,
                            [builder] * P, sides, found)
        del found

    if P > 1:
        # 6. the layers; the edges across of the pairs whose layers hold
        # any point, the largest first
        size = [s_[0] for s_ in sizes]
        joined = [(i, j) for i in range(P) for j in range(i + 1, P) if size[i][j] or size[j][i]]
        joined.sort(key=lambda ij: -(size[ij[0]][ij[1]] + size[ij[1]][ij[0]]))
        facts["pairs"] = len(joined)
        facts["layer_points"] = int(sum(size[i][j] + size[j][i] for i, j in joined))
        chunks = _chunks(joined, size, dense, runner)
        layers = runner.map(_parts.edge_layer, *_pair_columns(joined, part_f, tree_f, edge_own),
                            [scale] * (2 * len(joined)), [trees] * (2 * len(joined)),
                            [c for c in chunks for _ in (0, 1)])
        la, lb, joined = _chunk_pairs(runner, layers, chunks, joined)
        facts["pair_tasks"] = len(joined)
        crosses = runner.map(_parts.pair_edges, la, lb, [M] * len(joined), [scale] * len(joined),
                             [trees] * len(joined), [builder] * len(joined))
        del edge_own, layers, la, lb
        crosses_of = [[] for _ in range(P)]
        for (i, j), c in zip(joined, crosses):
            crosses_of[i].append(c)
            crosses_of[j].append(c)

        # 7. the tree assembled: Kruskal's algorithm over the edges across
        # and the parts' trees compressed onto their points
        terms = runner.map(_parts.terminal_tree, part_f, tree_f, crosses_of)
        skel = submit(_parts.skeleton, P, *terms, *crosses)
        del terms, crosses, crosses_of
        pieces = (runner.map(_parts.part_piece, part_f, tree_f, [skel] * P, range(P),
                             [scale] * P, [trees] * P) +
                  [submit(_parts.cross_piece, skel, scale, trees)])
        del skel
    else:
        none = (_parts._empty_edges(), [np.zeros(0, dtype=np.int64)])
        pieces = [submit(_parts.part_piece, part_f[0], tree_f[0], none, 0, scale, trees)]
    cores = (runner.map(_parts.part_core, part_f, tree_f, [scale] * P, [trees] * P)
             if with_core else [])
    del tree_f, part_f

    # the pieces merged on the workers in ranges of the edge order, and the
    # ranges gathered one at a time into the tree's array
    E = _merged(runner, pieces, n, P)
    del pieces
    core = None
    if with_core:
        core = np.empty(n)
        for k in range(len(cores)):
            ids, c = gather([cores[k]])[0]
            runner.release(cores[k])
            cores[k] = None
            core[ids] = c
    facts["tasks"] = runner.tasks
    return E, core, facts


def _chunks(pairs, sizes, dense, runner):
    """The chunks each layer of each pair is cut into (chunked() of
    _parts.py): by blocked products, whose work grows as the product of the
    layers, enough that the pairs of chunks are about twice as many tasks
    as the cluster's threads, each of about the same work; else 1 (a
    builder's work grows as the layers' points, and chunks would only add
    to it). `sizes`: the own layers' sizes of each part for every other."""
    if not dense or not pairs:
        return [1] * len(pairs)
    work = [(sizes[i][j] + 1) * (sizes[j][i] + 1) for i, j in pairs]
    share = sum(work) / (2 * getattr(runner, "threads", 1))
    return [max(1, min(MOST_CHUNKS, math.ceil(math.sqrt(w / share)))) for w in work]


def _chunk_pairs(runner, layers, chunks, pairs):
    """The pairs of chunks of the pairs' layers (layers: futures of the
    lists of chunks, both ways for each pair, as _pair_columns() orders
    them): (the first chunks, the second chunks, the pair of each); a list
    of one chunk is passed as it is, a chunk of more by a task of its
    own."""
    la, lb, of = [], [], []
    for k, (pair, c) in enumerate(zip(pairs, chunks)):
        a, b = layers[2 * k], layers[2 * k + 1]
        if c == 1:
            la.append(a)
            lb.append(b)
            of.append(pair)
            continue
        ca = runner.map(operator.getitem, [a] * c, range(c))
        cb = runner.map(operator.getitem, [b] * c, range(c))
        for x in ca:
            for y in cb:
                la.append(x)
                lb.append(y)
                of.append(pair)
    return la, lb, of


def _pair_columns(pairs, part_f, tree_f, own):
    """The first arguments of a layer's task, both ways, for each pair (i,
    j): part i's (part, tree, own layers, the other's own layers, i, j),
    then part j's; as columns."""
    rows = []
    for i, j in pairs:
        rows.append((part_f[i], tree_f[i], own[i], own[j], i, j))
        rows.append((part_f[j], tree_f[j], own[j], own[i], j, i))
    return [list(c) for c in zip(*rows)] if rows else [[] for _ in range(6)]


def _merged(runner, pieces, n, P):
    """The tree's array from its pieces (futures of edge lists in the edge
    order, n - 1 edges in all): cut into ranges of the edge order at
    splitters from evenly spread samples of them, each range merged where
    its pieces lie, and the ranges copied one at a time into the array."""
    submit, gather = runner.submit, runner.gather
    ranges = max(1, min(2 * P, -(-(n - 1) // MERGE_RANGE)))
    if ranges > 1:
        samples = gather([submit(_parts.piece_sample, f, 16 * ranges) for f in pieces])
        sizes = [s[0] for s in samples]
        ends = np.concatenate([s[1] for s in samples])
        w = np.concatenate([s[2] for s in samples])
        order = np.lexsort((ends[:, 1], ends[:, 0], w))
        pick = order[np.arange(1, ranges) * order.shape[0] // ranges]
        splitters = (np.ascontiguousarray(ends[pick]), np.ascontiguousarray(w[pick]))
        del samples, ends, w, order
        splits = [submit(_parts.split_piece, f, splitters) for f in pieces]
        merged = [submit(_parts.merge_range, *[submit(operator.getitem, s, r) for s in splits])
                  for r in range(ranges)]
        del splits
    else:
        sizes = None
        merged = [submit(_parts.merge_range, *pieces)]
    if sizes is not None and sum(sizes) != n - 1:
        raise RuntimeError("[korvane] the distributed build's pieces do not hold n - 1 "
                           "edges")  # pragma: no cover
    E = np.empty((n - 1, 3))
    at = 0
    for r in range(len(merged)):
        ends, w = gather([merged[r]])[0]
        runner.release(merged[r])
        merged[r] = None
        m = w.shape[0]
        if at + m > n - 1:
            raise RuntimeError("[korvane] the distributed build's pieces hold more than n - 1 "
                               "edges")  # pragma: no cover
        E[at:at + m, :2] = ends
        E[at:at + m, 2] = w
        at += m
        del ends, w
    if at != n - 1:
        raise RuntimeError("[korvane] the distributed build's pieces do not hold n - 1 "
                           "edges")  # pragma: no cover
    # the check every builder's tree passes: n - 1 edges joining all points
    _core.check_tree_rows(E)
    return E


def _check_here(data, trees):
    """The refusal of the first row of a NumPy array the library refuses,
    if any (a ValueError)."""
    for b, first in zip(data.blocks, data.first):
        try:
            _parts.geometry(b, trees)
        except _core.InputError as err:
            raise _refused(_parts.Refusal(err.kind, first + err.row)) from None


def _sample_here(data, want, trees):
    """`want` rows of the NumPy array of `data` evenly spread, in the tree's
    geometry; when the library refuses one, the refusal of the first row it
    refuses (a ValueError)."""
    try:
        return np.asfortranarray(_parts.geometry(data.X[_spread(want, data.n)], trees))
    except _core.InputError:
        _check_here(data, trees)
        raise  # pragma: no cover - a row of the sample is a row of a block


def _refuse_first(refused):
    """The refusal of the first row refused ((kind, row) or None by
    block), as one process words it."""
    refused = [r for r in refused if r]
    if refused:
        kind, row = min(refused, key=lambda r: r[1])
        raise _refused(_parts.Refusal(kind, row))


def _spread(m, n):
    """m row numbers evenly spread over 0 .. n-1."""
    m = min(m, n)
    return np.arange(m) * n // m if m else np.zeros(0, dtype=np.int64)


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
    if client.status in ("closing", "closed"):
        raise ValueError("`client` is closed: pass an open distributed.Client")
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


def _on_cluster(X, client, partitions, M, trees, with_core=True):
    """The tree of X built on the cluster with smoothing M and the build's
    tree settings: edges, core distances, facts (see _build()). Dask's
    failures end in a ClusterError, the library's refusals in its tasks in
    the ValueError one process gives."""
    import distributed
    client, own = _client_of(client)
    runner = _Cluster(client)
    try:
        try:
            data = _points_of(X, runner)
            return _build(data, runner, partitions, M, trees, with_core)
        except _parts.Refusal as err:
            raise _refused(err) from None
        except distributed.scheduler.KilledWorker as err:
            raise ClusterError(
                f"a task of the build killed the workers it ran on ({err}): they ran out of "
                f"memory, most often: {MEMORY_ADVICE}") from None
        except distributed.CancelledError:
            raise _why_cancelled(client) from None
        except Exception:
            if client.status in ("closing", "closed"):
                raise _closed() from None
            raise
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
    enough to share one are found from the points of each that may take
    one (one task a pair), and all of them are merged by Kruskal's
    algorithm. Each task holds one part's points or one pair's layers; the
    tree (n - 1 edges) comes back to this process.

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
        Parts in which the points are split; None for one per thread of the
        cluster's workers, more when a part would take over a quarter of a
        worker's memory. At most the square root of the number of points
        and 1024 (more are capped, with a warning). The tree does not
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

    Raises
    ------
    ClusterError
        When the build cannot finish on the cluster, within a minute of
        the cause: every worker paused for want of memory, or killed by a
        task again and again (Dask's ``KilledWorker``); no workers; the
        client closed or the scheduler lost during the build; a task
        cancelled. The message says what to do.

    Notes
    -----
    Interrupting the call (Ctrl-C) cancels its tasks. When a worker dies
    during the build, Dask runs its tasks again on the others and the tree
    is the same.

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
                              _build_settings(metric, p, algorithm, n_threads), with_core=False)
    return edges
