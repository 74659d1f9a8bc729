"""korvane.distributed: the tree built from parts equals mst_points()'s,
edge for edge, on many random inputs (its steps run in this process), and
on a LocalCluster of two worker processes (one thread each): the tree, the
clustering of Korvane, a worker killed during a build, interrupts and
errors. KORVANE_TESTS=long adds larger builds."""

import os
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

from sklearn.utils._param_validation import InvalidParameterError

import korvane
from korvane import distributed as kd
from models import blobs, random_points

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

LONG = os.environ.get("KORVANE_TESTS") == "long"

METRICS = [("euclidean", 2), ("manhattan", 2), ("maximum", 2), ("minkowski", 3),
           ("minkowski", 1.5), ("cosine", 2), ("minkowski", 40)]


def in_process(X, parts, M=1, metric="euclidean", p=2, algorithm="auto"):
    """The distributed build's steps, run one after the other here."""
    trees = kd._build_settings(metric, p, algorithm, None)
    return kd._build(kd._numpy_input(X), kd._InProcess(), parts, M, trees)


def with_directions(X):
    X = np.array(X, dtype=float)
    X[~X.any(axis=1), 0] = 1.0
    return X


# ---- the steps, in this process ---------------------------------------------

def test_the_tree_of_parts_is_mst_points_tree_on_many_random_inputs():
    rng = np.random.default_rng(35)
    for case in range(140):
        metric, p = METRICS[case % len(METRICS)]
        n = int(rng.choice([2, 3, 17, 120, 400]))
        d = int(rng.choice([1, 2, 3, 9, 20]))
        X = random_points(rng, n, d)
        if metric == "cosine":
            X = with_directions(X)
        M = min(int(rng.choice([1, 1, 2, 5])), n)
        parts = int(rng.integers(1, 8))
        algorithms = ["auto", "kdtree", "balltree", "prim"] + (
            ["brute"] if metric in ("euclidean", "cosine") else [])
        algorithm = algorithms[case % len(algorithms)]
        info = f"case {case}: {metric} p={p} n={n} d={d} M={M} parts={parts} {algorithm}"
        ref = korvane.mst_points(X, M=M, metric=metric, p=p)
        edges, core, facts = in_process(X, parts, M, metric, p, algorithm)
        # no ties broken otherwise: the same edges in the same order
        np.testing.assert_array_equal(edges, ref, err_msg=info)
        assert facts["parts"] <= parts, info


def test_many_parts_of_uneven_data_give_the_exact_tree():
    # dense and sparse blobs, far outliers, a gap, duplicates and a grid,
    # cut into many parts: every part's layers must hold the tree's edges
    # across it, however far its points reach
    rng = np.random.default_rng(52)
    for case in range(10):
        d = int(rng.choice([2, 3, 5]))
        centres = rng.normal(0, 6, (4, d))
        X = blobs(rng, [900, 300, 60, 20], centres, sd=float(rng.choice([0.2, 1.0])), noise=40)
        X = np.vstack([X, rng.normal(0, 60, (5, d)), X[:100], np.round(X[:200] * 2) / 2])
        metric, p = METRICS[case % len(METRICS)]
        if metric == "cosine":
            X = with_directions(X)
        M = int(rng.choice([1, 3, 8]))
        parts = int(rng.choice([2, 5, 9, 16, 30]))
        ref = korvane.mst_points(X, M=M, metric=metric, p=p)
        edges, _, facts = in_process(X, parts, M, metric, p)
        info = f"case {case}: {metric} p={p} d={d} M={M} parts={parts} {facts}"
        np.testing.assert_array_equal(edges, ref, err_msg=info)


def test_core_distances_are_the_whole_sets():
    rng = np.random.default_rng(36)
    X = random_points(rng, 300, 4)
    for M in (1, 3, 9):
        fit = korvane.Korvane(n_clusters=2, M=M, n_threads=1).fit(X)
        _, core, _ = in_process(X, 5, M)
        np.testing.assert_array_equal(core, fit.core_distances_)


