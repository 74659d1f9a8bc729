/*  Checks of korvane's C++ library through its own API, without R: every
 *  tree builder against a plain O(n^2) Prim's algorithm on small random
 *  data (each metric, M = 1 and M > 1, one and two threads, points with
 *  many exact ties and repeated rows), and so the tree built from parts
 *  of the points (mst/forest_paths.h, distributed/lists.h, distributed/edges.h), the
 *  metrics against their formulas, the sorts of edges against std::sort, and the thread pool's
 *  interrupts.  Plain C++, built and run by `make cxx-tests`; prints
 *  "library_test: N passed, N failed" and exits non-zero on a failure.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include tests/cpp/library_test.cpp
 */

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <korvane/mst/approx.h>
#include <korvane/mst/forest_paths.h>
#include <korvane/base/input_error.h>
#include <korvane/geometry/metric.h>
#include <korvane/base/edge.h>
#include <korvane/mst/points.h>
#include <korvane/mst/tree_check.h>
#include <korvane/geometry/neighbour_order.h>
#include <korvane/base/parallel.h>
#include <korvane/distributed/edges.h>
#include <korvane/distributed/lists.h>
#include <korvane/pipeline.h>
#include <korvane/predict.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>

#include "check.h"

namespace kv = korvane;


/* ---- plain models -------------------------------------------------------- */

/* The distance of rows i and j of the column-major n x d matrix X by its
 * formula, in the metric named `metric` (Minkowski's of order p). */
static double plain_dist(const std::vector<double>& X, int n, int d, int i, int j,
                         const std::string& metric, double p)
{
    double s = 0.0;
    for (int k = 0; k < d; ++k) {
        const double t = std::fabs(X[i + k * n] - X[j + k * n]);
        if (metric == "euclidean") s += t * t;
        else if (metric == "manhattan") s += t;
        else if (metric == "maximum") s = std::max(s, t);
        else s += std::pow(t, p);
    }
    if (metric == "euclidean") return std::sqrt(s);
    if (metric == "minkowski") return std::pow(s, 1.0 / p);
    return s;
}

struct PlainTree
{
    std::vector<kv::Edge> edges; /* sorted by (a, b) */
    std::vector<double> core;
};

/* The minimum spanning tree under the order (weight, a, b) of the mutual
 * reachability distances max(core(a), core(b), d(a, b)), where core(a) is
 * the M-th smallest distance from a to all points, a itself included:
 * Prim's algorithm on the full matrix. */
static PlainTree plain_prim(const std::vector<double>& X, int n, int d, int M,
                            const std::string& metric, double p)
{
    std::vector<double> D(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) D[i * n + j] = i == j ? 0.0 : plain_dist(X, n, d, i, j, metric, p);
    PlainTree t;
    t.core.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        std::vector<double> row(D.begin() + i * n, D.begin() + (i + 1) * n);
        std::sort(row.begin(), row.end());
        t.core[i] = row[M - 1];
    }
    auto weight = [&](int i, int j) { return std::max({t.core[i], t.core[j], D[i * n + j]}); };
    std::vector<kv::Edge> best(n, kv::no_edge());
    std::vector<bool> in(n, false);
    int v = 0;
    for (int step = 1; step < n; ++step) {
        in[v] = true;
        int pick = -1;
        for (int u = 0; u < n; ++u) {
            if (in[u]) continue;
            const kv::Edge e = kv::make_edge(weight(u, v), u, v);
            if (e < best[u]) best[u] = e;
            if (pick < 0 || best[u] < best[pick]) pick = u;
        }
        t.edges.push_back(best[pick]);
        v = pick;
    }
    std::sort(t.edges.begin(), t.edges.end(), [](const kv::Edge& x, const kv::Edge& y) {
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    return t;
}

/* Whether a builder's tree is the plain one: the same edges, weights and
 * core distances equal within a relative `tol`. */
static bool same_tree(const kv::TreeResult& got, const PlainTree& want, double tol,
                      std::string& why)
{
    std::vector<kv::Edge> e(got.edges.begin(), got.edges.end());
    if (e.size() != want.edges.size()) {
        why = "edge count " + std::to_string(e.size());
        return false;
    }
    std::sort(e.begin(), e.end(), [](const kv::Edge& x, const kv::Edge& y) {
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    auto close = [tol](double x, double y) { return std::fabs(x - y) <= tol * std::max(1.0, std::fabs(y)); };
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i].a != want.edges[i].a || e[i].b != want.edges[i].b || !close(e[i].w, want.edges[i].w)) {
            why = "edge " + std::to_string(e[i].a) + "-" + std::to_string(e[i].b) + " (" +
                  std::to_string(e[i].w) + ") where the plain tree has " +
                  std::to_string(want.edges[i].a) + "-" + std::to_string(want.edges[i].b) + " (" +
                  std::to_string(want.edges[i].w) + ")";
            return false;
        }
    }
    for (std::size_t i = 0; i < want.core.size(); ++i) {
        if (!close(got.core[i], want.core[i])) {
            why = "core distance of " + std::to_string(i);
            return false;
        }
    }
    /* the edges come sorted in the edge order */
    for (std::size_t i = 1; i < got.edges.size(); ++i) {
        if (got.edges[i] < got.edges[i - 1]) {
            why = "edges out of order";
            return false;
        }
    }
    return true;
}

/* ---- data ------------------------------------------------------------------ */

/* n x d column-major: Gaussian blobs, or (grid) integers 0..3, whose
 * distances tie exactly and whose rows repeat. */
