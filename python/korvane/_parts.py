"""The tasks of korvane.distributed: pure functions of their inputs, run on
a Dask cluster's workers (or one after the other in this process, to check
them). Each converts its inputs and calls the library's steps
(``_core``, python/src/distributed.h); a refusal of the library raised in
a task comes back as a Refusal, which travels between processes and which
the caller words as one process words it.

What the tasks pass to each other:

- a part: (X, ids, the largest absolute coordinate): its points
  (column-major, in the tree's geometry) and their whole-set numbers,
  increasing;
- a tree: (endpoints by row (m x 2 int32), keys, the builder taken, the
  core keys of the points), in the edge order: first with the core
  distances of the part alone, then mended for the whole set's;
- own layers: {other part: (rows, their points, their bounds (reaches, or
  core keys in the part alone for the lists), None)};
- a layer: the rows of a part that may take edges (or places in lists)
  across to another, their points, numbers and core keys, and for blocked
  products the part's tree compressed onto them;
- edges by whole-set numbers: (endpoints (m x 2 int32), keys or
  distances).
"""

import functools

import numpy as np

from . import _checks, _core

# Points of each part nearest to the place where two parts come nearest,
# whose edges across seed the forest the reaches are measured in.
SEED_POINTS = 64


class Refusal(Exception):
    """A refusal of the library raised in a task, as plain values (the
    fields of _core.InputError that _checks.input_message() reads)."""

    def __init__(self, kind, row=0, input="points", lower=0.0, upper=0.0, value=0.0, detail=""):
        super().__init__(kind, row, input, lower, upper, value, detail)
        self.kind, self.row, self.input = kind, row, input
        self.lower, self.upper, self.value, self.detail = lower, upper, value, detail


def task(f):
    """A task: the library's refusals raised as Refusal."""
    @functools.wraps(f)
    def run(*args):
        try:
            return f(*args)
        except _core.InputError as err:
            raise Refusal(err.kind, err.row, err.input, err.lower, err.upper, err.value,
                          err.detail) from None
    return run


def settings_of(trees):
    """The library's TreeSettings of the build's (metric, p, algorithm,
    threads of a task)."""
    return _checks.tree_settings(*trees)


def geometry(block, trees):
    """A block of rows as column-major float64 in the tree's geometry,
    checked as the library checks points (_core.InputError)."""
    return _core.part_geometry(np.asarray(block, dtype=np.float64, order="F"), settings_of(trees))


def _empty_edges():
    return np.zeros((0, 2), dtype=np.int32), np.zeros(0)


def _rows_of(ids, numbers):
    """The rows of whole-set numbers among a part's (increasing) ids."""
    rows = np.searchsorted(ids, numbers)
    assert np.all(ids[rows] == numbers)
    return rows


# ---- the points and their parts ----------------------------------------------

