/*  The Python side of korvane's library: the extension module
 *  korvane._core, which the modules of python/korvane/ call after they
 *  have checked every argument in the caller's words.  A call from
 *  elsewhere that breaks a rule fails an assertion (RuntimeError).
 *
 *  Long computations run without the GIL.  The hooks' interrupt function
 *  runs on the calling thread: it takes the GIL for a moment and lets
 *  Python handle pending signals; when a handler raised (Ctrl-C raises
 *  KeyboardInterrupt), it throws, the library unwinds (its threads
 *  stopped, its memory freed) and the call re-raises the pending Python
 *  exception once it holds the GIL again.  Worker threads never touch the
 *  interpreter.
 *
 *  Points come as column-major (Fortran-ordered) float64 arrays, used in
 *  place; vertex numbers are 0-based.
 */

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <korvane/assert.h>
#include <korvane/cosine.h>
#include <korvane/disjoint_sets.h>
#include <korvane/graph.h>
#include <korvane/nearest.h>
#include <korvane/outliers.h>
#include <korvane/parallel.h>
#include <korvane/pipeline.h>
#include <korvane/predict.h>
#include <korvane/tree_builder.h>
#include <korvane/tree_cut.h>
#include <korvane/tree_edges.h>

namespace py = pybind11;

namespace {

/* ---- interrupts ---------------------------------------------------------- */

/* Thrown by the interrupt function when a Python exception is pending on
 * the calling thread (the signal handler's, usually KeyboardInterrupt). */
struct PythonErrorPending
{
};

void python_interrupt(void*)
{
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw PythonErrorPending();
}

korvane::Hooks python_hooks()
{
    return korvane::Hooks(python_interrupt, nullptr, nullptr, nullptr);
}

/* Runs f() without the GIL; a pending Python exception that stopped it is
 * raised once the GIL is held again. */
template <class F>
void without_gil(F f)
{
    bool pending = false;
    {
        py::gil_scoped_release nogil;
        try {
            f();
        } catch (const PythonErrorPending&) {
            pending = true;
        }
    }
    if (pending) throw py::error_already_set();
}

/* ---- arguments ----------------------------------------------------------- */

/* A 2-d float64 array in column-major order, as the Python layer hands
 * points over: its data are read in place. */
struct ColumnMajor
{
    const double* X;
    std::int64_t n, d;
};

ColumnMajor column_major(const py::array& a)
{
    KORVANE_ASSERT(a.ndim() == 2);
    /* float64 in native byte order, column-major */
    KORVANE_ASSERT((py::isinstance<py::array_t<double, py::array::f_style>>(a)));
    return ColumnMajor{static_cast<const double*>(a.data()), (std::int64_t)a.shape(0),
                       (std::int64_t)a.shape(1)};
}

korvane::TreeSettings tree_settings(const std::string& metric, double p,
                                    const std::string& algorithm, int n_threads)
{
    KORVANE_ASSERT(n_threads >= 1 && n_threads <= korvane::kMaxThreads);
    korvane::TreeSettings s;
    s.metric = korvane::metric_named(metric);
    s.p = s.metric == korvane::MetricKind::minkowski ? p : 2.0;
    KORVANE_ASSERT(s.p >= 1.0 && std::isfinite(s.p));
    s.algorithm = korvane::algorithm_named(algorithm);
    KORVANE_ASSERT(s.algorithm != korvane::Algorithm::brute ||
                   s.metric == korvane::MetricKind::euclidean ||
                   s.metric == korvane::MetricKind::cosine);
    s.n_threads = n_threads;
    return s;
}

/* The tree of the points `pts` (in the tree's geometry: rows of length 1
 * for the cosine metric) with smoothing M, weights in the metric of `s`. */
korvane::TreeResult points_tree(const korvane::Points& pts, std::int64_t M,
                                const korvane::TreeSettings& s, korvane::Hooks& hooks)
{
    return korvane::build_tree(pts, M, s, hooks);
}

bool all_finite(const double* x, std::int64_t len)
{
    for (std::int64_t i = 0; i < len; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

/* The points of a tree in its geometry: the caller's, or for the cosine
 * metric the rows scaled to length 1 (held in `unit`). */
korvane::Points tree_points(const ColumnMajor& cm, bool cosine, korvane::Buffer<double>& unit)
{
    korvane::Points pts;
    pts.n = cm.n;
    pts.d = cm.d;
    pts.X = cm.X;
    if (cosine) {
        KORVANE_ASSERT(korvane::rows_have_direction(cm.X, cm.n, cm.d));
        unit = korvane::unit_rows(cm.X, cm.n, cm.d);
        pts.X = unit.data();
    }
    return pts;
}

/* ---- results ------------------------------------------------------------- */

template <class T>
py::array_t<T> vector_array(const T* x, std::size_t len)
{
    py::array_t<T> out((py::ssize_t)len);
    std::copy(x, x + len, out.mutable_data());
    return out;
}

template <class C>
py::array_t<typename C::value_type> vector_array(const C& c)
{
    return vector_array(c.data(), c.size());
}

/* The (n - 1) x 3 edge array of a tree (0-based endpoints as floats, the
 * weight) and its core distances; large arrays are filled on the threads
 * (the GIL released), in huge pages. */
py::tuple tree_arrays(const korvane::TreeResult& t, int n_threads)
{
    const std::int64_t m = (std::int64_t)t.edges.size(), n = (std::int64_t)t.core.size();
    py::array_t<double> edges({(py::ssize_t)m, (py::ssize_t)3});
    py::array_t<double> core((py::ssize_t)n);
    double* x = edges.mutable_data();
    double* c = core.mutable_data();
    {
        py::gil_scoped_release nogil;
        korvane::prefer_huge_pages(x, 3 * m * sizeof(double));
        korvane::prefer_huge_pages(c, n * sizeof(double));
        korvane::ThreadPool pool(n >= korvane::kParallelSortEdges ? n_threads : 1);
        korvane::Hooks none;
        pool.run(m, korvane::kParallelSortEdges, 1, none, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) {
                x[3 * i] = (double)t.edges[i].a;
                x[3 * i + 1] = (double)t.edges[i].b;
                x[3 * i + 2] = t.edges[i].w;
            }
        });
        pool.run(n, korvane::kParallelSortEdges, 1, none, [&](std::int64_t b, std::int64_t e, int) {
            std::copy(t.core.begin() + b, t.core.begin() + e, c + b);
        });
    }
    return py::make_tuple(edges, core);
}

/* Whether the heaviest edge's weight is finite (points far apart can have
 * distances beyond the range of doubles). */
bool weights_finite(const korvane::TreeResult& t)
{
    return t.edges.empty() || std::isfinite(t.edges[t.edges.size() - 1].w);
}

/* ---- the module's functions ---------------------------------------------- */

/* The tree of the points X (n x d, column-major) with smoothing M:
 * (edges, core distances, whether every weight is finite). */
py::tuple mst_points(const py::array& X, std::int64_t M, const std::string& metric, double p,
                     const std::string& algorithm, int n_threads)
{
    const ColumnMajor cm = column_major(X);
    KORVANE_ASSERT(cm.n >= 1 && cm.d >= 1 && cm.n < korvane::kMaxIndex);
    KORVANE_ASSERT(M >= 1 && M <= cm.n);
    const korvane::TreeSettings s = tree_settings(metric, p, algorithm, n_threads);
    korvane::TreeResult t;
    without_gil([&] {
        KORVANE_ASSERT(all_finite(cm.X, cm.n * cm.d));
        korvane::Buffer<double> unit;
        const korvane::Points pts = tree_points(cm, s.metric == korvane::MetricKind::cosine, unit);
        korvane::Hooks hooks = python_hooks();
        t = points_tree(pts, M, s, hooks);
    });
    const bool finite = weights_finite(t);
    py::tuple arrays = tree_arrays(t, n_threads);
    return py::make_tuple(arrays[0], arrays[1], finite);
}

/* The edges of a tree as the library reads them: endpoints (m x 2, int64,
 * C order, 0-based) and weights (m). */
struct EdgeArrays
{
    const std::int64_t* ends;
    const double* w;
    std::int64_t m;
};

EdgeArrays edge_arrays(const py::array_t<std::int64_t, py::array::c_style>& ends,
                       const py::array_t<double, py::array::c_style>& w)
{
    KORVANE_ASSERT(ends.ndim() == 2 && ends.shape(1) == 2 && w.ndim() == 1 &&
                   ends.shape(0) == w.shape(0));
    EdgeArrays e{ends.data(), w.data(), (std::int64_t)w.shape(0)};
    KORVANE_ASSERT(e.m + 1 < korvane::kMaxIndex);
    for (std::int64_t i = 0; i < 2 * e.m; ++i) KORVANE_ASSERT(e.ends[i] >= 0 && e.ends[i] <= e.m);
    for (std::int64_t i = 0; i < e.m; ++i) KORVANE_ASSERT(!std::isnan(e.w[i]));
    return e;
}

/* The message of an edge list that is no tree (the Python layer has
 * checked everything else). */
[[noreturn]] void not_a_tree(const std::string& name)
{
    throw py::value_error("`" + name + "` must describe a tree: its edges hold a cycle or a "
                          "repeated edge, so some vertex is not reached");
}

/* One cut of a tree given as edges in any order: labels (0-based), the
 * cut edges (the caller's rows, in order of removal), the threshold in
 * force when the cutting stopped, the counted vertices and the quotient
 * of the size rule. */
py::dict cut_tree(const py::array_t<std::int64_t, py::array::c_style>& ends,
                  const py::array_t<double, py::array::c_style>& w, std::int64_t k,
                  std::int64_t min_cluster_size, double min_cluster_factor, bool skip_leaves,
                  bool adaptive, const std::string& name)
{
    const EdgeArrays e = edge_arrays(ends, w);
    KORVANE_ASSERT(k >= 1 && k <= e.m + 1);
    KORVANE_ASSERT(min_cluster_size >= 0);
    KORVANE_ASSERT(min_cluster_factor > 0.0 && min_cluster_factor < 1.0);
    korvane::TreeEdges tree;
    korvane::TreeCut cut;
    bool tree_ok = true;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        tree = korvane::tree_edges_by_weight(e.ends, e.w, e.m);
        try {
            const korvane::TreeCutter cutter(tree.ends.data(), tree.m, skip_leaves);
            cut = cutter.cut(k, min_cluster_size, min_cluster_factor, adaptive, hooks);
        } catch (const korvane::EdgeListError& err) {
            KORVANE_ASSERT(err.problem() == korvane::EdgeListError::kNotATree);
            tree_ok = false;
        }
    });
    if (!tree_ok) not_a_tree(name);
    std::vector<std::int64_t> cut_edges;
    for (std::int64_t c : cut.cut_edges) cut_edges.push_back(tree.row_of(c));
    py::dict out;
    out["labels"] = vector_array(cut.labels);
    out["cut_edges"] = vector_array(cut_edges);
    out["found"] = cut.found;
    out["threshold"] = cut.threshold;
    out["n_counted"] = cut.n_counted;
    out["quotient"] = cut.quotient;
    return out;
}

