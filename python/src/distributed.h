/*  The steps of a tree built from parts of the points, for
 *  korvane.distributed (python/korvane/distributed.py), which runs them as
 *  tasks of a Dask cluster: the scale of the whole set, each part's
 *  nearest keys and tree with the whole set's core distances, the edges
 *  across a pair of parts (distributed/edges.h), the minimum spanning forest of
 *  edge lists, the tree in distances, and the clustering of a given tree.
 *
 *  Included once by core.cpp after its helpers (without_gil(),
 *  python_hooks(), ColumnMajor, tree_arrays(), clustering_dict());
 *  registered by register_distributed().  Weights and core distances pass
 *  between the steps as keys of the points scaled by the whole set's power
 *  of two, so that the tree is that of mst_points() to the last bit.
 *  Points are column-major float64 in the tree's geometry (rows of length
 *  1 for the cosine metric, part_unit_rows()); vertex numbers 0-based.
 *  Every step takes the tree settings (the library's TreeSettings); the
 *  caller checks the settings once for the whole set
 *  (check_whole_settings()).
 */

#include <map>

#include <korvane/mst/forest_paths.h>
#include <korvane/mst/tree_check.h>
#include <korvane/distributed/edges.h>
#include <korvane/distributed/lists.h>
#include <korvane/spatial/tree_choice.h>

