/*  The steps of a tree built from parts of the points, for
 *  korvane.distributed (python/korvane/_parts.py runs them as tasks of a
 *  Dask cluster), as bindings of the library's distributed/ headers:
 *  arrays converted in and out, work run without the GIL.  Also the
 *  clustering of a tree built so.
 *
 *  Included once by core.cpp after its helpers (without_gil(),
 *  python_hooks(), ColumnMajor, tree_arrays(), clustering_dict());
 *  registered by register_distributed().  Weights and core distances pass
 *  between the steps as keys of the points scaled by the whole set's power
 *  of two, so that the tree is that of mst_points() to the last bit.
 *  Points are column-major float64 in the tree's geometry (rows of length
 *  1 for the cosine metric, part_geometry()); vertex numbers 0-based; an
 *  edge list is m x 2 int32 endpoints and m keys.  Every step takes the
 *  tree settings (the library's TreeSettings); the caller checks the
 *  settings once for the whole set (check_whole_settings()).
 */

#include <map>

#include <korvane/distributed/assemble.h>
#include <korvane/distributed/cores.h>
#include <korvane/distributed/edges.h>
#include <korvane/distributed/geometry.h>
#include <korvane/distributed/layers.h>
#include <korvane/distributed/lists.h>
#include <korvane/distributed/part.h>
#include <korvane/mst/tree_check.h>