@pytest.mark.parametrize("X, parts, M", [
    (np.array([[1.0, 2.0]]), 3, 1),                      # one point
    (np.array([[0.0], [3.0]]), 2, 2),                    # two points, M = n
    (np.ones((50, 3)), 4, 5),                            # one point 50 times
    (np.repeat(np.arange(6.0)[:, None], 30, axis=0), 7, 40),  # six points 30 times
    (np.vstack([np.zeros((40, 2)), np.eye(2) * 1e-300]), 3, 3),  # tiny distances
])
def test_degenerate_sets(X, parts, M):
    ref = korvane.mst_points(X, M=M)
    edges, _, _ = in_process(X, parts, M)
    np.testing.assert_array_equal(edges, ref)


def test_blocked_products_and_searches_across_parts_agree():
    # many columns: the passes across parts run on blocked products
    # (Euclidean, cosine) or on searches (other metrics); clusters far apart
    # let pairs of parts be left out
    rng = np.random.default_rng(37)
    centres = [np.zeros(12), np.full(12, 40.0), np.full(12, -40.0), np.r_[np.full(6, 40.0),
                                                                        np.zeros(6)]]
    X = blobs(rng, [500, 400, 300, 300], centres, sd=1.0, noise=30)
    for metric, p in [("euclidean", 2), ("cosine", 2), ("manhattan", 2)]:
        for M in (1, 6):
            ref = korvane.mst_points(X, M=M, metric=metric, p=p)
            edges, _, facts = in_process(X, 6, M, metric, p)
            np.testing.assert_array_equal(edges, ref, err_msg=f"{metric} M={M}")


@pytest.mark.parametrize("metric, M", [("euclidean", 1), ("euclidean", 5), ("cosine", 3)])
def test_large_pairs_of_blocked_products_go_in_chunks(metric, M):
    # two parts in 20 columns, whose layers are the parts: their pairs of
    # chunks are tasks of their own, and the tree stays exact
    rng = np.random.default_rng(53)
    X = rng.normal(size=(2500, 20))
    X[:300] = X[:300].round(1)
    ref = korvane.mst_points(X, M=M, metric=metric)
    edges, _, facts = in_process(X, 2, M, metric, algorithm="brute")
    np.testing.assert_array_equal(edges, ref)
    assert facts["pairs"] == 1 and facts["pair_tasks"] > 1


def test_far_apart_parts_are_left_out():
    # four tight clusters on a line, far apart: only neighbours are joined
    rng = np.random.default_rng(38)
    X = np.vstack([rng.normal(size=(300, 2)) * 0.1 + [100.0 * i, 0.0] for i in range(4)])
    edges, _, facts = in_process(X, 4)
    np.testing.assert_array_equal(edges, korvane.mst_points(X))
    assert facts["parts"] == 4 and facts["pairs"] < facts["pairs_possible"]


# ---- on a cluster -----------------------------------------------------------------

@pytest.fixture(scope="module")
def client():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


@pytest.mark.parametrize("metric, p, M, parts, kind", [
    ("euclidean", 2, 1, 1, "normal"),
    ("euclidean", 2, 5, 7, "copies"),
    ("manhattan", 2, 3, 3, "integers"),
    ("maximum", 2, 1, 4, "copies"),
    ("minkowski", 3, 4, 5, "normal"),
    ("minkowski", 40, 2, 2, "integers"),
    ("cosine", 2, 6, 6, "copies"),
])
def test_on_a_cluster_the_tree_is_mst_points_tree(client, metric, p, M, parts, kind):
    rng = np.random.default_rng(39)
    X = rng.normal(size=(1200, 3))
    if kind == "integers":
        X = rng.integers(0, 5, size=(1200, 3)).astype(float)
    elif kind == "copies":
        X = X[np.arange(1200) % 500]
    if metric == "cosine":
        X = with_directions(X)
    ref = korvane.mst_points(X, M=M, metric=metric, p=p)
    E = kd.mst_points(X, client, partitions=parts, M=M, metric=metric, p=p)
    np.testing.assert_array_equal(E, ref)
    # a dask array, read chunk by chunk on the workers
    Xd = da.from_array(X, chunks=(250, 3))
    np.testing.assert_array_equal(kd.mst_points(Xd, client, partitions=parts, M=M,
                                                metric=metric, p=p), ref)


