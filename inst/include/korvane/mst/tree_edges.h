/*  A spanning tree as the steps after its building read it, the points it
 *  was built on, and the callback that builds trees of other points in the
 *  same metric.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_MST_TREE_EDGES_H
#define KORVANE_MST_TREE_EDGES_H

#include <algorithm>
#include <cstdint>
#include <functional>

#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/types.h"
#include "korvane/mst/tree_result.h"

namespace korvane {

/* Points as the clustering measures them: column-major n x d coordinates
 * in the tree's geometry (rows of length 1 for the cosine metric), or no
 * coordinates at all (X null: the tree came from distances alone, held
 * in `dist` as mst_of_dist() takes them). */
struct Points
{
    const double* X = nullptr;
    std::int64_t n = 0;
    std::int64_t d = 0;
    const double* dist = nullptr;
};

/* Builds the tree of `pts` with smoothing M on n_threads threads
 * (distances and weights in the metric of the clustering's tree). */
typedef std::function<TreeResult(const Points& pts, std::int64_t M, int n_threads, Hooks& hooks)>
    TreeBuilder;

/* The m edges of a tree on m + 1 vertices in order of nondecreasing
 * weight: 0-based endpoints, two per edge, the weights, and the caller's
 * number of each edge (none when the caller's order is this one). */
struct TreeEdges
{
    std::int64_t m = 0;
    RawBuffer<std::int64_t> ends;
    RawBuffer<double> w;
    RawBuffer<std::int64_t> row;

    std::int64_t row_of(std::int64_t e) const { return row.empty() ? e : row[e]; }
};

/* The edges of a tree from a builder, already in the edge order. */
inline TreeEdges tree_edges(const TreeResult& tree)
{
    TreeEdges t;
    t.m = (std::int64_t)tree.edges.size();
    t.ends.resize(2 * t.m);
    t.w.resize(t.m);
    for (std::int64_t e = 0; e < t.m; ++e) {
        t.ends[2 * e] = tree.edges[e].a;
        t.ends[2 * e + 1] = tree.edges[e].b;
        t.w[e] = tree.edges[e].w;
    }
    return t;
}

/* The edges of a tree given in any order (endpoints two per edge and
 * weights, by the caller's numbers), put in order of weight, ties in the
 * caller's order. */
inline TreeEdges tree_edges_by_weight(const std::int64_t* ends, const double* w, std::int64_t m)
{
    TreeEdges t;
    t.m = m;
    t.ends.resize(2 * m);
    t.w.resize(m);
    bool sorted = true;
    for (std::int64_t e = 1; e < m && sorted; ++e) sorted = !(w[e] < w[e - 1]);
    if (sorted) {
        std::copy(ends, ends + 2 * m, t.ends.data());
        std::copy(w, w + m, t.w.data());
        return t;
    }
    const RawBuffer<index_t> order = weight_order(w, m);
    t.row.resize(m);
    for (std::int64_t e = 0; e < m; ++e) t.row[e] = order[e];
    for (std::int64_t e = 0; e < m; ++e) {
        const std::int64_t r = t.row[e];
        t.ends[2 * e] = ends[2 * r];
        t.ends[2 * e + 1] = ends[2 * r + 1];
        t.w[e] = w[r];
    }
    return t;
}

} /* namespace korvane */

#endif
