"""mst_points(), cut_mst() and to_linkage(): against SciPy and plain
models on many random inputs, their promises, and their errors."""

import warnings

import numpy as np
import pandas as pd
import pytest
from scipy.cluster.hierarchy import dendrogram, fcluster, linkage
from scipy.sparse.csgraph import minimum_spanning_tree
from sklearn.utils._param_validation import InvalidParameterError

import korvane
from models import distances, model_cut, random_points, random_tree, reachability

# (orders of Minkowski's metric above 16 are measured another way)
METRICS = [("euclidean", 2), ("manhattan", 2), ("maximum", 2), ("minkowski", 3),
           ("minkowski", 1.5), ("cosine", 2), ("minkowski", 40)]


# ---- mst_points -----------------------------------------------------------------

def test_mst_points_is_the_minimum_spanning_tree_of_scipys_distances():
    rng = np.random.default_rng(400)
    for case in range(60):
        metric, p = METRICS[case % len(METRICS)]
        n = int(rng.choice([3, 12, 70]))
        d = int(rng.choice([1, 2, 3, 4, 17]))
        X = random_points(rng, n, d)
        if metric == "cosine":
            X[~X.any(axis=1), 0] = 1.0
        M = min(int(rng.choice([1, 1, 3])), n)
        algorithms = ["auto", "kdtree", "balltree", "prim"]
        if metric in ("euclidean", "cosine"):
            algorithms.append("brute")
        algorithm = algorithms[case % len(algorithms)]
        info = f"case {case}: {metric} p={p} n={n} d={d} M={M} {algorithm}"
        E = korvane.mst_points(X, M=M, metric=metric, p=p, algorithm=algorithm,
                               n_threads=1 + case % 2)
        assert E.shape == (n - 1, 3) and E.dtype == np.float64, info
        D = reachability(distances(X, metric, p), M)
        i, j = E[:, 0].astype(int), E[:, 1].astype(int)
        # each weight is the distance of its endpoints, and the tree spans
        # the points with the least total weight
        np.testing.assert_allclose(E[:, 2], D[i, j], rtol=1e-12, atol=1e-15, err_msg=info)
        assert (i < j).all() and (np.diff(E[:, 2]) >= 0).all(), info
        assert len(np.unique(fcluster(korvane.to_linkage(E), t=1, criterion="maxclust"))) == 1
        # the weights of the plain minimum spanning tree of the same
        # distances (csgraph takes values near 0 for no edge: the distances
        # are scaled to a least positive one of 1, and zeros become 1e-4)
        unit = D[D > 0].min() if (D > 0).any() else 1.0
        G = np.where(D > 0, D / unit, 1e-4)
        np.fill_diagonal(G, 0)
        plain = minimum_spanning_tree(G).data
        plain = np.where(plain < 0.5, 0, plain * unit)
        assert len(plain) == n - 1, info
        np.testing.assert_allclose(E[:, 2], np.sort(plain), rtol=1e-12, atol=1e-15,
                                   err_msg=info)


def test_every_algorithm_and_thread_count_gives_the_same_tree():
    rng = np.random.default_rng(5)
    X = random_points(rng, 300, 3)
    for metric, p in METRICS:
        if metric == "cosine":
            X[~X.any(axis=1), 0] = 1.0
        algorithms = ["kdtree", "balltree", "prim"] + (
            ["brute"] if metric in ("euclidean", "cosine") else [])
        for M in (1, 4):
            ref = korvane.mst_points(X, M=M, metric=metric, p=p, algorithm="auto", n_threads=1)
            for algorithm in algorithms:
                for threads in (1, 2):
                    E = korvane.mst_points(X, M=M, metric=metric, p=p, algorithm=algorithm,
                                           n_threads=threads)
                    np.testing.assert_array_equal(E, ref, err_msg=f"{metric} {algorithm}")


def test_mst_points_takes_any_layout_and_type_without_changing_the_tree():
    rng = np.random.default_rng(6)
    X = rng.integers(-50, 50, size=(200, 3)).astype(np.float64)
    ref = korvane.mst_points(np.asfortranarray(X), M=3)
    for variant in (np.ascontiguousarray(X), X.astype(np.float32), X.astype(np.int32),
                    np.asfortranarray(X.astype(np.float32)), X[::1, :].copy(order="F"),
                    pd.DataFrame(X, columns=["a", "b", "c"]), X.tolist(),
                    np.hstack([X, X])[:, :3]):
        np.testing.assert_array_equal(korvane.mst_points(variant, M=3), ref)