namespace {

/* An edge list as the steps pass it: m x 2 int32 endpoints and m keys. */
typedef py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> EndArray;
typedef py::array_t<double, py::array::c_style | py::array::forcecast> KeyArray;

/* The way of PartSearch a name gives: "dense", "kdtree" or "balltree". */
korvane::PartSearch part_search_named(const std::string& how, korvane::MetricKind metric)
{
    if (how == "dense") {
        KORVANE_ASSERT(metric == korvane::MetricKind::euclidean ||
                       metric == korvane::MetricKind::cosine);
        return korvane::PartSearch::dense;
    }
    KORVANE_ASSERT(how == "kdtree" || how == "balltree");
    return how == "kdtree" ? korvane::PartSearch::kdtree : korvane::PartSearch::balltree;
}

/* Edges from an m x 2 array of endpoints (each below n) and m keys. */
korvane::Buffer<korvane::Edge> edges_of(const EndArray& ends, const KeyArray& w, std::int64_t n)
{
    KORVANE_ASSERT(ends.ndim() == 2 && ends.shape(1) == 2 && w.ndim() == 1 &&
                   ends.shape(0) == w.shape(0));
    const std::int64_t m = w.shape(0);
    const std::int32_t* e = ends.data();
    korvane::Buffer<korvane::Edge> out(m);
    for (std::int64_t i = 0; i < m; ++i) {
        KORVANE_ASSERT(e[2 * i] >= 0 && e[2 * i] < n && e[2 * i + 1] >= 0 && e[2 * i + 1] < n &&
                       e[2 * i] != e[2 * i + 1] && !std::isnan(w.data()[i]));
        out[i] = korvane::make_edge(w.data()[i], (korvane::index_t)e[2 * i],
                                    (korvane::index_t)e[2 * i + 1]);
    }
    return out;
}

/* Endpoints (m x 2, int32) and keys of edges. */
py::tuple edge_arrays_of(const korvane::Buffer<korvane::Edge>& edges)
{
    const std::int64_t m = (std::int64_t)edges.size();
    py::array_t<std::int32_t> ends({(py::ssize_t)m, (py::ssize_t)2});
    py::array_t<double> w((py::ssize_t)m);
    std::int32_t* e = ends.mutable_data();
    double* x = w.mutable_data();
    for (std::int64_t i = 0; i < m; ++i) {
        e[2 * i] = edges[i].a;
        e[2 * i + 1] = edges[i].b;
        x[i] = edges[i].w;
    }
    return py::make_tuple(ends, w);
}

/* A part of the points as part_lists() and part_edges() take it. */
korvane::Part part_of(const ColumnMajor& X)
{
    korvane::Part part;
    part.X = X.data();
    part.n = X.shape(0);
    part.d = X.shape(1);
    return part;
}

/* The settings of a tree with smoothing M on n points in d columns,
 * checked by the library once for the whole set (an InputError when they
 * do not hold): the steps on its parts do not check them again.  The
 * builder "approx" builds no exact tree and has no steps here. */
void check_whole_settings(const korvane::TreeSettings& s, std::int64_t n, std::int64_t d,
                          std::int64_t M)
{
    korvane::Points whole;
    whole.n = n;
    whole.d = d;
    korvane::check_tree_settings(s, whole, M);
    KORVANE_ASSERT(s.algorithm != korvane::Algorithm::approx);
}

/* The power of two by which the points of a set are scaled: for the
 * largest absolute coordinate of the whole set, d columns and the
 * metric. */
double part_scale(double max_abs, std::int64_t d, const korvane::TreeSettings& s)
{
    KORVANE_ASSERT(std::isfinite(max_abs) && max_abs >= 0.0 && d >= 1);
    return korvane::with_metric(s, [&](const auto& m) {
        return korvane::point_scale(max_abs, d, m.power());
    });
}

/* The rows of X in the tree's geometry: checked as the library checks
 * points (every value finite; for the cosine metric, no row of length 0),
 * scaled to length 1 for the cosine metric. */
ColumnMajor part_geometry(const ColumnMajor& X, const korvane::TreeSettings& s)
{
    const std::int64_t n = X.shape(0), d = X.shape(1);
    ColumnMajor out({(py::ssize_t)n, (py::ssize_t)d});
    without_gil([&] {
        for (std::int64_t i = 0; i < n * d; ++i)
            if (!std::isfinite(X.data()[i]))
                throw korvane::InputError("points", korvane::InputError::kNotFinite);
        if (s.metric == korvane::MetricKind::cosine && n > 0) {
            korvane::Buffer<double> unit;
            korvane::point_input(X.data(), n, d, s.metric, unit);
            std::copy(unit.begin(), unit.end(), out.mutable_data());
        } else {
            std::copy(X.data(), X.data() + n * d, out.mutable_data());
        }
    });
    return out;
}

/* The lists of the points of a part among its own points: n x M keys,
 * increasing, each point itself (0) first, infinity where fewer. */
py::array_t<double> own_lists(const ColumnMajor& X, std::int64_t M, double scale,
                              const korvane::TreeSettings& s, const std::string& how)
{
    const korvane::Part a = part_of(X);
    KORVANE_ASSERT(M >= 1);
    const korvane::PartSearch search = part_search_named(how, s.metric);
    py::array_t<double> out({(py::ssize_t)a.n, (py::ssize_t)M});
    double* l = out.mutable_data();
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            korvane::own_part_lists(a, l, M, scale, m, search, s.n_threads, hooks);
            return 0;
        });
    });
    return out;
}

/* Merges into the lists of the points of part a (n_a x M keys,
 * increasing) the keys of the points of part b below them, and into those
 * of b (when given) the keys of a's points. */
void lists_between(const ColumnMajor& Xa, py::array_t<double, py::array::c_style> list_a,
                   const ColumnMajor& Xb, py::object list_b, std::int64_t M, double scale,
                   const korvane::TreeSettings& s, const std::string& how)
{
    const korvane::Part a = part_of(Xa), b = part_of(Xb);
    KORVANE_ASSERT(a.d == b.d && M >= 1);
    KORVANE_ASSERT(list_a.ndim() == 2 && list_a.shape(0) == a.n && list_a.shape(1) == M);
    double* la = list_a.mutable_data();
    double* lb = nullptr;
    py::array_t<double, py::array::c_style> lb_array;
    if (!list_b.is_none()) {
        lb_array = list_b.cast<py::array_t<double, py::array::c_style>>();
        KORVANE_ASSERT(lb_array.ndim() == 2 && lb_array.shape(0) == b.n && lb_array.shape(1) == M);
        lb = lb_array.mutable_data();
    }
    const korvane::PartSearch search = part_search_named(how, s.metric);
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            korvane::part_lists(a, la, b, lb, M, scale, m, search, s.n_threads, hooks);
            return 0;
        });
    });
}

