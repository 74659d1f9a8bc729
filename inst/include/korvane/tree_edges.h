/*  A spanning tree as the steps after its building read it, the points it
 *  was built on, and the callback that builds trees of other points in the
 *  same metric.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_TREE_EDGES_H
#define KORVANE_TREE_EDGES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "hooks.h"
#include "mst_edge.h"
#include "tree_result.h"
#include "types.h"

namespace korvane {

/* Points as the clustering measures them: column-major n x d coordinates
 * in the tree's geometry (rows of length 1 for the cosine metric), or no
 * coordinates at all (X null: the tree came from distances alone). */
struct Points
{
    const double* X = nullptr;
    std::int64_t n = 0;
    std::int64_t d = 0;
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

/* Unsigned integer key of a weight whose order is the weight's, with -0
 * and 0 alike. */
inline std::uint64_t weight_key(double x)
{
    if (x == 0.0) x = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    const std::uint64_t sign = std::uint64_t(1) << 63;
    return (u & sign) ? ~u : (u | sign);
}

/* The numbers 0 .. m-1 of the m weights w (none NaN) in nondecreasing
 * order of weight, equal weights in their given order: a least
 * significant digit first radix sort of the keys, skipping digits that all
 * keys share. */
inline RawBuffer<std::int64_t> order_by_weight(const double* w, std::int64_t m)
{
    const int kDigitBits = 11;
    const int kDigits = (64 + kDigitBits - 1) / kDigitBits;
    const std::uint64_t kDigitMask = (std::uint64_t(1) << kDigitBits) - 1;

    RawBuffer<std::uint64_t> key(m), key_to(m);
    RawBuffer<std::int64_t> ord(m), ord_to(m);
    Buffer<std::int64_t> count((std::size_t)kDigits << kDigitBits, 0);
    for (std::int64_t e = 0; e < m; ++e) {
        key[e] = weight_key(w[e]);
        ord[e] = e;
        for (int d = 0; d < kDigits; ++d)
            ++count[((std::size_t)d << kDigitBits) + ((key[e] >> (d * kDigitBits)) & kDigitMask)];
    }
    for (int d = 0; d < kDigits && m > 0; ++d) {
        std::int64_t* start = count.data() + ((std::size_t)d << kDigitBits);
        const int shift = d * kDigitBits;
        if (start[(key[0] >> shift) & kDigitMask] == m) continue;
        std::int64_t sum = 0;
        for (std::uint64_t b = 0; b <= kDigitMask; ++b) {
            const std::int64_t c = start[b];
            start[b] = sum;
            sum += c;
        }
        for (std::int64_t e = 0; e < m; ++e) {
            const std::int64_t to = start[(key[e] >> shift) & kDigitMask]++;
            key_to[to] = key[e];
            ord_to[to] = ord[e];
        }
        key.swap(key_to);
        ord.swap(ord_to);
    }
    return ord;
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
    t.row = order_by_weight(w, m);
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