def scan_block(block, trees, n_sample):
    """What the build needs to know of a block of rows: what the library
    refuses in it (the kind and the row, as plain values that travel back
    from a worker) and `n_sample` rows evenly spread over the block, in the
    tree's geometry."""
    try:
        G = geometry(block, trees)
    except _core.InputError as err:
        return {"refused": (err.kind, err.row)}
    m = min(n_sample, G.shape[0])
    return {"refused": None, "sample": G[np.arange(m) * G.shape[0] // m] if m else G[:0]}


def assign(G, split):
    """The part of each row of G (n x d) by the k-d split (dim, cut, left,
    right, part: arrays over the split's nodes, dim -1 at a leaf): int16."""
    return _core.split_cells(np.asarray(G, dtype=np.float64), *split)


def cut_block(block, first, trees, split, n_parts):
    """A block of rows (rows `first`, `first` + 1, ... of the whole set,
    checked already) cut into its pieces of every part: (point numbers,
    rows) for each part."""
    G = geometry(block, trees)
    part = assign(G, split)
    # a stable sort of 16-bit whole numbers is a radix sort (parts are at
    # most _core.most_parts)
    order = np.argsort(part, kind="stable")
    ends = np.concatenate([[0], np.cumsum(np.bincount(part, minlength=n_parts))])
    ids = order.astype(np.int64) + first
    G = G[order]
    return [(ids[ends[i]:ends[i + 1]], G[ends[i]:ends[i + 1]]) for i in range(n_parts)]


def join_part(pieces):
    """A part from its pieces, in order of the blocks: (its points
    (column-major), their numbers, increasing, their largest absolute
    coordinate)."""
    ids = np.concatenate([p[0] for p in pieces])
    X = np.asfortranarray(np.concatenate([p[1] for p in pieces], axis=0))
    return X, ids, float(max(X.max(), -X.min())) if X.size else 0.0


def describe_part(part):
    """The size and bounding box of a part (in the tree's geometry) and its
    largest absolute coordinate."""
    X = part[0]
    out = {"n": X.shape[0], "max_abs": part[2]}
    if X.shape[0]:
        out["lo"], out["hi"] = X.min(axis=0), X.max(axis=0)
    return out


# ---- the parts' trees and core distances ------------------------------------

@task
def builder_for(part, M, scale, trees):
    """The builder the library takes for the points of a part under
    algorithm "auto" (trials on samples of them)."""
    return _core.builder_for(part[0], M, scale, settings_of(trees))


@task
def part_tree(part, M, scale, trees, builder):
    """The tree of a part's points with the core distances of the part
    alone, by `builder`: (endpoints as rows of the part, keys, in the edge
    order; the builder taken; the core keys)."""
    metric, p, _, threads = trees
    return _core.part_tree(part[0], M, scale, settings_of((metric, p, builder, threads)))


@task
def list_own_layers(part, tree, boxes, scale, trees):
    """The part's own layers for the lists of the other parts (boxes:
    {part: (lo, hi)}): the rows whose key to the other's box is below their
    core key in the part alone (the last key of their lists)."""
    X, s = part[0], settings_of(trees)
    ceiling = tree[3]
    out = {}
    for j, (lo, hi) in boxes.items():
        rows = _core.own_layer(X, None, ceiling, lo, hi, scale, s, True)
        out[j] = (rows, np.asfortranarray(X[rows]), ceiling[rows], None)
    return out


@task
def chunked(X, rows, chunks):
    """The rows of a layer cut into `chunks` of nearly equal sizes along the
    coordinate its points spread most in, each increasing: a pair of large
    layers goes over its pairs of chunks in tasks of their own."""
    if chunks == 1 or rows.shape[0] == 0:
        return [rows]
    Y = X[rows]
    k = int(np.argmax(Y.max(axis=0) - Y.min(axis=0)))
    order = np.lexsort((rows, Y[:, k]))
    return [np.sort(rows[c]) for c in np.array_split(order, chunks)]


def one_layer(layer):
    """A layer, from a list of one (a pair's layer not cut into chunks)."""
    return layer[0] if isinstance(layer, list) else layer


def list_layer(part, tree, own_self, own_other, i, j, scale, trees, chunks):
    """Part i's layer for the lists of part j: its own layer there and the
    partners of j's own layer for i, in `chunks` (chunked()): [(rows,
    points, the rows' core keys in the part alone)]."""
    X = part[0]
    _, Y, bound, _ = own_other[i]
    rows = _core.layer_rows(X, None, own_self[j][0], Y, bound, scale, settings_of(trees), True)
    return [(r, np.asfortranarray(X[r]), tree[3][r]) for r in chunked(X, rows, chunks)]


def search_for(builder, metric):
    """How the steps between two parts go over pairs of points, by the
    builder the library takes for the parts' trees: blocked products for
    "brute" (Euclidean and cosine metrics), else searches through the kind
    of spatial tree it builds on (a ball tree for Prim's algorithm)."""
    if builder == "brute" and metric in ("euclidean", "cosine"):
        return "dense"
    return "kdtree" if builder == "kdtree" else "balltree"


@task
def pair_lists(la, lb, M, scale, trees, builder):
    """The keys from the points of each of two layers to the other's
    points below their core keys in their parts alone: (for a, for b),
    each (rows, keys: M, increasing, infinity padded) for the rows that
    found any. Each layer may be a list of one (one_layer())."""
    la, lb = one_layer(la), one_layer(lb)
    found = []
    A = np.ascontiguousarray(np.repeat(la[2][:, None], M, axis=1))
    B = np.ascontiguousarray(np.repeat(lb[2][:, None], M, axis=1))
    if la[0].size and lb[0].size:
        _core.lists_between(la[1], A, lb[1], B, M, scale, settings_of(trees),
                            search_for(builder, trees[0]))
    for (rows, _, ceiling), K in ((la, A), (lb, B)):
        hit = np.flatnonzero(K[:, 0] < ceiling)
        K = K[hit]
        K[K >= ceiling[hit, None]] = np.inf
        found.append((rows[hit], K))
    return tuple(found)


@task
def mend_tree(part, tree, M, scale, trees, builder, sides, results):
    """The part's tree and core keys for the whole set's core distances:
    its tree mended where the lists found keys in other parts (results: of
    pair_lists(), this part being side sides[k] of the k-th)."""
    found = [r[side] for side, r in zip(sides, results) if r[side][0].size]
    if not found:
        return tree
    rows = np.concatenate([f[0] for f in found])
    K = np.concatenate([f[1] for f in found])
    order = np.argsort(rows, kind="stable")
    rows, K = rows[order], K[order]
    first = np.flatnonzero(np.r_[True, rows[1:] != rows[:-1]])
    # each row's M smallest of the keys found in all pairs
    merged = np.full((first.shape[0], M), np.inf)
    for t, (s, e) in enumerate(zip(first, np.r_[first[1:], rows.shape[0]])):
        merged[t] = np.sort(K[s:e].ravel())[:M]
    core2 = tree[3].copy()
    ends, w = _core.mend_tree(part[0], tree[0], tree[1], core2, rows[first].astype(np.int32),
                              merged, M, scale, settings_of(trees),
                              search_for(builder, trees[0]))
    return ends, w, tree[2], core2


def _identities(ids, tree, which):
    """The edges `which` of a part's tree by whole-set numbers."""
    ends, w = tree[0], tree[1]
    return ids[ends[which]].astype(np.int32), w[which]


# ---- the reaches ------------------------------------------------------------

@task
def near_points(part, tree, places, scale, trees):
    """For each other part, the part's SEED_POINTS points nearest to the
    place where the two come nearest (places: {part: place}): {part:
    (numbers, points, core keys)}."""
    X, ids = part[0], part[1]
    core2 = tree[3]
    s = settings_of(trees)
    out = {}
    for j, at in places.items():
        rows = _core.rows_near(X, at, SEED_POINTS, scale, s)
        out[j] = (ids[rows], np.asfortranarray(X[rows]), core2[rows])
    return out


@task
def seed_edges(near_a, near_b, i, j, scale, trees):
    """Edges across parts i and j near the place where they come nearest:
    each seed point's lightest edge to the other's (by whole-set numbers,
    keys)."""
    ia, Xa, ca = near_a[j]
    ib, Xb, cb = near_b[i]
    K = _core.keys_between(Xa, Xb, scale, settings_of(trees))
    W = np.maximum(K, np.maximum.outer(ca, cb))
    pa = np.argmin(W, axis=1)
    pb = np.argmin(W, axis=0)
    ends = np.concatenate([np.stack([ia, ib[pa]], axis=1), np.stack([ia[pb], ib], axis=1)])
    w = np.concatenate([W[np.arange(W.shape[0]), pa], W[pb, np.arange(W.shape[1])]])
    return np.sort(ends, axis=1).astype(np.int32), w


@task
def hub_tree(part, tree, bridges):
    """The part's tree compressed onto its hubs, the points of the bridges
    (edges across) that lie in it: (hub numbers, edges joining hubs by
    their numbers, the edges they stand for by whole-set numbers,
    weights)."""
    ids = part[1]
    mine = np.unique(np.concatenate([e[0].ravel() for e in bridges]))
    mine = mine[np.isin(mine, ids)]
    rows = _rows_of(ids, mine).astype(np.int32)
    links, which = _core.compress_tree(ids.shape[0], tree[0], tree[1], rows)
    ident, w = _identities(ids, tree, which)
    return mine.astype(np.int64), mine[links].astype(np.int32), ident, w


@task
def hub_reaches(n_parts, *items):
    """The reaches of the hubs of every part (items: hub_tree() of each
    part, then every bridge), in the forest of the parts' compressed trees
    and the bridges, from the lighter end of the lightest bridge: [(hub
    numbers, reaches)] by part."""
    hubs, bridges = items[:n_parts], items[n_parts:]
    numbers = np.unique(np.concatenate([h[0] for h in hubs]))
    links = np.concatenate([h[1] for h in hubs] + [b[0] for b in bridges])
    ident = np.concatenate([h[2] for h in hubs] + [b[0] for b in bridges])
    w = np.concatenate([h[3] for h in hubs] + [b[1] for b in bridges])
    verts = np.searchsorted(numbers, links).astype(np.int32)
    kept = _core.identity_forest(numbers.shape[0], verts, ident, w)
    reach = np.full(numbers.shape[0], np.inf)
    bw = np.concatenate([b[1] for b in bridges])
    be = np.concatenate([b[0] for b in bridges])
    first = np.lexsort((be[:, 1], be[:, 0], bw))[0]
    reach[np.searchsorted(numbers, be[first, 0])] = 0.0
    _core.tree_reach(verts[kept], w[kept], reach)
    return [(h[0], reach[np.searchsorted(numbers, h[0])]) for h in hubs]


@task
def edge_own_layers(part, tree, reaches, i, boxes, scale, trees):
    """Part i's reaches (through its tree from its hubs' reaches,
    reaches[i]; the tree may weigh its edges with the part's own core
    distances: they are never below the whole set's, so the reaches stay
    upper bounds), then its own layers for the edges across to every other
    part (boxes: {part: (lo, hi)}): the rows whose key to the other's box
    is at most their reach (their core key is at most their reach as well,
    but it may fall yet, where lists across parts find nearer points)."""
    X, ids = part[0], part[1]
    hubs, values = reaches[i]
    R = np.full(ids.shape[0], np.inf)
    R[_rows_of(ids, hubs)] = values
    _core.tree_reach(tree[0], tree[1], R)
    s = settings_of(trees)
    out = {}
    for j, (lo, hi) in boxes.items():
        rows = _core.own_layer(X, None, R, lo, hi, scale, s, False)
        out[j] = (rows, np.asfortranarray(X[rows]), R[rows], None)
    return out


def layer_sizes(*owns):
    """The sizes of a part's own layers: {part: size} for each."""
    return [{j: v[0].shape[0] for j, v in own.items()} for own in owns]


@task
def edge_layer(part, tree, own_self, own_other, i, j, scale, trees, chunks):
    """Part i's layer for the edges across to part j: its own layer there
    and the partners of j's own layer for i, in `chunks` (chunked()): for
    each, (rows, points, numbers, core keys; for blocked products the part's
    tree compressed onto them: edges joining the chunk's points (by their
    places), the edges they stand for (by whole-set numbers), weights)."""
    X, ids = part[0], part[1]
    core2 = tree[3]
    _, Y, bound, _ = own_other[i]
    rows = _core.layer_rows(X, core2, own_self[j][0], Y, bound, scale, settings_of(trees), False)
    out = []
    for r in chunked(X, rows, chunks):
        layer = (r, np.asfortranarray(X[r]), ids[r], np.ascontiguousarray(core2[r]))
        if search_for(tree[2], trees[0]) == "dense":
            links, which = _core.compress_tree(ids.shape[0], tree[0], tree[1], r)
            layer += (links,) + _identities(ids, tree, which)
        out.append(layer)
    return out


@task
def pair_edges(la, lb, M, scale, trees, builder):
    """The edges across two layers that the tree of their graph takes (a
    superset of the whole tree's edges across the two parts): by whole-set
    numbers, keys. By blocked products over the pairs across, or by the
    library's builder on the two layers' points together. Each layer may be
    a list of one (one_layer())."""
    la, lb = one_layer(la), one_layer(lb)
    if la[0].size == 0 or lb[0].size == 0:
        return _empty_edges()
    metric, p, _, threads = trees
    s = settings_of((metric, p, builder, threads))
    if search_for(builder, metric) == "dense":
        return _core.dense_edges(la[1], la[2], la[3], la[4], la[5], la[6],
                                 lb[1], lb[2], lb[3], lb[4], lb[5], lb[6], scale, s)
    return _core.union_edges(la[1], la[2], la[3], lb[1], lb[2], lb[3], M, scale, s)


# ---- the tree assembled -------------------------------------------------------

@task
def terminal_tree(part, tree, crosses):
    """The part's tree compressed onto the points of the edges across
    (crosses) that lie in it: (terminal numbers, edges joining them by
    their numbers, the edges they stand for by whole-set numbers, weights,
    their numbers in the part's tree)."""
    ids = part[1]
    ends = [c[0].ravel() for c in crosses if c[0].size]
    mine = np.unique(np.concatenate(ends)) if ends else np.zeros(0, dtype=np.int64)
    mine = mine[np.isin(mine, ids)]
    rows = _rows_of(ids, mine).astype(np.int32)
    links, which = _core.compress_tree(ids.shape[0], tree[0], tree[1], rows)
    ident, w = _identities(ids, tree, which)
    return mine.astype(np.int64), mine[links].astype(np.int32), ident, w, which


@task
def skeleton(n_parts, *items):
    """Which edges across the whole tree takes and which edges of the
    parts' trees it leaves out (items: terminal_tree() of each part, then
    the edges across of every pair): (the edges across taken, by whole-set
    numbers, keys; for each part the numbers of its tree's edges left
    out)."""
    terms, crosses = items[:n_parts], items[n_parts:]
    ident = np.concatenate([t[2] for t in terms] + [c[0] for c in crosses])
    w = np.concatenate([t[3] for t in terms] + [c[1] for c in crosses])
    links = np.concatenate([t[1] for t in terms] + [c[0] for c in crosses])
    part = np.concatenate([np.full(t[3].shape[0], p) for p, t in enumerate(terms)] +
                          [np.full(c[1].shape[0], -1) for c in crosses]).astype(np.int64)
    which = np.concatenate([t[4] for t in terms] +
                           [np.zeros(c[1].shape[0], dtype=np.int64) for c in crosses])
    if w.size == 0:
        return _empty_edges(), [np.zeros(0, dtype=np.int64)] * n_parts
    numbers, verts = np.unique(links, return_inverse=True)
    verts = verts.reshape(links.shape).astype(np.int32)
    kept = np.zeros(w.shape[0], dtype=bool)
    forest = _core.identity_forest(numbers.shape[0], verts, ident, w)
    # every part takes an edge of the tree across, so their terminals are
    # joined: a tree of them
    if forest.shape[0] != numbers.shape[0] - 1:
        raise RuntimeError("[korvane] the distributed build's edges across do not join its "
                           "parts")
    kept[forest] = True
    across = (part < 0) & kept
    dropped = [np.sort(which[(part == p) & ~kept]) for p in range(n_parts)]
    return (ident[across], w[across]), dropped


@task
def part_piece(part, tree, skel, i, scale, trees):
    """Part i's piece of the tree: its tree's edges that the whole tree
    takes, by whole-set numbers, in distances, in the edge order."""
    return _core.part_piece(tree[0], tree[1], part[1], skel[1][i], scale, settings_of(trees))


@task
def cross_piece(skel, scale, trees):
    """The edges across parts that the whole tree takes, as a piece."""
    ends, w = skel[0]
    return _core.edges_piece(ends, w, scale, settings_of(trees))


def piece_sample(piece, count):
    """The size of a piece of the tree and `count` of its edges evenly
    spread (endpoints, weights), for the ranges of the merge."""
    ends, w = piece
    m = w.shape[0]
    at = np.arange(min(count, m)) * m // max(min(count, m), 1)
    return m, ends[at], w[at]


def split_piece(piece, splitters):
    """A piece of the tree cut at the edges `splitters` (endpoints,
    weights; in the edge order) into ranges: each range's edges come before
    the next splitter."""
    ends, w = piece
    at = [0] + list(_core.piece_places(ends, w, splitters[0], splitters[1])) + [w.shape[0]]
    return [(ends[at[r]:at[r + 1]], w[at[r]:at[r + 1]]) for r in range(len(at) - 1)]


def merge_range(*pieces):
    """The pieces of one range of the edge order merged: (endpoints m x 2,
    weights)."""
    return _core.merge_pieces(list(pieces))


def part_core(part, tree, scale, trees):
    """A part's core distances by whole-set number: (numbers, distances)."""
    return part[1], _core.core_distances(tree[3], scale, settings_of(trees))