/* The tree of one part's points with the whole set's core keys (or, when
 * None, those M gives on these points alone): endpoints (rows of X) and
 * keys in the edge order, and the builder taken ("auto": the library's
 * choice on these points). */
py::tuple part_tree(const ColumnMajor& X, py::object core2, std::int64_t M, double scale,
                    const korvane::TreeSettings& s)
{
    const std::int64_t n = X.shape(0), d = X.shape(1);
    KORVANE_ASSERT(n >= 1 && n < korvane::kMaxIndex && M >= 1);
    const double* keys = nullptr;
    py::array_t<double, py::array::c_style> core;
    if (!core2.is_none()) {
        core = core2.cast<py::array_t<double, py::array::c_style>>();
        KORVANE_ASSERT(core.ndim() == 1 && core.shape(0) == n);
        keys = core.data();
    }
    korvane::KeyTree t;
    korvane::Algorithm taken = s.algorithm;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            korvane::ThreadPool pool(s.n_threads);
            if (taken == korvane::Algorithm::automatic)
                taken = korvane::choose_algorithm(X.data(), n, d, scale, m, M, hooks);
            t = korvane::build_keys(taken, X.data(), n, d, scale, m, M, keys, pool, hooks);
            return 0;
        });
        korvane::check_distances_kept(t.edges, X.data(), n, d);
        korvane::sort_edges(t.edges);
    });
    py::tuple arrays = edge_arrays_of(t.edges);
    return py::make_tuple(arrays[0], arrays[1], korvane::builder_name(taken));
}

/* The edges across two parts of the tree of their points (see
 * distributed/edges.h): each part's points, the caller's numbers (increasing),
 * core keys and tree (endpoints by row, keys, in the edge order); returns
 * endpoints by the caller's numbers and keys. */
py::tuple edges_between(const ColumnMajor& Xa, const py::array_t<std::int64_t, py::array::c_style>& id_a,
                        const KeyArray& core_a, const EndArray& ends_a, const KeyArray& w_a,
                        const ColumnMajor& Xb, const py::array_t<std::int64_t, py::array::c_style>& id_b,
                        const KeyArray& core_b, const EndArray& ends_b, const KeyArray& w_b,
                        double scale, const korvane::TreeSettings& s, const std::string& how)
{
    korvane::Part a = part_of(Xa), b = part_of(Xb);
    KORVANE_ASSERT(a.n >= 1 && b.n >= 1 && a.d == b.d);
    KORVANE_ASSERT(id_a.ndim() == 1 && id_a.shape(0) == a.n && core_a.ndim() == 1 &&
                   core_a.shape(0) == a.n);
    KORVANE_ASSERT(id_b.ndim() == 1 && id_b.shape(0) == b.n && core_b.ndim() == 1 &&
                   core_b.shape(0) == b.n);
    const korvane::PartSearch search = part_search_named(how, s.metric);
    const korvane::Buffer<korvane::Edge> ta = edges_of(ends_a, w_a, a.n), tb = edges_of(ends_b, w_b, b.n);
    a.id = id_a.data();
    a.core2 = core_a.data();
    a.tree = ta.data();
    a.m = (std::int64_t)ta.size();
    b.id = id_b.data();
    b.core2 = core_b.data();
    b.tree = tb.data();
    b.m = (std::int64_t)tb.size();
    for (std::int64_t i = 0; i < a.n; ++i) KORVANE_ASSERT(a.id[i] >= 0 && a.id[i] < korvane::kMaxIndex);
    for (std::int64_t j = 0; j < b.n; ++j) KORVANE_ASSERT(b.id[j] >= 0 && b.id[j] < korvane::kMaxIndex);
    korvane::Buffer<korvane::Edge> out;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            out = korvane::part_edges(a, b, scale, m, search, s.n_threads, hooks);
            return 0;
        });
    });
    return edge_arrays_of(out);
}

