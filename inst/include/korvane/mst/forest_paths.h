/*  Minimum spanning forests of edge lists, and the heaviest edge on the
 *  path between two vertices of such a forest in constant time.
 *
 *  Plain C++ (no R headers).  Edges are ordered by the edge order of
 *  base/edge.h, so "heaviest" is the last under that total order, and the
 *  forest of a list of edges is unique.
 *
 *  ForestPaths puts the vertices of a forest in a line: Kruskal's
 *  algorithm over the forest's edges keeps the vertices of every component
 *  as a list, and joining two components by an edge appends one list to
 *  the other with that edge as the gap between the two ends that meet.
 *  The edge between two consecutive vertices of the line is then the
 *  heaviest on the path between them, and the heaviest on the path between
 *  any two vertices is the heaviest gap between their places (the gaps
 *  between components are "no edge", which follows every edge).  The
 *  heaviest gap in a range is found from maxima over blocks of the line
 *  (a sparse table of them) and a scan of at most two blocks.  Memory:
 *  about five integers per vertex.  No recursion.
 */

#ifndef KORVANE_MST_FOREST_PATHS_H
#define KORVANE_MST_FOREST_PATHS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/types.h"

namespace korvane {

/* The minimum spanning forest of `edges` (endpoints 0 .. n-1), by
 * Kruskal's algorithm: the edges are sorted into the edge order, and those
 * of the forest kept, in that order. */
inline void spanning_forest(Buffer<Edge>& edges, std::int64_t n)
{
    sort_edges(edges);
    DisjointSets sets((index_t)n);
    std::size_t kept = 0;
    for (const Edge& e : edges)
        if (sets.merge(e.a, e.b)) edges[kept++] = e;
    edges.resize(kept);
}

/* The edge number of ForestPaths for a gap between components, which
 * follows every edge. */
constexpr index_t kNoPath = kMaxIndex;

/* Gaps per block of ForestPaths' table of maxima. */
constexpr std::int64_t kPathBlock = 32;

class ForestPaths
{
public:
    ForestPaths() = default;

    /* The forest of `edges` (a spanning forest of vertices 0 .. n-1, in
     * the edge order, as spanning_forest() leaves it); the edges are kept
     * by reference. */
    ForestPaths(const Buffer<Edge>& edges, std::int64_t n) : edges_(&edges), n_(n)
    {
        for (std::size_t i = 1; i < edges.size(); ++i) KORVANE_ASSERT(edges[i - 1] < edges[i]);
        /* each component's list: its first and last vertex, at its root */
        Buffer<index_t> first(n), last(n), next(n, kNoIndex), gap_after(n, kNoPath);
        for (std::int64_t v = 0; v < n; ++v) first[v] = last[v] = (index_t)v;
        DisjointSets sets((index_t)n);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const index_t x = sets.find(edges[i].a), y = sets.find(edges[i].b);
            KORVANE_ASSERT(x != y);
            sets.merge(x, y);
            const index_t r = sets.find(x);
            next[last[x]] = first[y];
            gap_after[last[x]] = (index_t)i;
            const index_t f = first[x], l = last[y];
            first[r] = f;
            last[r] = l;
        }
        /* the lists one after the other, in the order of their roots */
        place_.resize(n);
        gap_.assign(n > 0 ? n - 1 : 0, kNoPath);
        std::int64_t at = 0;
        for (std::int64_t v = 0; v < n; ++v) {
            if (sets.find((index_t)v) != v) continue;
            for (index_t u = first[v]; u != kNoIndex; u = next[u]) {
                place_[u] = (index_t)at;
                if (next[u] != kNoIndex) gap_[at] = gap_after[u];
                ++at;
            }
        }
        KORVANE_ASSERT(at == n);
        build_table();
    }

    /* The place of vertex v in the line. */
    index_t place(index_t v) const { return place_[v]; }

    /* The heaviest edge on the paths between the vertices placed from lo
     * to hi (lo <= hi): the edge's number in the forest's list, kNoPath
     * when two of them are not joined, kNoIndex when lo == hi. */
    index_t heaviest(index_t lo, index_t hi) const
    {
        if (lo >= hi) return kNoIndex;
        /* gaps lo .. hi-1 */
        const std::int64_t b0 = lo / kPathBlock, b1 = (hi - 1) / kPathBlock;
        if (b1 - b0 <= 1) return scan(lo, hi);
        index_t m = std::max(scan(lo, (index_t)((b0 + 1) * kPathBlock)),
                             scan((index_t)(b1 * kPathBlock), hi));
        return std::max(m, blocks_max(b0 + 1, b1));
    }

    /* The heaviest edge on the path between vertices u and v (no_edge()
     * when they are not joined, or when u == v). */
    Edge path_edge(index_t u, index_t v) const
    {
        const index_t a = place_[u], b = place_[v];
        return edge_of(heaviest(std::min(a, b), std::max(a, b)));
    }

    /* The edge of a number heaviest() gave (no_edge() for kNoPath and
     * kNoIndex). */
    Edge edge_of(index_t i) const { return i >= 0 && i != kNoPath ? (*edges_)[i] : no_edge(); }

private:
    const Buffer<Edge>* edges_ = nullptr;
    std::int64_t n_ = 0;
    Buffer<index_t> place_;
    Buffer<index_t> gap_;   /* gap_[i]: the edge between places i and i + 1 */
    /* level k: the largest gap of 2^k blocks from each block on */
    std::vector<Buffer<index_t>> table_;

    index_t scan(index_t lo, index_t hi) const
    {
        index_t m = kNoIndex;
        for (index_t i = lo; i < hi; ++i) m = std::max(m, gap_[i]);
        return m;
    }

    void build_table()
    {
        const std::int64_t gaps = (std::int64_t)gap_.size();
        const std::int64_t nb = (gaps + kPathBlock - 1) / kPathBlock;
        table_.clear();
        if (nb == 0) return;
        table_.emplace_back(nb);
        for (std::int64_t b = 0; b < nb; ++b)
            table_[0][b] = scan((index_t)(b * kPathBlock), (index_t)std::min(gaps, (b + 1) * kPathBlock));
        for (std::int64_t len = 2; len <= nb; len *= 2) {
            const Buffer<index_t>& prev = table_.back();
            Buffer<index_t> cur(nb - len + 1);
            for (std::int64_t b = 0; b + len <= nb; ++b)
                cur[b] = std::max(prev[b], prev[b + len / 2]);
            table_.push_back(std::move(cur));
        }
    }

    /* The largest gap of the blocks b0 .. b1-1 (b0 < b1). */
    index_t blocks_max(std::int64_t b0, std::int64_t b1) const
    {
        int k = 0;
        while ((std::int64_t(2) << k) <= b1 - b0) ++k;
        const Buffer<index_t>& t = table_[k];
        return std::max(t[b0], t[b1 - (std::int64_t(1) << k)]);
    }
};

} /* namespace korvane */

#endif