static std::vector<double> points(int n, int d, bool grid, std::mt19937& gen)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> small(0, 3);
    std::vector<double> X(n * d);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < d; ++k)
            X[i + k * n] = grid ? small(gen) : normal(gen) + 4.0 * (i % 3) * (k == 0);
    return X;
}

/* ---- the trees --------------------------------------------------------------- */

template <class Metric>
static void check_builders(const std::string& name, const Metric& metric, double p,
                           std::mt19937& gen)
{
    const kv::Algorithm algorithms[] = {kv::Algorithm::kdtree, kv::Algorithm::balltree,
                                        kv::Algorithm::prim, kv::Algorithm::brute,
                                        kv::Algorithm::automatic};
    const bool euclidean = name == "euclidean";
    struct Case
    {
        int n, d;
        bool grid;
    };
    const Case cases[] = {{0, 2, false}, {1, 3, false}, {2, 1, false}, {300, 2, false},
                          {250, 5, false}, {200, 20, false}, {300, 2, true}, {200, 3, true}};
    for (const Case& c : cases) {
        const std::vector<double> X = points(c.n, c.d, c.grid, gen);
        for (int M : {1, 3}) {
            if (M > std::max(c.n, 1)) continue;
            const PlainTree want = plain_prim(X, c.n, c.d, M, name, p);
            for (kv::Algorithm a : algorithms) {
                if (a == kv::Algorithm::brute && !euclidean) continue;
                /* auto's trials outside the Euclidean metric sample an empty set
                 * of points (mst/points.h); R never asks for a tree of none */
                if (a == kv::Algorithm::automatic && c.n == 0 && !euclidean) continue;
                for (int threads : {1, 2}) {
                    kv::Hooks hooks;
                    const kv::TreeResult got =
                        kv::mst_of_points(X.data(), c.n, c.d, M, a, threads, hooks, metric);
                    std::string why;
                    CHECK(same_tree(got, want, 1e-12, why), "%s, %s, n = %d, d = %d%s, M = %d, %d threads: %s",
                          kv::algorithm_name(a), name.c_str(), c.n, c.d, c.grid ? " (grid)" : "",
                          M, threads, why.c_str());
                }
            }
        }
    }
}

/* The approximate builder returns the exact tree where its neighbour
 * graph is complete. */
static void check_approx(std::mt19937& gen)
{
    for (bool grid : {false, true}) {
        const int n = 40, d = 3;
        const std::vector<double> X = points(n, d, grid, gen);
        for (int M : {1, 4}) {
            const PlainTree want = plain_prim(X, n, d, M, "euclidean", 2.0);
            kv::KnnSettings s;
            s.n_neighbors = n - 1;
            s.n_threads = 2;
            kv::Hooks hooks;
            const kv::TreeResult got = kv::mst_approx(X.data(), n, d, M, s, hooks);
            std::string why;
            CHECK(same_tree(got, want, 1e-12, why), "approx, M = %d%s: %s", M,
                  grid ? " (grid)" : "", why.c_str());
        }
    }
}

/* Points whose weights tie in great numbers, enough of them that every
 * parallel loop of the builders runs on both threads (Boruvka's rounds
 * hand out 4096 points and components per chunk): an integer grid
 * numbered along its rows, so that components hook to each other in long
 * chains; few rows, each repeated up to 8 times, shuffled; two circles at
 * equal steps rounded to 1/16. */
static std::vector<std::pair<std::string, std::vector<double>>> tie_inputs(std::mt19937& gen)
{
    std::vector<std::pair<std::string, std::vector<double>>> all;
    const int side = 90;
    std::vector<double> grid;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < side * side; ++i) grid.push_back(k == 0 ? i / side : i % side);
    all.emplace_back("grid", grid);
    std::vector<std::pair<double, double>> rows;
    std::uniform_int_distribution<int> coord(0, 50), times(1, 8);
    while (rows.size() < 6000) {
        const std::pair<double, double> r(coord(gen), coord(gen));
        for (int t = times(gen); t > 0; --t) rows.push_back(r);
    }
    std::shuffle(rows.begin(), rows.end(), gen);
    std::vector<double> copies(2 * rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        copies[i] = rows[i].first;
        copies[i + rows.size()] = rows[i].second;
    }
    all.emplace_back("copies", copies);
    const int per = 3000;
    std::vector<double> curves(4 * per);
    for (int i = 0; i < per; ++i) {
        const double t = 6.283185307179586 * i / per;
        for (int c = 0; c < 2; ++c) {
            const double r = c == 0 ? 40.0 : 20.0;
            curves[2 * i + c] = std::round((100.0 + r * std::cos(t)) * 16.0) / 16.0;
            curves[2 * per + 2 * i + c] = std::round((100.0 + r * std::sin(t)) * 16.0) / 16.0;
        }
    }
    all.emplace_back("curves", curves);
    return all;
}

/* The same tree, edge for edge and bit for bit, with the same core
 * distances. */
static bool identical(const kv::TreeResult& x, const kv::TreeResult& y)
{
    if (x.edges.size() != y.edges.size() || x.core.size() != y.core.size() ||
        !std::equal(x.core.begin(), x.core.end(), y.core.begin()))
        return false;
    for (std::size_t e = 0; e < x.edges.size(); ++e)
        if (x.edges[e].a != y.edges[e].a || x.edges[e].b != y.edges[e].b || !(x.edges[e].w == y.edges[e].w))
            return false;
    return true;
}

/* On tie-heavy points every builder gives the same tree on one thread and
 * on two, and again on two: the exact builders give the k-d tree's of one
 * thread (Prim's algorithm, which costs n^2, on the first 2600 points),
 * in the Manhattan and maximum metrics too; the approximate builder its
 * own. */
