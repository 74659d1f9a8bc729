/*  The tree of points split into parts, built by the library's steps in
 *  the order korvane.distributed takes them, in one process: each part's
 *  tree with its own core keys, the keys each point finds in the other
 *  parts below its own core key, the parts' trees mended for them, the
 *  edges across every pair of parts (by blocked products, or by the
 *  builder on the two parts' points), and Kruskal's algorithm over all
 *  of them.  Used by tests/cpp/distributed_test.cpp and by the stress
 *  builds of bench/trees/stress_ties.cpp.
 */

#ifndef KORVANE_TESTS_PARTS_BUILD_H
#define KORVANE_TESTS_PARTS_BUILD_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <korvane/distributed/cores.h>
#include <korvane/distributed/edges.h>
#include <korvane/distributed/lists.h>
#include <korvane/mst/forest_paths.h>

/* What parts_build() gives: the tree's edges, weighted by keys and
 * numbered as the points are, and every point's squared core key. */
struct PartsTree
{
    korvane::Buffer<korvane::Edge> edges;
    korvane::Buffer<double> core2;
};

/* The tree of the n x d points X (by columns) whose part q holds the
 * points ids[q] (parts may be empty), at smoothing M, searching across
 * parts by `how`. */
template <class Metric>
PartsTree parts_build(const double* X, std::int64_t n, std::int64_t d,
                      const std::vector<std::vector<std::int64_t>>& ids, std::int64_t M,
                      double scale, const Metric& metric, korvane::PartSearch how, int threads,
                      korvane::Hooks& hooks)
{
    namespace kv = korvane;
    const int n_parts = (int)ids.size();
    std::vector<std::vector<double>> Xs(n_parts), core(n_parts);
    std::vector<kv::Part> parts(n_parts);
    for (int q = 0; q < n_parts; ++q) {
        const std::int64_t m = (std::int64_t)ids[q].size();
        Xs[q].resize(std::max<std::int64_t>(m, 1) * d);
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t k = 0; k < d; ++k) Xs[q][i + k * m] = X[ids[q][i] + k * n];
        parts[q].X = Xs[q].data();
        parts[q].n = m;
        parts[q].d = d;
        parts[q].id = ids[q].data();
    }
    /* each part's tree with its own core keys (all infinite below M
     * points) */
    std::vector<kv::Buffer<kv::Edge>> trees(n_parts);
    for (int q = 0; q < n_parts; ++q) {
        if (parts[q].n == 0) continue;
        kv::KeyTree t = kv::own_part_tree(kv::Algorithm::kdtree, parts[q].X, parts[q].n, d, scale,
                                          metric, M, threads, hooks);
        trees[q] = t.edges;
        core[q].assign(t.core2.begin(), t.core2.end());
    }
    /* the keys each point finds in the other parts below its own core
     * key, then the trees mended for them */
    if (M > 1) {
        std::vector<std::vector<double>> lists(n_parts);
        for (int q = 0; q < n_parts; ++q)
            for (double x : core[q]) lists[q].insert(lists[q].end(), M, x);
        for (int q = 0; q < n_parts; ++q)
            for (int r = q + 1; r < n_parts; ++r)
                kv::part_lists(parts[q], lists[q].data(), parts[r], lists[r].data(), M, scale,
                               metric, how, threads, hooks);
        for (int q = 0; q < n_parts; ++q) {
            std::vector<kv::index_t> rows;
            std::vector<double> found;
            for (std::int64_t i = 0; i < parts[q].n; ++i) {
                if (!(lists[q][i * M] < core[q][i])) continue;
                rows.push_back((kv::index_t)i);
                for (std::int64_t t = 0; t < M; ++t) {
                    const double x = lists[q][i * M + t];
                    found.push_back(x < core[q][i] ? x : std::numeric_limits<double>::infinity());
                }
            }
            kv::mend_part_tree(parts[q], trees[q], core[q].data(), rows, found.data(), M, scale,
                               metric, how, threads, hooks);
        }
    }
    PartsTree out;
    out.core2.resize(n);
    for (int q = 0; q < n_parts; ++q) {
        for (std::int64_t i = 0; i < parts[q].n; ++i) out.core2[ids[q][i]] = core[q][i];
        parts[q].core2 = core[q].data();
        parts[q].tree = trees[q].data();
        parts[q].m = (std::int64_t)trees[q].size();
        for (const kv::Edge& e : trees[q])
            out.edges.push_back(
                kv::make_edge(e.w, (kv::index_t)ids[q][e.a], (kv::index_t)ids[q][e.b]));
    }
    /* the edges across every pair */
    for (int q = 0; q < n_parts; ++q)
        for (int r = q + 1; r < n_parts; ++r) {
            if (parts[q].n == 0 || parts[r].n == 0) continue;
            const kv::Buffer<kv::Edge> across =
                how == kv::PartSearch::dense
                    ? kv::dense_edges_across(parts[q], parts[r], scale, metric, threads, hooks)
                    : kv::union_edges_across(parts[q], parts[r], scale, metric, M,
                                             how == kv::PartSearch::kdtree ? kv::Algorithm::kdtree
                                                                           : kv::Algorithm::balltree,
                                             threads, hooks);
            out.edges.insert(out.edges.end(), across.begin(), across.end());
        }
    kv::spanning_forest(out.edges, n);
    return out;
}

#endif
