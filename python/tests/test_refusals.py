"""Every function of the extension refuses what the package's functions
refuse, naming the input as the library names it, and the package words
it naming the argument: the cases of a reliability audit and each bad
setting, one line each. No bad input reaches an assertion."""

import warnings

import numpy as np
import pytest
from sklearn.utils._param_validation import InvalidParameterError

import korvane
from korvane import Korvane, _core

X = np.asfortranarray(np.random.default_rng(34).normal(size=(20, 2)))
TREE = korvane.mst_points(X)
CYCLE = np.array([[0, 1, 1.0], [1, 2, 1.0], [2, 0, 2.0]])
LABELS = np.tile(np.array([0, 1], dtype=np.int32), 10)


def trees(**kw):
    s = _core.TreeSettings()
    for key, value in kw.items():
        setattr(s, key, value)
    return s


def clusters(**kw):
    s = _core.ClusterSettings()
    s.k = [2]
    for key, value in kw.items():
        setattr(s, key, value)
    return s


# (call, the input the library names, the kind of refusal)
CORE = [
    (lambda: _core.mst_points(np.zeros((25, 0), order="F"), 1, trees()), "points", "empty"),
    (lambda: _core.mst_points(X, 0, trees()), "M", "range"),
    (lambda: _core.mst_points(X, 21, trees()), "M", "range"),
    (lambda: _core.mst_points(X, 1, trees(metric="manhattan", algorithm="approx")), "algorithm",
     "metric"),
    (lambda: _core.mst_points(X, 1, trees(algorithm="approx", n_neighbors=0)), "n_neighbors",
     "range"),
    (lambda: _core.mst_points(X, 1, trees(n_threads=1025)), "n_threads", "range"),
    (lambda: _core.mst_points(X, 1, trees(metric="minkowski", p=0.5)), "p", "range"),
    (lambda: _core.mst_points(np.where(X > 0, np.nan, X), 1, trees()), "points", "not_finite"),
    (lambda: _core.mst_points(np.vstack([X, [0, 0]]), 1, trees(metric="cosine")), "points",
     "no_direction"),
    (lambda: _core.mst_points([[1e308, 1e308], [0, 0], [1e-300, 0]], 1,
                              trees(algorithm="kdtree")), "points", "distance_lost"),
    (lambda: _core.mst_points([[-1e308], [1e308]], 1, trees()), "points", "distance_overflow"),
    (lambda: trees(metric="hamming"), "metric", "name"),
    (lambda: trees(algorithm="fast"), "algorithm", "name"),
    (lambda: _core.cluster(X, trees(), clusters(k=[0])), "k", "range"),
    (lambda: _core.cluster(X, trees(), clusters(k=[2, 21])), "k", "range"),
    (lambda: _core.cluster(X, trees(), clusters(M=21)), "M", "range"),
    (lambda: _core.cluster(X, trees(), clusters(min_cluster_size=-1)), "min_cluster_size",
     "range"),
    (lambda: _core.cluster(X, trees(), clusters(min_cluster_factor=1.0)), "min_cluster_factor",
     "open_range"),
    (lambda: _core.cluster(X, trees(), clusters(n_threads=0)), "n_threads", "range"),
    (lambda: _core.cluster(X, trees(algorithm="brute", metric="maximum"), clusters()),
     "algorithm", "metric"),
    (lambda: _core.cut_tree(TREE, 0, clusters()), "k", "range"),
    (lambda: _core.cut_tree(TREE, 2, clusters(min_cluster_factor=0.0)), "min_cluster_factor",
     "open_range"),
    (lambda: _core.cut_tree(TREE[:, :2], 2, clusters()), "tree", "form"),
    (lambda: _core.predict(X, LABELS[1:], np.ones(2), False, X, trees()), "labels", "size"),
    (lambda: _core.predict(X, LABELS + 1, np.ones(2), False, X, trees()), "labels", "range"),
    (lambda: _core.predict(X, LABELS, np.ones(2), False, X[:, :1], trees()), "new_points",
     "size"),
    (lambda: _core.predict(X, LABELS, np.ones(2), False, np.full((2, 2), np.inf), trees()),
     "new_points", "not_finite"),
    (lambda: _core.predict(X, LABELS, np.ones(2), False, X, trees(n_threads=0)), "n_threads",
     "range"),
]


