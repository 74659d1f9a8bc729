/*  The tree of a split point set assembled from its pieces where they
 *  lie: forests of edges that stand for others (the parts' trees
 *  compressed onto a few points, distributed/layers.h, and edges across
 *  parts), the pieces of the final tree in distances, and their merge into
 *  an array of edges in the edge order.
 *
 *  Plain C++ (no R headers).  The whole tree T is the minimum spanning
 *  tree of the parts' trees and the edges across that the pairs of parts
 *  found (distributed/edges.h).  Which edges of a part's tree T leaves out
 *  only depends on the part's tree compressed onto the points of those
 *  edges across (a cycle through a part runs between two of them), so
 *  Kruskal's algorithm over the compressed trees and the edges across
 *  names the edges across T takes and the edges of the parts' trees it
 *  drops; each part then gives its own edges less those, in distances,
 *  and the pieces are merged in ranges of the edge order (each range on
 *  its own), so that the tree's array is their concatenation.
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

/* Where the edge x goes in the edges [begin, end) in the edge order: the
 * first edge not before it. */
inline std::int64_t edge_place(const Edge* begin, const Edge* end, const Edge& x)
{
    return std::lower_bound(begin, end, x) - begin;
}

/* Pieces of edges, each in the edge order, merged into one in the edge
 * order. */
inline Buffer<Edge> merge_edges(const std::vector<const Buffer<Edge>*>& pieces)
{
    typedef std::pair<Edge, std::size_t> Head; /* a piece's next edge, the piece */
    auto later = [](const Head& x, const Head& y) { return y.first < x.first; };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    std::vector<std::size_t> at(pieces.size(), 0);
    std::size_t m = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        m += pieces[p]->size();
        if (!pieces[p]->empty()) heads.push(Head((*pieces[p])[0], p));
    }
    Buffer<Edge> out;
    out.reserve(m);
    while (!heads.empty()) {
        const Head h = heads.top();
        heads.pop();
        out.push_back(h.first);
        const std::size_t p = h.second;
        if (++at[p] < pieces[p]->size()) heads.push(Head((*pieces[p])[at[p]], p));
    }
    return out;
}

} /* namespace korvane */

#endif
