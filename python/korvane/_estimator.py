"""The clustering estimator."""

import warnings
from numbers import Integral

import numpy as np
from sklearn.base import BaseEstimator, ClusterMixin, clone
from sklearn.utils.validation import check_is_fitted

from . import _checks, _core, distributed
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
    client : distributed.Client or str, optional
        Build the tree on this Dask cluster (a client or its scheduler's
        address; an address keeps the estimator cloneable), as
        :func:`korvane.distributed.mst_points` does, each task on
        `n_threads` threads (None: 1); the steps after the tree run in this
        process on the gathered tree. None: on the default client when `X`
        is a ``dask.array`` or `partitions` is set, else in this process.
        The clustering is the same.
    partitions : int, optional
        The parts of the points on the cluster (see
        :func:`korvane.distributed.mst_points`); setting it builds on the
        cluster.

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
        holds at least that many (counted) points, but for the one cluster
        of a tree that could not be cut at all, which holds every point
        however few.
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
        sample of the points), ``gap_ratio`` (the weakest cut
        edge over the larger median edge inside the clusters it
        separates), ``gap_ratio_reference``, ``gap_ratio_spread`` and
        ``gap_ratio_z`` (its geometric mean over the draws of data without
        clusters, the spread of its log, and how many spreads the data lie
        above), ``gap_ratio_against`` ("axes" or "columns", the draws that
        counted), ``stability`` and ``stability_reference`` (the smallest
        share of a cluster's points that comes back on copies of the
        sample, and its mean over the draws; NaN where not measured),
        ``stable`` (whether the clusters come back), ``sums_gap``, ``sums_spread``, ``sums_z`` and
        ``sums_against`` (the sums of squares of the refined clusters below
        the draws'; NaN when not measured or k > 10), ``silhouette`` (the
        mean simplified silhouette of the sample's refined clusters), and
        ``gap_tier`` and ``sums_tier``, whether the k passed each test.
        None when one k was asked.
    choice_ : dict
        How k came: ``rule`` ("given" when `n_clusters` was one k, with
        ``strength`` and ``thresholds`` None, ``best_k`` the k asked and no
        sample nor draws; else "gap", "sums" or "none": the test that
        decided), ``strength`` ("clear", "moderate", "weak" or "none": of
        the evidence for the chosen k or, when 1 was chosen, for the best
        partition seen; see the README for how often each was right),
        ``best_k`` (the best partition seen: the chosen k, or, when 1 was
        chosen, the k that came nearest, which
        ``Korvane(n_clusters=best_k)`` gives), ``sample_points``,
        ``draws`` (of each kind), ``copies`` (of the sample, for the
        stability), ``M`` (of the sample's trees), ``sums_measured`` and
        ``thresholds`` (of the gap ratio, the stability, and the z of
        clear, moderate and weak evidence).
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
        "client": "no_validation",
        "partitions": [_checks._Whole(1, None, closed="left"), None],
    }

    def __init__(self, n_clusters=None, min_cluster_size=3, min_cluster_factor=0.25, M=None,
                 metric="euclidean", p=2, algorithm="auto", skip_leaves=False, adaptive=False,
                 noise=False, refine=True, n_threads=None, random_state=None, client=None,
                 partitions=None):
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
        # where the tree is built
        self.client, self.partitions = client, partitions

    def _points(self, X, reset, finite=True):
        """X checked (as scikit-learn's estimators check it, recording or
        comparing n_features_in_ and feature names) and column-major
        float64, its NaN and infinite values refused unless not `finite`;
        when fitting, an array of the estimator's own, so that later
        changes to the caller's array do not change its predictions."""
        given = X
        _checks.numeric_columns(X, "X")
        try:
            X = self._validate_data(X, reset=reset, accept_sparse=False, dtype="numeric",
                                    force_all_finite=finite, ensure_min_samples=1)
            X = np.asarray(X, dtype=np.float64, order="F")
        except (TypeError, ValueError) as err:
            raise _checks._named(err, "X", given) from None
        if reset and (X is given or not X.flags.owndata):
            X = X.copy(order="F")
        return X

    def fit(self, X, y=None):
        """Cluster the points.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
            The points, one per row: a NumPy array of any numeric type in
            either memory order, a pandas DataFrame, or a ``dask.array``
            (then the tree is built on the cluster, see `client`, and the
            points are gathered after it). Must not hold NaN or infinite
            values. The estimator keeps a copy of them.
        y : None
            Ignored.

        Returns
        -------
        self : Korvane
            The fitted estimator.
        """
        self._validate_params()
        cluster = self._on_cluster(X)
        X = self._cluster_points(X) if cluster else self._points(X, reset=True)
        k = self.n_clusters
        k = [] if k is None else [int(k)] if isinstance(k, Integral) else \
            _checks.check_ks(k)
        trees = _checks.tree_settings(self.metric, self.p, self.algorithm, self.n_threads,
                                      self.random_state)
        settings = _checks.cluster_settings(k, self.min_cluster_size, self.min_cluster_factor,
                                            self.skip_leaves, self.adaptive, self.refine,
                                            self.noise, self.M, trees.n_threads)
        with _checks.refusals(NAMES):
            if cluster:
                res, X = self._cluster_on(X, trees, settings)
            else:
                res = _core.cluster(X, trees, settings)
        ks, why = res["k_summary"], res["shortfall"]
        warn_fewer_clusters(list(ks["k"]), list(ks["found"]), list(ks["threshold"]),
                            why["shortfall"], self.skip_leaves,
                            plain_found=list(why["plain_found"]), M=res["M"], stacklevel=3)
        for name in RESULTS:
            setattr(self, name + "_", res[name])
        if self.choice_ is None:
            # a k given: the same fields, saying so
            self.choice_ = {"rule": "given", "strength": None, "best_k": int(self.suggested_k_),
                            "sample_points": 0, "draws": 0, "copies": 0, "M": int(self.M_),
                            "sums_measured": False, "thresholds": None}
        self._X = X
        self._tree = (self.metric, self.p, trees.n_threads)
        self._noise = bool(self.noise)
        return self

    def _on_cluster(self, X):
        """Whether the tree is built on a Dask cluster."""
        return (self.client is not None or self.partitions is not None
                or distributed._is_dask_array(X))

    def _cluster_points(self, X):
        """X for a build on the cluster, recording n_features_in_: a Dask
        array stays one (the build checks its chunks), anything else is
        checked as fit() checks it."""
        if not distributed._is_dask_array(X):
            return self._points(X, reset=True)
        if X.ndim != 2:
            raise ValueError(f"`X` must be a 2-d array, not {X.ndim}-d")
        if any(np.isnan(c) for c in X.chunks[0]):
            X = X.compute_chunk_sizes()
        self.n_features_in_ = int(X.shape[1])
        if hasattr(self, "feature_names_in_"):
            del self.feature_names_in_
        return X

    def _cluster_on(self, X, trees, settings):
        """_core.cluster()'s result with the tree built on the cluster, and
        the points as a column-major NumPy array: the tree of M on the
        cluster, then the steps after the tree here, on the gathered tree
        and points (a Dask array's points are gathered after the build).
        The other trees of all the points the steps may ask for (that of
        M = 1, where some k gave fewer clusters than asked; with the
        default M and no k, that of the chosen k's own M) are built on the
        cluster too."""
        points = X
        settings.M_default = self.M is None and not list(settings.k)
        settings.M = _core.smoothing_of(X.shape[0], settings)
        task_threads = None if self.n_threads is None else trees.n_threads
        build = distributed._build_settings(trees.metric, trees.p, trees.algorithm, task_threads)
        edges, core, _ = distributed._on_cluster(points, self.client, self.partitions, settings.M,
                                                 build)
        if distributed._is_dask_array(X):
            X = self._points(X.compute(), reset=False)
        others = {}
        while True:
            res = _core.cluster_given(X, edges, core, others, trees, settings)
            M = res.get("tree_wanted")
            if M is None:
                return res, X
            assert M not in others
            tree_edges, tree_core, _ = distributed._on_cluster(points, self.client,
                                                               self.partitions, M, build)
            others[M] = (tree_edges, tree_core)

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
        labels : ndarray of shape (n_samples,), dtype int64, or dask.array.Array
            ``labels_``: the cluster of each point, -1 for noise; for a
            ``dask.array`` `X`, a ``dask.array`` chunked as its rows.
        """
        return _like_rows(self.fit(X).labels_, X)

    def predict(self, X):
        """The clusters of new points.

        A new point takes the label of its nearest clustered point by plain
        distance in the tree's metric (whatever M; ties go to the earlier
        point, and a clustered point equal to it is nearest). With
        ``noise=True``, a new point whose outlier score at that distance
        (``1 - reference / distance`` against its cluster's reference
        level) exceeds 2/3 is labelled -1, as clustered points are. A row
        that holds NaN or an infinite value has no nearest point: it is
        labelled -1, with an :class:`UnplacedWarning` that names the rows
        (the others are labelled as without it).

        Parameters
        ----------
        X : array-like of shape (n_queries, n_features)
            The new points, with the features seen in :meth:`fit`; a
            ``dask.array`` is gathered into this process.

        Returns
        -------
        labels : ndarray of shape (n_queries,), dtype int64, or dask.array.Array
            The cluster of each new point, -1 for noise; for a
            ``dask.array`` `X`, a ``dask.array`` chunked as its rows.
        """
        check_is_fitted(self, "labels_")
        if distributed._is_dask_array(X):
            return _like_rows(self.predict(X.compute()), X)
        return self._labels_of(self._points(X, reset=False, finite=False), stacklevel=3)

    def _labels_of(self, Q, stacklevel):
        """The labels of the checked new points Q, -1 (with an
        UnplacedWarning) for the rows that hold NaN or infinite values."""
        placed = np.isfinite(Q).all(axis=1)
        if not placed.all():
            bad = np.flatnonzero(~placed)
            warnings.warn(UnplacedWarning(
                f"{len(bad)} row{'' if len(bad) == 1 else 's'} of `X` "
                f"{'holds' if len(bad) == 1 else 'hold'} NaN or infinite values, "
                f"row{'' if len(bad) == 1 else 's'} {_checks._listed(bad)}: labelled -1"),
                stacklevel=stacklevel)
            # such rows stand in as the first clustered point, so that the
            # library's complaints about the others name their own rows
            Q = np.array(Q, order="F")
            Q[~placed] = self._X[0]
        metric, p, n_threads = self._tree
        trees = _checks.tree_settings(metric, p, "auto", n_threads)
        with _checks.refusals(NAMES):
            labels, _ = _core.predict(self._X, self.labels_, self.reference_levels_,
                                      self._noise, Q, trees)
        labels[~placed] = -1
        return labels

    def score(self, X, y=None):
        """How well the clusters separate the points `X`: the mean
        simplified silhouette of the clusters :meth:`predict` gives them.

        For each point, ``(b - a) / max(a, b)``, with `a` its Euclidean
        distance to the mean of the points of `X` in its cluster and `b` to
        the nearest other such mean (with ``metric="cosine"``, of the rows
        scaled to length 1), the statistic the choice of k measures. Noise
        (-1) and rows that cannot be placed count 0, and so does every
        point when `X` falls in fewer than two clusters. Higher is better,
        from -1 to 1, so that ``GridSearchCV`` and ``cross_val_score`` rank
        settings by it without ``scoring=``. It favours compact, roughly
        convex clusters, as k-means does: for chained or non-convex shapes
        the choice of k (``n_clusters=None``, ``k_evidence_``) is the
        better guide.

        Parameters
        ----------
        X : array-like of shape (n_queries, n_features)
            The points, with the features seen in :meth:`fit`.
        y : None
            Ignored.

        Returns
        -------
        score : float
        """
        check_is_fitted(self, "labels_")
        if distributed._is_dask_array(X):
            X = X.compute()
        Q = self._points(X, reset=False, finite=False)
        labels = self._labels_of(Q, stacklevel=3)
        keep = labels >= 0
        clusters = np.unique(labels[keep])
        if len(clusters) < 2:
            return 0.0
        Y = Q[keep]
        if self._tree[0] == "cosine":
            Y = Y / np.linalg.norm(Y, axis=1, keepdims=True)
        own = np.searchsorted(clusters, labels[keep])
        centres = np.vstack([Y[own == c].mean(axis=0) for c in range(len(clusters))])
        D = np.sqrt(np.maximum(
            (Y ** 2).sum(axis=1)[:, None] - 2 * Y @ centres.T + (centres ** 2).sum(axis=1), 0))
        rows = np.arange(len(Y))
        a = D[rows, own]
        D[rows, own] = np.inf
        b = D.min(axis=1)
        top = np.maximum(a, b)
        s = np.divide(b - a, top, out=np.zeros_like(top), where=top > 0)
        return float(s.sum() / len(labels))

    def summary(self):
        """What the fit found, in words, as R's ``print()`` of a
        ``korvane()`` result says it (a fitted estimator's ``repr()`` is
        this text): the settings, the points and M, the k asked or how k
        was chosen and how strong the evidence is, the clusters, their
        sizes and the noise.

        Returns
        -------
        text : str
        """
        check_is_fitted(self, "labels_")
        n = len(self.labels_)
        ch = self.choice_
        asked = self.n_clusters
        head = f"{BaseEstimator.__repr__(self)} on {_count(n, 'point')} (M = {self.M_}), "
        if ch["rule"] == "given":
            head += f"k = {_format_k(asked)}"
        else:
            head += (f"k chosen from {_format_k(asked if asked is not None else self.k_evidence_['k'])}: "
                     f"{'no clear structure, ' if self.suggested_k_ == 1 else ''}"
                     f"suggested k = {self.suggested_k_}")
        lines = [head]
        default = _core.default_M
        if self.M is None and self.M_ < default:
            k = self.suggested_k_ if ch["rule"] != "given" else max(np.atleast_1d(asked))
            smallest = (max(self.min_cluster_size, int(n * self.min_cluster_factor // k))
                        if k >= 2 else np.inf)
            if self.M_ == n and n <= smallest:
                lines.append(f"M = {self.M_}, not the default {default}: lowered to the "
                             "number of points")
            else:
                lines.append(f"M = {self.M_}, not the default {default}: lowered to the "
                             f"smallest cluster the size rule allows at k = {k}"
                             f"{', the chosen k' if ch['rule'] != 'given' else ''} "
                             f"({_count(self.M_, 'point')})")
        if ch["rule"] != "given":
            lines.append(f"evidence: {_choice_reason(self)}")
            if self.suggested_k_ == 1 and ch["best_k"] >= 2:
                take = clone(self).set_params(n_clusters=int(ch["best_k"]))
                lines.append(f"to take the best partition seen anyway: {take!r}")
        noise = int((self.labels_ == -1).sum())
        found = _count(self.n_clusters_, "cluster")
        if self.n_clusters_ < self.suggested_k_:
            found += " (fewer than asked for)"
        if noise:
            found += f" and {_count(noise, 'noise point')}"
        lines.append(found)
        sizes = np.bincount(self.labels_[self.labels_ >= 0], minlength=self.n_clusters_)
        lines.append("cluster sizes:")
        lines.extend(_size_table(sizes))
        return "\n".join(lines)

    def __repr__(self, N_CHAR_MAX=700):
        if not hasattr(self, "labels_"):
            return super().__repr__(N_CHAR_MAX)
        return self.summary()

    def _more_tags(self):
        # fit() refuses NaN and infinite values; predict() labels the rows
        # that hold them -1, with a warning, where scikit-learn's check
        # wants an error
        return {"X_types": ["2darray"], "preserves_dtype": [],
                "_xfail_checks": {"check_estimators_nan_inf":
                                  "predict() labels rows with NaN or infinite values -1, "
                                  "with an UnplacedWarning, instead of failing the call"}}


class UnplacedWarning(UserWarning):
    """New points that hold NaN or infinite values have no nearest point:
    :meth:`Korvane.predict` labels them -1, as noise, and warns."""


def _count(n, what):
    """'1 point', '900 points'."""
    return f"{n} {what}{'' if n == 1 else 's'}"


def _format_k(k):
    """'4', '1:20' for a run of whole numbers, else the numbers with
    commas."""
    k = [int(v) for v in np.atleast_1d(k)]
    if len(k) > 2 and all(b - a == 1 for a, b in zip(k, k[1:])):
        return f"{k[0]}:{k[-1]}"
    return ", ".join(map(str, k))


def _size_table(sizes, width=72):
    """The cluster numbers over their sizes, as R prints a named vector,
    in rows of at most `width` characters."""
    cells = [(str(i), str(s)) for i, s in enumerate(sizes)]
    w = max([len(c) for pair in cells for c in pair] + [1])
    per_row = max(1, width // (w + 1))
    out = []
    for start in range(0, len(cells), per_row):
        row = cells[start:start + per_row]
        out.append(" ".join(c.rjust(w) for c, _ in row))
        out.append(" ".join(s.rjust(w) for _, s in row))
    return out


def _like_rows(labels, X):
    """Labels as they come back for the points X: a dask.array chunked as
    the rows of a dask.array X, else the NumPy array."""
    if not distributed._is_dask_array(X):
        return labels
    import dask.array as da
    if any(np.isnan(c) for c in X.chunks[0]):
        X = X.compute_chunk_sizes()
    return da.from_array(labels, chunks=(X.chunks[0],))


def _choice_reason(est):
    """How sure the choice of k is and why, in one line (R's print() says
    the same): the clusters and the strength of the evidence, then what it
    rests on, in spreads beyond data without clusters or, for clusters
    coming back on copies of the data, as a share of their points."""
    ev, ch, k = est.k_evidence_, est.choice_, int(est.suggested_k_)
    strength = ch["strength"]
    words = {"clear": "clearly separated", "moderate": "moderately supported",
             "weak": "weakly supported", "none": "not supported"}
    ks = list(ev["k"])
    best = k if k > 1 else int(ch["best_k"])
    at = ks.index(best) if best > 1 and best in ks else None
    if k > 1 and (1 in ks or strength in ("clear", "moderate")):
        head = f"{k} clusters, {words[strength]}"
    elif k > 1:
        head = (f"no clear clusters; the best split in {_format_k(ks)} is k = {k}, "
                f"{words[strength]}")
    elif at is not None:
        head = f"no clear clusters; the best split is k = {best}, {words[strength]}"
    else:
        head = "no clear clusters"
    def isnan(x):
        return x is None or x != x
    if ch["draws"] == 0:
        if at is not None and ev["gap_tier"][at]:
            return (f"{head}: every cut is a gap (weakest gap ratio {ev['gap_ratio'][at]:.2f}; "
                    "distances alone: no data without clusters to compare with)")
        return (f"{head}: no k whose cuts are all gaps (distances alone: no data without "
                "clusters to compare with)")
    if at is None:
        z = [x for x in ev["gap_ratio_z"] if not isnan(x)]
        return f"{head}: no k beats data without clusters" + (
            f" (at most {max(z):.1f} spreads)" if z else "")
    if ch["rule"] == "sums" or (not ev["gap_tier"][at] and not isnan(ev["sums_z"][at])):
        if ev["sums_z"][at] > 0:
            why = (f"the best silhouette ({ev['silhouette'][at]:.2f}), its spread "
                   f"{ev['sums_z'][at]:.1f} spreads below data without clusters, and no gaps "
                   "set the clusters apart")
        else:
            why = (f"the best silhouette ({ev['silhouette'][at]:.2f}), its spread no smaller "
                   "than in data without clusters, and no gaps set the clusters apart")
        return f"{head}: {why}"
    parts = []
    if not isnan(ev["gap_ratio_z"][at]):
        parts.append(f"{'every cut is a gap' if ev['gap_tier'][at] else 'the weakest cut lies'} "
                     f"{ev['gap_ratio_z'][at]:.1f} spreads beyond data without clusters")
    if not isnan(ev["stability"][at]):
        parts.append(f"{'the clusters come back' if ev['stable'][at] else 'the clusters do not all come back'}"
                     f" on copies of the data ({ev['stability'][at]:.2f} of their points; "
                     f"{ev['stability_reference'][at]:.2f} without clusters)")
    text = f"{head}: {', and '.join(parts)}"
    if strength == "moderate" and best + 1 in ks and ev["stable"][ks.index(best + 1)]:
        text += f", but k = {best + 1} comes back too"
    return text