static void check_ties_threads(std::mt19937& gen)
{
    struct Run
    {
        kv::Algorithm builder;
        std::vector<int> threads;
    };
    const Run runs[] = {{kv::Algorithm::kdtree, {1, 2, 2}}, {kv::Algorithm::balltree, {1, 2}},
                        {kv::Algorithm::brute, {2}}, {kv::Algorithm::automatic, {2}},
                        {kv::Algorithm::prim, {1, 2}}};
    const kv::Manhattan manhattan;
    const kv::Maximum maximum;
    for (const auto& input : tie_inputs(gen)) {
        const char* name = input.first.c_str();
        const std::vector<double>& X = input.second;
        const std::int64_t n = (std::int64_t)X.size() / 2, n_prim = 2600;
        std::vector<double> head(2 * n_prim);
        for (int k = 0; k < 2; ++k)
            std::copy(X.begin() + k * n, X.begin() + k * n + n_prim, head.begin() + k * n_prim);
        for (int M : {1, 5}) {
            kv::Hooks hooks;
            const kv::TreeResult kd = kv::mst_of_points(X.data(), n, 2, M, kv::Algorithm::kdtree, 1, hooks);
            const kv::TreeResult kd_head =
                kv::mst_of_points(head.data(), n_prim, 2, M, kv::Algorithm::kdtree, 1, hooks);
            for (const Run& r : runs) {
                const bool prim = r.builder == kv::Algorithm::prim;
                for (int threads : r.threads)
                    CHECK(identical(kv::mst_of_points(prim ? head.data() : X.data(), prim ? n_prim : n,
                                                      2, M, r.builder, threads, hooks),
                                    prim ? kd_head : kd),
                          "%s, %s, M = %d, %d threads: not the k-d tree's of one thread", name,
                          kv::builder_name(r.builder), M, threads);
            }
            const kv::TreeResult l1 = kv::mst_of_points(X.data(), n, 2, M, kv::Algorithm::kdtree, 1, hooks, manhattan);
            const kv::TreeResult linf = kv::mst_of_points(X.data(), n, 2, M, kv::Algorithm::kdtree, 1, hooks, maximum);
            CHECK(identical(kv::mst_of_points(X.data(), n, 2, M, kv::Algorithm::kdtree, 2, hooks, manhattan), l1),
                  "%s, kdtree, manhattan, M = %d: two threads, not one's", name, M);
            CHECK(identical(kv::mst_of_points(X.data(), n, 2, M, kv::Algorithm::kdtree, 2, hooks, maximum), linf),
                  "%s, kdtree, maximum, M = %d: two threads, not one's", name, M);
            /* (the ball tree is slow on many copies outside the Euclidean metric) */
            if (M == 1) continue;
            CHECK(identical(kv::mst_of_points(X.data(), n, 2, M, kv::Algorithm::balltree, 2, hooks, manhattan), l1),
                  "%s, balltree, manhattan, M = %d: two threads, not the k-d tree's of one", name, M);
            if (input.first != "grid") continue;
            /* the approximate builder: its own tree, whatever the threads */
            kv::KnnSettings s;
            s.n_threads = 1;
            const kv::TreeResult ap = kv::mst_approx(X.data(), n, 2, M, s, hooks);
            s.n_threads = 2;
            CHECK(identical(kv::mst_approx(X.data(), n, 2, M, s, hooks), ap),
                  "%s, approx, M = %d: two threads, not one's", name, M);
        }
    }
}

/* The check of every builder's result: a spanning tree passes; too few or
 * too many edges, a repeated edge, a cycle, an edge to itself or to a point
 * that is not there is the error of a broken invariant naming the
 * builder. */
static void check_spanning_check()
{
    const kv::Edge e01{1.0, 0, 1}, e12{1.0, 1, 2}, e02{2.0, 0, 2}, e23{1.0, 2, 3};
    struct Case
    {
        const char* what;
        std::vector<kv::Edge> edges;
        bool tree;
    };
    const Case cases[] = {{"a path", {e01, e12, e23}, true},
                          {"a star", {e01, e02, kv::Edge{3.0, 0, 3}}, true},
                          {"too few edges", {e01, e12}, false},
                          {"too many edges", {e01, e12, e23, e02}, false},
                          {"a repeated edge", {e01, e12, e01}, false},
                          {"a cycle", {e01, e12, e02}, false},
                          {"an edge to itself", {e01, e12, kv::Edge{1.0, 3, 3}}, false},
                          {"a point not there", {e01, e12, kv::Edge{1.0, 2, 4}}, false}};
    for (const Case& c : cases) {
        std::string message;
        try {
            kv::check_spanning_tree(c.edges.data(), (std::int64_t)c.edges.size(), 4, "kdtree");
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        if (c.tree) {
            CHECK(message.empty(), "%s: %s", c.what, message.c_str());
        } else {
            CHECK(message.rfind("[korvane] Assertion spanning_tree(edges, n) failed in tree_check.h:", 0) == 0 &&
                      message.find("\"kdtree\" builder") != std::string::npos,
                  "%s: \"%s\"", c.what, message.c_str());
        }
    }
}

/* ---- trees of parts ------------------------------------------------------------ */

/* The heaviest edge on the path between u and v in a forest (no_edge()
 * when there is none), by a walk from u. */
static kv::Edge plain_path_edge(const std::vector<kv::Edge>& forest, int n, int u, int v)
{
    std::vector<std::vector<int>> at(n);
    for (int e = 0; e < (int)forest.size(); ++e) {
        at[forest[e].a].push_back(e);
        at[forest[e].b].push_back(e);
    }
    std::vector<kv::Edge> top(n, kv::no_edge());
    std::vector<bool> seen(n, false);
    std::vector<int> stack{u};
    seen[u] = true;
    top[u] = kv::Edge{-1.0, -1, -1};
    while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        for (int e : at[x]) {
            const int y = forest[e].a == x ? forest[e].b : forest[e].a;
            if (seen[y]) continue;
            seen[y] = true;
            top[y] = top[x] < forest[e] ? forest[e] : top[x];
            stack.push_back(y);
        }
    }
    return u == v || !seen[v] ? kv::no_edge() : top[v];
}

