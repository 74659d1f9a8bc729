/*  The Python side of korvane's library: the extension module
 *  korvane._core, which the modules of python/korvane/ call with the
 *  library's settings (korvane/settings.h, bound here as TreeSettings and
 *  ClusterSettings).  The library checks every setting and input before
 *  any work; what it refuses is raised as _core.InputError (an input, by
 *  the library's name for it, with the numbers a message needs) or
 *  _core.EdgeListError (an edge list that cannot be a tree), both
 *  ValueErrors, which python/korvane/_checks.py words in Python's terms.
 *  The lists of names, which builder works in which metric and the limits
 *  of the numeric settings are the library's, exported as module
 *  attributes.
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
 *  place; vertex numbers are 0-based.  The keys of the dictionaries
 *  returned are the names of the Python API (the estimator's attributes
 *  without their trailing underscore).
 */

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <korvane/base/disjoint_sets.h>
#include <korvane/cut/graph.h>
#include <korvane/base/input_error.h>
#include <korvane/base/names.h>
#include <korvane/score/outliers.h>
#include <korvane/base/parallel.h>
#include <korvane/pipeline.h>
#include <korvane/predict.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>
#include <korvane/cut/cutter.h>
#include <korvane/mst/tree_edges.h>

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
 * raised once the GIL is held again, and the library's errors leave as
 * they are (the translators below raise them). */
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

/* Points: a 2-d float64 array, read in place when column-major (pybind11
 * converts anything else once). */
typedef py::array_t<double, py::array::f_style | py::array::forcecast> ColumnMajor;

/* An edge list: m rows of two endpoints (0-based) and a weight, further
 * columns ignored, read and checked by the library and put in order of
 * weight. */
korvane::TreeEdges read_tree(const py::array_t<double, py::array::c_style | py::array::forcecast>& E)
{
    if (E.ndim() != 2 || E.shape(1) < 3)
        throw korvane::InputError("tree", korvane::InputError::kForm, 0, 0, 0, -1, "edges");
    const std::int64_t m = E.shape(0), row = E.shape(1);
    if (m >= (std::int64_t)korvane::kMaxIndex)
        throw korvane::InputError("tree", korvane::InputError::kSize, 0,
                                  (double)korvane::kMaxIndex - 1, (double)m);
    const double* e = E.data();
    korvane::RawBuffer<std::int64_t> ends(2 * m);
    korvane::RawBuffer<double> w(m);
    korvane::read_edge_list(
        m, 0, [&](int j, auto f) { f(e + j, row); }, [](double x) { return std::isnan(x); },
        ends.data(), w.data());
    return korvane::tree_edges_by_weight(ends.data(), w.data(), m);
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

/* The values f(x) of each x of c, as an array of T. */
template <class T, class C, class F>
py::array_t<T> field_array(const C& c, F f)
{
    py::array_t<T> out((py::ssize_t)c.size());
    T* o = out.mutable_data();
    for (const auto& x : c) *o++ = (T)f(x);
    return out;
}

/* Labels as int64 (noise -1). */
py::array_t<std::int64_t> label_array(const korvane::RawBuffer<std::int32_t>& labels)
{
    return field_array<std::int64_t>(labels, [](std::int32_t l) { return l; });
}

/* The (n - 1) x 3 edge array of a tree (0-based endpoints as floats, the
 * weight) and its core distances, filled on the threads without the GIL
 * (korvane::copy_tree()), in huge pages. */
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
        korvane::copy_tree(t, x, 3, 1, 0, c, n_threads);
    }
    return py::make_tuple(edges, core);
}

/* Runs f(points, hooks) without the GIL on the points X in the geometry
 * of `metric` (point_input()), with hooks that answer Ctrl-C. */
template <class F>
void on_points(const ColumnMajor& X, korvane::MetricKind metric, F f)
{
    without_gil([&] {
        korvane::Buffer<double> unit;
        const korvane::Points pts =
            korvane::point_input(X.data(), X.shape(0), X.shape(1), metric, unit);
        korvane::Hooks hooks = python_hooks();
        f(pts, hooks);
    });
}

/* ---- the module's functions ---------------------------------------------- */

/* The tree of the points X (n x d) with smoothing M: (edges, core
 * distances). */
py::tuple mst_points(const ColumnMajor& X, std::int64_t M, const korvane::TreeSettings& s)
{
    korvane::TreeResult t;
    on_points(X, s.metric, [&](const korvane::Points& pts, korvane::Hooks& hooks) {
        t = korvane::build_tree(pts, M, s, hooks);
    });
    return tree_arrays(t, s.n_threads);
}