namespace {

typedef py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> EndArray;
typedef py::array_t<double, py::array::c_style | py::array::forcecast> KeyArray;
typedef py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> IdArray;
typedef py::array_t<double, py::array::c_style> Writable;

/* The way of PartSearch a name gives: "dense", "kdtree" or "balltree"
 * (python/korvane/_parts.py's search_for()). */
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

/* Endpoints (m x 2, int32) and weights of edges. */
template <class Edges>
py::tuple edge_arrays_of(const Edges& edges)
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

template <class T>
py::array_t<T> array_of(const std::vector<T>& v)
{
    py::array_t<T> out((py::ssize_t)v.size());
    std::copy(v.begin(), v.end(), out.mutable_data());
    return out;
}

/* A part of the points as the library's steps take it. */
korvane::Part part_of(const ColumnMajor& X)
{
    korvane::Part part;
    part.X = X.data();
    part.n = X.shape(0);
    part.d = X.shape(1);
    return part;
}

/* ---- settings, scale and geometry --------------------------------------- */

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

/* The power of two by which the points of a set are scaled, for the
 * largest absolute coordinate of the whole set and d columns. */
double part_scale(double max_abs, std::int64_t d, const korvane::TreeSettings& s)
{
    KORVANE_ASSERT(std::isfinite(max_abs) && max_abs >= 0.0 && d >= 1);
    return korvane::with_metric(s, [&](const auto& m) {
        return korvane::point_scale(max_abs, d, m.power());
    });
}

/* A block of rows checked and in the tree's geometry (part_rows()). */
ColumnMajor part_geometry(const ColumnMajor& X, const korvane::TreeSettings& s)
{
    ColumnMajor out({X.shape(0), X.shape(1)});
    without_gil([&] {
        korvane::part_rows(X.data(), X.shape(0), X.shape(1), s.metric, out.mutable_data());
    });
    return out;
}

/* The cell of a k-d split (arrays over its nodes) of each row of X:
 * int16. */
py::array_t<std::int16_t> split_cells(const ColumnMajor& X, const IdArray& dim, const KeyArray& cut,
                                      const IdArray& left, const IdArray& right, const IdArray& cell)
{
    const std::int64_t nodes = dim.shape(0);
    KORVANE_ASSERT(cut.shape(0) == nodes && left.shape(0) == nodes && right.shape(0) == nodes &&
                   cell.shape(0) == nodes && nodes >= 1);
    for (std::int64_t v = 0; v < nodes; ++v)
        KORVANE_ASSERT(dim.data()[v] < 0 ? (cell.data()[v] >= 0 && cell.data()[v] < korvane::kMostParts)
                                         : (dim.data()[v] < X.shape(1) && left.data()[v] > v &&
                                            right.data()[v] > v && left.data()[v] < nodes &&
                                            right.data()[v] < nodes));
    py::array_t<std::int16_t> out(X.shape(0));
    std::int16_t* o = out.mutable_data();
    without_gil([&] {
        korvane::split_cells(X.data(), X.shape(0), dim.data(), cut.data(), left.data(),
                             right.data(), cell.data(), o);
    });
    return out;
}

/* Keys between the rows of Xa and of Xb (small sets): na x nb. */
py::array_t<double> keys_between(const ColumnMajor& Xa, const ColumnMajor& Xb, double scale,
                                 const korvane::TreeSettings& s)
{
    KORVANE_ASSERT(Xa.shape(1) == Xb.shape(1));
    py::array_t<double> out({Xa.shape(0), Xb.shape(0)});
    korvane::with_metric(s, [&](const auto& m) {
        korvane::keys_between(Xa.data(), Xa.shape(0), Xb.data(), Xb.shape(0), Xa.shape(1), scale,
                              m, out.mutable_data());
        return 0;
    });
    return out;
}

/* A lower bound on the keys between points of two boxes (library's
 * box_key()). */
double box_key(const KeyArray& lo_a, const KeyArray& hi_a, const KeyArray& lo_b,
               const KeyArray& hi_b, double scale, const korvane::TreeSettings& s)
{
    const std::int64_t d = lo_a.shape(0);
    KORVANE_ASSERT(hi_a.shape(0) == d && lo_b.shape(0) == d && hi_b.shape(0) == d);
    return korvane::with_metric(s, [&](const auto& m) {
        return korvane::box_key(lo_a.data(), hi_a.data(), lo_b.data(), hi_b.data(), d, scale, m);
    });
}

/* The place where samples Sa and Sb of two parts come nearest. */
py::array_t<double> closest_place(const ColumnMajor& Sa, const ColumnMajor& Sb, double scale,
                                  const korvane::TreeSettings& s)
{
    py::array_t<double> at(Sa.shape(1));
    korvane::with_metric(s, [&](const auto& m) {
        korvane::closest_place(Sa.data(), Sa.shape(0), Sb.data(), Sb.shape(0), Sa.shape(1), scale,
                               m, at.mutable_data());
        return 0;
    });
    return at;
}

/* The rows of X of the `count` smallest keys to the place `at`. */
py::array_t<std::int64_t> rows_near(const ColumnMajor& X, const KeyArray& at, std::int64_t count,
                                    double scale, const korvane::TreeSettings& s)
{
    KORVANE_ASSERT(at.shape(0) == X.shape(1));
    std::vector<std::int64_t> rows;
    without_gil([&] {
        korvane::with_metric(s, [&](const auto& m) {
            rows = korvane::rows_near(X.data(), X.shape(0), X.shape(1), at.data(), count, scale, m);
            return 0;
        });
    });
    return array_of(rows);
}

/* ---- core distances ------------------------------------------------------ */

/* Merges into the lists of the points of part a (n_a x M keys,
 * increasing) the keys of the points of part b below them, and into those
 * of b the keys of a's points. */
void lists_between(const ColumnMajor& Xa, Writable list_a, const ColumnMajor& Xb, Writable list_b,
                   std::int64_t M, double scale, const korvane::TreeSettings& s,
                   const std::string& how)
{
    const korvane::Part a = part_of(Xa), b = part_of(Xb);
    KORVANE_ASSERT(a.d == b.d && M >= 1);
    KORVANE_ASSERT(list_a.ndim() == 2 && list_a.shape(0) == a.n && list_a.shape(1) == M);
    KORVANE_ASSERT(list_b.ndim() == 2 && list_b.shape(0) == b.n && list_b.shape(1) == M);
    double* la = list_a.mutable_data();
    double* lb = list_b.mutable_data();
    const korvane::PartSearch search = part_search_named(how, s.metric);
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            korvane::part_lists(a, la, b, lb, M, scale, m, search, s.n_threads, hooks);
            return 0;
        });
    });
}

/* ---- the parts' trees ------------------------------------------------------ */

/* The builder "auto" takes for a part's points X (part_builder()). */
std::string builder_for(const ColumnMajor& X, std::int64_t M, double scale,
                        const korvane::TreeSettings& s)
{
    korvane::Algorithm taken = korvane::Algorithm::kdtree;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            taken = korvane::part_builder(X.data(), X.shape(0), X.shape(1), scale, m, M, hooks);
            return 0;
        });
    });
    return korvane::builder_name(taken);
}