/* ForestPaths against the walk, on forests with many equal weights. */
static void check_forest_paths(std::mt19937& gen)
{
    for (int n : {1, 2, 40, 300}) {
        for (int rep = 0; rep < 4; ++rep) {
            std::uniform_int_distribution<int> vertex(0, n - 1), weight(0, 5);
            kv::Buffer<kv::Edge> edges;
            for (int i = 0; i < n * (rep + 1) / 2; ++i) {
                const int a = vertex(gen), b = vertex(gen);
                if (a != b) edges.push_back(kv::make_edge(weight(gen), a, b));
            }
            kv::spanning_forest(edges, n);
            const std::vector<kv::Edge> forest(edges.begin(), edges.end());
            const kv::ForestPaths paths(edges, n);
            int wrong = 0;
            for (int u = 0; u < n; ++u) {
                for (int v = 0; v < n; v += 1 + n / 50) {
                    const kv::Edge got = paths.path_edge(u, v), want = plain_path_edge(forest, n, u, v);
                    wrong += got < want || want < got;
                }
            }
            CHECK(wrong == 0, "n = %d, %d edges: %d paths whose heaviest edge is wrong", n,
                  (int)forest.size(), wrong);
        }
    }
}

/* The tree of points split into parts, built as korvane.distributed
 * builds it (each part's lists and tree with the whole set's core keys,
 * the edges across every pair of parts, Kruskal's algorithm over all of
 * them), against the plain tree, with the parts drawn at random (not in
 * space) and every way of going over pairs across parts. */
template <class Metric>
static void check_parts(const std::string& name, const Metric& metric, double p,
                        std::mt19937& gen)
{
    const bool euclidean = name == "euclidean";
    struct Case
    {
        int n, d, parts;
        bool grid;
    };
    const Case cases[] = {{150, 2, 3, false}, {150, 3, 5, true}, {120, 12, 4, false},
                          {120, 2, 2, true}};
    for (const Case& c : cases) {
        const std::vector<double> X = points(c.n, c.d, c.grid, gen);
        std::uniform_int_distribution<int> pick(0, c.parts - 1);
        std::vector<std::vector<std::int64_t>> ids(c.parts);
        for (int i = 0; i < c.n; ++i) ids[pick(gen)].push_back(i);
        std::vector<std::vector<double>> Xs(c.parts);
        std::vector<kv::Part> parts(c.parts);
        for (int q = 0; q < c.parts; ++q) {
            const int m = (int)ids[q].size();
            Xs[q].resize(std::max(m, 1) * c.d);
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < c.d; ++k) Xs[q][i + k * m] = X[ids[q][i] + k * c.n];
            parts[q].X = Xs[q].data();
            parts[q].n = m;
            parts[q].d = c.d;
            parts[q].id = ids[q].data();
        }
        const double scale = kv::point_scale(kv::max_abs_value(X.data(), (std::int64_t)X.size()),
                                             c.d, metric.power());
        const kv::PartSearch ways[] = {kv::PartSearch::dense, kv::PartSearch::kdtree,
                                       kv::PartSearch::balltree};
        for (int M : {1, 3}) {
            const PlainTree want = plain_prim(X, c.n, c.d, M, name, p);
            for (kv::PartSearch how : ways) {
                if (how == kv::PartSearch::dense && !euclidean) continue;
                kv::Hooks hooks;
                const int threads = 1 + (M == 3);
                /* core keys: each part's lists, then every pair's */
                std::vector<std::vector<double>> lists(c.parts), core(c.parts);
                for (int q = 0; q < c.parts; ++q) {
                    lists[q].resize(std::max<std::int64_t>(parts[q].n, 1) * M);
                    kv::own_part_lists(parts[q], lists[q].data(), M, scale, metric, how, threads,
                                       hooks);
                }
                for (int q = 0; q < c.parts; ++q)
                    for (int r = q + 1; r < c.parts; ++r)
                        kv::part_lists(parts[q], lists[q].data(), parts[r], lists[r].data(), M,
                                       scale, metric, how, threads, hooks);
                bool core_ok = true;
                for (int q = 0; q < c.parts; ++q) {
                    core[q].resize(parts[q].n);
                    for (int i = 0; i < parts[q].n; ++i) {
                        core[q][i] = lists[q][i * M + M - 1];
                        const double dist = metric.dist(core[q][i]) / scale;
                        core_ok = core_ok && std::fabs(dist - want.core[ids[q][i]]) <=
                                                 1e-12 * std::max(1.0, want.core[ids[q][i]]);
                    }
                    parts[q].core2 = core[q].data();
                }
                CHECK(core_ok, "%s, parts' core distances, n = %d, d = %d, M = %d", name.c_str(),
                      c.n, c.d, M);
                /* each part's tree (endpoints by row, in the edge order) */
                std::vector<kv::Buffer<kv::Edge>> trees(c.parts);
                kv::Buffer<kv::Edge> all;
                for (int q = 0; q < c.parts; ++q) {
                    if (parts[q].n == 0) continue;
                    kv::ThreadPool pool(threads);
                    kv::KeyTree t = kv::build_keys(kv::Algorithm::kdtree, parts[q].X, parts[q].n,
                                                   c.d, scale, metric, M, parts[q].core2, pool,
                                                   hooks);
                    kv::sort_edges(t.edges);
                    trees[q] = t.edges;
                    parts[q].tree = trees[q].data();
                    parts[q].m = (std::int64_t)trees[q].size();
                    for (const kv::Edge& e : trees[q])
                        all.push_back(kv::make_edge(e.w, (int)ids[q][e.a], (int)ids[q][e.b]));
                }
                for (int q = 0; q < c.parts; ++q) {
                    for (int r = q + 1; r < c.parts; ++r) {
                        if (parts[q].n == 0 || parts[r].n == 0) continue;
                        const kv::Buffer<kv::Edge> across =
                            kv::part_edges(parts[q], parts[r], scale, metric, how, threads, hooks);
                        all.insert(all.end(), across.begin(), across.end());
                    }
                }
                kv::spanning_forest(all, c.n);
                kv::TreeResult got;
                for (const kv::Edge& e : all) got.edges.push_back(kv::Edge{metric.dist(e.w) / scale, e.a, e.b});
                got.core.assign(want.core.begin(), want.core.end());
                std::string why;
                CHECK(same_tree(got, want, 1e-12, why), "%s, parts, n = %d, d = %d%s, %d parts, M = %d, way %d: %s",
                      name.c_str(), c.n, c.d, c.grid ? " (grid)" : "", c.parts, M, (int)how,
                      why.c_str());
            }
        }
    }
}