@pytest.mark.parametrize("kwargs", [
    dict(),
    dict(n_clusters=3, noise=True),
    dict(n_clusters=[2, 3, 4], metric="cosine"),
    # fewer clusters than asked: the pipeline asks for the tree of M = 1
    dict(n_clusters=30, min_cluster_size=100, M=8),
])
def test_korvane_on_a_cluster_clusters_as_in_one_process(client, kwargs):
    rng = np.random.default_rng(40)
    X = blobs(rng, [600, 500, 300], [[0, 0, 0], [6, 0, 0], [0, 7, 1]], sd=1.0, noise=40)
    with warnings.catch_warnings(record=True) as w_one:
        warnings.simplefilter("always")
        one = korvane.Korvane(**kwargs).fit(X)
    with warnings.catch_warnings(record=True) as w_cl:
        warnings.simplefilter("always")
        Xd = da.from_array(X, chunks=(400, 3))
        on = korvane.Korvane(client=client.scheduler.address, partitions=4, **kwargs)
        labels = on.fit_predict(Xd)
    assert isinstance(labels, da.Array) and labels.chunks == (Xd.chunks[0],)
    np.testing.assert_array_equal(labels.compute(), one.labels_)
    for name in ("labels_", "mst_", "core_distances_", "outlier_scores_", "cut_edges_"):
        np.testing.assert_array_equal(getattr(on, name), getattr(one, name), err_msg=name)
    assert on.suggested_k_ == one.suggested_k_ and on.n_features_in_ == 3
    assert [str(x.message) for x in w_cl] == [str(x.message) for x in w_one]
    np.testing.assert_array_equal(on.predict(X[:100]), one.predict(X[:100]))
    np.testing.assert_array_equal(on.predict(Xd[:100]).compute(), one.predict(X[:100]))


@pytest.mark.parametrize("sizes", [[40, 40, 40], [30, 50], [25, 25, 25, 25]])
def test_a_chosen_k_on_a_cluster_is_cut_from_its_own_tree(client, sizes):
    # few points: the chosen k's own default M differs from the M of the
    # choice, so its tree is built anew (on the cluster) and cut
    rng = np.random.default_rng(len(sizes) * 100 + sizes[0])
    centres = [[6.0 * i, 3.0 * (i % 2)] for i in range(len(sizes))]
    X = blobs(rng, sizes, centres, sd=0.6, noise=0)
    one = korvane.Korvane().fit(X)
    on = korvane.Korvane(partitions=3).fit(da.from_array(X, chunks=(50, 2)))
    assert one.n_clusters_ == len(sizes)
    assert on.M_ == one.M_ == korvane.Korvane(n_clusters=one.n_clusters_).fit(X).M_
    for name in ("labels_", "mst_", "core_distances_", "suggested_k_"):
        np.testing.assert_array_equal(getattr(on, name), getattr(one, name), err_msg=name)
    assert on.choice_ == one.choice_


def test_the_default_client_and_numpy_input(client):
    rng = np.random.default_rng(41)
    X = rng.normal(size=(900, 2))
    # the client made last is the default one
    np.testing.assert_array_equal(kd.mst_points(X, M=2), korvane.mst_points(X, M=2))
    one = korvane.Korvane(n_clusters=2).fit(X)
    on = korvane.Korvane(n_clusters=2, partitions=3).fit(X)
    np.testing.assert_array_equal(on.labels_, one.labels_)


class KillOnce(distributed.WorkerPlugin):
    """Kills the worker's own process (SIGKILL, by its process id) when a
    task of the edges across parts starts there, once: the first worker to
    start one writes `marker` and dies."""

    name = "korvane-kill-once"

    def __init__(self, marker):
        self.marker = marker

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith("korvane-pair_edges"):
            try:
                fd = os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            except FileExistsError:
                return
            os.close(fd)
            os.kill(os.getpid(), signal.SIGKILL)


def test_a_worker_killed_during_a_build_leaves_the_tree_exact(client, tmp_path):
    rng = np.random.default_rng(42)
    X = rng.normal(size=(3000, 3))
    ref = korvane.mst_points(X, M=4)
    marker = str(tmp_path / "killed")
    client.register_worker_plugin(KillOnce(marker), name=KillOnce.name)
    try:
        E = kd.mst_points(X, client, partitions=4, M=4)
    finally:
        client.unregister_worker_plugin(KillOnce.name)
    # a worker died while it built the edges across two parts
    assert os.path.exists(marker)
    np.testing.assert_array_equal(E, ref)
    client.wait_for_workers(2)