/* The clustering of the points X (n x d, column-major): the tree built
 * with the tree settings and M, then the library's pipeline with the
 * cluster settings. */
py::dict cluster(const py::array& X, const std::vector<std::int64_t>& k, std::int64_t M,
                 std::int64_t min_cluster_size, double min_cluster_factor, bool skip_leaves,
                 bool adaptive, bool refine, bool noise, const std::string& metric, double p,
                 const std::string& algorithm, int n_threads, bool M_default)
{
    const ColumnMajor cm = column_major(X);
    KORVANE_ASSERT(cm.n >= 1 && cm.d >= 1 && cm.n < korvane::kMaxIndex);
    KORVANE_ASSERT(M >= 1 && M <= cm.n);
    for (std::int64_t kk : k) KORVANE_ASSERT(kk >= 1 && kk <= cm.n);
    KORVANE_ASSERT(std::is_sorted(k.begin(), k.end()) &&
                   std::adjacent_find(k.begin(), k.end()) == k.end());
    KORVANE_ASSERT(min_cluster_size >= 0);
    KORVANE_ASSERT(min_cluster_factor > 0.0 && min_cluster_factor < 1.0);
    const korvane::TreeSettings ts = tree_settings(metric, p, algorithm, n_threads);
    korvane::ClusterSettings s;
    s.k = k;
    s.cut.min_cluster_size = min_cluster_size;
    s.cut.min_cluster_factor = min_cluster_factor;
    s.cut.skip_leaves = skip_leaves;
    s.cut.adaptive = adaptive;
    s.refine = refine;
    s.noise = noise;
    s.M = M;
    s.M_default = M_default;
    s.n_threads = n_threads;
    s.unit_rows = ts.metric == korvane::MetricKind::cosine;

    korvane::TreeResult t;
    korvane::Clustering c;
    without_gil([&] {
        KORVANE_ASSERT(all_finite(cm.X, cm.n * cm.d));
        korvane::Buffer<double> unit;
        const korvane::Points pts = tree_points(cm, ts.metric == korvane::MetricKind::cosine, unit);
        const korvane::TreeBuilder build = korvane::points_builder(ts);
        korvane::Hooks hooks = python_hooks();
        t = build(pts, M, n_threads, hooks);
        if (!weights_finite(t)) return;
        c = korvane::cluster_tree(korvane::tree_edges(t), pts, s, build, hooks);
    });
    py::dict out;
    out["weights_finite"] = weights_finite(t);
    if (!weights_finite(t)) return out;

    const std::size_t nk = c.ks.size();
    std::vector<std::int64_t> kk(nk), found(nk), thr(nk), counted(nk), plain(nk);
    std::vector<double> quotient(nk), sep(nk);
    for (std::size_t i = 0; i < nk; ++i) {
        const korvane::KSummary& ks = c.ks[i];
        kk[i] = ks.k;
        found[i] = ks.found;
        thr[i] = ks.threshold;
        counted[i] = ks.n_counted;
        quotient[i] = ks.quotient;
        sep[i] = ks.separation;
        plain[i] = ks.plain_found;
    }
    py::dict ks;
    ks["k"] = vector_array(kk);
    ks["found"] = vector_array(found);
    ks["threshold"] = vector_array(thr);
    ks["n_counted"] = vector_array(counted);
    ks["quotient"] = vector_array(quotient);
    ks["separation"] = vector_array(sep);
    ks["plain_found"] = vector_array(plain);

    const std::size_t ne = c.choice.evidence.size();
    std::vector<std::int64_t> ek(ne), efound(ne), ratio_against(ne), sums_against(ne);
    std::vector<std::uint8_t> gap_ok(ne), sums_ok(ne);
    std::vector<double> ratio(ne), ratio_ref(ne), ratio_sd(ne), ratio_z(ne), sums_gap(ne),
        sums_sd(ne), sums_z(ne), sil(ne);
    for (std::size_t i = 0; i < ne; ++i) {
        const korvane::KEvidence& ev = c.choice.evidence[i];
        ek[i] = ev.k;
        efound[i] = ev.found;
        ratio[i] = ev.gap_ratio;
        ratio_ref[i] = ev.gap_ratio_ref;
        ratio_sd[i] = ev.gap_ratio_spread;
        ratio_z[i] = ev.gap_ratio_z;
        ratio_against[i] = ev.gap_ratio_against;
        sums_gap[i] = ev.sums_gap;
        sums_sd[i] = ev.sums_spread;
        sums_z[i] = ev.sums_z;
        sums_against[i] = ev.sums_against;
        sil[i] = ev.silhouette;
        gap_ok[i] = ev.gap_ok;
        sums_ok[i] = ev.sums_ok;
    }
    py::dict evidence;
    evidence["k"] = vector_array(ek);
    evidence["found"] = vector_array(efound);
    evidence["gap_ratio"] = vector_array(ratio);
    evidence["gap_ratio_reference"] = vector_array(ratio_ref);
    evidence["gap_ratio_spread"] = vector_array(ratio_sd);
    evidence["gap_ratio_z"] = vector_array(ratio_z);
    evidence["gap_ratio_against"] = vector_array(ratio_against);
    evidence["sums_gap"] = vector_array(sums_gap);
    evidence["sums_spread"] = vector_array(sums_sd);
    evidence["sums_z"] = vector_array(sums_z);
    evidence["sums_against"] = vector_array(sums_against);
    evidence["silhouette"] = vector_array(sil);
    evidence["gap_tier"] = vector_array(gap_ok).attr("astype")("bool");
    evidence["sums_tier"] = vector_array(sums_ok).attr("astype")("bool");
    py::dict choice;
    choice["rule"] = korvane::rule_names[c.choice.rule];
    choice["strength"] = korvane::strength_names[c.choice.strength];
    choice["best_k"] = c.choice.best_k;
    choice["sample_points"] = c.choice.sample_points;
    choice["draws"] = c.choice.draws;
    choice["M"] = c.choice.M;
    choice["sums_measured"] = c.choice.sums_measured;
    py::dict thresholds;
    thresholds["gap_ratio"] = korvane::kGapRatio;
    thresholds["gap_ratio_z"] = korvane::kGapRatioZ;
    thresholds["sums_z"] = korvane::kSumsZ;
    thresholds["best_z"] = korvane::kBestZ;
    thresholds["weak_z"] = korvane::kWeakZ;
    choice["thresholds"] = thresholds;

    const std::int64_t n = c.n;
    py::array_t<std::int32_t> clusterings({(py::ssize_t)n, (py::ssize_t)c.clusterings.size()});
    {
        std::int32_t* cl = clusterings.mutable_data();
        const std::size_t nc = c.clusterings.size();
        for (std::size_t j = 0; j < nc; ++j)
            for (std::int64_t i = 0; i < n; ++i) cl[i * nc + j] = c.clusterings[j][i];
    }

    /* the chosen k's own tree, where its default M differs */
    py::tuple tree = tree_arrays(c.rebuilt ? c.tree : t, n_threads);
    out["M"] = c.rebuilt ? c.tree_M : M;
    out["edges"] = tree[0];
    out["core"] = tree[1];
    out["ks"] = ks;
    out["evidence"] = evidence;
    out["choice"] = choice;
    out["chosen_k"] = c.chosen_k;
    out["n_clusters"] = c.n_clusters;
    out["threshold"] = c.threshold;
    out["labels"] = vector_array(c.labels);
    out["cut_edges"] = vector_array(c.cut_edges);
    out["size"] = vector_array(c.size);
    out["n_noise"] = c.n_noise;
    out["outlier_score"] = vector_array(c.scores.score);
    out["reference"] = vector_array(c.scores.reference);
    out["clusterings"] = clusterings;
    return out;
}