/* One cut of a tree given as edges in any order, for k clusters with the
 * cut settings of s: labels (0-based), the cut edges (the caller's rows,
 * in order of removal), the threshold in force when the cutting stopped,
 * the counted vertices, the quotient of the size rule and what stopped
 * the cutting short of k (korvane::kShortfallNames). */
py::dict cut_tree(const py::array_t<double, py::array::c_style | py::array::forcecast>& E,
                  std::int64_t k, const korvane::ClusterSettings& s)
{
    korvane::TreeEdges tree;
    korvane::TreeCut cut;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        if (E.ndim() == 2)
            korvane::TreeCutter::check_cut(k, E.shape(0) + 1, s.cut.min_cluster_size,
                                           s.cut.min_cluster_factor);
        tree = read_tree(E);
        const korvane::TreeCutter cutter(tree.ends.data(), tree.m, s.cut.skip_leaves);
        cut = cutter.cut(k, s.cut.min_cluster_size, s.cut.min_cluster_factor, s.cut.adaptive,
                         hooks);
    });
    py::dict out;
    out["labels"] = label_array(cut.labels);
    out["cut_edges"] = field_array<std::int64_t>(cut.cut_edges,
                                                 [&](std::int64_t c) { return tree.row_of(c); });
    out["found"] = cut.found;
    out["threshold"] = cut.threshold;
    out["n_counted"] = cut.n_counted;
    out["quotient"] = cut.quotient;
    out["shortfall"] = korvane::kShortfallNames[static_cast<int>(cut.shortfall())];
    return out;
}

py::dict clustering_dict(const korvane::PointsClustering& pc, const korvane::ClusterSettings& cs,
                         int n_threads);

/* The clustering of the points X (n x d): korvane::cluster_points() with
 * the tree settings ts and the cluster settings cs.  Keys: the estimator's
 * attributes (labels, n_clusters, suggested_k, threshold, thresholds,
 * clusterings, outlier_scores, reference_levels, cut_edges, mst,
 * core_distances, M, k_summary, k_evidence, choice) and `shortfall` (for
 * each k: what stopped the cutting, and the clusters of the tree of M = 1
 * where that explains it). */
py::dict cluster(const ColumnMajor& X, const korvane::TreeSettings& ts,
                 const korvane::ClusterSettings& cs)
{
    korvane::PointsClustering pc;
    on_points(X, ts.metric, [&](const korvane::Points& pts, korvane::Hooks& hooks) {
        pc = korvane::cluster_points(pts, ts, cs, nullptr, hooks, hooks);
    });
    return clustering_dict(pc, cs, ts.n_threads);
}

/* cluster()'s dictionary of the clustering pc with the cluster settings
 * cs (the tree's arrays filled on n_threads threads). */
