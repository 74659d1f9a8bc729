"""What a newcomer meets first: what a fitted estimator says, its default
score, new points it cannot place, refusals of data, small data."""

import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.model_selection import GridSearchCV, cross_val_score

import korvane
from korvane import Korvane


def two_blobs(seed=1, n=50):
    rng = np.random.default_rng(seed)
    return np.vstack([rng.normal(0, 1, (n, 2)), rng.normal(8, 1, (n, 2))])


def fitted(X=None, **params):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvane.FewerClustersWarning)
        return Korvane(**params).fit(two_blobs() if X is None else X)


def uniform_cloud():
    return np.random.default_rng(3).uniform(size=(40, 2))


def shown(est):
    return repr(est)


def refusal(call):
    try:
        call()
    except ValueError as err:
        return str(err)
    return "no error"


def unplaced():
    est = fitted(n_clusters=2)
    with pytest.warns(korvane.UnplacedWarning,
                      match=r"2 rows of `X` hold NaN or infinite values, rows 1 and 3: "
                            r"labelled -1"):
        labels = est.predict([[0, 0], [np.nan, 1], [8, 8], [np.inf, 0]])
    return " ".join(map(str, labels))


CASES = [
    # what a fitted estimator shows: k and how it came, M, the clusters
    ("repr, k chosen", lambda: shown(fitted()),
     r"^Korvane\(\) on 100 points \(M = 5\), k chosen from 1:20: suggested k = 2\n"
     r"evidence: 2 clusters, clearly separated: .*\n2 clusters\ncluster sizes:\n 0  1\n50 50$"),
    ("repr, k given, noise", lambda: shown(fitted(n_clusters=4, noise=True)),
     r"^Korvane\(n_clusters=4, noise=True\) on 100 points \(M = 5\), k = 4\n"
     r"4 clusters and \d+ noise points\n"),
    ("repr, no clear structure", lambda: shown(fitted(uniform_cloud())),
     r"no clear structure, suggested k = 1\n.*\nto take the best partition seen anyway: "
     r"Korvane\(n_clusters=\d+\)\n1 cluster\n"),
    ("repr, M lowered", lambda: shown(fitted(two_blobs(n=6), n_clusters=4)),
     r"\nM = 3, not the default 5: lowered to the smallest cluster the size rule allows "
     r"at k = 4 \(3 points\)\n"),
    ("repr, M given", lambda: shown(fitted(two_blobs(n=6), n_clusters=4, M=3)),
     r"^(?![\s\S]*not the default)"),
    ("repr unfitted", lambda: repr(Korvane(noise=True)), r"^Korvane\(noise=True\)$"),
    ("summary", lambda: fitted().summary(), r"^Korvane\(\) on 100 points"),
    # choice_ always there
    ("choice_ of a k given", lambda: str(fitted(n_clusters=3).choice_),
     r"'rule': 'given', 'strength': None, 'best_k': 3"),
    # a default score that ranks partitions
    ("score", lambda: f"{fitted(n_clusters=2).score(two_blobs()):.2f}", r"^0\.90$"),
    ("score ranks k", lambda: str(fitted(n_clusters=2).score(two_blobs())
                                  > fitted(n_clusters=5).score(two_blobs())), r"^True$"),
    ("GridSearchCV without scoring", lambda: str(GridSearchCV(
        Korvane(), {"n_clusters": [2, 3, 5]}, cv=[(np.arange(0, 100, 2), np.arange(1, 100, 2))]
    ).fit(two_blobs()).best_params_), r"^\{'n_clusters': 2\}$"),
    ("cross_val_score", lambda: str(len(cross_val_score(Korvane(), two_blobs(), cv=2))), r"^2$"),
    # new points that cannot be placed
    ("predict() of NaN rows", unplaced, r"^\d -1 \d -1$"),
    # data refused, by where the fault lies
    ("NaN in fit", lambda: refusal(lambda: Korvane().fit(
        pd.DataFrame({"Oz": [1.0, np.nan, 3, 4], "S": [np.nan, 1, 2, np.nan]}))),
     r"^`X` must hold only finite values \(no NaN or infinity\): 3 values in 3 rows are "
     r"not, the first in rows 0, 1 and 3 \(columns 'Oz', 'S'\)$"),
    ("a categorical column", lambda: refusal(lambda: Korvane().fit(
        pd.DataFrame({"a": [1.0, 2, 3, 4], "b": pd.Categorical(list("xyxy"))}))),
     r"^`X` must have only numeric columns; 'b' is not$"),
    ("a text column", lambda: refusal(lambda: korvane.mst_points(
        pd.DataFrame({"a": [1.0, 2, 3], "s": ["a", "b", "c"]}))), r"^`X`: "),
    # the threshold over a tree that cannot be cut: the one that stopped it
    ("cut_mst() that cannot cut", lambda: str(korvane.cut_mst(
        np.array([[0, 1, 1.0], [1, 2, 1.0]]), 1, min_cluster_size=5)),
     r"^\(array\(\[0, 0, 0\]\), array\(\[\], dtype=int64\), 5\)$"),
]


@pytest.mark.parametrize("name, run, want", CASES, ids=[c[0] for c in CASES])
def test_what_a_newcomer_meets(name, run, want):
    import re
    got = run()
    assert re.search(want, got), f"{name}:\n{got}"


@pytest.mark.parametrize("n", [1, 2, 3])
@pytest.mark.parametrize("k", [None, 1, "n"])
def test_small_data_works_or_is_refused_in_words(n, k):
    X = np.arange(n * 2, dtype=float).reshape(n, 2) ** 1.5
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvane.FewerClustersWarning)
        est = Korvane(n_clusters=n if k == "n" else k).fit(X)
    assert f"on {n} point" in repr(est) and est.summary() == repr(est)
    assert est.choice_["rule"] in ("given", "gap", "sums", "none")
    np.testing.assert_array_equal(est.predict(X), est.labels_)
    assert -1 <= est.score(X) <= 1
    if n == 1:
        with pytest.raises(ValueError, match="a linkage matrix joins at least two points"):
            korvane.to_linkage(korvane.mst_points(X))
    else:
        assert korvane.to_linkage(korvane.mst_points(X)).shape == (n - 1, 4)