def test_an_interrupted_build_cancels_its_tasks(client, monkeypatch):
    rng = np.random.default_rng(43)
    X = rng.normal(size=(2000, 3))

    def interrupt(*args):
        raise KeyboardInterrupt

    cancelled = []
    cancel = kd._Cluster.cancel

    def record(self):
        cancelled.extend(f for f in self.live if f.status == "pending")
        cancel(self)

    # Ctrl-C while the client waits, once the trees of the parts are
    # submitted
    monkeypatch.setattr(kd, "_seed_pairs", interrupt)
    monkeypatch.setattr(kd._Cluster, "cancel", record)
    with pytest.raises(KeyboardInterrupt):
        kd.mst_points(X, client, partitions=4, M=3)
    # the tasks the build still wanted (the parts' trees among them) are
    # cancelled (the call does not wait for that)
    assert any(k in f.key for f in cancelled for k in ("part_tree", "mend_tree"))
    for _ in range(600):
        if all(f.status == "cancelled" for f in cancelled):
            break
        time.sleep(0.05)
    assert all(f.status == "cancelled" for f in cancelled)
    del cancelled[:]

    def ours(dask_scheduler):
        return [k for k in dask_scheduler.tasks if str(k).startswith("korvane-")]

    # and the scheduler forgets them (it hears of that in its own time)
    for _ in range(600):
        if not client.run_on_scheduler(ours):
            break
        time.sleep(0.05)
    assert client.run_on_scheduler(ours) == []


# ---- faults: each ends in the exact tree or a ClusterError, soon -----------------

class SlowTrees(distributed.WorkerPlugin):
    """Holds up the worker for `seconds` when a task of the parts' trees
    starts there, so that a build is sure to be under way when a test
    breaks something."""

    name = "korvane-slow-trees"

    def __init__(self, seconds):
        self.seconds = seconds

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith("korvane-part_tree"):
            time.sleep(self.seconds)


@pytest.fixture
def slow_trees(client):
    client.register_worker_plugin(SlowTrees(2.0), name=SlowTrees.name)
    yield
    client.unregister_worker_plugin(SlowTrees.name)


def ends_within(seconds, error, match, build):
    """build() raises `error` matching `match` within `seconds`."""
    start = time.monotonic()
    with pytest.raises(error, match=match):
        build()
    assert time.monotonic() - start < seconds


