/*  The tree of a split point set assembled from its pieces where they
 *  lie: forests of edges that stand for others (the parts' trees
 *  compressed onto a few points, distributed/layers.h, and edges across
 *  parts), the pieces of the final tree in distances, and their merge into
 *  one array in the edge order.
 *
 *  Plain C++ (no R headers).  The whole tree T is the minimum spanning
 *  tree of the parts' trees and the edges across that the pairs of parts
 *  found (distributed/edges.h).  Which edges of a part's tree T leaves out
 *  only depends on the part's tree compressed onto the points of those
 *  edges across (a cycle through a part runs between two of them), so
 *  Kruskal's algorithm over the compressed trees and the edges across
 *  names the edges across T takes and the edges of the parts' trees it
 *  drops; each part then gives its own edges less those, in distances.
 */

#ifndef KORVANE_DISTRIBUTED_ASSEMBLE_H
#define KORVANE_DISTRIBUTED_ASSEMBLE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/input_error.h"
#include "korvane/base/types.h"
#include "korvane/geometry/cosine.h"

namespace korvane {

/* An edge that stands for another: the vertices it joins (a, b), the edge
 * it stands for (its identity, which orders it), and the caller's tag. */
struct LinkedEdge
{
    Edge id;
    index_t a, b;
    std::int64_t tag;
};

/* The minimum spanning forest of `edges` on the vertices 0 .. n-1, by
 * their identities (Kruskal's algorithm): the edges kept, in that
 * order. */
inline std::vector<LinkedEdge> identity_forest(std::vector<LinkedEdge> edges, std::int64_t n)
{
    std::sort(edges.begin(), edges.end(),
              [](const LinkedEdge& x, const LinkedEdge& y) { return x.id < y.id; });
    DisjointSets sets((index_t)n);
    std::size_t kept = 0;
    for (const LinkedEdge& e : edges)
        if (sets.merge(e.a, e.b)) edges[kept++] = e;
    edges.resize(kept);
    return edges;
}

/* The vertex number of the whole-set number v among `numbers` (increasing,
 * holding v). */
inline index_t vertex_of(const std::vector<index_t>& numbers, index_t v)
{
    const auto it = std::lower_bound(numbers.begin(), numbers.end(), v);
    KORVANE_ASSERT(it != numbers.end() && *it == v);
    return (index_t)(it - numbers.begin());
}

/* Edges weighing keys of `metric` of points scaled by `scale` turned into
 * distances (cosine distances of rows of length 1 for `cosine`), in the
 * edge order; an InputError of the points when a weight exceeds the
 * largest double. */
template <class Metric>
void finish_piece(Buffer<Edge>& edges, double scale, const Metric& metric, bool cosine)
{
    for (Edge& e : edges) {
        e.w = metric.dist(e.w) / scale;
        if (cosine) e.w = cosine_of_euclidean(e.w);
        if (!std::isfinite(e.w)) throw InputError("points", InputError::kDistanceOverflow);
    }
    /* keys in the edge order are in it as distances but where rounding
     * made two distances equal */
    if (!std::is_sorted(edges.begin(), edges.end())) sort_edges(edges.data(), edges.size());
}

/* A part's piece of the tree: the edges of its tree (m edges between its
 * rows, weighing keys) but those numbered in `dropped`, by whole-set
 * numbers (`id` by row), in distances and in the edge order
 * (finish_piece()). */
template <class Metric>
Buffer<Edge> part_piece(const Edge* tree, std::int64_t m, const std::int64_t* id,
                        const std::int64_t* dropped, std::int64_t n_dropped, double scale,
                        const Metric& metric, bool cosine)
{
    Buffer<std::uint8_t> out(m, 0);
    for (std::int64_t t = 0; t < n_dropped; ++t) {
        KORVANE_ASSERT(dropped[t] >= 0 && dropped[t] < m && !out[dropped[t]]);
        out[dropped[t]] = 1;
    }
    Buffer<Edge> piece;
    piece.reserve(m - n_dropped);
    for (std::int64_t e = 0; e < m; ++e)
        if (!out[e]) piece.push_back(make_edge(tree[e].w, (index_t)id[tree[e].a], (index_t)id[tree[e].b]));
    finish_piece(piece, scale, metric, cosine);
    return piece;
}

/* Core distances from their keys (as finish_piece() turns weights). */
template <class Metric>
void finish_core(const double* core2, std::int64_t n, double scale, const Metric& metric,
                 bool cosine, double* out)
{
    for (std::int64_t i = 0; i < n; ++i) {
        out[i] = metric.dist(core2[i]) / scale;
        if (cosine) out[i] = cosine_of_euclidean(out[i]);
    }
}

/* The edge of row i of an array of edges, three values a row (the
 * endpoints and the weight). */
inline Edge row_edge(const double* rows, std::int64_t i)
{
    return Edge{rows[3 * i + 2], (index_t)rows[3 * i], (index_t)rows[3 * i + 1]};
}

/* The rows of an array of edges (three values a row), made of runs that
 * are each in the edge order (run r ends before row run_end[r]), put in
 * the edge order in place: memory for one number a row beside them. */
inline void merge_runs(double* rows, const std::int64_t* run_end, std::int64_t runs)
{
    const std::int64_t m = runs > 0 ? run_end[runs - 1] : 0;
    KORVANE_ASSERT(m < (std::int64_t)kMaxIndex);
    /* order[k]: the row that goes to place k (a merge of the runs' heads) */
    Buffer<index_t> order(m);
    typedef std::pair<Edge, std::int64_t> Head; /* the head's edge, its run */
    auto later = [](const Head& x, const Head& y) { return y.first < x.first; };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    Buffer<std::int64_t> at(runs);
    for (std::int64_t r = 0; r < runs; ++r) {
        at[r] = r == 0 ? 0 : run_end[r - 1];
        KORVANE_ASSERT(at[r] <= run_end[r]);
        if (at[r] < run_end[r]) heads.push(Head(row_edge(rows, at[r]), r));
    }
    for (std::int64_t k = 0; k < m; ++k) {
        const std::int64_t r = heads.top().second;
        heads.pop();
        order[k] = (index_t)at[r]++;
        if (at[r] < run_end[r]) heads.push(Head(row_edge(rows, at[r]), r));
    }
    /* the permutation followed round its cycles */
    for (std::int64_t k = 0; k < m; ++k) {
        if (order[k] == k || order[k] == kNoIndex) continue;
        double keep[3] = {rows[3 * k], rows[3 * k + 1], rows[3 * k + 2]};
        std::int64_t j = k;
        while (true) {
            const std::int64_t src = order[j];
            order[j] = kNoIndex;
            if (src == k) {
                std::copy(keep, keep + 3, rows + 3 * j);
                break;
            }
            std::copy(rows + 3 * src, rows + 3 * src + 3, rows + 3 * j);
            j = src;
        }
    }
}

/* Whether the n - 1 rows of an array of edges on n points (three values a
 * row) form a spanning tree: distinct edges joining every point, no
 * cycle. */
inline bool spans_points(const double* rows, std::int64_t n)
{
    DisjointSets sets((index_t)n);
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        const double a = rows[3 * i], b = rows[3 * i + 1];
        if (!(a >= 0 && b >= 0 && a < n && b < n)) return false;
        if (!sets.merge((index_t)a, (index_t)b)) return false;
    }
    return true;
}

} /* namespace korvane */

#endif