/* The tree of one part's points with the core keys M gives on these
 * points alone, by the builder of s (own_part_tree()): endpoints (rows of
 * X) and keys in the edge order, the builder, and the core keys. */
py::tuple part_tree(const ColumnMajor& X, std::int64_t M, double scale,
                    const korvane::TreeSettings& s)
{
    korvane::KeyTree t;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            t = korvane::own_part_tree(s.algorithm, X.data(), X.shape(0), X.shape(1), scale, m, M,
                                       s.n_threads, hooks);
            return 0;
        });
    });
    py::tuple arrays = edge_arrays_of(t.edges);
    return py::make_tuple(arrays[0], arrays[1], korvane::builder_name(s.algorithm),
                          vector_array(t.core2));
}

/* A part's tree mended for the whole set's core keys (mend_part_tree()):
 * its tree (endpoints by row, keys with its own core keys core2, which
 * become the whole set's in place), the rows whose lists found keys in
 * other parts (increasing) and those keys (M each). */
py::tuple mend_tree(const ColumnMajor& X, const EndArray& ends, const KeyArray& w, Writable core2,
                    const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>& rows,
                    const KeyArray& found, std::int64_t M, double scale,
                    const korvane::TreeSettings& s, const std::string& how)
{
    const korvane::Part p = part_of(X);
    KORVANE_ASSERT(core2.ndim() == 1 && core2.shape(0) == p.n && found.ndim() == 2 &&
                   found.shape(0) == rows.shape(0) && found.shape(1) == M);
    korvane::Buffer<korvane::Edge> tree = edges_of(ends, w, p.n);
    const std::vector<korvane::index_t> changed(rows.data(), rows.data() + rows.shape(0));
    const korvane::PartSearch search = part_search_named(how, s.metric);
    double* c = core2.mutable_data();
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            korvane::mend_part_tree(p, tree, c, changed, found.data(), M, scale, m, search,
                                    s.n_threads, hooks);
            return 0;
        });
        korvane::check_distances_kept(tree, X.data(), p.n, p.d);
    });
    return edge_arrays_of(tree);
}

/* ---- layers ------------------------------------------------------------------ */

/* A tree (endpoints m x 2 between vertices 0 .. n-1 and keys, in the edge
 * order) compressed onto the terminals `rows` (increasing): each edge's
 * terminals (places in rows), the tree's edge it stands for (its number)
 * and its weight. */
py::tuple compress_tree(std::int64_t n, const EndArray& ends, const KeyArray& w,
                        const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>& rows)
{
    const korvane::Buffer<korvane::Edge> tree = edges_of(ends, w, n);
    std::vector<korvane::CompressedEdge> c;
    without_gil([&] {
        c = korvane::compress_tree(n, tree.data(), (std::int64_t)tree.size(), rows.data(),
                                   rows.shape(0));
    });
    py::array_t<std::int32_t> links({(py::ssize_t)c.size(), (py::ssize_t)2});
    py::array_t<std::int64_t> which((py::ssize_t)c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        links.mutable_data()[2 * i] = c[i].a;
        links.mutable_data()[2 * i + 1] = c[i].b;
        which.mutable_data()[i] = c[i].which;
    }
    return py::make_tuple(links, which);
}

/* The reaches of the vertices of a forest (tree_reach()): `reach` holds
 * the sources' reaches (infinity elsewhere) and is filled in place. */
void tree_reach(const EndArray& ends, const KeyArray& w, Writable reach)
{
    KORVANE_ASSERT(reach.ndim() == 1);
    const std::int64_t n = reach.shape(0);
    const korvane::Buffer<korvane::Edge> tree = edges_of(ends, w, n);
    double* r = reach.mutable_data();
    without_gil([&] { korvane::tree_reach(n, tree.data(), (std::int64_t)tree.size(), r); });
}

/* The rows of X in its own layer for the part of the box lo .. hi
 * (own_layer()): core keys core2 (None for lists, `strict`), bounds. */
