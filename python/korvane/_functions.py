"""Minimum spanning trees of points, their cuts and their hierarchies."""

import warnings

from sklearn.utils._param_validation import validate_params

from . import _checks, _core


class FewerClustersWarning(UserWarning):
    """Fewer clusters were formed than asked for: no further edge of the
    tree leaves two pieces that both hold at least the size threshold."""


@validate_params({
    "X": ["array-like"], "M": [_checks.limit("M")], "metric": _checks.METRIC,
    "p": [_checks.limit("p")], "algorithm": _checks.ALGORITHM, "n_threads": _checks.THREADS,
    "random_state": _checks.RANDOM_STATE,
})
def mst_points(X, M=1, metric="euclidean", p=2, algorithm="auto", n_threads=None,
               random_state=None):
    """Minimum spanning tree of points.

    The exact minimum spanning tree of the rows of `X` in the chosen
    metric, or with ``M > 1`` of their mutual reachability distances
    ``max(core(a), core(b), d(a, b))``, where ``core(a)`` is the distance
    from `a` to its `M`-th nearest point (`a` itself being the first).

    Parameters
    ----------
    X : array-like of shape (n_samples, n_features)
        The points, one per row: a NumPy array of any numeric type in
        either memory order, or a pandas DataFrame. A Fortran-ordered
        float64 array is read in place; anything else is converted once.
        Must not hold NaN or infinite values.
    M : int, default=1
        Smoothing: 1 for plain distances, larger for mutual reachability
        distances; from 1 to n_samples.
    metric : {"euclidean", "manhattan", "maximum", "minkowski", "cosine"}, \
            default="euclidean"
        The distance between points. "cosine" is ``1 - cos(a, b)``; its
        trees are built on the rows scaled to length 1, so no row may be
        all zeros.
    p : float, default=2
        The order of the Minkowski metric (at least 1); not used by the
        other metrics.
    algorithm : {"auto", "kdtree", "balltree", "prim", "brute", "approx"}, \
            default="auto"
        How the tree is built: Boruvka's algorithm on a k-d tree or a ball
        tree, Prim's algorithm, or blocked brute force (Euclidean and
        cosine metrics only); "auto" takes the one predicted to be the
        fastest. Every exact algorithm gives the same tree. "approx"
        builds an approximate tree from a 30-nearest-neighbour graph
        (Euclidean and cosine metrics only), for large high-dimensional
        data.
    n_threads : int, optional
        Threads to use, from 1 to 1024 (the result does not depend on it;
        no more threads run than the machine has cores); None for half the
        processors or the environment variable ``KORVANE_NUM_THREADS``.
    random_state : int, RandomState instance or None, default=None
        The seed of the approximate builder (``algorithm="approx"``);
        not used by the others.

    Returns
    -------
    edges : ndarray of shape (n_samples - 1, 3), dtype float64
        One edge per row, in order of nondecreasing weight: the two
        endpoints as 0-based row numbers of `X` (whole numbers stored as
        floats, the smaller first) and the weight.

    See Also
    --------
    cut_mst : Cuts such a tree into clusters.
    to_linkage : Its single-linkage hierarchy for SciPy.
    Korvane : Clusters points in one step.

    Notes
    -----
    The computation runs without the GIL and stops on Ctrl-C
    (``KeyboardInterrupt``), freeing its memory and threads.

    Examples
    --------
    >>> import numpy as np
    >>> import korvane
    >>> X = np.array([[0.0, 0.0], [1.0, 0.0], [5.0, 0.0]])
    >>> korvane.mst_points(X)
    array([[0., 1., 1.],
           [1., 2., 4.]])
    """
    X = _checks.as_points(X, "X")
    settings = _checks.tree_settings(metric, p, algorithm, n_threads, random_state)
    with _checks.refusals({"points": "X"}):
        edges, _ = _core.mst_points(X, M, settings)
    return edges