def test_mst_points_scales_with_the_data():
    rng = np.random.default_rng(7)
    X = rng.normal(size=(80, 3))
    for metric, p in METRICS:
        E = korvane.mst_points(X, metric=metric, p=p)
        for j in (-600, -3, 300):
            S = korvane.mst_points(X * 2.0**j, metric=metric, p=p)
            np.testing.assert_array_equal(S[:, :2], E[:, :2])
            if metric == "cosine":
                np.testing.assert_array_equal(S[:, 2], E[:, 2])
            else:
                np.testing.assert_allclose(S[:, 2], E[:, 2] * 2.0**j, rtol=1e-13,
                                           err_msg=metric)


def test_mst_points_on_tiny_inputs():
    assert korvane.mst_points(np.array([[1.0, 2.0]])).shape == (0, 3)
    np.testing.assert_array_equal(korvane.mst_points([[0.0], [3.0]]), [[0, 1, 3]])
    # equal points: weight 0
    np.testing.assert_array_equal(korvane.mst_points([[1.0, 1.0]] * 3)[:, 2], [0, 0])


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(X=[[1.0, np.nan]]), ValueError, r"`X` must hold only finite values \(no NaN or "
     r"infinity\): 1 value in 1 row is not, the first in row 0 \(column 1\)"),
    (dict(X=[[1.0, np.inf]]), ValueError, r"`X` must hold only finite values \(no NaN or "
     r"infinity\): 1 value in 1 row is not"),
    (dict(X=[1.0, 2.0]), ValueError, "`X`: Expected 2D array"),
    (dict(X=np.zeros((2, 2, 2))), ValueError, "`X`: Found array with dim 3"),
    (dict(X=np.zeros((0, 2))), ValueError, "`X`: Found array with 0 sample"),
    (dict(X=np.zeros((3, 0))), ValueError, "`X`: Found array with 0 feature"),
    (dict(X=[["a", "b"]]), ValueError, "`X`: "),
    (dict(X=np.array([[{"a": 1}]], dtype=object)), TypeError, "`X`: "),
    (dict(X=np.ones((3, 2)), M=0), InvalidParameterError, "The 'M' parameter of mst_points"),
    (dict(X=np.ones((3, 2)), M=4), ValueError, "`M` must be at least 1 and at most 3"),
    (dict(X=np.ones((3, 2)), M=1.5), InvalidParameterError, "The 'M' parameter"),
    (dict(X=np.ones((3, 2)), M="2"), TypeError, "The 'M' parameter"),
    (dict(X=np.ones((3, 2)), metric="hamming"), InvalidParameterError, "The 'metric' parameter"),
    (dict(X=np.ones((3, 2)), metric="minkowski", p=0.5), InvalidParameterError, "The 'p' param"),
    (dict(X=np.ones((3, 2)), metric="minkowski", p=np.inf), InvalidParameterError, "The 'p' "),
    (dict(X=np.ones((3, 2)), algorithm="fast"), InvalidParameterError, "The 'algorithm' param"),
    (dict(X=np.ones((3, 2)), metric="manhattan", algorithm="brute"), ValueError,
     '`algorithm` "brute" works in the "euclidean" and "cosine" metrics only'),
    (dict(X=[[1.0, 0.0], [0.0, 0.0]], metric="cosine"), ValueError,
     r"`X` has rows of length 0 \(row 1\)"),
    (dict(X=np.ones((3, 2)), n_threads=0), InvalidParameterError, "The 'n_threads' parameter"),
    (dict(X=np.ones((3, 2)), n_threads=2.5), InvalidParameterError, "The 'n_threads' param"),
    (dict(X=[[1.7e308], [-1.7e308]]), ValueError, "exceeds the largest double"),
])
def test_mst_points_refuses_bad_arguments_by_name(kwargs, error, message):
    with pytest.raises(error, match=message):
        korvane.mst_points(**kwargs)


def test_mst_points_refuses_sparse_matrices():
    from scipy.sparse import csr_matrix
    with pytest.raises(TypeError, match="`X`: A sparse matrix was passed"):
        korvane.mst_points(csr_matrix(np.eye(3)))


