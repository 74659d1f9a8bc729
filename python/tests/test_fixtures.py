"""The same results as R: each case of the fixture that tools/make-fixtures.R
wrote from R's korvane() (tests/fixtures/, read by the R suite too) is
clustered again here, and labels, thresholds, trees, core distances,
outlier scores, reference levels, the choice of k and predictions must be
exactly the same doubles and integers."""

import csv
import os
import warnings

import numpy as np
import pytest

import korvane
from conftest import FIXTURES


def read(name):
    with open(os.path.join(FIXTURES, name), newline="") as f:
        return list(csv.DictReader(f))


def numbers(text, kind=float):
    """A space-separated list as written by the fixture ("NA" is NaN)."""
    return np.array([np.nan if x == "NA" else kind(x) for x in text.split()], dtype=kind)


def matrix(name):
    rows = read(name)
    return np.array([[float(v) for v in r.values()] for r in rows])


CASES = read("cases.csv")


def r_labels(labels):
    """0-based labels with noise -1 as R numbers them (1-based, noise 0)."""
    return np.asarray(labels) + 1


@pytest.mark.parametrize("case", CASES, ids=[c["case"] for c in CASES])
@pytest.mark.parametrize("n_threads", [1, 2])
def test_same_results_as_r(case, n_threads):
    X = matrix(f"{case['data']}.csv")
    ks = [int(k) for k in case["k"].split()]
    est = korvane.Korvane(
        n_clusters=None if not ks else ks if len(ks) > 1 else ks[0],
        M=int(case["M"]) if case["M"] else None,
        noise=case["noise"] == "TRUE", skip_leaves=case["skip_leaves"] == "TRUE",
        adaptive=case["adaptive"] == "TRUE", metric=case["metric"], p=float(case["p"]),
        n_threads=n_threads)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", korvane.FewerClustersWarning)
        est.fit(X)
    name = case["case"]
    points = read(f"{name}-points.csv")
    tree = read(f"{name}-tree.csv")

    assert est.M_ == int(case["M_used"])
    assert est.suggested_k_ == int(case["suggested_k"])
    assert est.n_clusters_ == int(case["n_clusters"])
    assert int((est.labels_ == -1).sum()) == int(case["n_noise"])
    np.testing.assert_array_equal(r_labels(est.labels_), [int(r["cluster"]) for r in points])
    np.testing.assert_array_equal(est.thresholds_, numbers(case["threshold"], int))
    np.testing.assert_array_equal(est.k_summary_["separation"], numbers(case["separation"]))
    # a k given: R keeps no choice, Python says it was given
    given = est.choice_["rule"] == "given"
    assert given == (case["rule"] == ""), "rule"
    for field in ("rule", "strength", "best_k", "draws", "copies"):
        assert (str(est.choice_[field]) if not given else "") == case[field], field
    if est.k_evidence_ is not None:
        ev = read(f"{name}-evidence.csv")
        np.testing.assert_array_equal(est.k_evidence_["k"], [int(r["k"]) for r in ev])
        for col in ("gap_ratio", "gap_ratio_reference", "gap_ratio_spread", "gap_ratio_z",
                    "stability", "stability_reference", "sums_gap", "sums_z", "silhouette"):
            np.testing.assert_array_equal(est.k_evidence_[col],
                                          [np.nan if r[col] == "NA" else float(r[col])
                                           for r in ev])
        for col in ("gap_tier", "stable", "sums_tier"):
            np.testing.assert_array_equal(est.k_evidence_[col], [r[col] == "TRUE" for r in ev])
    if est.suggested_k_ in ks:
        assert est.threshold_ == numbers(case["threshold"], int)[ks.index(est.suggested_k_)]
    np.testing.assert_array_equal(est.cut_edges_ + 1, numbers(case["cut_edges"], int))
    np.testing.assert_array_equal(np.bincount(est.labels_[est.labels_ >= 0]),
                                  numbers(case["size"], int))
    np.testing.assert_array_equal(est.reference_levels_, numbers(case["reference"]))
    np.testing.assert_array_equal(est.outlier_scores_,
                                  [float(r["outlier_score"]) for r in points])
    np.testing.assert_array_equal(est.core_distances_, [float(r["core"]) for r in points])
    np.testing.assert_array_equal(est.mst_[:, :2] + 1,
                                  [[float(r["from"]), float(r["to"])] for r in tree])
    np.testing.assert_array_equal(est.mst_[:, 2], [float(r["dist"]) for r in tree])
    if len(ks) > 1:
        for j, k in enumerate(ks):
            np.testing.assert_array_equal(r_labels(est.clusterings_[:, j]),
                                          [int(r[f"k{k}"]) for r in points])
    else:
        assert est.clusterings_ is None
    new = matrix("new-points.csv")
    np.testing.assert_array_equal(r_labels(est.predict(new)),
                                  [int(r["cluster"]) for r in read(f"{name}-predict.csv")])


def test_mst_points_gives_the_trees_of_the_fixture():
    # the tree of M = 1 through mst_points() is that of the "plain" case
    X = matrix("points.csv")
    tree = read("plain-tree.csv")
    E = korvane.mst_points(X, M=1)
    np.testing.assert_array_equal(E[:, :2] + 1, [[float(r["from"]), float(r["to"])]
                                                 for r in tree])
    np.testing.assert_array_equal(E[:, 2], [float(r["dist"]) for r in tree])
