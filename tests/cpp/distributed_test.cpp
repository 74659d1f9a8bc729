/*  Checks of the library's distributed/: the tree of points split into
 *  parts, built as korvane.distributed builds it, against the plain
 *  tree, for every metric; the compressed trees and reaches of its layers
 *  against plain walks.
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

#include <korvane/distributed/cores.h>
#include <korvane/distributed/edges.h>
#include <korvane/distributed/layers.h>
#include <korvane/distributed/lists.h>
#include <korvane/mst/forest_paths.h>
#include <korvane/mst/points.h>
#include <korvane/geometry/metric.h>

#include "check.h"
#include "models.h"
#include "parts_build.h"

/* A tree compressed onto terminals keeps, for every two terminals, the
 * heaviest edge of their path in the tree, and is a tree of them; the
 * reaches of a forest's vertices are the least, over sources, of the
 * larger of the source's reach and the heaviest weight on the path: both
 * against plain walks, on forests with many equal weights. */
static void check_layers(std::mt19937& gen)
{
    for (int n : {1, 2, 30, 200}) {
        for (int rep = 0; rep < 4; ++rep) {
            std::uniform_int_distribution<int> vertex(0, n - 1), weight(0, 4);
            kv::Buffer<kv::Edge> edges;
            for (int i = 0; i < 3 * n; ++i) {
                const int a = vertex(gen), b = vertex(gen);
                if (a != b) edges.push_back(kv::make_edge(weight(gen), a, b));
            }
            kv::spanning_forest(edges, n);
            const std::vector<kv::Edge> forest(edges.begin(), edges.end());
            /* a tree when the forest is one (rep 0 .. 1), else a forest */
            std::vector<kv::index_t> rows;
            for (int v = 0; v < n; ++v)
                if (std::uniform_int_distribution<int>(0, 3)(gen) == 0) rows.push_back(v);
            if ((int)forest.size() == n - 1) {
                const std::vector<kv::CompressedEdge> c = kv::compress_tree(
                    n, edges.data(), (std::int64_t)edges.size(), rows.data(), (std::int64_t)rows.size());
                /* links weighing their places in the order of the edges
                 * they stand for */
                std::vector<kv::Edge> links;
                for (std::size_t t = 0; t < c.size(); ++t)
                    links.push_back(kv::make_edge((double)t, c[t].a, c[t].b));
                int wrong = (int)c.size() != std::max<int>((int)rows.size() - 1, 0);
                for (std::size_t t = 1; t < c.size(); ++t)
                    wrong += !(forest[c[t - 1].which] < forest[c[t].which]);
                for (std::size_t x = 0; x < rows.size(); ++x) {
                    for (std::size_t y = x + 1; y < rows.size(); ++y) {
                        const kv::Edge want = plain_path_edge(forest, n, rows[x], rows[y]);
                        /* the heaviest link on the compressed path, as the
                         * edge it stands for */
                        const kv::Edge link = plain_path_edge(links, (int)rows.size(), (int)x, (int)y);
                        const kv::Edge got = link.a == kv::kMaxIndex ? kv::no_edge()
                                                                     : forest[c[(int)link.w].which];
                        wrong += got < want || want < got;
                    }
                }
                CHECK(wrong == 0, "compressed tree, n = %d, %d terminals: %d wrong", n,
                      (int)rows.size(), wrong);
            }
            std::vector<double> reach(n, std::numeric_limits<double>::infinity());
            for (kv::index_t r : rows) reach[r] = std::uniform_int_distribution<int>(0, 6)(gen);
            std::vector<double> want(reach);
            for (int u = 0; u < n; ++u)
                for (kv::index_t r : rows) {
                    const kv::Edge top = plain_path_edge(forest, n, u, r);
                    if (u != (int)r && top.a == kv::kMaxIndex) continue; /* not joined */
                    want[u] = std::min(want[u], std::max(reach[r], u == (int)r ? 0.0 : top.w));
                }
            kv::tree_reach(n, edges.data(), (std::int64_t)edges.size(), reach.data());
            CHECK(reach == want, "reaches, n = %d, %d sources", n, (int)rows.size());
        }
    }
}

/* The tree of points split into parts, built as korvane.distributed
 * builds it (each part's tree with its own core keys, the keys each point
 * finds in the other parts, the parts' trees mended for them, the edges
 * across every pair of parts, Kruskal's algorithm over all of them),
 * against the plain tree, with the parts drawn at random (not in space)
 * and every way of going over pairs across parts. */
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
                const PartsTree built =
                    parts_build(X.data(), c.n, c.d, ids, M, scale, metric, how, threads, hooks);
                bool core_ok = true;
                for (int i = 0; i < c.n; ++i) {
                    const double dist = metric.dist(built.core2[i]) / scale;
                    core_ok = core_ok && std::fabs(dist - want.core[i]) <=
                                             1e-12 * std::max(1.0, want.core[i]);
                }
                CHECK(core_ok, "%s, parts' core distances, n = %d, d = %d, M = %d", name.c_str(),
                      c.n, c.d, M);
                kv::TreeResult got;
                for (const kv::Edge& e : built.edges) got.edges.push_back(kv::Edge{metric.dist(e.w) / scale, e.a, e.b});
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
    check_layers(gen);
    check_parts("euclidean", kv::Euclidean(), 2.0, gen);
    check_parts("manhattan", kv::Manhattan(), 1.0, gen);
    check_parts("maximum", kv::Maximum(), 1.0, gen);
    check_parts("minkowski", kv::Minkowski(3.0), 3.0, gen);
    return finish("distributed_test");
}