# ---- cut_mst -----------------------------------------------------------------------

def test_cut_mst_follows_the_model_of_the_size_rule():
    rng = np.random.default_rng(11)
    for case in range(150):
        n = int(rng.choice([2, 3, 5, 20, 60]))
        E = random_tree(rng, n, ties=case % 3 == 0)
        k = int(rng.integers(1, min(n, 8) + 1))
        size = int(rng.choice([0, 1, 2, 5]))
        factor = float(rng.choice([0.1, 0.25, 0.5, 0.9]))
        skip, adaptive = bool(case % 4 == 1), bool(case % 5 == 2)
        info = f"case {case}: n={n} k={k} size={size} factor={factor} {skip} {adaptive}"
        # rows in any order: the model takes them in order of weight, ties
        # in the given order, as cut_mst() does
        shuffled = E[rng.permutation(n - 1)]
        rows = np.argsort(shuffled[:, 2], kind="stable")
        want, want_cuts = model_cut(shuffled[rows], k, size, factor, skip, adaptive)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvane.FewerClustersWarning)
            labels, cuts, threshold = korvane.cut_mst(shuffled, k, size, factor, skip, adaptive)
        np.testing.assert_array_equal(labels, want, err_msg=info)
        np.testing.assert_array_equal(cuts, rows[want_cuts], err_msg=info)
        # the promise: every cluster holds at least the threshold counted vertices
        deg = np.bincount(E[:, :2].astype(int).ravel(), minlength=n)
        counted = deg > 1 if skip else np.ones(n, bool)
        if len(cuts):
            assert np.bincount(labels[counted], minlength=len(cuts) + 1).min() >= threshold, info
        else:
            # nothing cut: one cluster holds every vertex, whatever the threshold
            assert (labels == 0).all() and threshold >= 0, info


def test_cut_mst_readme_example_and_warning():
    mst = np.array([[0, 1, 1], [1, 2, 1], [2, 3, 1], [4, 5, 1], [5, 6, 1], [6, 7, 1],
                    [3, 4, 5], [7, 8, 10]])
    labels, cuts, threshold = korvane.cut_mst(mst, k=2, min_cluster_size=2)
    np.testing.assert_array_equal(labels, [0, 0, 0, 0, 1, 1, 1, 1, 1])
    np.testing.assert_array_equal(cuts, [6])
    assert threshold == 2
    labels, cuts, _ = korvane.cut_mst(mst, k=2)
    np.testing.assert_array_equal(cuts, [7])
    # a data frame with further columns is read by its first three
    frame = pd.DataFrame(np.column_stack([mst, np.zeros(8)]), columns=list("abcd"))
    np.testing.assert_array_equal(korvane.cut_mst(frame, k=2, min_cluster_size=2)[0],
                                  [0, 0, 0, 0, 1, 1, 1, 1, 1])
    with pytest.warns(korvane.FewerClustersWarning, match="found 2 clusters, not 3: no "
                      "further edge leaves two pieces of at least 4 points"):
        labels, cuts, threshold = korvane.cut_mst(mst, k=3, min_cluster_size=4)
    assert len(cuts) == 1 and threshold == 4


@pytest.mark.parametrize("edges, kwargs, error, message", [
    ([[0, 1, 1.0], [1, 3, 1.0]], {}, ValueError, "whole numbers from 0 to 2"),
    ([[0, 1, 1.0], [1, -1, 1.0]], {}, ValueError, "must hold vertex numbers"),
    ([[0, 1, 1.0], [1, 1.5, 1.0]], {}, ValueError, "must hold vertex numbers"),
    ([[0, 1, 1.0], [np.nan, 1, 1.0]], {}, ValueError, "must hold vertex numbers"),
    ([[0, 1, 1.0], [2, 2, 1.0]], {}, ValueError, r"must not join a vertex to itself \(row 1\)"),
    ([[0, 1, 1.0], [1, 2, np.nan]], {}, ValueError, "must not have NaN weights"),
    ([[0, 1, 1.0], [1, 0, 2.0]], {}, ValueError, "must describe a tree"),
    ([[0, 1], [1, 2]], {}, ValueError, "`edges`: Found array with 2 feature"),
    ([0, 1, 1.0], {}, ValueError, "`edges`: Expected 2D array"),
    ([[0, 1, 1.0]], dict(k=3), ValueError, "`k` must be at least 1 and at most 2"),
    ([[0, 1, 1.0]], dict(k=0), InvalidParameterError, "The 'k' parameter of cut_mst"),
    ([[0, 1, 1.0]], dict(min_cluster_size=-1), InvalidParameterError, "'min_cluster_size'"),
    ([[0, 1, 1.0]], dict(min_cluster_factor=1.0), InvalidParameterError,
     r"The 'min_cluster_factor' parameter of cut_mst must be a float in the range \(0.0, 1.0\)"),
    ([[0, 1, 1.0]], dict(skip_leaves=1), TypeError, "The 'skip_leaves' parameter"),
    ([[0, 1, 1.0]], dict(adaptive="yes"), TypeError, "The 'adaptive' parameter"),
])
def test_cut_mst_refuses_bad_arguments_by_name(edges, kwargs, error, message):
    kwargs.setdefault("k", 2)
    with pytest.raises(error, match=message):
        korvane.cut_mst(np.array(edges, dtype=float), **kwargs)