/* The minimum spanning forest of edges between any numbers (endpoints
 * m x 2, int32, and keys): the edges kept, in the edge order. */
py::tuple spanning_forest_of(const EndArray& ends, const KeyArray& w)
{
    korvane::Buffer<korvane::Edge> edges = edges_of(ends, w, korvane::kMaxIndex);
    without_gil([&] {
        korvane::index_t top = 0;
        for (const korvane::Edge& e : edges) top = std::max(top, e.b);
        /* numbers few enough for a table of them all: as they are */
        if ((std::int64_t)top < 8 * (std::int64_t)edges.size() + 1024) {
            korvane::spanning_forest(edges, (std::int64_t)top + 1);
            return;
        }
        /* else the endpoints numbered 0 .. k-1 in their order, which keeps
         * the edge order */
        korvane::Buffer<korvane::index_t> seen;
        seen.reserve(2 * edges.size());
        for (const korvane::Edge& e : edges) {
            seen.push_back(e.a);
            seen.push_back(e.b);
        }
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        auto local = [&](korvane::index_t v) {
            return (korvane::index_t)(std::lower_bound(seen.begin(), seen.end(), v) - seen.begin());
        };
        for (korvane::Edge& e : edges) e = korvane::Edge{e.w, local(e.a), local(e.b)};
        korvane::spanning_forest(edges, (std::int64_t)seen.size());
        for (korvane::Edge& e : edges) e = korvane::Edge{e.w, seen[e.a], seen[e.b]};
    });
    return edge_arrays_of(edges);
}

/* The tree of n points from its edges weighing keys and the core keys, as
 * a korvane::TreeResult in the metric of s: sorted in the edge order, as
 * build_tree() gives it (an InputError of the points when the heaviest
 * weight exceeds the largest double). */
korvane::TreeResult finished_tree(const EndArray& ends, const KeyArray& w, const KeyArray& core2,
                                  double scale, const korvane::TreeSettings& s)
{
    KORVANE_ASSERT(core2.ndim() == 1);
    const std::int64_t n = core2.shape(0);
    korvane::Buffer<korvane::Edge> edges = edges_of(ends, w, n);
    korvane::check_spanning_tree(edges, n, "distributed");
    korvane::TreeResult t;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        const korvane::Buffer<double> c(core2.data(), core2.data() + n);
        korvane::ThreadPool pool(s.n_threads);
        korvane::with_metric(s, [&](const auto& m) {
            t = korvane::finish_tree(edges, c, nullptr, scale, m, pool, hooks);
            return 0;
        });
        if (s.metric == korvane::MetricKind::cosine) korvane::to_cosine(t);
        if (!t.edges.empty() && !std::isfinite(t.edges[t.edges.size() - 1].w))
            throw korvane::InputError("points", korvane::InputError::kDistanceOverflow);
    });
    return t;
}

/* The tree from its keys (finished_tree()): edges (n-1) x 3 in the edge
 * order and core distances, as mst_points() gives them. */
py::tuple finish_part_tree(const EndArray& ends, const KeyArray& w, const KeyArray& core2,
                           double scale, const korvane::TreeSettings& s)
{
    return tree_arrays(finished_tree(ends, w, core2, scale, s), s.n_threads);
}

/* Keys between the rows of Xa and of Xb (small sets), scaled by `scale`:
 * an na x nb array. */