py::array_t<std::int32_t> own_layer(const ColumnMajor& X, py::object core2, const KeyArray& bound,
                                    const KeyArray& lo, const KeyArray& hi, double scale,
                                    const korvane::TreeSettings& s, bool strict)
{
    const std::int64_t n = X.shape(0), d = X.shape(1);
    KORVANE_ASSERT(bound.shape(0) == n && lo.shape(0) == d && hi.shape(0) == d);
    KeyArray core;
    if (!core2.is_none()) {
        core = core2.cast<KeyArray>();
        KORVANE_ASSERT(core.shape(0) == n);
    }
    std::vector<korvane::index_t> rows;
    without_gil([&] {
        korvane::with_metric(s, [&](const auto& m) {
            rows = korvane::own_layer(X.data(), n, d, core2.is_none() ? nullptr : core.data(),
                                      bound.data(), lo.data(), hi.data(), scale, m, strict);
            return 0;
        });
    });
    return array_of(rows);
}

/* The rows of X in its layer for another part (layer_rows()): its own
 * layer there and the partners of that part's own layer (Y, bounds). */
py::array_t<std::int32_t> layer_rows(const ColumnMajor& X, py::object core2,
                                     const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>& own,
                                     const ColumnMajor& Y, const KeyArray& bound, double scale,
                                     const korvane::TreeSettings& s, bool strict)
{
    const std::int64_t n = X.shape(0), d = X.shape(1), m = Y.shape(0);
    KORVANE_ASSERT((Y.shape(1) == d || m == 0) && bound.shape(0) == m);
    KeyArray core;
    if (!core2.is_none()) {
        core = core2.cast<KeyArray>();
        KORVANE_ASSERT(core.shape(0) == n);
    }
    const std::vector<korvane::index_t> mine(own.data(), own.data() + own.shape(0));
    std::vector<korvane::index_t> rows;
    without_gil([&] {
        korvane::with_metric(s, [&](const auto& metric) {
            rows = korvane::layer_rows(X.data(), n, d, core2.is_none() ? nullptr : core.data(), mine,
                                       Y.data(), m, bound.data(), scale, metric, strict);
            return 0;
        });
    });
    return array_of(rows);
}

/* ---- edges across --------------------------------------------------------- */

/* A layer as dense_edges_across() takes it: points, whole-set numbers
 * (increasing), core keys, and its tree: endpoints by row and, for each
 * edge, the edge it stands for (endpoints by whole-set number) and the
 * weight. */
struct LayerArgs
{
    korvane::Part part;
    korvane::Buffer<korvane::Edge> tree, tree_id;
};

void layer_of(const ColumnMajor& X, const IdArray& id, const KeyArray& core2, const EndArray& links,
              const EndArray& ident, const KeyArray& w, LayerArgs& out)
{
    out.part = part_of(X);
    const std::int64_t n = out.part.n;
    KORVANE_ASSERT(id.ndim() == 1 && id.shape(0) == n && core2.ndim() == 1 && core2.shape(0) == n);
    for (std::int64_t i = 0; i < n; ++i) KORVANE_ASSERT(id.data()[i] >= 0 && id.data()[i] < korvane::kMaxIndex);
    out.tree = edges_of(links, w, n);
    out.tree_id = edges_of(ident, w, korvane::kMaxIndex);
    KORVANE_ASSERT((std::int64_t)out.tree.size() == n - 1);
    out.part.id = id.data();
    out.part.core2 = core2.data();
    out.part.tree = out.tree.data();
    out.part.tree_id = out.tree_id.data();
    out.part.m = (std::int64_t)out.tree.size();
}

/* The edges across two layers of the tree of their graph by blocked
 * products (dense_edges_across(), Euclidean metric): each layer as
 * layer_of() takes it; returns the edges across by whole-set numbers, and
 * keys. */
py::tuple dense_edges(const ColumnMajor& Xa, const IdArray& id_a, const KeyArray& core_a,
                      const EndArray& links_a, const EndArray& ident_a, const KeyArray& w_a,
                      const ColumnMajor& Xb, const IdArray& id_b, const KeyArray& core_b,
                      const EndArray& links_b, const EndArray& ident_b, const KeyArray& w_b,
                      double scale, const korvane::TreeSettings& s)
{
    LayerArgs a, b;
    layer_of(Xa, id_a, core_a, links_a, ident_a, w_a, a);
    layer_of(Xb, id_b, core_b, links_b, ident_b, w_b, b);
    KORVANE_ASSERT(a.part.n >= 1 && b.part.n >= 1 && a.part.d == b.part.d);
    korvane::Buffer<korvane::Edge> out;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            out = korvane::dense_edges_across(a.part, b.part, scale, m, s.n_threads, hooks);
            return 0;
        });
    });
    return edge_arrays_of(out);
}