/* Labels of new points Q (nq x d, column-major) from the clustering of X
 * (n x d, column-major; labels with noise -1, reference levels per
 * cluster): each takes the label of the clustered point nearest to it by
 * plain distance in the tree's metric (ties: the lower point number; a
 * clustered point equal to it is nearest), and with `noise` becomes noise
 * when its outlier score at that distance against the cluster's reference
 * level exceeds the cut-off of the clustering's noise labels (a reference
 * of 0 or none gives no scale: distance alone then makes no noise).
 * Returns the labels and the distances. */
py::tuple predict(const py::array& X, const py::array_t<std::int32_t, py::array::c_style>& labels,
                  const py::array_t<double, py::array::c_style>& reference, bool noise,
                  const py::array& Q, const std::string& metric, double p, int n_threads)
{
    const ColumnMajor cx = column_major(X), cq = column_major(Q);
    KORVANE_ASSERT(cx.n >= 1 && cx.d >= 1 && cq.d == cx.d && cx.n < korvane::kMaxIndex);
    KORVANE_ASSERT(labels.ndim() == 1 && labels.shape(0) == cx.n);
    KORVANE_ASSERT(reference.ndim() == 1);
    const korvane::TreeSettings s = tree_settings(metric, p, "auto", n_threads);
    const bool cosine = s.metric == korvane::MetricKind::cosine;
    const std::int64_t nq = cq.n, nref = reference.shape(0);
    const std::int32_t* lab = labels.data();
    const double* ref = reference.data();
    for (std::int64_t i = 0; i < cx.n; ++i) KORVANE_ASSERT(lab[i] >= -1 && lab[i] < nref);

    py::array_t<std::int32_t> out((py::ssize_t)nq);
    py::array_t<double> dist((py::ssize_t)nq);
    std::int32_t* o = out.mutable_data();
    double* dd = dist.mutable_data();
    without_gil([&] {
        KORVANE_ASSERT(all_finite(cq.X, nq * cq.d));
        if (nq == 0) return;
        /* Euclidean distances between rows of length 1 for the cosine
         * metric, in whose scale its trees are built: 1 - cos = d^2 / 2 */
        korvane::Buffer<double> ux, uq;
        const korvane::Points px = tree_points(cx, cosine, ux), pq = tree_points(cq, cosine, uq);
        const korvane::Buffer<double> no_core(cx.n, 0.0);
        std::vector<korvane::index_t> index(nq), same(nq);
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            korvane::nearest_points(px.X, px.n, px.d, no_core.data(), pq.X, nq, m, n_threads,
                                    hooks, index.data(), dd, same.data());
            return 0;
        });
        std::vector<double> r(ref, ref + nref);
        for (double& x : r)
            if (std::isnan(x)) x = 0.0;
        korvane::label_new_points(index.data(), dd, nq, lab, cx.n, r.data(), nref, noise, cosine,
                                  o);
        if (cosine)
            for (std::int64_t i = 0; i < nq; ++i) dd[i] = korvane::cosine_of_euclidean(dd[i]);
    });
    return py::make_tuple(out, dist);
}

