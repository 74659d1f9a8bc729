"""The clustering estimator."""

from numbers import Integral

import numpy as np
from sklearn.base import BaseEstimator, ClusterMixin
from sklearn.utils.validation import check_is_fitted

from . import _checks, _core
from ._functions import warn_fewer_clusters

# The library's names of the inputs, as the estimator's parameters name them.
NAMES = {"k": "n_clusters", "points": "X", "new_points": "X"}

# The attributes a fit sets from the library's result, named as the library's
# result names them (with a trailing underscore here).
RESULTS = ("labels", "n_clusters", "suggested_k", "threshold", "thresholds", "clusterings",
           "outlier_scores", "reference_levels", "cut_edges", "mst", "core_distances", "M",
           "k_summary", "k_evidence", "choice")


class Korvane(ClusterMixin, BaseEstimator):
    """Clustering by cutting a minimum spanning tree under a size rule.

    Builds the minimum spanning tree of the points (see
    :func:`mst_points`) and removes its heaviest edges whose removal leaves
    two pieces that both hold at least a size threshold, until
    `n_clusters` clusters exist; every cluster holds at least the
    threshold, after the refinement and the noise labels too. Several
    numbers of clusters can be tried on one tree, and points that the tree
    shows as outliers can be labelled noise.

    Parameters
    ----------
    n_clusters : int or list of int, optional
        The number of clusters wanted, from 1 to n_samples, or several
        (such as ``range(2, 11)``) to cut the same tree once for each and
        choose one of them (``suggested_k_``). None (the default) to choose
        it from the data, 1 ("no clear structure") included, among 1 to
        ``min(20, n_samples / min_cluster_size)``: the data's clusterings
        are compared with those of data without clusters shaped like
        them, and the evidence for each k is kept in ``k_evidence_``.
    min_cluster_size : int, default=3
        The smallest size threshold (at least 0).
    min_cluster_factor : float, default=0.25
        The size threshold as a fraction of an even share
        ``n_samples / k``, in (0, 1): the threshold is
        ``max(min_cluster_size, floor(n_samples * min_cluster_factor /
        k))``.
    M : int, optional
        Smoothing of the distances: 1 for plain distances, larger for
        mutual reachability distances (see :func:`mst_points`). None for
        5, lowered to the smallest cluster size that the size rule allows
        for the largest k asked and to n_samples; when k is chosen (None),
        the chosen k's own default, so that the labels are those that
        ``n_clusters=suggested_k_`` gives (``M_`` says which).
    metric : {"euclidean", "manhattan", "maximum", "minkowski", "cosine"}, \
            default="euclidean"
        The distance between points. With "cosine", the refinement and
        :meth:`predict` work on the rows scaled to length 1.
    p : float, default=2
        The order of the Minkowski metric (at least 1).
    algorithm : {"auto", "kdtree", "balltree", "prim", "brute", "approx"}, \
            default="auto"
        How the tree is built (see :func:`mst_points`).
    skip_leaves : bool, default=False
        If True, leaves of the tree (often outliers) do not count toward
        cluster sizes, and their edges are never cut.
    adaptive : bool, default=False
        If True, the threshold divides by one more than the clusters formed
        so far instead of by k, starting high and falling as clusters form.
    noise : bool, default=False
        If True, points whose outlier score exceeds 2/3 are labelled -1
        (every cluster keeps at least half of its points and the size
        threshold).
    refine : bool, default=True
        If True, clusters that the cut does not separate by a gap (a cut
        edge at least 1.25 times the median edge inside each of the two
        clusters) are re-split by k-means iterations.
    n_threads : int, optional
        Threads to use, from 1 to 1024 (results do not depend on it; no
        more threads run than the machine has cores); None for half the
        processors or the environment variable ``KORVANE_NUM_THREADS``.
    random_state : int, RandomState instance or None, default=None
        The seed of the approximate builder (``algorithm="approx"``); not
        used by the others.

    Attributes
    ----------
    labels_ : ndarray of shape (n_samples,), dtype int64
        The cluster of each point, 0 .. n_clusters_ - 1; -1 marks noise.
    n_clusters_ : int
        The number of clusters found (noise not counted); fewer than asked
        (with a :class:`FewerClustersWarning`) when no more edges could be
        cut.
    suggested_k_ : int
        The k whose clustering is in ``labels_``: the chosen one when no k
        or several were asked (1 for no clear structure; it always formed,
        ``n_clusters_ == suggested_k_``), else the k asked.
    threshold_ : int
        The size threshold of the clustering in ``labels_``: every cluster
        holds at least that many (counted) points.
    thresholds_ : ndarray of shape (n_k,), dtype int64
        The threshold of each k asked (of the chosen one when none was).
    clusterings_ : ndarray of shape (n_samples, n_k), dtype int64
        With several k asked, the labels for each (only the chosen one
        refined); None with one k or none.
    outlier_scores_ : ndarray of shape (n_samples,)
        The outlier score of each point in [0, 1]: ``1 - reference /
        level`` where the point's level (the weight of the lightest tree
        edge at it; exact copies take the lightest edge that leaves them)
        exceeds its cluster's reference level (the median level of its
        places, copies counting once), else 0.
    reference_levels_ : ndarray of shape (n_clusters_,)
        The reference level of each cluster.
    cut_edges_ : ndarray, dtype int64
        The rows of ``mst_`` cut to form the clusters, in order of removal.
    mst_ : ndarray of shape (n_samples - 1, 3)
        The tree: 0-based endpoints and weight of each edge, in order of
        weight, as from :func:`mst_points`.
    core_distances_ : ndarray of shape (n_samples,)
        The core distance of each point (zeros for M = 1).
    M_ : int
        The M the tree was built with.
    k_summary_ : dict of ndarray
        For each k asked (the chosen one when none was): ``k``, ``found``
        (clusters formed), ``threshold`` and ``separation`` (the weight of
        the lightest edge cut).
    k_evidence_ : dict of ndarray or None
        When k was chosen, the evidence for each k considered, as R's
        ``korvane()`` keeps it in ``k_evidence``: ``k``, ``found`` (on the
        sample of at most 2000 points), ``gap_ratio`` (the weakest cut
        edge over the larger median edge inside the clusters it
        separates), ``gap_ratio_reference``, ``gap_ratio_spread`` and
        ``gap_ratio_z`` (its geometric mean over the draws of data without
        clusters, the spread of its log, and how many spreads the data lie
        above), ``gap_ratio_against`` ("axes" or "columns", the draws that
        counted), ``sums_gap``, ``sums_spread``, ``sums_z`` and
        ``sums_against`` (the sums of squares of the refined clusters below
        the draws'; NaN when not measured or k > 10), ``silhouette`` (the
        mean simplified silhouette of the sample's refined clusters), and
        ``gap_tier`` and ``sums_tier``, whether the k passed each test.
        None when one k was asked.
    choice_ : dict or None
        When k was chosen: ``rule`` ("gap", "sums" or "none": the test that
        decided), ``strength`` ("strong", "moderate", "weak" or "none": of
        the evidence for the chosen k or, when 1 was chosen, for the best
        partition seen), ``best_k`` (the best partition seen: the chosen k,
        or, when 1 was chosen, the k of the best silhouette, which
        ``Korvane(n_clusters=best_k)`` gives), ``sample_points``, ``draws``
        (of each kind), ``M`` (of the sample's trees), ``sums_measured``
        and ``thresholds`` (of the gap ratio, and the z of strong, moderate
        and weak evidence).
    n_features_in_ : int
        The number of features seen in :meth:`fit`.
    feature_names_in_ : ndarray of shape (n_features_in_,)
        The names of the features seen in :meth:`fit`, when `X` had
        string column names.

    See Also
    --------
    mst_points, cut_mst, to_linkage

    Examples
    --------
    >>> import numpy as np
    >>> from korvane import Korvane
    >>> rng = np.random.default_rng(1)
    >>> X = np.vstack([rng.normal(0, 1, (50, 2)), rng.normal(8, 1, (50, 2))])
    >>> km = Korvane().fit(X)
    >>> np.bincount(km.labels_)
    array([50, 50])
    >>> km.predict([[0.0, 0.0], [8.0, 8.0]])
    array([0, 1])
    """

    _parameter_constraints = {
        "n_clusters": [_checks.limit("k"), list, tuple, range, np.ndarray, None],
        "min_cluster_size": [_checks.limit("min_cluster_size")],
        "min_cluster_factor": [_checks.limit("min_cluster_factor")],
        "M": [_checks.limit("M"), None],
        "metric": _checks.METRIC,
        "p": [_checks.limit("p")],
        "algorithm": _checks.ALGORITHM,
        "skip_leaves": _checks.FLAG,
        "adaptive": _checks.FLAG,
        "noise": _checks.FLAG,
        "refine": _checks.FLAG,
        "n_threads": _checks.THREADS,
        "random_state": _checks.RANDOM_STATE,
    }

    def __init__(self, n_clusters=None, min_cluster_size=3, min_cluster_factor=0.25, M=None,
                 metric="euclidean", p=2, algorithm="auto", skip_leaves=False, adaptive=False,
                 noise=False, refine=True, n_threads=None, random_state=None):
        # the cut, and what is done besides
        self.n_clusters = n_clusters
        self.min_cluster_size = min_cluster_size
        self.min_cluster_factor = min_cluster_factor
        self.skip_leaves, self.adaptive = skip_leaves, adaptive
        self.noise, self.refine = noise, refine
        # the tree
        self.M = M
        self.metric, self.p = metric, p
        self.algorithm = algorithm
        self.n_threads = n_threads
        self.random_state = random_state

    def _points(self, X, reset):
        """X checked (as scikit-learn's estimators check it, recording or
        comparing n_features_in_ and feature names) and column-major
        float64; when fitting, an array of the estimator's own, so that
        later changes to the caller's array do not change its
        predictions."""
        given = X
        try:
            X = self._validate_data(X, reset=reset, accept_sparse=False, dtype="numeric",
                                    force_all_finite=True, ensure_min_samples=1)
        except (TypeError, ValueError) as err:
            raise _checks._named(err, "X") from None
        X = np.asarray(X, dtype=np.float64, order="F")
        if reset and (X is given or not X.flags.owndata):
            X = X.copy(order="F")
        return X

    def fit(self, X, y=None):
        """Cluster the points.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
            The points, one per row: a NumPy array of any numeric type in
            either memory order, or a pandas DataFrame. Must not hold NaN
            or infinite values. The estimator keeps a copy of them.
        y : None
            Ignored.

        Returns
        -------
        self : Korvane
            The fitted estimator.
        """
        self._validate_params()
        X = self._points(X, reset=True)
        k = self.n_clusters
        k = [] if k is None else [int(k)] if isinstance(k, Integral) else \
            _checks.check_ks(k)
        trees = _checks.tree_settings(self.metric, self.p, self.algorithm, self.n_threads,
                                      self.random_state)
        settings = _checks.cluster_settings(k, self.min_cluster_size, self.min_cluster_factor,
                                            self.skip_leaves, self.adaptive, self.refine,
                                            self.noise, self.M, trees.n_threads)
        with _checks.refusals(NAMES):
            res = _core.cluster(X, trees, settings)
        ks, why = res["k_summary"], res["shortfall"]
        warn_fewer_clusters(list(ks["k"]), list(ks["found"]), list(ks["threshold"]),
                            why["shortfall"], self.skip_leaves,
                            plain_found=list(why["plain_found"]), M=res["M"], stacklevel=3)
        for name in RESULTS:
            setattr(self, name + "_", res[name])
        self._X = X
        self._tree = (self.metric, self.p, trees.n_threads)
        self._noise = bool(self.noise)
        return self

    def fit_predict(self, X, y=None):
        """Cluster the points and return their labels.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
            The points, as :meth:`fit` takes them.
        y : None
            Ignored.

        Returns
        -------
        labels : ndarray of shape (n_samples,), dtype int64
            ``labels_``: the cluster of each point, -1 for noise.
        """
        return self.fit(X).labels_

    def predict(self, X):
        """The clusters of new points.

        A new point takes the label of its nearest clustered point by plain
        distance in the tree's metric (whatever M; ties go to the earlier
        point, and a clustered point equal to it is nearest). With
        ``noise=True``, a new point whose outlier score at that distance
        (``1 - reference / distance`` against its cluster's reference
        level) exceeds 2/3 is labelled -1, as clustered points are.

        Parameters
        ----------
        X : array-like of shape (n_queries, n_features)
            The new points, with the features seen in :meth:`fit`.

        Returns
        -------
        labels : ndarray of shape (n_queries,), dtype int64
            The cluster of each new point, -1 for noise.
        """
        check_is_fitted(self, "labels_")
        Q = self._points(X, reset=False)
        metric, p, n_threads = self._tree
        trees = _checks.tree_settings(metric, p, "auto", n_threads)
        with _checks.refusals(NAMES):
            labels, _ = _core.predict(self._X, self.labels_, self.reference_levels_,
                                      self._noise, Q, trees)
        return labels

    def _more_tags(self):
        return {"X_types": ["2darray"], "preserves_dtype": []}
