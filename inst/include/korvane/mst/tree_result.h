/*  The end of every tree builder: weights turned from squared distances
 *  of scaled points into distances of the caller's points, edges sorted in
 *  the edge order, core distances put in the caller's point order.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_MST_TREE_RESULT_H
#define KORVANE_MST_TREE_RESULT_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/geometry/cosine.h"
#include "korvane/geometry/metric.h"

namespace korvane {

/* A spanning tree as the builders return it. */
struct TreeResult
{
    Buffer<Edge> edges;   /* point numbers, weights (not squared) */
    Buffer<double> core;  /* core distances by point number */
};

/* Turns the keys of `metric` (squared distances for the Euclidean
 * metric) of points scaled by `scale` (a power of two) into distances of
 * the caller's points, and sorts the edges, on the threads of `pool`. */
template <class Edges, class Metric>
void finish_edges(Edges& edges, double scale, const Metric& metric, ThreadPool& pool,
                  Hooks& hooks)
{
    pool.run((std::int64_t)edges.size(), kArrayCopyGrain, 1, hooks,
             [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i) edges[i].w = metric.dist(edges[i].w) / scale;
    });
    sort_edges_parallel(edges, pool, hooks);
}

/* The tree from its edges (keys of `metric` as weights, of points scaled
 * by `scale`) and the keys of the core distances by position, where
 * position p is point orig[p] (point p when orig is null). */
template <class Metric>
TreeResult finish_tree(Buffer<Edge>& edges, const Buffer<double>& core2, const index_t* orig,
                       double scale, const Metric& metric, ThreadPool& pool, Hooks& hooks)
{
    TreeResult res;
    finish_edges(edges, scale, metric, pool, hooks);
    res.edges.swap(edges);
    const std::int64_t n = (std::int64_t)core2.size();
    res.core.resize(n);
    pool.run(n, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t p = b; p < e; ++p)
            res.core[orig ? orig[p] : p] = metric.dist(core2[p]) / scale;
    });
    return res;
}

/* Copies the tree into a binding's arrays: edge e's endpoints (counted
 * from `base`) and weight at edges[e * row + j * column] for j = 0, 1, 2,
 * and the core distances into core.  Large trees are copied on n_threads
 * threads, with no call to any hook (a binding may hold its interpreter's
 * lock, or be unable to take a long jump, while the threads live). */
inline void copy_tree(const TreeResult& t, double* edges, std::int64_t row, std::int64_t column,
                      int base, double* core, int n_threads)
{
    const std::int64_t m = (std::int64_t)t.edges.size(), n = (std::int64_t)t.core.size();
    ThreadPool pool(n >= kArrayCopyGrain ? n_threads : 1);
    Hooks none;
    pool.run(m, kArrayCopyGrain, 1, none, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i) {
            edges[i * row] = (double)t.edges[i].a + base;
            edges[i * row + column] = (double)t.edges[i].b + base;
            edges[i * row + 2 * column] = t.edges[i].w;
        }
    });
    pool.run(n, kArrayCopyGrain, 1, none, [&](std::int64_t b, std::int64_t e, int) {
        std::copy(t.core.begin() + b, t.core.begin() + e, core + b);
    });
}

/* The tree of rows of length 1 in cosine distances: weights and core
 * distances turned, and the edges sorted again (rounding can make
 * different distances equal). */
inline void to_cosine(TreeResult& tree)
{
    for (Edge& e : tree.edges) e.w = cosine_of_euclidean(e.w);
    for (double& c : tree.core) c = cosine_of_euclidean(c);
    sort_edges(tree.edges.data(), tree.edges.size());
}

} /* namespace korvane */

#endif