# ---- to_linkage -------------------------------------------------------------------

def test_to_linkage_equals_scipys_single_linkage():
    rng = np.random.default_rng(12)
    for case in range(30):
        n = int(rng.integers(2, 60))
        X = rng.normal(size=(n, 2))
        Z = korvane.to_linkage(korvane.mst_points(X))
        np.testing.assert_allclose(Z, linkage(X, "single"), rtol=1e-12, atol=0,
                                   err_msg=f"case {case}")


def test_to_linkage_with_ties_gives_scipys_partitions():
    # equal heights may merge in another order: the partitions at every
    # height are the same
    rng = np.random.default_rng(13)
    for case in range(20):
        X = rng.integers(0, 4, size=(40, 2)).astype(float)
        Z = korvane.to_linkage(korvane.mst_points(X))
        ref = linkage(X, "single")
        np.testing.assert_array_equal(Z[:, 2], ref[:, 2])
        for t in np.unique(Z[:, 2]):
            a = fcluster(Z, t=t, criterion="distance")
            b = fcluster(ref, t=t, criterion="distance")
            # the same partition, whatever the numbering
            assert len(set(zip(a, b))) == len(set(a)) == len(set(b))


def test_to_linkage_works_with_scipys_functions():
    rng = np.random.default_rng(14)
    E = random_tree(rng, 50)
    shuffled = E[rng.permutation(49)]
    Z = korvane.to_linkage(shuffled)
    np.testing.assert_array_equal(Z, korvane.to_linkage(E))
    from scipy.cluster.hierarchy import is_valid_linkage
    assert is_valid_linkage(Z)
    assert len(dendrogram(Z, no_plot=True)["leaves"]) == 50
    # fcluster into k clusters is the tree without its k - 1 heaviest edges
    labels = fcluster(Z, t=4, criterion="maxclust")
    lab, _, _ = korvane.cut_mst(E, k=4, min_cluster_size=1, min_cluster_factor=1e-9)
    assert len(set(zip(labels, lab))) == 4


@pytest.mark.parametrize("edges, message", [
    (np.zeros((0, 3)), "at least one row"),
    ([[0, 1, -1.0]], "non-negative weights"),
    ([[0, 1, 1.0], [0, 1, 2.0]], "must describe a tree"),
    ([[0, 4, 1.0], [0, 1, 2.0]], "whole numbers from 0 to 2"),
])
def test_to_linkage_refuses_bad_edges(edges, message):
    with pytest.raises(ValueError, match=message):
        korvane.to_linkage(np.array(edges, dtype=float))


def test_threads_default_from_the_environment(monkeypatch):
    X = np.random.default_rng(15).normal(size=(50, 2))
    ref = korvane.mst_points(X, n_threads=1)
    monkeypatch.setenv("KORVANE_NUM_THREADS", "2")
    np.testing.assert_array_equal(korvane.mst_points(X), ref)
    for value, message in (("x", "`KORVANE_NUM_THREADS` must be a whole number, not 'x'"),
                           ("0", "`KORVANE_NUM_THREADS` must be at least 1")):
        monkeypatch.setenv("KORVANE_NUM_THREADS", value)
        with pytest.raises(ValueError, match=message):
            korvane.mst_points(X)