py::dict clustering_dict(const korvane::PointsClustering& pc, const korvane::ClusterSettings& cs,
                         int n_threads)
{
    const korvane::Clustering& c = pc.clustering;

    py::dict ks;
    ks["k"] = field_array<std::int64_t>(c.ks, [](const korvane::KSummary& x) { return x.k; });
    ks["found"] = field_array<std::int64_t>(c.ks, [](const korvane::KSummary& x) { return x.found; });
    ks["threshold"] =
        field_array<std::int64_t>(c.ks, [](const korvane::KSummary& x) { return x.threshold; });
    ks["separation"] =
        field_array<double>(c.ks, [](const korvane::KSummary& x) { return x.separation; });
    py::dict shortfall;
    std::vector<std::string> why;
    for (const korvane::KSummary& x : c.ks)
        why.push_back(korvane::kShortfallNames[static_cast<int>(x.shortfall)]);
    shortfall["shortfall"] = why;
    shortfall["plain_found"] =
        field_array<std::int64_t>(c.ks, [](const korvane::KSummary& x) { return x.plain_found; });

    /* the evidence per k, one array per field */
    const std::vector<korvane::KEvidence>& ev = c.choice.evidence;
    using E = korvane::KEvidence;
    py::dict evidence;
    evidence["k"] = field_array<std::int64_t>(ev, [](const E& e) { return e.k; });
    evidence["found"] = field_array<std::int64_t>(ev, [](const E& e) { return e.found; });
    evidence["gap_ratio"] = field_array<double>(ev, [](const E& e) { return e.gap_ratio; });
    evidence["gap_ratio_reference"] =
        field_array<double>(ev, [](const E& e) { return e.gap_ratio_ref; });
    evidence["gap_ratio_spread"] =
        field_array<double>(ev, [](const E& e) { return e.gap_ratio_spread; });
    evidence["gap_ratio_z"] = field_array<double>(ev, [](const E& e) { return e.gap_ratio_z; });
    /* the reference each z was measured against, by name (None: no z) */
    auto against = [&ev](int E::*field) {
        py::list names;
        for (const E& e : ev) {
            const int r = e.*field;
            names.append(r < 0 ? py::object(py::none())
                               : py::object(py::str(korvane::reference_names[r])));
        }
        return py::module_::import("numpy").attr("array")(names, py::arg("dtype") = "object");
    };
    evidence["gap_ratio_against"] = against(&E::gap_ratio_against);
    evidence["stability"] = field_array<double>(ev, [](const E& e) { return e.stability; });
    evidence["stability_reference"] =
        field_array<double>(ev, [](const E& e) { return e.stability_ref; });
    evidence["stable"] = field_array<bool>(ev, [](const E& e) { return e.stable; });
    evidence["sums_gap"] = field_array<double>(ev, [](const E& e) { return e.sums_gap; });
    evidence["sums_spread"] = field_array<double>(ev, [](const E& e) { return e.sums_spread; });
    evidence["sums_z"] = field_array<double>(ev, [](const E& e) { return e.sums_z; });
    evidence["sums_against"] = against(&E::sums_against);
    evidence["silhouette"] = field_array<double>(ev, [](const E& e) { return e.silhouette; });
    evidence["gap_tier"] = field_array<bool>(ev, [](const E& e) { return e.gap_ok; });
    evidence["sums_tier"] = field_array<bool>(ev, [](const E& e) { return e.sums_ok; });
    py::dict choice;
    choice["rule"] = korvane::rule_names[c.choice.rule];
    choice["strength"] = korvane::strength_names[c.choice.strength];
    choice["best_k"] = c.choice.best_k;
    choice["sample_points"] = c.choice.sample_points;
    choice["draws"] = c.choice.draws;
    choice["copies"] = c.choice.copies;
    choice["M"] = c.choice.M;
    choice["sums_measured"] = c.choice.sums_measured;
    py::dict thresholds;
    thresholds["gap_ratio"] = korvane::kGapRatio;
    thresholds["gap_ratio_z"] = korvane::kGapRatioZ;
    thresholds["loose_gap_ratio_z"] = korvane::kLooseGapRatioZ;
    thresholds["stability"] = korvane::kStable;
    thresholds["loose_stability"] = korvane::kLooseStable;
    thresholds["instability"] = korvane::kInstability;
    thresholds["sums_z"] = korvane::kSumsZ;
    thresholds["best_z"] = korvane::kBestZ;
    thresholds["weak_z"] = korvane::kWeakZ;
    choice["thresholds"] = thresholds;

    py::dict out;
    const std::int64_t n = c.n;
    if (c.clusterings.empty()) {
        out["clusterings"] = py::none();
    } else {
        const std::size_t nc = c.clusterings.size();
        py::array_t<std::int64_t> clusterings({(py::ssize_t)n, (py::ssize_t)nc});
        std::int64_t* cl = clusterings.mutable_data();
        for (std::size_t j = 0; j < nc; ++j)
            for (std::int64_t i = 0; i < n; ++i) cl[i * nc + j] = c.clusterings[j][i];
        out["clusterings"] = clusterings;
    }
    const bool chosen = cs.k.empty() || !c.clusterings.empty(); /* none or several k */
    py::tuple tree = tree_arrays(pc.tree, n_threads);
    out["labels"] = label_array(c.labels);
    out["n_clusters"] = c.n_clusters;
    out["suggested_k"] = c.chosen_k;
    out["threshold"] = c.threshold;
    out["thresholds"] = ks["threshold"];
    out["outlier_scores"] = vector_array(c.scores.score);
    out["reference_levels"] = vector_array(c.scores.reference);
    out["cut_edges"] = vector_array(c.cut_edges);
    out["mst"] = tree[0];
    out["core_distances"] = tree[1];
    out["M"] = pc.M;
    out["k_summary"] = ks;
    out["k_evidence"] = chosen ? py::object(evidence) : py::object(py::none());
    out["choice"] = chosen ? py::object(choice) : py::object(py::none());
    out["shortfall"] = shortfall;
    return out;
}