@pytest.mark.parametrize("call, name, kind", CORE)
def test_the_extension_refuses_each_bad_setting_by_the_librarys_name(call, name, kind):
    with pytest.raises(_core.InputError) as caught:
        call()
    assert (caught.value.input, caught.value.kind) == (name, kind)
    assert not str(caught.value).startswith("[korvane] Assertion")


@pytest.mark.parametrize("call, problem", [
    (lambda: _core.cut_tree(np.array([[0, 3, 1.0], [1, 2, 1.0]]), 2, clusters()),
     "vertex_number"),
    (lambda: _core.cut_tree(np.array([[0, 1, 1.0], [2, 2, 1.0]]), 2, clusters()), "self_loop"),
    (lambda: _core.cut_tree(np.array([[0, 1, 1.0], [1, 2, np.nan]]), 2, clusters()),
     "missing_weight"),
    (lambda: _core.cut_tree(CYCLE, 2, clusters()), "not_a_tree"),
    (lambda: _core.linkage(CYCLE), "not_a_tree"),
    (lambda: _core.linkage(np.array([[0, 1, 1.0], [1, 5, 1.0]])), "vertex_number"),
])
def test_the_extension_refuses_edge_lists_that_are_no_tree(call, problem):
    with pytest.raises(_core.EdgeListError) as caught:
        call()
    assert caught.value.problem == problem


# The audit's cases through the package, and what the package says.
@pytest.mark.parametrize("call, error, message", [
    (lambda: Korvane(n_clusters=b"2").fit(X), TypeError, "The 'n_clusters' parameter"),
    (lambda: Korvane(n_clusters={2: 3}).fit(X), TypeError, "The 'n_clusters' parameter"),
    (lambda: Korvane(n_clusters=[2, b"3"]).fit(X), InvalidParameterError,
     "must hold only whole numbers"),
    (lambda: korvane.mst_points([[1e308, 1e308], [0, 0], [1e-300, 0]], algorithm="kdtree"),
     ValueError, "`X` spans too many orders of magnitude"),
    (lambda: Korvane(n_clusters=1, M=1, algorithm="kdtree").fit([[1e308, 1e308], [0, 0],
                                                            [1e-300, 0]]),
     ValueError, "`X` spans too many orders of magnitude"),
    (lambda: Korvane(algorithm="approx", metric="manhattan").fit(X), ValueError,
     '`algorithm` "approx" works in the "euclidean" and "cosine" metrics only'),
    (lambda: korvane.mst_points(X, algorithm="approx", metric="maximum"), ValueError,
     '`algorithm` "approx" works in the "euclidean" and "cosine" metrics only'),
    (lambda: Korvane(n_threads=1025).fit(X), InvalidParameterError, "The 'n_threads' param"),
    (lambda: korvane.cut_mst(TREE, k=21), ValueError, "`k` must be at least 1 and at most 20"),
    (lambda: korvane.cut_mst(CYCLE, k=2), ValueError, "`edges` must describe a tree"),
    (lambda: korvane.to_linkage(np.array([[0, 1, 1.0], [1, 5, 1.0]])), ValueError,
     "`edges` must hold vertex numbers: whole numbers from 0 to 2"),
    (lambda: Korvane(n_clusters=2).fit(X).predict(np.zeros((2, 3))), ValueError,
     "X has 3 features"),
])
def test_the_package_words_each_refusal_naming_the_argument(call, error, message):
    with pytest.raises(error, match=message):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", korvane.FewerClustersWarning)
            call()


def test_more_threads_than_cores_give_the_same_result():
    # the library runs no more threads than the machine has cores
    one = Korvane(n_clusters=2, n_threads=1).fit(X)
    many = Korvane(n_clusters=2, n_threads=1024).fit(X)
    np.testing.assert_array_equal(many.labels_, one.labels_)
    np.testing.assert_array_equal(korvane.mst_points(X, n_threads=1024), TREE)


def test_the_approximate_builder_is_repeatable_with_a_seed():
    one = korvane.mst_points(X, M=2, algorithm="approx", random_state=3)
    np.testing.assert_array_equal(korvane.mst_points(X, M=2, algorithm="approx",
                                                     random_state=3), one)
    # with fewer points than neighbours, its graph is complete: the exact tree
    np.testing.assert_array_equal(one, korvane.mst_points(X, M=2))
