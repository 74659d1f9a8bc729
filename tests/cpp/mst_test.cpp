/*  Checks of the library's mst/: every tree builder against a plain
 *  O(n^2) Prim's algorithm on small random data (each metric, M = 1 and
 *  M > 1, one and two threads, points with many exact ties and repeated
 *  rows), the approximate builder where its graph is complete, every
 *  builder on thousands of tie-heavy points on one thread and on two, the
 *  check of the builders' trees, and the heaviest edges on forest paths
 *  against a walk.
 *  Plain C++, built and run by `make test`; prints "mst_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/mst_test.cpp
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
#include <korvane/mst/points.h>
#include <korvane/mst/tree_check.h>
#include <korvane/geometry/metric.h>
#include <korvane/tree_builder.h>

#include "check.h"
#include "models.h"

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

/* ---- the choice of algorithm = "auto" -------------------------------------------- */

static void collect(void* data, const char* text)
{
    static_cast<std::vector<std::string>*>(data)->push_back(text);
}

/* The trials run side by side on the pool: the choice and every message
 * are those of one thread, on points where different builders win, in the
 * Euclidean metric and another. */
static void check_choice()
{
    struct Case { std::int64_t n, d; int groups; bool euclidean; };
    std::mt19937_64 rng(7);
    for (const Case& cs : {Case{12000, 2, 1, true}, Case{12000, 12, 6, true},
                           Case{10000, 40, 4, true}, Case{12000, 4, 3, false}}) {
        const std::vector<double> X = blobs(cs.n, cs.d, cs.groups, 6.0, rng);
        std::vector<std::string> said[2];
        kv::Algorithm pick[2];
        for (int t = 0; t < 2; ++t) {
            kv::Hooks hooks(nullptr, nullptr, collect, &said[t]);
            kv::ThreadPool pool(t + 1);
            if (cs.euclidean) {
                const double scale = kv::point_scale(kv::max_abs_value(X.data(), cs.n * cs.d), cs.d);
                pick[t] = kv::choose_algorithm(X.data(), cs.n, cs.d, scale, kv::Euclidean(), 5, pool,
                                               hooks);
            } else {
                const double scale = kv::point_scale(kv::max_abs_value(X.data(), cs.n * cs.d), cs.d,
                                                     kv::Manhattan().power());
                pick[t] = kv::choose_algorithm(X.data(), cs.n, cs.d, scale, kv::Manhattan(), 5, pool,
                                               hooks);
            }
        }
        CHECK(pick[0] == pick[1] && said[0] == said[1] && said[0].size() >= 3,
              "choice on %lld x %lld points", (long long)cs.n, (long long)cs.d);
    }
}

int main()
{
    std::mt19937 gen(20240611);
    check_choice();
    check_builders("euclidean", kv::Euclidean(), 2.0, gen);
    check_builders("manhattan", kv::Manhattan(), 1.0, gen);
    check_builders("maximum", kv::Maximum(), 1.0, gen);
    check_builders("minkowski", kv::Minkowski(3.0), 3.0, gen);
    check_builders("minkowski", kv::Minkowski(2.5), 2.5, gen);
    check_approx(gen);
    check_ties_threads(gen);
    check_spanning_check();
    check_forest_paths(gen);
    return finish("mst_test");
}