/* The distances of two distinct points too close to represent beside
 * the largest coordinates are an input error of its own kind. */
static void check_input_error()
{
    const std::vector<double> X = {1e308, 1e308, 0.0, 0.0, 1e-300, 0.0};
    kv::Hooks hooks;
    bool thrown = false;
    try {
        kv::mst_of_points(X.data(), 3, 2, 1, kv::Algorithm::kdtree, 1, hooks);
    } catch (const kv::InputError& e) {
        thrown = e.kind() == kv::InputError::kDistanceLost &&
                 std::string(e.what()).find('`') == std::string::npos;
    }
    CHECK(thrown, "no InputError of kind kDistanceLost without an argument's name");
}

/* ---- the checks of the settings and inputs ------------------------------------- */

/* Whether f() throws the InputError of `input` of kind `kind`. */
template <class F>
static bool refuses(F f, const std::string& input, kv::InputError::Kind kind)
{
    try {
        f();
    } catch (const kv::InputError& e) {
        return e.input() == input && e.kind() == kind;
    }
    return false;
}

/* Whether f() throws the EdgeListError of `problem` at `row`. */
template <class F>
static bool refuses_edges(F f, kv::EdgeListError::Problem problem, std::int64_t row)
{
    try {
        f();
    } catch (const kv::EdgeListError& e) {
        return e.problem() == problem && e.row() == row;
    }
    return false;
}

/* Tree settings changed by `change`. */
static kv::TreeSettings tree_settings(void (*change)(kv::TreeSettings&))
{
    kv::TreeSettings t;
    change(t);
    return t;
}

/* Whether two trees have the same edges. */
static bool same_edges(const kv::TreeResult& x, const kv::TreeResult& y)
{
    return x.edges.size() == y.edges.size() &&
           std::equal(x.edges.begin(), x.edges.end(), y.edges.begin(),
                      [](const kv::Edge& a, const kv::Edge& b) {
                          return a.a == b.a && a.b == b.b && a.w == b.w;
                      });
}

/* Every bad setting and input is refused by build_tree(), cluster_points(),
 * predict_points() and the edge reader before any work, naming it; the
 * one function builds the trees of points, of distances and the
 * approximate one; threads are capped at the machine's cores. */
