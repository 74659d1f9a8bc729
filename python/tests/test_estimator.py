"""The Korvane estimator: scikit-learn's conformance checks, the promises
the R suite checks on many random data sets, prediction, input handling
and errors."""

import pickle
import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.utils._param_validation import InvalidParameterError
from sklearn.utils.estimator_checks import parametrize_with_checks

import korvane
from korvane import Korvane
from models import blobs, distances


# scikit-learn's checks: all pass, with the defaults and with noise labels
# and plain distances, but the one that wants predict() to fail on NaN
# (marked as expected to fail by the estimator's tags: predict() labels such
# rows -1 with a warning, tested below, and fit() refuses them)
@parametrize_with_checks([Korvane(n_threads=1), Korvane(n_threads=2, noise=True, M=1)])
def test_scikit_learn_conformance(estimator, check):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvane.FewerClustersWarning)
        check(estimator)


def random_data(rng):
    """A few Gaussian groups of random sizes, from heavily overlapping to
    well apart, in 1 to 5 columns, sometimes with outliers or duplicated
    points."""
    d = int(rng.integers(1, 6))
    groups = int(rng.integers(1, 5))
    sizes = rng.integers(4, 61, groups)
    centres = rng.normal(0, rng.choice([0.5, 3, 20]), (groups, d))
    X = blobs(rng, sizes, centres, sd=1.0)
    if rng.random() < 0.3:
        X = np.vstack([X, rng.uniform(-30, 30, (3, d))])
    if rng.random() < 0.2:
        X = np.vstack([X, X[rng.integers(len(X), size=5)]])
    return X


def random_settings(rng, n):
    k = int(rng.choice([1, 2, 3, 4, 5, 6, int(rng.integers(1, n + 1))]))
    if rng.random() < 0.3:
        k = sorted({k, *map(int, rng.integers(1, n + 1, 3))})
    return dict(n_clusters=k, min_cluster_size=int(rng.choice([0, 1, 2, 3, 4, 10])),
                min_cluster_factor=float(rng.choice([0.05, 0.25, 0.5, 0.9])),
                skip_leaves=bool(rng.random() < 0.3), adaptive=bool(rng.random() < 0.3),
                refine=bool(rng.random() < 0.7), noise=bool(rng.random() < 0.4))


def random_cases(seed, count):
    """`count` random data sets with random settings, drawn one after the
    other from the generator seeded with `seed`, which comes along for the
    draws of each case."""
    rng = np.random.default_rng(seed)
    for case in range(count):
        X = random_data(rng)
        yield case, X, random_settings(rng, len(X)), rng


def fit_quietly(est, X):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvane.FewerClustersWarning)
        return est.fit(X)


def counted_sizes(est, labels):
    """Counted points per cluster (noise left out)."""
    n = len(labels)
    counted = np.ones(n, bool)
    if est.skip_leaves:
        counted = np.bincount(est.mst_[:, :2].astype(int).ravel(), minlength=n) > 1
    keep = counted & (labels >= 0)
    return np.bincount(labels[keep], minlength=labels.max() + 1)


def test_every_cluster_holds_at_least_the_threshold():
    for case, X, s, rng in random_cases(101, 60):
        est = fit_quietly(Korvane(**s), X)
        info = f"case {case}: {s}"
        thr = 0 if est.n_clusters_ == 1 else est.threshold_
        assert (counted_sizes(est, est.labels_) >= thr).all(), info
        assert est.labels_.max() == est.n_clusters_ - 1, info
        ks = np.atleast_1d(s["n_clusters"])
        n_counted = counted_sizes(est, np.zeros(len(X), int)).sum()
        # the documented threshold, or the second cut's, 8 times lower
        # (adaptively: at least the lower one)
        full = np.maximum(s["min_cluster_size"], np.trunc(n_counted * s["min_cluster_factor"] / ks))
        low = np.maximum(s["min_cluster_size"],
                         np.trunc(n_counted * (s["min_cluster_factor"] * 0.125) / ks))
        if s["adaptive"]:
            assert (est.thresholds_ >= low).all(), info
        else:
            assert ((est.thresholds_ == full) | (est.thresholds_ == low)).all(), info
        if est.clusterings_ is not None:
            for j in range(len(ks)):
                sizes = counted_sizes(est, est.clusterings_[:, j])
                if len(sizes) > 1:
                    assert (sizes >= est.thresholds_[j]).all(), f"{info} k = {ks[j]}"
        assert ((est.outlier_scores_ >= 0) & (est.outlier_scores_ <= 1)).all(), info
        if not s["noise"]:
            assert (est.labels_ >= 0).all(), info