/* Labels of new points Q (nq x d) from the clustering of X (n x d; labels
 * with noise -1, reference levels per cluster): korvane::predict_points()
 * in the metric of s.  Returns the labels (int64) and the distances of
 * the points to their nearest clustered points. */
py::tuple predict(const ColumnMajor& X,
                  const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>& labels,
                  const py::array_t<double, py::array::c_style | py::array::forcecast>& reference,
                  bool noise, const ColumnMajor& Q, const korvane::TreeSettings& s)
{
    const std::int64_t n = X.shape(0), nq = Q.shape(0);
    if (labels.ndim() != 1 || labels.shape(0) != n)
        throw korvane::InputError("labels", korvane::InputError::kSize, (double)n, (double)n,
                                  (double)labels.size());
    std::vector<std::int32_t> out((std::size_t)nq);
    py::array_t<double> dist((py::ssize_t)nq);
    double* dd = dist.mutable_data();
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::predict_points(X.data(), n, X.shape(1), labels.data(), reference.data(),
                                reference.size(), noise, Q.data(), nq, Q.shape(1), s, hooks,
                                out.data(), dd);
    });
    return py::make_tuple(field_array<std::int64_t>(out, [](std::int32_t l) { return l; }), dist);
}

/* The single-linkage hierarchy of a tree (edges in any order) as a SciPy
 * linkage matrix: row i merges the clusters Z[i, 0] < Z[i, 1] (points 0
 * .. n-1, the cluster of row j numbered n + j) at height Z[i, 2] into a
 * cluster of Z[i, 3] points; edges taken in order of weight, ties in the
 * given order.  Edges that join points already joined do not form a tree
 * (korvane::EdgeListError). */
py::array_t<double> linkage(const py::array_t<double, py::array::c_style | py::array::forcecast>& E)
{
    korvane::TreeEdges tree;
    py::array_t<double> Z;
    {
        py::gil_scoped_release nogil;
        tree = read_tree(E);
    }
    const std::int64_t m = tree.m, n = m + 1;
    Z = py::array_t<double>({(py::ssize_t)m, (py::ssize_t)4});
    double* z = Z.mutable_data();
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::DisjointSets sets((korvane::index_t)n);
        /* the cluster number and size of each root */
        std::vector<std::int64_t> id(n), size(n, 1);
        for (std::int64_t v = 0; v < n; ++v) id[v] = v;
        for (std::int64_t i = 0; i < m; ++i) {
            const korvane::index_t a = sets.find((korvane::index_t)tree.ends[2 * i]);
            const korvane::index_t b = sets.find((korvane::index_t)tree.ends[2 * i + 1]);
            if (a == b)
                throw korvane::EdgeListError(korvane::EdgeListError::kNotATree, 0, "not a tree");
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
    return Z;
}

/* ---- the library's errors as Python exceptions ---------------------------- */

/* The library's errors raised as the module's exceptions (looked up in
 * the module, which holds them). */
void translate(std::exception_ptr p)
{
    static const char* const problems[] = {"", "vertex_number", "self_loop", "missing_weight",
                                           "not_a_tree"};
    try {
        if (p) std::rethrow_exception(p);
    } catch (const korvane::InputError& e) {
        const py::object type = py::module_::import("korvane._core").attr("InputError");
        py::object err = type(e.what());
        err.attr("input") = e.input();
        err.attr("kind") = korvane::InputError::kind_name(e.kind());
        err.attr("lower") = e.lower();
        err.attr("upper") = e.upper();
        err.attr("value") = e.value();
        err.attr("row") = e.row();
        err.attr("detail") = e.detail();
        PyErr_SetObject(type.ptr(), err.ptr());
    } catch (const korvane::EdgeListError& e) {
        const py::object type = py::module_::import("korvane._core").attr("EdgeListError");
        py::object err = type(e.what());
        err.attr("problem") = problems[e.problem()];
        err.attr("row") = e.row();
        PyErr_SetObject(type.ptr(), err.ptr());
    }
}

/* The library's names, rules and limits as module attributes. */
void export_rules(py::module_& mod)
{
    std::vector<std::string> metrics(korvane::kMetricNames,
                                     korvane::kMetricNames + korvane::kMetricCount);
    std::vector<std::string> builders(korvane::kBuilderNames,
                                      korvane::kBuilderNames + korvane::kBuilderCount);
    py::dict builder_metrics, limits;
    py::list distance_builders;
    for (int b = 0; b < korvane::kBuilderCount; ++b) {
        const korvane::Algorithm a = static_cast<korvane::Algorithm>(b);
        py::list in;
        for (int i = 0; i < korvane::kMetricCount; ++i)
            if (korvane::builder_takes(a, static_cast<korvane::MetricKind>(i)))
                in.append(korvane::kMetricNames[i]);
        builder_metrics[korvane::kBuilderNames[b]] = py::tuple(in);
        if (korvane::builder_takes_distances(a)) distance_builders.append(korvane::kBuilderNames[b]);
    }
    for (const korvane::SettingLimits& l : korvane::kSettingLimits)
        limits[l.name] = py::make_tuple(l.lower, l.up_to_n ? py::object(py::none())
                                                            : py::object(py::float_(l.upper)),
                                        l.open);
    mod.attr("metric_names") = py::tuple(py::cast(metrics));
    mod.attr("builder_names") = py::tuple(py::cast(builders));
    mod.attr("builder_metrics") = builder_metrics;
    mod.attr("distance_builders") = py::tuple(distance_builders);
    mod.attr("setting_limits") = limits;
    mod.attr("max_threads") = korvane::kMaxThreads;
    mod.attr("max_points") = (std::int64_t)korvane::kMaxIndex - 1;
    mod.attr("noise_cutoff") = korvane::kNoiseCutoff;
    mod.attr("default_M") = korvane::kDefaultM;
}

} /* namespace */