py::array_t<double> keys_between(const ColumnMajor& Xa, const ColumnMajor& Xb, double scale,
                                 const korvane::TreeSettings& s)
{
    const korvane::Part a = part_of(Xa), b = part_of(Xb);
    KORVANE_ASSERT(a.d == b.d);
    py::array_t<double> out({(py::ssize_t)a.n, (py::ssize_t)b.n});
    double* o = out.mutable_data();
    korvane::with_metric(s, [&](const auto& m) {
        std::vector<double> x(a.d), y(a.d);
        for (std::int64_t i = 0; i < a.n; ++i) {
            for (std::int64_t k = 0; k < a.d; ++k) x[k] = a.at(i, k, scale);
            for (std::int64_t j = 0; j < b.n; ++j) {
                for (std::int64_t k = 0; k < a.d; ++k) y[k] = b.at(j, k, scale);
                o[i * b.n + j] = korvane::metric_key(m, x.data(), y.data(), a.d);
            }
        }
        return 0;
    });
    return out;
}

/* A lower bound on the keys between points of the boxes lo_a .. hi_a and
 * lo_b .. hi_b (d coordinates each, unscaled). */
double box_key(const std::vector<double>& lo_a, const std::vector<double>& hi_a,
               const std::vector<double>& lo_b, const std::vector<double>& hi_b, double scale,
               const korvane::TreeSettings& s)
{
    const std::int64_t d = (std::int64_t)lo_a.size();
    KORVANE_ASSERT((std::int64_t)hi_a.size() == d && (std::int64_t)lo_b.size() == d &&
                   (std::int64_t)hi_b.size() == d);
    auto gap = [&](std::int64_t k) {
        if (lo_a[k] > hi_b[k]) return lo_a[k] * scale - hi_b[k] * scale;
        if (lo_b[k] > hi_a[k]) return lo_b[k] * scale - hi_a[k] * scale;
        return 0.0;
    };
    return korvane::with_metric(s, [&](const auto& m) { return korvane::bound_key(m, gap, d); });
}

/* The kind of spatial tree that prunes better on the points X (a sample
 * of a set, scaled by `scale`): "kdtree" or "balltree". */
std::string search_tree_kind(const ColumnMajor& X, double scale, const korvane::TreeSettings& s)
{
    bool ball = false;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::ThreadPool pool(1);
        korvane::with_metric(s, [&](const auto& m) {
            ball = korvane::ball_tree_prunes_better(X.data(), X.shape(0), X.shape(1), scale, m,
                                                    pool, hooks);
            return 0;
        });
    });
    return ball ? "balltree" : "kdtree";
}

/* The smoothing M that a clustering of n points with the settings cs
 * builds its tree with (cs.M, or the default for its k when 0). */
std::int64_t smoothing_of(std::int64_t n, const korvane::ClusterSettings& cs)
{
    korvane::ClusterSettings s = cs;
    korvane::check_cluster_settings(s, n);
    return s.M >= 1 ? s.M : korvane::smoothing_for(n, s);
}

/* Thrown by the builder of a clustering on a given tree when the pipeline
 * asks for a tree of all the points that was not given: the one of M = 1
 * (where some k gave fewer clusters than asked) or that of the chosen k's
 * own M. */
struct TreeWanted
{
    std::int64_t M;
};

/* A tree as finish_part_tree() returns it ((n-1) x 3 edges in the edge
 * order, core distances) as a korvane::TreeResult. */
korvane::TreeResult tree_of_arrays(const py::array_t<double, py::array::c_style>& E,
                                   const double* core, std::int64_t n)
{
    KORVANE_ASSERT(E.ndim() == 2 && E.shape(0) == n - 1 && E.shape(1) == 3);
    korvane::TreeResult t;
    t.edges.resize(n - 1);
    const double* e = E.data();
    for (std::int64_t i = 0; i < n - 1; ++i)
        t.edges[i] = korvane::Edge{e[3 * i + 2], (korvane::index_t)e[3 * i],
                                   (korvane::index_t)e[3 * i + 1]};
    t.core.assign(n, 0.0);
    if (core) std::copy(core, core + n, t.core.begin());
    return t;
}