def test_fewer_clusters_come_with_the_warning_and_only_then():
    for case, X, s, rng in random_cases(102, 40):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            est = Korvane(**s).fit(X)
        short = est.k_summary_["found"] < est.k_summary_["k"]
        warned = [w for w in caught if issubclass(w.category, korvane.FewerClustersWarning)]
        assert len(warned) == int(short.any()), f"case {case}"


def test_labels_do_not_depend_on_the_scale_of_the_data():
    for case, X, s, rng in random_cases(103, 20):
        ref = fit_quietly(Korvane(**s), X)
        Q = X[rng.integers(len(X), size=5)] + rng.normal(size=(5, X.shape[1]))
        for j in (-900, -300, -1, 7, 300, 900):
            got = fit_quietly(Korvane(**s), X * 2.0**j)
            info = f"case {case}, 2^{j}"
            np.testing.assert_array_equal(got.labels_, ref.labels_, err_msg=info)
            np.testing.assert_array_equal(got.outlier_scores_, ref.outlier_scores_, err_msg=info)
            assert got.suggested_k_ == ref.suggested_k_, info
            np.testing.assert_array_equal(got.predict(Q * 2.0**j), ref.predict(Q), err_msg=info)
    with pytest.raises(ValueError, match="`X` has points so far apart"):
        Korvane(n_clusters=1).fit([[-1e308, 0], [1e308, 0]])


def test_results_are_the_same_on_one_and_two_threads():
    for case, X, s, rng in random_cases(104, 15):
        metric = ["euclidean", "manhattan", "cosine"][case % 3]
        if metric == "cosine":
            X = X[X.any(axis=1)]
            s["n_clusters"] = np.minimum(s["n_clusters"], len(X)).tolist()
        one = fit_quietly(Korvane(metric=metric, n_threads=1, **s), X)
        two = fit_quietly(Korvane(metric=metric, n_threads=2, **s), X)
        for name in ("labels_", "outlier_scores_", "mst_", "core_distances_", "thresholds_",
                     "reference_levels_", "cut_edges_"):
            np.testing.assert_array_equal(getattr(one, name), getattr(two, name),
                                          err_msg=f"case {case}: {name}")
        np.testing.assert_array_equal(one.predict(X + 0.01), two.predict(X + 0.01))


def test_predict_gives_clustered_points_their_own_clusters():
    for case, X, s, rng in random_cases(105, 25):
        est = fit_quietly(Korvane(**s), X)
        np.testing.assert_array_equal(est.predict(X), est.labels_, err_msg=f"case {case}")


def test_predict_follows_the_nearest_point_in_the_trees_metric():
    # the rule: the clustered point nearest by plain distance, whatever M
    # (ties: the first)
    rng = np.random.default_rng(106)
    X = blobs(rng, [40, 40, 40], [(0, 0), (5, 0), (0, 5)], noise=10)
    Q = np.vstack([rng.uniform(-3, 8, (200, 2)), X[::7]])
    for metric, p, M in (("euclidean", 2, 1), ("euclidean", 2, 5), ("manhattan", 2, 3),
                         ("cosine", 2, 4), ("minkowski", 40, 2)):
        est = Korvane(n_clusters=3, M=M, metric=metric, p=p).fit(X)
        full = distances(np.vstack([X, Q]), metric, p)[len(X):, :len(X)]
        nearest = np.argmin(full, axis=1)
        np.testing.assert_array_equal(est.predict(Q), est.labels_[nearest], err_msg=metric)


def test_predict_labels_far_points_noise_when_noise_is_on():
    rng = np.random.default_rng(107)
    X = blobs(rng, [50, 50], [(0, 0), (6, 0)], sd=0.5)
    est = Korvane(n_clusters=2, noise=True).fit(X)
    labels = est.predict([[0, 0], [6, 0], [0, 40], [6, -40]])
    np.testing.assert_array_equal(labels, [est.labels_[0], est.labels_[60], -1, -1])
    # a fitted model predicts as it was fitted, until it is fitted again
    est.set_params(noise=False)
    np.testing.assert_array_equal(est.predict([[0, 40]]), [-1])
    # without noise labels, far points take their nearest cluster
    est.fit(X)
    np.testing.assert_array_equal(est.predict([[0, 40], [6, -40]]),
                                  [est.labels_[0], est.labels_[60]])