/* The edges across two layers of the tree of their points alone, by the
 * builder of s (union_edges_across()): each layer's points, whole-set
 * numbers (increasing) and core keys; returns the edges across by
 * whole-set numbers, and keys. */
py::tuple union_edges(const ColumnMajor& Xa, const IdArray& id_a, const KeyArray& core_a,
                      const ColumnMajor& Xb, const IdArray& id_b, const KeyArray& core_b,
                      std::int64_t M, double scale, const korvane::TreeSettings& s)
{
    korvane::Part a = part_of(Xa), b = part_of(Xb);
    KORVANE_ASSERT(a.n >= 1 && b.n >= 1 && a.d == b.d && id_a.shape(0) == a.n &&
                   id_b.shape(0) == b.n && core_a.shape(0) == a.n && core_b.shape(0) == b.n);
    a.id = id_a.data();
    a.core2 = core_a.data();
    b.id = id_b.data();
    b.core2 = core_b.data();
    korvane::Buffer<korvane::Edge> out;
    without_gil([&] {
        korvane::Hooks hooks = python_hooks();
        korvane::with_metric(s, [&](const auto& m) {
            out = korvane::union_edges_across(a, b, scale, m, M, s.algorithm, s.n_threads, hooks);
            return 0;
        });
    });
    return edge_arrays_of(out);
}

/* ---- the tree assembled ----------------------------------------------- */

/* The minimum spanning forest of edges that stand for others
 * (identity_forest()): the vertices each joins (m x 2, below n) and the
 * edge it stands for (m x 2 whole-set numbers and weights); returns the
 * places of the edges kept, in the order of their identities. */
