/*  Checks of the library's mst/: every tree builder against a plain
 *  O(n^2) Prim's algorithm on small random data (each metric, M = 1 and
 *  M > 1, one and two threads, points with many exact ties and repeated
 *  rows), the approximate builder where its graph is complete, and the
 *  heaviest edges on forest paths against a walk.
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
#include <vector>

#include <korvane/mst/approx.h>
#include <korvane/mst/forest_paths.h>
#include <korvane/mst/points.h>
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

int main()
{
    std::mt19937 gen(20240611);
    check_builders("euclidean", kv::Euclidean(), 2.0, gen);
    check_builders("manhattan", kv::Manhattan(), 1.0, gen);
    check_builders("maximum", kv::Maximum(), 1.0, gen);
    check_builders("minkowski", kv::Minkowski(3.0), 3.0, gen);
    check_builders("minkowski", kv::Minkowski(2.5), 2.5, gen);
    check_approx(gen);
    check_forest_paths(gen);
    return finish("mst_test");
}