@validate_params({
    "edges": ["array-like"], "k": [_checks.limit("k")],
    "min_cluster_size": [_checks.limit("min_cluster_size")],
    "min_cluster_factor": [_checks.limit("min_cluster_factor")],
    "skip_leaves": _checks.FLAG, "adaptive": _checks.FLAG,
})
def cut_mst(edges, k, min_cluster_size=1, min_cluster_factor=0.25, skip_leaves=False,
            adaptive=False):
    """Cut a spanning tree into clusters under a size rule.

    Edges are examined from the heaviest down, and an edge is removed only
    when both pieces it leaves hold at least the size threshold
    ``max(min_cluster_size, floor(n * min_cluster_factor / k))`` vertices,
    until `k` clusters exist. When no further edge can be removed, fewer
    clusters come back, with a :class:`FewerClustersWarning`.

    Parameters
    ----------
    edges : array-like of shape (n_samples - 1, 3)
        The tree: one edge per row, its endpoints (0-based vertex numbers
        from 0 to n_samples - 1) in columns 0 and 1 and its weight in
        column 2, rows in any order (further columns are ignored), as
        :func:`mst_points` returns it; or a DataFrame of such columns.
    k : int
        The number of clusters wanted, from 1 to n_samples.
    min_cluster_size : int, default=1
        The smallest size threshold (at least 0).
    min_cluster_factor : float, default=0.25
        The threshold as a fraction of an even share ``n / k``; in (0, 1).
    skip_leaves : bool, default=False
        If True, leaves (vertices of one edge) do not count toward sizes
        (``n`` then counts the other vertices) and their edges are never
        cut.
    adaptive : bool, default=False
        If True, the threshold divides by one more than the clusters formed
        so far instead of by `k`, and the scan restarts at the heaviest
        edge after every cut.

    Returns
    -------
    labels : ndarray of shape (n_samples,), dtype int64
        The cluster of each vertex, 0 .. (clusters formed - 1); cluster
        ``j + 1`` is the one split off by the ``j``-th cut.
    cut_edges : ndarray of shape (clusters formed - 1,), dtype int64
        The rows of `edges` removed, in order of removal.
    threshold : int
        The size threshold in force when the cutting stopped. When at least
        one edge was removed, every cluster holds at least that many
        (counted) vertices; when none could be (``k=1``, or no edge leaves
        two pieces that large), the one cluster holds every vertex, however
        few, and the threshold (the one the warning names) can exceed its
        size.

    Raises
    ------
    ValueError
        If `edges` holds no vertex numbers, a self-loop or a NaN weight, or
        does not describe a tree.

    Examples
    --------
    >>> import numpy as np
    >>> import korvane
    >>> mst = np.array([[0, 1, 1], [1, 2, 1], [2, 3, 1],   # vertices 0-3
    ...                 [4, 5, 1], [5, 6, 1], [6, 7, 1],   # vertices 4-7
    ...                 [3, 4, 5],                         # the gap
    ...                 [7, 8, 10]])                       # an outlier
    >>> labels, cut_edges, threshold = korvane.cut_mst(mst, k=2, min_cluster_size=2)
    >>> labels
    array([0, 0, 0, 0, 1, 1, 1, 1, 1])
    >>> cut_edges
    array([6])
    """
    E = _checks.as_edges(edges, "edges")
    settings = _checks.cluster_settings([k], min_cluster_size, min_cluster_factor,
                                        skip_leaves, adaptive)
    with _checks.refusals({"tree": "edges"}, E):
        res = _core.cut_tree(E, k, settings)
    warn_fewer_clusters([k], [res["found"]], [res["threshold"]], [res["shortfall"]],
                        skip_leaves)
    return res["labels"], res["cut_edges"], int(res["threshold"])


@validate_params({"edges": ["array-like"]})
def to_linkage(edges):
    """The single-linkage hierarchy of a spanning tree as a SciPy linkage
    matrix.

    The minimum spanning tree of points holds their single-linkage
    hierarchy: joining its vertices along its edges in order of weight
    merges the clusters as single linkage does. The result works with
    :func:`scipy.cluster.hierarchy.fcluster`, ``dendrogram`` and the other
    functions that take a linkage matrix; for the tree of
    ``mst_points(X)`` it equals ``scipy.cluster.hierarchy.linkage(X,
    "single")`` up to the order of merges at equal heights.

    Parameters
    ----------
    edges : array-like of shape (n_samples - 1, 3)
        The tree, as :func:`cut_mst` takes it (0-based endpoints, weights,
        rows in any order).

    Returns
    -------
    Z : ndarray of shape (n_samples - 1, 4), dtype float64
        Row ``i`` merges the clusters ``Z[i, 0] < Z[i, 1]`` (vertices are
        0 .. n_samples - 1, the cluster of row ``j`` is ``n_samples + j``)
        at height ``Z[i, 2]`` into a cluster of ``Z[i, 3]`` vertices.

    Examples
    --------
    >>> import numpy as np
    >>> import korvane
    >>> from scipy.cluster.hierarchy import fcluster
    >>> X = np.array([[0.0], [1.0], [5.0], [6.0]])
    >>> Z = korvane.to_linkage(korvane.mst_points(X))
    >>> fcluster(Z, t=2, criterion="maxclust")
    array([1, 1, 2, 2], dtype=int32)
    """
    E = _checks.as_edges(edges, "edges")
    if E.shape[0] == 0:
        raise ValueError("`edges` must have at least one row: a linkage matrix joins at "
                         "least two points")
    with _checks.refusals({"tree": "edges"}, E):
        Z = _core.linkage(E)
    if (Z[:, 2] < 0).any():
        raise ValueError("`edges` must have non-negative weights (column 2): they are "
                         "the heights of the merges")
    return Z


def warn_fewer_clusters(k, found, threshold, shortfall, skip_leaves, plain_found=None,
                        M=None, stacklevel=4):
    """Warns (FewerClustersWarning) when some k asked for gave fewer
    clusters, naming what the library found stopped the cutting
    (`shortfall`, for each k: "none", "size_rule" or "smoothing"): the size
    threshold, or M when the tree of plain distances gave more clusters
    (plain_found of them). `stacklevel` points the warning at the caller's
    line (cut_mst() behind its parameter check, the estimator's fit())."""
    short = [i for i in range(len(k)) if shortfall[i] != "none"]
    if not short:
        return
    why = [f"found {found[i]} cluster{'' if found[i] == 1 else 's'}, not {k[i]}: no "
           f"further edge leaves two pieces of at least {threshold[i]} points"
           f"{' not counting leaves' if skip_leaves else ''}" for i in short]
    more = ""
    if len(why) > 3:
        more = f"\n(and so for {len(why) - 3} more values of k)"
        why = why[:3]
    hint = "\nLower `min_cluster_size` or `min_cluster_factor` to allow smaller clusters."
    for i in short:
        if shortfall[i] == "smoothing":
            hint = (f"\n`M` = {M} stops the cutting: its smoothed distances join groups "
                    "smaller than M to their neighbours, and the tree of plain distances "
                    f"(M = 1) gives {plain_found[i]} clusters for k = {k[i]}. Lower `M` "
                    "to keep such groups.")
            break
    warnings.warn("\n".join(why) + more + hint, FewerClustersWarning, stacklevel=stacklevel)