py::array_t<std::int64_t> identity_forest(std::int64_t n, const EndArray& links,
                                          const EndArray& ident, const KeyArray& w)
{
    const korvane::Buffer<korvane::Edge> l = edges_of(links, w, n);
    const korvane::Buffer<korvane::Edge> id = edges_of(ident, w, korvane::kMaxIndex);
    std::vector<korvane::LinkedEdge> edges(l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        edges[i] = korvane::LinkedEdge{id[i], l[i].a, l[i].b, (std::int64_t)i};
    std::vector<korvane::LinkedEdge> kept;
    without_gil([&] { kept = korvane::identity_forest(std::move(edges), n); });
    std::vector<std::int64_t> out(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) out[i] = kept[i].tag;
    return array_of(out);
}

/* A part's piece of the tree (part_piece()): its tree (endpoints by row,
 * keys, in the edge order) but the edges numbered in `dropped`, by
 * whole-set numbers (`id` by row), in distances, in the edge order. */
py::tuple part_piece(const EndArray& ends, const KeyArray& w, const IdArray& id,
                     const IdArray& dropped, double scale, const korvane::TreeSettings& s)
{
    const korvane::Buffer<korvane::Edge> tree = edges_of(ends, w, id.shape(0));
    korvane::Buffer<korvane::Edge> piece;
    without_gil([&] {
        korvane::with_metric(s, [&](const auto& m) {
            piece = korvane::part_piece(tree.data(), (std::int64_t)tree.size(), id.data(),
                                        dropped.data(), dropped.shape(0), scale, m,
                                        s.metric == korvane::MetricKind::cosine);
            return 0;
        });
    });
    return edge_arrays_of(piece);
}

/* Edges by whole-set numbers weighing keys as a piece of the tree: in
 * distances, in the edge order (finish_piece()). */
py::tuple edges_piece(const EndArray& ends, const KeyArray& w, double scale,
                      const korvane::TreeSettings& s)
{
    korvane::Buffer<korvane::Edge> piece = edges_of(ends, w, korvane::kMaxIndex);
    without_gil([&] {
        korvane::with_metric(s, [&](const auto& m) {
            korvane::finish_piece(piece, scale, m, s.metric == korvane::MetricKind::cosine);
            return 0;
        });
    });
    return edge_arrays_of(piece);
}

/* Core distances from their keys. */
py::array_t<double> core_distances(const KeyArray& core2, double scale,
                                   const korvane::TreeSettings& s)
{
    py::array_t<double> out(core2.shape(0));
    korvane::with_metric(s, [&](const auto& m) {
        korvane::finish_core(core2.data(), core2.shape(0), scale, m,
                             s.metric == korvane::MetricKind::cosine, out.mutable_data());
        return 0;
    });
    return out;
}

/* Where each of the edges `at` (endpoints m x 2, weights) goes in a piece
 * (endpoints, weights; in the edge order): the first place not before
 * it. */
py::array_t<std::int64_t> piece_places(const EndArray& ends, const KeyArray& w,
                                       const EndArray& at_ends, const KeyArray& at_w)
{
    const korvane::Buffer<korvane::Edge> piece = edges_of(ends, w, korvane::kMaxIndex);
    const korvane::Buffer<korvane::Edge> at = edges_of(at_ends, at_w, korvane::kMaxIndex);
    py::array_t<std::int64_t> out((py::ssize_t)at.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        out.mutable_data()[i] = korvane::edge_place(piece.data(), piece.data() + piece.size(), at[i]);
    return out;
}

/* Pieces (each (endpoints, weights) in the edge order) merged into one,
 * in the edge order. */
py::tuple merge_pieces(const py::list& pieces)
{
    std::vector<korvane::Buffer<korvane::Edge>> edges;
    std::vector<const korvane::Buffer<korvane::Edge>*> refs;
    for (const auto& item : pieces) {
        const auto piece = item.cast<py::tuple>();
        edges.push_back(edges_of(piece[0].cast<EndArray>(), piece[1].cast<KeyArray>(),
                                 korvane::kMaxIndex));
    }
    for (const auto& e : edges) refs.push_back(&e);
    korvane::Buffer<korvane::Edge> out;
    without_gil([&] { out = korvane::merge_edges(refs); });
    return edge_arrays_of(out);
}

/* The check every builder's tree passes (mst/tree_check.h) of the tree's
 * array E ((n-1) x 3: endpoints, weight) of n points. */
void check_tree_rows(const py::array_t<double, py::array::c_style>& E)
{
    KORVANE_ASSERT(E.ndim() == 2 && E.shape(1) == 3);
    const std::int64_t m = E.shape(0);
    const double* e = E.data();
    without_gil([&] {
        korvane::check_spanning_edges([e](std::int64_t i) {
            return korvane::Edge{e[3 * i + 2], (korvane::index_t)e[3 * i],
                                 (korvane::index_t)e[3 * i + 1]};
        }, m, m + 1, "distributed");
    });
}

/* ---- the clustering of a tree built from parts ------------------------ */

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

/* A tree as the distributed build returns it ((n-1) x 3 edges in the edge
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
 * their tree `edges` and `core` (as the distributed build returns them, built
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
    mod.def("split_cells", &split_cells);
    mod.def("keys_between", &keys_between);
    mod.def("box_key", &box_key);
    mod.def("closest_place", &closest_place);
    mod.def("rows_near", &rows_near);
    mod.def("lists_between", &lists_between);
    mod.def("builder_for", &builder_for);
    mod.def("part_tree", &part_tree);
    mod.def("mend_tree", &mend_tree);
    mod.def("compress_tree", &compress_tree);
    mod.def("tree_reach", &tree_reach);
    mod.def("own_layer", &own_layer);
    mod.def("layer_rows", &layer_rows);
    mod.def("dense_edges", &dense_edges);
    mod.def("union_edges", &union_edges);
    mod.def("identity_forest", &identity_forest);
    mod.def("part_piece", &part_piece);
    mod.def("edges_piece", &edges_piece);
    mod.def("core_distances", &core_distances);
    mod.def("piece_places", &piece_places);
    mod.def("merge_pieces", &merge_pieces);
    mod.def("check_tree_rows", &check_tree_rows);
    mod.def("parts_allowed", &korvane::parts_allowed);
    mod.def("default_parts", &korvane::default_parts);
    mod.attr("most_parts") = korvane::kMostParts;
    mod.def("smoothing_of", &smoothing_of);
    mod.def("cluster_given", &cluster_given);
}

} /* namespace */
