/*  Checks of the library's spatial/: the k nearest points of every point
 *  and the core distances that the k-d tree and the ball tree find, in
 *  every metric, against a plain search over all pairs under the same
 *  order (key, then point number), on points with many exact ties and
 *  repeated rows, with one and two threads.
 *  Plain C++, built and run by `make test`; prints "spatial_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/spatial_test.cpp
 */

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <korvane/base/hooks.h>
#include <korvane/base/parallel.h>
#include <korvane/geometry/metric.h>
#include <korvane/spatial/nearest_lists.h>
#include <korvane/spatial/space_tree.h>

#include "check.h"
#include "models.h"

/* The point numbers of the k nearest points of point i (itself first
 * among equals by number), by keys of metric_key() over all points. */
template <class Metric>
static std::vector<int> plain_nearest(const std::vector<double>& rows, int n, int d, int i, int k,
                                      const Metric& metric, std::vector<double>& keys)
{
    std::vector<int> order((std::size_t)n);
    keys.assign((std::size_t)n, 0.0);
    for (int j = 0; j < n; ++j) {
        order[j] = j;
        keys[j] = kv::metric_key(metric, &rows[(std::size_t)i * d], &rows[(std::size_t)j * d], d);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
    });
    order.resize((std::size_t)k);
    return order;
}

/* The lists and core distances of one kind of tree against the plain
 * search, for every point. */
template <class Tree, class Metric>
static void check_tree(const std::string& name, const std::vector<double>& X, int n, int d,
                       const Metric& metric, int k, int M, int threads)
{
    kv::ThreadPool pool(threads);
    kv::Hooks hooks;
    const Tree tree(X.data(), n, d, 1.0, metric, pool, hooks);
    kv::RawBuffer<kv::index_t> list;
    kv::Buffer<double> core2;
    kv::nearest_lists(tree, k, M, pool, hooks, &list, core2);
    const kv::Buffer<double> core_fast = kv::tree_core_distances(tree, M, pool, hooks);

    std::vector<double> rows((std::size_t)n * d), keys;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < d; ++c) rows[(std::size_t)i * d + c] = X[i + (std::size_t)c * n];
    int wrong_lists = 0, wrong_core = 0;
    for (int p = 0; p < n; ++p) {
        const int i = tree.orig[p];
        const std::vector<int> want = plain_nearest(rows, n, d, i, k, metric, keys);
        for (int j = 0; j < k; ++j)
            if (tree.orig[list[(std::size_t)p * k + j]] != want[j]) { ++wrong_lists; break; }
        const double want_core = M > 1 ? keys[want[M - 1]] : 0.0;
        if (core2[p] != want_core || core_fast[p] != want_core) ++wrong_core;
    }
    CHECK(wrong_lists == 0, "%s: %d of %d lists differ (n %d, d %d, k %d, %d threads)",
          name.c_str(), wrong_lists, n, n, d, k, threads);
    CHECK(wrong_core == 0, "%s: %d of %d core distances differ (n %d, d %d, M %d, %d threads)",
          name.c_str(), wrong_core, n, n, d, M, threads);
}

template <class Metric>
static void check_metric(const std::string& name, const Metric& metric, std::mt19937& gen)
{
    for (int rep = 0; rep < 12; ++rep) {
        const int n = 20 + rep * 23, d = 1 + rep % 5;
        const bool grid = rep % 2 == 0;
        const std::vector<double> X = points(n, d, grid, gen);
        const int k = 1 + rep % 8, M = 1 + (rep * 3) % std::min(k, 6);
        for (int threads : {1, 2}) {
            check_tree<kv::KdTreeOf<Metric>>(name + " k-d tree", X, n, d, metric, k, M, threads);
            check_tree<kv::BallTreeOf<Metric>>(name + " ball tree", X, n, d, metric, k, M, threads);
        }
    }
}

int main()
{
    std::mt19937 gen(20270104);
    check_metric("euclidean", kv::Euclidean(), gen);
    check_metric("manhattan", kv::Manhattan(), gen);
    check_metric("maximum", kv::Maximum(), gen);
    check_metric("minkowski", kv::Minkowski(3.0), gen);
    return finish("spatial_test");
}