def test_several_k_suggest_one_and_keep_each_clustering():
    rng = np.random.default_rng(108)
    X = blobs(rng, [60, 60, 60], [(0, 0), (10, 0), (0, 10)], sd=0.7)
    est = Korvane(n_clusters=range(2, 7)).fit(X)
    assert est.suggested_k_ == 3 and est.n_clusters_ == 3
    assert est.clusterings_.shape == (180, 5)
    np.testing.assert_array_equal(est.clusterings_[:, 1], est.labels_)
    np.testing.assert_array_equal(est.k_summary_["k"], [2, 3, 4, 5, 6])
    # the evidence: k = 1 and the k asked; the chosen k passed the gap test
    ev = est.k_evidence_
    np.testing.assert_array_equal(ev["k"], [1, 2, 3, 4, 5, 6])
    assert est.choice_["rule"] == "gap" and ev["gap_tier"][list(ev["k"]).index(3)]
    # one k in a list is one k, and has no evidence
    one = Korvane(n_clusters=[3]).fit(X)
    assert one.clusterings_ is None and one.k_evidence_ is None
    # no k given: chosen from the data, here 3 of 1 .. 20
    chosen = Korvane().fit(X)
    assert chosen.suggested_k_ == 3 and chosen.n_clusters_ == 3
    np.testing.assert_array_equal(chosen.k_evidence_["k"], np.arange(1, 21))
    # a uniform cloud has no clear structure
    assert Korvane().fit(rng.uniform(size=(500, 2))).suggested_k_ == 1


def test_the_choice_follows_a_range_many_clusters_unequal_sizes_and_moons():
    rng = np.random.default_rng(109)
    # a range without 1 answers its best partition, weakly or not supported
    U = rng.uniform(size=(300, 3))
    est = Korvane(n_clusters=range(2, 7)).fit(U)
    assert 2 <= est.suggested_k_ <= 6 and est.n_clusters_ == est.suggested_k_
    assert est.choice_["strength"] in ("weak", "none")
    assert Korvane(n_clusters=range(1, 7)).fit(U).suggested_k_ == 1
    # the default range grows with the data: 30 blobs on a grid
    centres = [(10 * i, 10 * j) for i in range(6) for j in range(5)]
    X = blobs(rng, [60] * 30, centres, sd=1.0)
    est = Korvane().fit(X)
    assert est.suggested_k_ == 30 and est.k_evidence_["k"].max() >= 30
    # 100 points beside 2000 form, with k given and chosen
    X = blobs(rng, [100, 2000], [(0, 0), (12, 0)], sd=1.0)
    for est in (Korvane(n_clusters=2).fit(X), Korvane().fit(X)):
        assert est.n_clusters_ == 2 and sorted(np.bincount(est.labels_)) == [100, 2000]
    # two noisy moons: the same k on every seed
    arc = np.linspace(0, np.pi, 250)
    base = np.vstack([np.c_[np.cos(arc), np.sin(arc)], np.c_[1 - np.cos(arc), 0.5 - np.sin(arc)]])
    ks = [Korvane().fit(base + np.random.default_rng(s).normal(0, 0.08, base.shape)).suggested_k_
          for s in range(6)]
    assert ks == [2] * 6