static void check_settings()
{
    typedef kv::InputError E;
    const std::vector<double> X = {0, 1, 3, 7, 0, 2, 1, 5}; /* 4 points, 2 columns */
    const std::vector<double> dv = {1, 3, 7, 2, 6, 4};     /* 6 distances of 4 points */
    const std::vector<double> nan = {0, NAN, 3, 7, 0, 2, 1, 5}, far = {-1e308, 1e308};
    const std::vector<double> negative = {1, -3, 7, 2, 6, 4};
    kv::Hooks hooks;
    kv::Buffer<double> unit;
    const kv::MetricKind euclidean = kv::MetricKind::euclidean;
    const kv::Points pts = kv::point_input(X.data(), 4, 2, euclidean, unit);
    const kv::Points dist = kv::distance_input(dv.data(), 4);
    const kv::TreeSettings plain;
    const kv::TreeSettings approx_manhattan = tree_settings([](kv::TreeSettings& t) {
        t.algorithm = kv::Algorithm::approx;
        t.metric = kv::MetricKind::manhattan;
    });
    const kv::TreeSettings no_neighbours = tree_settings([](kv::TreeSettings& t) {
        t.algorithm = kv::Algorithm::approx;
        t.n_neighbors = 0;
    });
    const kv::TreeSettings kdtree =
        tree_settings([](kv::TreeSettings& t) { t.algorithm = kv::Algorithm::kdtree; });
    const kv::TreeSettings low_p = tree_settings([](kv::TreeSettings& t) {
        t.metric = kv::MetricKind::minkowski;
        t.p = 0.5;
    });
    const kv::TreeSettings many =
        tree_settings([](kv::TreeSettings& t) { t.n_threads = kv::kMaxThreads + 1; });
    kv::ClusterSettings bad_k, bad_factor;
    bad_k.k = {2, 5};
    bad_factor.cut.min_cluster_factor = 1.0;
    const kv::TreeEdges tree = kv::tree_edges(kv::build_tree(pts, 1, plain, hooks));
    const std::int32_t labels[] = {0, 1, 2, 0};
    const double reference[] = {1.0, 1.0};
    std::int32_t out[4];

    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* input;
        E::Kind kind;
    };
    const Case cases[] = {
        {"no columns", [&] { kv::point_input(X.data(), 25, 0, euclidean, unit); }, "points",
         E::kEmpty},
        {"NaN", [&] { kv::point_input(nan.data(), 4, 2, euclidean, unit); }, "points",
         E::kNotFinite},
        {"a row of length 0", [&] { kv::point_input(X.data(), 4, 2, kv::MetricKind::cosine, unit); },
         "points", E::kNoDirection},
        {"a negative distance", [&] { kv::distance_input(negative.data(), 4); }, "distances",
         E::kNegative},
        {"approx in the manhattan metric", [&] { kv::build_tree(pts, 1, approx_manhattan, hooks); },
         "algorithm", E::kMetric},
        {"no neighbours", [&] { kv::build_tree(pts, 1, no_neighbours, hooks); }, "n_neighbors",
         E::kRange},
        {"M beyond the points", [&] { kv::build_tree(pts, 5, plain, hooks); }, "M", E::kRange},
        {"p below 1", [&] { kv::build_tree(pts, 1, low_p, hooks); }, "p", E::kRange},
        {"too many threads", [&] { kv::build_tree(pts, 1, many, hooks); }, "n_threads",
         E::kRange},
        {"a k-d tree of distances", [&] { kv::build_tree(dist, 1, kdtree, hooks); }, "algorithm",
         E::kDistances},
        {"a metric of distances", [&] { kv::build_tree(dist, 1, approx_manhattan, hooks); },
         "metric", E::kDistances},
        {"a distance beyond doubles",
         [&] { kv::build_tree(kv::point_input(far.data(), 2, 1, euclidean, unit), 1, plain, hooks); },
         "points", E::kDistanceOverflow},
        {"an unknown metric", [] { kv::metric_named("hamming"); }, "metric", E::kName},
        {"an unknown builder", [] { kv::algorithm_named("fast"); }, "algorithm", E::kName},
        {"k beyond the points", [&] { kv::cluster_points(pts, plain, bad_k, nullptr, hooks, hooks); },
         "k", E::kRange},
        {"factor 1", [&] { kv::cluster_points(pts, plain, bad_factor, nullptr, hooks, hooks); },
         "min_cluster_factor", E::kOpenRange},
        {"a tree of other points",
         [&] {
             const kv::Points three = kv::point_input(X.data(), 3, 2, euclidean, unit);
             kv::cluster_points(three, plain, kv::ClusterSettings(), &tree, hooks, hooks);
         },
         "tree", E::kSize},
        {"a label of no cluster",
         [&] { kv::predict_points(X.data(), 4, 2, labels, reference, 2, false, X.data(), 4, 2, plain, hooks, out); },
         "labels", E::kRange},
        {"new points of other columns",
         [&] { kv::predict_points(X.data(), 4, 2, labels, reference, 3, false, X.data(), 4, 1, plain, hooks, out); },
         "new_points", E::kSize},
    };
    for (const Case& c : cases) CHECK(refuses(c.call, c.input, c.kind), "%s", c.what);

    /* the one function: trees of distances and approximate trees as their
     * builders give them */
    CHECK(same_edges(kv::build_tree(dist, 2, plain, hooks), kv::mst_of_dist(dv.data(), 4, 2, 1, hooks)),
          "a tree of distances");
    kv::TreeSettings approx;
    approx.algorithm = kv::Algorithm::approx;
    approx.seed = 7;
    kv::KnnSettings knn;
    knn.seed = 7;
    CHECK(same_edges(kv::build_tree(pts, 2, approx, hooks), kv::mst_approx(X.data(), 4, 2, 2, knn, hooks)),
          "an approximate tree");

    /* threads: no more than the cores */
    const int cores = (int)std::thread::hardware_concurrency();
    const int top = cores > 0 ? std::min(cores, kv::kMaxThreads) : kv::kMaxThreads;
    CHECK(kv::usable_threads(0) == 1 && kv::usable_threads(1) == 1, "one thread");
    CHECK(kv::usable_threads(kv::kMaxThreads) == top, "%d threads for %d asked on %d cores",
          kv::usable_threads(kv::kMaxThreads), kv::kMaxThreads, cores);

    /* edge lists: 1-based and 0-based numbers, each complaint at its row */
    const double a[] = {1, 2, 3}, b[] = {2, 3, 4}, w[] = {1, 2, NAN}, loop[] = {2, 2, 4};
    const double big[] = {2, 3, 5}, a0[] = {0, 1, 2};
    std::int64_t ends[6];
    double ws[3];
    auto read = [&](const double* x, const double* y, const double* z, int base) {
        kv::read_edge_list(
            3, base, [&](int j, auto f) { f(j == 0 ? x : j == 1 ? y : z, std::int64_t(1)); },
            [](double v) { return std::isnan(v); }, ends, ws);
    };
    read(a, b, a, 1);
    CHECK(ends[0] == 0 && ends[1] == 1 && ends[5] == 3 && ws[2] == 3.0, "a 1-based edge list");
    read(a0, a, b, 0);
    CHECK(ends[0] == 0 && ends[1] == 1 && ends[5] == 3 && ws[2] == 4.0, "a 0-based edge list");
    CHECK(refuses_edges([&] { read(a, big, a, 1); }, kv::EdgeListError::kVertexNumber, 3),
          "vertex 5 of 4");
    CHECK(refuses_edges([&] { read(a, loop, a, 1); }, kv::EdgeListError::kSelfLoop, 2),
          "a self-loop");
    CHECK(refuses_edges([&] { read(a, b, w, 1); }, kv::EdgeListError::kMissingWeight, 3),
          "a missing weight");
}