def small_cluster(**kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cluster = distributed.LocalCluster(threads_per_worker=1, processes=False,
                                           dashboard_address=None, **kwargs)
        return cluster, distributed.Client(cluster, set_as_default=False)


def test_paused_workers_end_the_build_with_advice(monkeypatch):
    # workers in this process, whose memory is far beyond their limit:
    # they pause at once and stay paused
    monkeypatch.setattr(kd, "PAUSE_LIMIT", 1.0)
    cluster, c = small_cluster(n_workers=2, memory_limit="30MB")
    try:
        for _ in range(200):
            if all(w["status"] == "paused" for w in c.scheduler_info()["workers"].values()):
                break
            time.sleep(0.05)
        X = np.random.default_rng(45).normal(size=(3000, 2))
        ends_within(30, kd.ClusterError, r"every worker .* paused .*\(memory_limit 30 MB\).*more "
                    r"memory.*more partitions", lambda: kd.mst_points(X, c))
    finally:
        c.close()
        cluster.close()


def test_a_cluster_without_workers_ends_the_build(monkeypatch):
    monkeypatch.setattr(kd, "NO_WORKER_LIMIT", 1.0)
    cluster, c = small_cluster(n_workers=0)
    try:
        ends_within(30, kd.ClusterError, "no workers for 1 s: start workers",
                    lambda: kd.mst_points(np.ones((50, 2)), c))
    finally:
        c.close()
        cluster.close()


def test_a_client_closed_during_the_build(client, slow_trees):
    # a client of the cluster's own, closed from another thread while the
    # parts' trees are held up: the error says so (not an AttributeError
    # of the clean-up)
    c = distributed.Client(client.scheduler.address, set_as_default=False)
    X = np.random.default_rng(46).normal(size=(4000, 2))
    timer = threading.Timer(0.5, c.close)
    timer.start()
    try:
        ends_within(30, kd.ClusterError, "client was closed during the build",
                    lambda: kd.mst_points(X, c, partitions=2))
    finally:
        timer.join()
        c.close()


def test_a_cancelled_task_ends_the_build(client, monkeypatch):
    runners = []
    make = kd._Cluster.__init__

    def keep(self, c):
        make(self, c)
        runners.append(self)

    monkeypatch.setattr(kd._Cluster, "__init__", keep)
    X = np.random.default_rng(47).normal(size=(4000, 2))
    client.register_worker_plugin(SlowTrees(2.0), name=SlowTrees.name)
    timer = threading.Timer(0.5, lambda: client.cancel(list(runners[0].live)))
    timer.start()
    try:
        ends_within(30, kd.ClusterError, "a task of the build was cancelled",
                    lambda: kd.mst_points(X, client, partitions=2, M=2))
    finally:
        timer.join()
        client.unregister_worker_plugin(SlowTrees.name)
    # the client stays usable
    np.testing.assert_array_equal(kd.mst_points(X, client, partitions=2, M=2),
                                  korvane.mst_points(X, M=2))


def test_a_lost_scheduler_ends_the_build(tmp_path):
    # a scheduler and workers of their own processes; the scheduler killed
    # while the parts' trees are held up
    python = sys.executable
    file = str(tmp_path / "scheduler.json")
    # the workers unpickle this module's plugin
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(os.path.abspath(__file__))] + os.environ.get("PYTHONPATH", "").split(
            os.pathsep)))
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    scheduler = subprocess.Popen([python, "-m", "distributed.cli.dask_scheduler", "--port", "0",
                                  "--no-dashboard", "--scheduler-file", file], **quiet)
    workers = None
    try:
        for _ in range(400):
            if os.path.exists(file) and os.path.getsize(file):
                break
            time.sleep(0.05)
        workers = subprocess.Popen([python, "-m", "distributed.cli.dask_worker",
                                    "--scheduler-file", file, "--nworkers", "2", "--nthreads",
                                    "1", "--no-dashboard"], **quiet)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            c = distributed.Client(scheduler_file=file, set_as_default=False)
        try:
            c.wait_for_workers(2, timeout=60)
            c.register_worker_plugin(SlowTrees(2.0), name=SlowTrees.name)
            X = np.random.default_rng(48).normal(size=(4000, 2))
            timer = threading.Timer(0.5, scheduler.kill)
            timer.start()
            ends_within(30, kd.ClusterError, "lost its scheduler .* during the build",
                        lambda: kd.mst_points(X, c, partitions=2))
            timer.join()
        finally:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                c.close(timeout=2)
    finally:
        for p in (scheduler, workers):
            if p is not None:
                p.kill()
                p.wait()


class KillAlways(distributed.WorkerPlugin):
    """Kills the worker's own process whenever a task of the parts' trees
    starts there."""

    name = "korvane-kill-always"

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith("korvane-part_tree"):
            os.kill(os.getpid(), signal.SIGKILL)


def test_a_task_that_keeps_killing_its_workers_ends_the_build(client):
    client.register_worker_plugin(KillAlways(), name=KillAlways.name)
    try:
        ends_within(60, kd.ClusterError, r"killed the workers it ran on .*more memory",
                    lambda: kd.mst_points(np.random.default_rng(49).normal(size=(3000, 2)),
                                          client, partitions=2))
    finally:
        client.unregister_worker_plugin(KillAlways.name)
    client.wait_for_workers(2)


@pytest.mark.skipif(not LONG, reason="long tier (KORVANE_TESTS=long)")
def test_workers_short_of_memory_as_in_the_report():
    # three workers of 200 MB for 2 * 10^6 points in 5 columns: the exact
    # tree or an error that says what to do, within a minute
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                           memory_limit="200MB", dashboard_address=None)
        c = distributed.Client(cluster, set_as_default=False)
    try:
        X = np.random.default_rng(7).normal(size=(2_000_000, 5))
        start = time.monotonic()
        try:
            E = kd.mst_points(X, c, partitions=12)
        except kd.ClusterError as err:
            assert "memory" in str(err)
        else:
            np.testing.assert_array_equal(E, korvane.mst_points(X, n_threads=2))
        assert time.monotonic() - start < 60
    finally:
        c.close()
        cluster.close()


def test_refusals_inside_tasks_are_worded_as_in_one_process(client):
    X = np.array([[1e308, 1e308], [0, 0], [1e-300, 0]] + [[1.0, float(i)] for i in range(40)])
    for points in (X, da.from_array(X, chunks=(10, 2))):
        with pytest.raises(ValueError, match="^`X` spans too many orders of magnitude"):
            kd.mst_points(points, client, partitions=2, algorithm="kdtree")