def test_the_chosen_k_gives_the_clustering_of_asking_for_it():
    # the default M depends on k for few points: the chosen k's own M is
    # used, so the labels, M and tree are those of n_clusters=suggested_k_
    rng = np.random.default_rng(105)
    for n in (40, 120, 300, 900):
        for spread in (1.5, 6.0):
            X = blobs(rng, [n // 3] * 3, rng.normal(0, spread, size=(3, 2)), sd=1.0)
            chosen = Korvane().fit(X)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", korvane.FewerClustersWarning)
                given = Korvane(n_clusters=chosen.suggested_k_).fit(X)
            info = f"n {n} spread {spread}"
            np.testing.assert_array_equal(chosen.labels_, given.labels_, err_msg=info)
            assert chosen.M_ == given.M_, info
            np.testing.assert_array_equal(chosen.mst_, given.mst_, err_msg=info)
            ch = chosen.choice_
            assert ch["strength"] in ("clear", "moderate", "weak", "none"), info
            if chosen.suggested_k_ > 1:
                assert ch["best_k"] == chosen.suggested_k_, info


@pytest.mark.parametrize("shape", ["lognormal", "exponential", "gamma", "t3", "outliers"])
def test_skewed_and_heavy_tailed_clouds_have_no_clear_structure(shape):
    rng = np.random.default_rng(106)
    for n, d in ((111, 4), (300, 2), (1500, 12)):
        X = {"lognormal": lambda: rng.lognormal(size=(n, d)),
             "exponential": lambda: rng.exponential(size=(n, d)),
             "gamma": lambda: rng.gamma(2.0, size=(n, d)),
             "t3": lambda: rng.standard_t(3, size=(n, d)),
             "outliers": lambda: rng.standard_normal((n, d)) *
             np.where(rng.uniform(size=(n, 1)) < 0.05, 5.0, 1.0)}[shape]()
        est = Korvane().fit(X)
        assert est.suggested_k_ == 1, f"{shape} {n} x {d}"
        assert est.choice_["rule"] == "none"


def test_the_choice_is_repeatable_and_ignores_threads():
    rng = np.random.default_rng(107)
    X = blobs(rng, [70, 50, 90], [(0, 0), (3, 0), (1.5, 2.5)], sd=1.0)
    one = Korvane(n_threads=1).fit(X)
    two = Korvane(n_threads=2).fit(X)
    again = Korvane(n_threads=1).fit(X)
    for est in (two, again):
        np.testing.assert_array_equal(one.labels_, est.labels_)
        assert one.choice_ == est.choice_
        for key, value in one.k_evidence_.items():
            np.testing.assert_array_equal(value, est.k_evidence_[key], err_msg=key)


@pytest.mark.parametrize("n, k, size, factor, want", [
    (100, [2], 3, 0.25, 5), (10, [2], 3, 0.25, 3), (4, [2], 3, 0.25, 3), (2, [1], 3, 0.25, 2),
    (1000, [200], 3, 0.25, 3), (1000, [200], 0, 0.25, 1), (1000, [2, 400], 4, 0.25, 4),
    (30, [1], 3, 0.25, 5), (50, [3], 0, 0.1, 1), (3, [1, 2, 3], 0, 0.5, 1),
])
def test_default_M_is_rs_rule(n, k, size, factor, want):
    # max(1, min(5, n, max(min_cluster_size, floor(n * factor / max k >= 2))))
    X = np.random.default_rng(n).normal(size=(n, 2))
    est = fit_quietly(Korvane(n_clusters=k, min_cluster_size=size, min_cluster_factor=factor,
                              refine=False), X)
    assert est.M_ == want


def test_fitted_estimator_clones_and_pickles():
    rng = np.random.default_rng(109)
    X = blobs(rng, [30, 30], [(0, 0), (5, 5)])
    est = Korvane(n_clusters=[2, 3], noise=True, metric="minkowski", p=3).fit(X)
    again = pickle.loads(pickle.dumps(est))
    np.testing.assert_array_equal(again.labels_, est.labels_)
    np.testing.assert_array_equal(again.predict(X + 0.1), est.predict(X + 0.1))
    fresh = clone(est)
    assert fresh.get_params() == est.get_params()
    assert not hasattr(fresh, "labels_")
    np.testing.assert_array_equal(fresh.fit_predict(X), est.labels_)


def test_fitted_estimators_own_their_points_in_any_layout():
    rng = np.random.default_rng(110)
    X = np.asfortranarray(rng.normal(size=(100, 3)))
    est = Korvane(n_clusters=2).fit(X)
    Q = X[:10] + 0.01
    before = est.predict(Q)
    assert not np.shares_memory(est._X, X)
    # the caller's array changed later: the fitted model predicts as fitted
    X[:] = X[::-1]
    np.testing.assert_array_equal(est.predict(Q), before)
    X[:] = X[::-1]
    for variant in (np.ascontiguousarray(X), X.astype(np.float32).astype(np.float64),
                    pd.DataFrame(X, columns=["a", "b", "c"])):
        got = Korvane(n_clusters=2).fit(variant)
        np.testing.assert_array_equal(got.labels_, est.labels_)
    X32 = X.astype(np.float32)
    ref = Korvane(n_clusters=2).fit(X32.astype(np.float64))
    for variant in (X32, np.ascontiguousarray(X32)):
        np.testing.assert_array_equal(Korvane(n_clusters=2).fit(variant).labels_, ref.labels_)
    frame = pd.DataFrame(X, columns=["a", "b", "c"])
    est = Korvane(n_clusters=2).fit(frame)
    np.testing.assert_array_equal(est.feature_names_in_, ["a", "b", "c"])
    np.testing.assert_array_equal(est.predict(frame), est.labels_)
    with pytest.raises(ValueError, match="feature names should match"):
        est.predict(frame[["c", "b", "a"]])


@pytest.mark.parametrize("params, X, error, message", [
    (dict(), [[1.0, np.nan], [0, 0], [1, 1]], ValueError,
     r"`X` must hold only finite values \(no NaN or infinity\): 1 value in 1 row is not, "
     r"the first in row 0 \(column 1\)"),
    (dict(), [[1.0, np.inf], [0, 0], [np.nan, 1]], ValueError,
     r"`X` must hold only finite values \(no NaN or infinity\): 2 values in 2 rows are not, "
     r"the first in rows 0 and 2 \(columns 0, 1\)"),
    (dict(), pd.DataFrame({"a": [1.0, 2.0], "b": pd.Categorical(["x", "y"])}), ValueError,
     "`X` must have only numeric columns; 'b' is not"),
    (dict(), [1.0, 2.0, 3.0], ValueError, "`X`: Expected 2D array"),
    (dict(), [["a", "b"], ["c", "d"]], ValueError, "`X`: "),
    (dict(), pd.DataFrame({"a": [1.0, 2.0], "b": ["x", "y"]}), ValueError, "`X`: "),
    (dict(n_clusters=2), [[1.0, 2.0]], ValueError, "n_samples = 1"),
    (dict(n_clusters=0), None, InvalidParameterError, "The 'n_clusters' parameter of Korvane"),
    (dict(n_clusters=[2, 31]), None, ValueError,
     "`n_clusters` must hold numbers from 1 to n_samples = 30, not 31"),
    (dict(n_clusters=[0, 2]), None, ValueError, "`n_clusters` must hold numbers from 1"),
    (dict(n_clusters=2.5), None, InvalidParameterError, "The 'n_clusters' parameter"),
    (dict(n_clusters="3"), None, InvalidParameterError, "The 'n_clusters' parameter"),
    (dict(n_clusters=[2, 2.5]), None, InvalidParameterError, "must hold only whole numbers"),
    (dict(n_clusters=[]), None, InvalidParameterError, "must not be empty"),
    (dict(min_cluster_size=-1), None, InvalidParameterError, "'min_cluster_size' parameter"),
    (dict(min_cluster_factor=0), None, InvalidParameterError, "'min_cluster_factor' parameter"),
    (dict(M=0), None, InvalidParameterError, "The 'M' parameter of Korvane"),
    (dict(M=31), None, ValueError, "`M` must be at least 1 and at most 30, not 31"),
    (dict(metric="l2"), None, InvalidParameterError, "The 'metric' parameter"),
    (dict(metric="minkowski", p=0), None, InvalidParameterError, "The 'p' parameter"),
    (dict(metric="minkowski", p=np.inf), None, InvalidParameterError, "The .p. parameter"),
    (dict(algorithm="ball_tree"), None, InvalidParameterError, "The 'algorithm' parameter"),
    (dict(metric="maximum", algorithm="brute"), None, ValueError, '"brute" works in'),
    (dict(skip_leaves=None), None, TypeError, "The 'skip_leaves' parameter"),
    (dict(noise="no"), None, TypeError, "The 'noise' parameter"),
    (dict(refine=0), None, TypeError, "The 'refine' parameter"),
    (dict(adaptive=1), None, TypeError, "The 'adaptive' parameter"),
    (dict(n_threads=0), None, InvalidParameterError, "The 'n_threads' parameter"),
    (dict(metric="cosine"), "zero-row", ValueError, r"`X` has rows of length 0 \(row 3\)"),
])
def test_bad_arguments_are_refused_by_name(params, X, error, message):
    if X is None:
        X = np.arange(60.0).reshape(30, 2)
    elif isinstance(X, str):
        X = np.ones((30, 2))
        X[3] = 0
    with pytest.raises(error, match=message):
        Korvane(**params).fit(X)


def test_predict_refuses_bad_points():
    X = np.arange(60.0).reshape(30, 2) % 7
    est = Korvane(n_clusters=2).fit(X)
    for Q, message in (([[1.0, 2.0, 3.0]], "X has 3 features, but Korvane is expecting 2"),
                       ([1.0, 2.0], "Expected 2D array")):
        with pytest.raises(ValueError, match=message):
            est.predict(Q)
    est = Korvane(n_clusters=2, metric="cosine").fit(X + 1)
    with pytest.raises(ValueError, match=r"`X` has rows of length 0 \(row 1\)"):
        est.predict([[1.0, 1.0], [0.0, 0.0]])
    from sklearn.exceptions import NotFittedError
    with pytest.raises(NotFittedError):
        Korvane().predict(X)