/* ---- the metrics --------------------------------------------------------------- */

template <class Metric>
static void check_metric(const char* name, const Metric& m, double p, std::mt19937& gen)
{
    std::normal_distribution<double> normal(0.0, 3.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int d : {1, 2, 3, 5, 15, 16, 17, 31, 64}) {
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<double> x(d), y(d), lo(d), hi(d), z(d);
            for (int k = 0; k < d; ++k) {
                x[k] = normal(gen);
                y[k] = normal(gen);
                lo[k] = normal(gen);
                hi[k] = lo[k] + std::fabs(normal(gen));
                z[k] = lo[k] + unit(gen) * (hi[k] - lo[k]);
            }
            double want = 0.0;
            for (int k = 0; k < d; ++k) {
                const double t = std::fabs(x[k] - y[k]);
                if (Metric::kMaximum) want = std::max(want, t);
                else want += std::pow(t, p);
            }
            const double key = kv::metric_key(m, x.data(), y.data(), d);
            CHECK(std::fabs(key - want) <= 1e-12 * want, "%s key in %d dimensions: %.17g, not %.17g",
                  name, d, key, want);
            const double dist = Metric::kMaximum ? want : std::pow(want, 1.0 / p);
            CHECK(std::fabs(m.dist(key) - dist) <= 1e-12 * dist, "%s distance in %d dimensions", name, d);
            /* within a bound: the key itself, or something over the bound */
            CHECK(kv::metric_key_within(m, x.data(), y.data(), d, key) == key, "%s key within itself", name);
            CHECK(kv::metric_key_within(m, x.data(), y.data(), d, key / 3.0) > key / 3.0,
                  "%s key within a third of itself", name);
            /* a box bounds the keys of the points inside it, rounding included */
            const double box = kv::metric_box_key(m, x.data(), lo.data(), hi.data(), d);
            CHECK(box <= kv::metric_key(m, x.data(), z.data(), d), "%s box key in %d dimensions", name, d);
            CHECK(box <= kv::metric_key(m, x.data(), lo.data(), d) &&
                      box <= kv::metric_key(m, x.data(), hi.data(), d),
                  "%s box key at the corners", name);
        }
    }
}

static void check_metrics(std::mt19937& gen)
{
    check_metric("euclidean", kv::Euclidean(), 2.0, gen);
    check_metric("manhattan", kv::Manhattan(), 1.0, gen);
    check_metric("maximum", kv::Maximum(), 1.0, gen);
    for (double p : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 2.5, 11.0}) {
        const std::string name = "minkowski " + std::to_string(p);
        check_metric(name.c_str(), kv::Minkowski(p), p, gen);
    }
    /* the fixed-dimension kernel is the general one */
    std::normal_distribution<double> normal(0.0, 1.0);
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = normal(gen);
        y[k] = normal(gen);
    }
    CHECK(kv::sq_dist_fixed<3>(x, y, 3) == kv::sq_dist(x, y, 3), "sq_dist_fixed<3>");
    CHECK(kv::nearer(1.0, 2, 1.0, 3) && !kv::nearer(1.0, 3, 1.0, 2) && kv::nearer(0.5, 9, 1.0, 1) &&
              !kv::nearer(1.0, 2, 1.0, 2),
          "the neighbour order");
}

/* ---- the sorts of edges --------------------------------------------------------- */