/* The default smoothing M of a tree for n points and the largest k
 * considered (0 when none is given). */
std::int64_t default_smoothing(std::int64_t n, std::int64_t largest_k,
                               std::int64_t min_cluster_size, double min_cluster_factor)
{
    KORVANE_ASSERT(n >= 1 && largest_k >= 0 && min_cluster_size >= 0);
    korvane::CutSettings cut;
    cut.min_cluster_size = min_cluster_size;
    cut.min_cluster_factor = min_cluster_factor;
    /* none given: the largest k the choice considers */
    if (largest_k == 0) largest_k = korvane::k_range(n, cut).back();
    return korvane::default_smoothing(n, largest_k, cut);
}

/* The single-linkage hierarchy of a tree (edges in any order) as a SciPy
 * linkage matrix: row i merges the clusters Z[i, 0] < Z[i, 1] (points 0
 * .. n-1, the cluster of row j numbered n + j) at height Z[i, 2] into a
 * cluster of Z[i, 3] points; edges taken in order of weight, ties in the
 * given order. */
py::array_t<double> linkage(const py::array_t<std::int64_t, py::array::c_style>& ends,
                            const py::array_t<double, py::array::c_style>& w,
                            const std::string& name)
{
    const EdgeArrays e = edge_arrays(ends, w);
    const std::int64_t m = e.m, n = m + 1;
    py::array_t<double> Z({(py::ssize_t)m, (py::ssize_t)4});
    double* z = Z.mutable_data();
    bool tree_ok = true;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        const korvane::TreeEdges tree = korvane::tree_edges_by_weight(e.ends, e.w, m);
        korvane::DisjointSets sets((korvane::index_t)n);
        /* the cluster number and size of each root */
        std::vector<std::int64_t> id(n), size(n, 1);
        for (std::int64_t v = 0; v < n; ++v) id[v] = v;
        for (std::int64_t i = 0; i < m; ++i) {
            const korvane::index_t a = sets.find((korvane::index_t)tree.ends[2 * i]);
            const korvane::index_t b = sets.find((korvane::index_t)tree.ends[2 * i + 1]);
            if (a == b) {
                tree_ok = false;
                return;
            }
            const std::int64_t x = id[a], y = id[b], s = size[a] + size[b];
            z[4 * i] = (double)std::min(x, y);
            z[4 * i + 1] = (double)std::max(x, y);
            z[4 * i + 2] = tree.w[i];
            z[4 * i + 3] = (double)s;
            sets.merge(a, b);
            const korvane::index_t r = sets.find(a);
            id[r] = n + i;
            size[r] = s;
            hooks.tick(1);
        }
    });
    if (!tree_ok) not_a_tree(name);
    return Z;
}

} /* namespace */

PYBIND11_MODULE(_core, mod)
{
    mod.doc() = "korvane's C++ library (internal: use the functions of the korvane package)";
    mod.attr("max_threads") = korvane::kMaxThreads;
    mod.attr("max_points") = (std::int64_t)korvane::kMaxIndex - 1;
    mod.attr("noise_cutoff") = korvane::kNoiseCutoff;
    mod.def("mst_points", &mst_points);
    mod.def("cut_tree", &cut_tree);
    mod.def("cluster", &cluster);
    mod.def("predict", &predict);
    mod.def("linkage", &linkage);
    mod.def("default_smoothing", &default_smoothing);
}