/* The clustering of the points X (n x d, as cluster() takes them) on
 * their tree `edges` and `core` (as finish_part_tree() returns them, built
 * with smoothing cs.M and the tree settings ts), as cluster() does it
 * after building the tree.  The other trees of all the points that the
 * pipeline may ask for (that of M = 1 when some k gave fewer clusters than
 * asked; with cs.M_default and no k, that of the chosen k's own M) are in
 * `others`, a dict from M to (edges, core); when one is missing the result
 * is {"tree_wanted": M}, for the caller to build it and ask again.  Trees
 * of other points (samples, reference draws) are built here. */
py::dict cluster_given(const ColumnMajor& X, const py::array_t<double, py::array::c_style>& edges,
                       const py::array_t<double, py::array::c_style>& core, const py::dict& others,
                       const korvane::TreeSettings& ts, korvane::ClusterSettings cs)
{
    const std::int64_t n = X.shape(0);
    KORVANE_ASSERT(core.ndim() == 1 && core.shape(0) == n && cs.M >= 1);
    cs.unit_rows = ts.metric == korvane::MetricKind::cosine;
    korvane::PointsClustering pc;
    pc.tree = tree_of_arrays(edges, core.data(), n);
    pc.M = cs.M;
    std::map<std::int64_t, korvane::TreeResult> given;
    for (const auto& item : others) {
        const auto tree = item.second.cast<py::tuple>();
        const auto c = tree[1].cast<py::array_t<double, py::array::c_style>>();
        KORVANE_ASSERT(c.ndim() == 1 && c.shape(0) == n);
        given[item.first.cast<std::int64_t>()] =
            tree_of_arrays(tree[0].cast<py::array_t<double, py::array::c_style>>(), c.data(), n);
    }
    std::int64_t wanted = 0;
    on_points(X, ts.metric, [&](const korvane::Points& pts, korvane::Hooks& hooks) {
        const korvane::TreeBuilder local = korvane::points_builder(ts);
        /* trees of other points (samples and reference draws, which live
         * in their own arrays) are built here */
        const korvane::TreeBuilder build = [&](const korvane::Points& p, std::int64_t m,
                                               int threads, korvane::Hooks& hooks) {
            if (p.X != pts.X) return local(p, m, threads, hooks);
            const auto it = given.find(m);
            if (it == given.end()) throw TreeWanted{m};
            return it->second;
        };
        try {
            pc.clustering = korvane::cluster_tree(korvane::tree_edges(pc.tree), pts, cs, build,
                                                  hooks);
        } catch (const TreeWanted& w) {
            wanted = w.M;
        }
    });
    if (wanted > 0) {
        py::dict out;
        out["tree_wanted"] = wanted;
        return out;
    }
    if (pc.clustering.rebuilt) {
        /* the chosen k's own tree */
        pc.tree = std::move(pc.clustering.tree);
        pc.M = pc.clustering.tree_M;
    }
    return clustering_dict(pc, cs, ts.n_threads);
}

void register_distributed(py::module_& mod)
{
    mod.def("check_whole_settings", &check_whole_settings);
    mod.def("part_scale", &part_scale);
    mod.def("part_geometry", &part_geometry);
    mod.def("own_lists", &own_lists);
    mod.def("lists_between", &lists_between);
    mod.def("part_tree", &part_tree);
    mod.def("edges_between", &edges_between);
    mod.def("spanning_forest", &spanning_forest_of);
    mod.def("finish_part_tree", &finish_part_tree);
    mod.def("keys_between", &keys_between);
    mod.def("box_key", &box_key);
    mod.def("search_tree_kind", &search_tree_kind);
    mod.def("smoothing_of", &smoothing_of);
    mod.def("cluster_given", &cluster_given);
}

} /* namespace */