static void check_sorts(std::mt19937& gen)
{
    std::uniform_int_distribution<int> pt(0, 999), tie(0, 20);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t m : {std::size_t(0), std::size_t(1), std::size_t(500), std::size_t(5000),
                          std::size_t(200000)}) {
        kv::Buffer<kv::Edge> edges(m);
        for (std::size_t i = 0; i < m; ++i) {
            const double w = (i % 2) ? tie(gen) / 4.0 : unit(gen) * 1e6;
            edges[i] = kv::make_edge(w, pt(gen), pt(gen) + 1000);
        }
        std::vector<kv::Edge> want(edges.begin(), edges.end());
        std::sort(want.begin(), want.end());
        kv::Buffer<kv::Edge> one = edges;
        kv::sort_edges(one);
        CHECK(std::equal(one.begin(), one.end(), want.begin(), [](const kv::Edge& x, const kv::Edge& y) {
                  return !(x < y) && !(y < x);
              }),
              "sort_edges() of %zu edges", m);
        for (int threads : {1, 2, 3}) {
            kv::ThreadPool pool(threads);
            kv::Hooks hooks;
            kv::Buffer<kv::Edge> par = edges;
            kv::sort_edges_parallel(par, pool, hooks);
            CHECK(std::equal(par.begin(), par.end(), want.begin(), [](const kv::Edge& x, const kv::Edge& y) {
                      return !(x < y) && !(y < x);
                  }),
                  "sort_edges_parallel() of %zu edges on %d threads", m, threads);
        }
    }
    /* weight_order(): stable, any sign, -0 as 0, infinities, integers */
    const double inf = std::numeric_limits<double>::infinity();
    for (int m : {0, 1, 7, 3000}) {
        std::vector<double> w(m);
        std::vector<int> wi(m);
        const double pool_of[] = {-inf, -2.5, -1e-300, -0.0, 0.0, 1e-300, 3.0, 3.0, 1e300, inf};
        std::uniform_int_distribution<int> pick(0, 9), ints(-50, 50);
        for (int i = 0; i < m; ++i) {
            w[i] = (i % 3) ? pool_of[pick(gen)] : unit(gen) * 10.0 - 5.0;
            wi[i] = ints(gen);
        }
        std::vector<kv::index_t> want(m);
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](kv::index_t a, kv::index_t b) { return w[a] < w[b]; });
        const kv::RawBuffer<kv::index_t> got = kv::weight_order(w.data(), m);
        CHECK(std::equal(got.begin(), got.end(), want.begin()), "weight_order() of %d doubles", m);
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](kv::index_t a, kv::index_t b) { return wi[a] < wi[b]; });
        const kv::RawBuffer<kv::index_t> goti = kv::weight_order(wi.data(), m);
        CHECK(std::equal(goti.begin(), goti.end(), want.begin()), "weight_order() of %d integers", m);
    }
}

/* ---- the thread pool -------------------------------------------------------------- */

struct Watch
{
    std::atomic<int> looks{0};
    int throw_at = -1; /* the first look that may throw; -1: none */
    /* and only once this many chunks have started (so that the threads'
     * start, which a busy machine delays, decides nothing) */
    std::atomic<int> started{0};
    int chunks = 0;
};

static void watch_interrupt(void* data)
{
    Watch* w = static_cast<Watch*>(data);
    if (++w->looks >= w->throw_at && w->throw_at > 0 && w->started.load() >= w->chunks)
        throw std::runtime_error("interrupted");
}

static void check_pool()
{
    const auto limit = std::chrono::seconds(30);
    for (int threads : {1, 2}) {
        kv::ThreadPool pool(threads);
        /* while the workers run a long chunk that reports nothing, the
         * calling thread looks at the interrupt (a machine of one core
         * runs one thread whatever is asked) */
        if (pool.size() > 1) {
            Watch w;
            kv::Hooks hooks = kv::Hooks::interrupt_only(watch_interrupt, &w);
            pool.run(4, 1, 0, hooks, [&](std::int64_t, std::int64_t, int) {
                const auto start = std::chrono::steady_clock::now();
                while (w.looks.load() < 2 && std::chrono::steady_clock::now() - start < limit)
                    std::this_thread::yield();
            });
            CHECK(w.looks.load() >= 2, "%d threads: %d looks while a chunk ran", threads, w.looks.load());
        }
        /* an interrupt abandons the loop: workers stop at their next report
         * (one thread: its report runs the interrupt) */
        {
            Watch w;
            w.throw_at = 1;
            w.chunks = pool.size();
            kv::Hooks hooks = kv::Hooks::interrupt_only(watch_interrupt, &w, 1);
            std::atomic<int> stopped{0};
            bool thrown = false;
            try {
                pool.run(64, 1, 0, hooks, [&](std::int64_t, std::int64_t, int) {
                    ++w.started;
                    const auto start = std::chrono::steady_clock::now();
                    try {
                        while (std::chrono::steady_clock::now() - start < limit) pool.report(1);
                    } catch (...) {
                        ++stopped;
                        throw;
                    }
                });
            } catch (const std::runtime_error&) {
                thrown = true;
            }
            CHECK(thrown && stopped.load() == pool.size(), "%d threads: interrupt thrown %d, %d workers stopped",
                  threads, (int)thrown, stopped.load());
        }
        /* an error in the body leaves run(); the pool then runs again */
        {
            kv::Hooks hooks;
            bool thrown = false;
            try {
                pool.run(100, 1, 1, hooks, [&](std::int64_t b, std::int64_t, int) {
                    if (b == 37) throw std::logic_error("body");
                });
            } catch (const std::logic_error&) {
                thrown = true;
            }
            std::vector<int> hit(1000, 0);
            pool.run(1000, 7, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t i = b; i < e; ++i) ++hit[i];
            });
            CHECK(thrown && std::all_of(hit.begin(), hit.end(), [](int h) { return h == 1; }),
                  "%d threads: error, then every index once", threads);
        }
    }
}

int main()
{
    std::mt19937 gen(20240611);
    check_builders("euclidean", kv::Euclidean(), 2.0, gen);
    check_builders("manhattan", kv::Manhattan(), 1.0, gen);
    check_builders("maximum", kv::Maximum(), 1.0, gen);
    check_builders("minkowski", kv::Minkowski(3.0), 3.0, gen);
    check_builders("minkowski", kv::Minkowski(2.5), 2.5, gen);
    check_approx(gen);
    check_ties_threads(gen);
    check_spanning_check();
    check_forest_paths(gen);
    check_parts("euclidean", kv::Euclidean(), 2.0, gen);
    check_parts("manhattan", kv::Manhattan(), 1.0, gen);
    check_parts("maximum", kv::Maximum(), 1.0, gen);
    check_parts("minkowski", kv::Minkowski(3.0), 3.0, gen);
    check_input_error();
    check_settings();
    check_metrics(gen);
    check_sorts(gen);
    check_pool();
    return finish("library_test");
}