def test_bool_arrays_are_points_as_in_one_process(client):
    B = np.random.default_rng(50).random((600, 4)) < 0.5
    ref = korvane.mst_points(B, M=3)
    for points in (B, da.from_array(B, chunks=(100, 4))):
        np.testing.assert_array_equal(kd.mst_points(points, client, partitions=3, M=3), ref)


def test_too_many_partitions_are_capped_with_a_warning(client):
    X = np.random.default_rng(51).normal(size=(2000, 2))
    start = time.monotonic()
    with pytest.warns(UserWarning, match=r"`partitions` = 1000000 is more than 2000 points "
                      r"allow: the build takes 44 parts \(at most the square root"):
        E = kd.mst_points(X, client, partitions=10**6)
    np.testing.assert_array_equal(E, korvane.mst_points(X))
    assert time.monotonic() - start < 30


@pytest.mark.parametrize("X, kwargs, error, message", [
    (np.array([[1.0, np.nan]] * 3), {}, ValueError,
     r"`X` must hold only finite values \(no NaN or infinity\): 3 values in 3 rows"),
    (da.from_array(np.array([[1.0, 2.0], [np.inf, 0.0], [0.0, 0.0]]), chunks=(1, 2)), {},
     ValueError, "`X` must hold only finite values"),
    (da.from_array(np.array([[1.0, 2.0], [0.0, 0.0], [0.0, 0.0]]), chunks=(2, 2)),
     dict(metric="cosine"), ValueError, r"`X` has rows of length 0 \(row 1\)"),
    (np.array([[1.0, 2.0], [0.0, 0.0]]), dict(metric="cosine"), ValueError,
     r"`X` has rows of length 0 \(row 1\)"),
    (da.ones((3, 2, 2)), {}, ValueError, "`X` must be a 2-d array"),
    (da.from_array(np.array([["a", "b"]])), {}, TypeError, "`X` must hold numbers"),
    (np.ones((5, 2)), dict(partitions=0), InvalidParameterError, "The 'partitions' parameter"),
    (np.ones((5, 2)), dict(partitions=2.5), InvalidParameterError, "The 'partitions' param"),
    (np.ones((5, 2)), dict(n_threads=0), InvalidParameterError, "The 'n_threads' parameter"),
    (np.ones((5, 2)), dict(M=6), ValueError, "`M` must be at least 1 and at most 5"),
    (np.ones((5, 2)), dict(metric="hamming"), InvalidParameterError, "The 'metric' parameter"),
    (np.ones((5, 2)), dict(metric="manhattan", algorithm="brute"), ValueError,
     '`algorithm` "brute" works in the "euclidean" and "cosine" metrics only'),
    (np.ones((5, 2)), dict(algorithm="approx"), ValueError,
     '`algorithm` "approx" builds an approximate tree'),
    (np.ones((5, 2)), dict(client=3), TypeError, "`client` must be a distributed.Client"),
])
def test_bad_arguments_are_refused_by_name(client, X, kwargs, error, message):
    kwargs = dict(kwargs)
    kwargs.setdefault("client", client)
    with pytest.raises(error, match=message):
        kd.mst_points(X, **kwargs)


def test_without_a_client_the_error_says_so(monkeypatch):
    def none():
        raise ValueError("No global client found")
    monkeypatch.setattr(distributed, "get_client", none)
    with pytest.raises(ValueError, match="`client` is None and there is no default Dask client"):
        kd.mst_points(np.ones((5, 2)))


@pytest.mark.skipif(not LONG, reason="long tier (KORVANE_TESTS=long)")
@pytest.mark.parametrize("n, d, M, parts", [(30000, 2, 5, 8), (6000, 30, 5, 8),
                                           (20000, 3, 1, 16)])
def test_larger_builds_on_a_cluster(client, n, d, M, parts):
    rng = np.random.default_rng(44)
    centres = rng.normal(0, 2, (10, d))
    X = centres[rng.integers(0, 10, n)] + rng.normal(size=(n, d))
    ref = korvane.mst_points(X, M=M, n_threads=2)
    E = kd.mst_points(da.from_array(X, chunks=(n // 7, d)), client, partitions=parts, M=M)
    np.testing.assert_array_equal(E, ref)