#include "distributed.h"

PYBIND11_MODULE(_core, mod)
{
    mod.doc() = "korvane's C++ library (internal: use the functions of the korvane package)";
    export_rules(mod);
    py::exception<korvane::InputError>(mod, "InputError", PyExc_ValueError);
    py::exception<korvane::EdgeListError>(mod, "EdgeListError", PyExc_ValueError);
    py::register_exception_translator(translate);

    py::class_<korvane::TreeSettings>(mod, "TreeSettings",
                                      "How trees are built (the library's TreeSettings).")
        .def(py::init<>())
        .def_property(
            "metric", [](const korvane::TreeSettings& s) { return korvane::metric_name(s.metric); },
            [](korvane::TreeSettings& s, const std::string& v) { s.metric = korvane::metric_named(v); })
        .def_property(
            "algorithm",
            [](const korvane::TreeSettings& s) { return korvane::builder_name(s.algorithm); },
            [](korvane::TreeSettings& s, const std::string& v) {
                s.algorithm = korvane::algorithm_named(v);
            })
        .def_readwrite("p", &korvane::TreeSettings::p)
        .def_readwrite("n_neighbors", &korvane::TreeSettings::n_neighbors)
        .def_readwrite("seed", &korvane::TreeSettings::seed)
        .def_readwrite("n_threads", &korvane::TreeSettings::n_threads);

    py::class_<korvane::ClusterSettings>(mod, "ClusterSettings",
                                         "How a tree is cut (the library's ClusterSettings).")
        .def(py::init<>())
        .def_readwrite("k", &korvane::ClusterSettings::k)
        .def_property(
            "min_cluster_size",
            [](const korvane::ClusterSettings& s) { return s.cut.min_cluster_size; },
            [](korvane::ClusterSettings& s, std::int64_t v) { s.cut.min_cluster_size = v; })
        .def_property(
            "min_cluster_factor",
            [](const korvane::ClusterSettings& s) { return s.cut.min_cluster_factor; },
            [](korvane::ClusterSettings& s, double v) { s.cut.min_cluster_factor = v; })
        .def_property(
            "skip_leaves", [](const korvane::ClusterSettings& s) { return s.cut.skip_leaves; },
            [](korvane::ClusterSettings& s, bool v) { s.cut.skip_leaves = v; })
        .def_property(
            "adaptive", [](const korvane::ClusterSettings& s) { return s.cut.adaptive; },
            [](korvane::ClusterSettings& s, bool v) { s.cut.adaptive = v; })
        .def_readwrite("refine", &korvane::ClusterSettings::refine)
        .def_readwrite("noise", &korvane::ClusterSettings::noise)
        .def_readwrite("M", &korvane::ClusterSettings::M)
        .def_readwrite("M_default", &korvane::ClusterSettings::M_default)
        .def_readwrite("n_threads", &korvane::ClusterSettings::n_threads);

    mod.def("mst_points", &mst_points);
    mod.def("cut_tree", &cut_tree);
    mod.def("cluster", &cluster);
    mod.def("predict", &predict);
    mod.def("linkage", &linkage);
    register_distributed(mod);
}
