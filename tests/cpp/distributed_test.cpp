/*  Checks of the library's distributed/: the tree of points split into
 *  parts, built as korvane.distributed builds it, against the plain
 *  tree, for every metric.
 *  Plain C++, built and run by `make test`; prints "distributed_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/distributed_test.cpp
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

#include <korvane/distributed/edges.h>
#include <korvane/distributed/lists.h>
#include <korvane/mst/forest_paths.h>
#include <korvane/mst/points.h>
#include <korvane/geometry/metric.h>

#include "check.h"
#include "models.h"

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

int main()
{
    std::mt19937 gen(20240611);
    check_parts("euclidean", kv::Euclidean(), 2.0, gen);
    check_parts("manhattan", kv::Manhattan(), 1.0, gen);
    check_parts("maximum", kv::Maximum(), 1.0, gen);
    check_parts("minkowski", kv::Minkowski(3.0), 3.0, gen);
    return finish("distributed_test");
}
