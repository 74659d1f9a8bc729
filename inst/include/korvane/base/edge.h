/*  Edges of spanning trees of points, their total order, and the sorts of
 *  edges: sort_edges() (one thread), sort_edges_parallel(), and
 *  weight_order() for edges held as columns; all on one radix sort
 *  (radix_sort()).
 *
 *  Plain C++ (no R headers).  An edge joins the caller's 0-based point
 *  numbers a < b with a weight.  Edges are ordered by (weight, a, b): a
 *  total order under which the minimum spanning tree is unique, so every
 *  algorithm and every thread count return the same edges.  While the
 *  algorithms run the weights are keys (squared distances, say).
 */

#ifndef KORVANE_BASE_EDGE_H
#define KORVANE_BASE_EDGE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"

namespace korvane {

struct Edge
{
    double w;
    index_t a, b; /* a < b */
};

inline bool operator<(const Edge& x, const Edge& y)
{
    if (x.w != y.w) return x.w < y.w;
    if (x.a != y.a) return x.a < y.a;
    return x.b < y.b;
}

/* The edge between points p and q, whatever their order. */
inline Edge make_edge(double w, index_t p, index_t q)
{
    return p < q ? Edge{w, p, q} : Edge{w, q, p};
}

/* Follows every edge in the order: the starting point of minimum searches. */
inline Edge no_edge()
{
    return Edge{std::numeric_limits<double>::infinity(), kMaxIndex, kMaxIndex};
}

/* An unsigned integer whose order is that of the double x (not NaN),
 * with -0 and 0 alike. */
inline std::uint64_t order_key(double x)
{
    if (x == 0.0) x = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    const std::uint64_t sign = std::uint64_t(1) << 63;
    return (u & sign) ? ~u : (u | sign);
}

/* Sorts items[0..m) stably by key(item), a 64-bit unsigned integer: a
 * radix sort, least significant digit first, that skips the digits all
 * keys share; `scratch` holds m items. */
template <class T, class Key>
void radix_sort(T* items, std::size_t m, T* scratch, Key key)
{
    if (m == 0) return;
    constexpr int kBits = 11, kDigits = 6;
    constexpr std::size_t kBuckets = std::size_t(1) << kBits;
    std::vector<std::size_t> count(kDigits * kBuckets, 0);
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t u = key(items[i]);
        for (int g = 0; g < kDigits; ++g) ++count[g * kBuckets + ((u >> (g * kBits)) & (kBuckets - 1))];
    }
    T* from = items;
    T* to = scratch;
    for (int g = 0; g < kDigits; ++g) {
        std::size_t* c = &count[g * kBuckets];
        const std::uint64_t first = (key(from[0]) >> (g * kBits)) & (kBuckets - 1);
        if (c[first] == m) continue; /* one digit for all */
        std::size_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::size_t x = c[b];
            c[b] = sum;
            sum += x;
        }
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint64_t u = key(from[i]);
            to[c[(u >> (g * kBits)) & (kBuckets - 1)]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + m, items);
}

/* Sorts the m edges at `edges` into the edge order: radix_sort() on the
 * weights, then runs of equal weight sorted by their points. */
inline void sort_edges(Edge* edges, std::size_t m)
{
    if (m < 1024) {
        std::sort(edges, edges + m);
        return;
    }
    RawBuffer<Edge> scratch;
    scratch.resize(m);
    radix_sort(edges, m, scratch.data(), [](const Edge& e) { return order_key(e.w); });
    for (std::size_t i = 0; i < m;) {
        std::size_t j = i + 1;
        while (j < m && edges[j].w == edges[i].w) ++j;
        if (j - i > 1) std::sort(edges + i, edges + j);
        i = j;
    }
}

/* The order by weight of m edges whose weights (doubles or integers, no
 * NaN) are the array w, the edges' other columns lying elsewhere: the
 * positions 0 .. m-1 sorted by w, ties in position order (as R's
 * order(w, method = "radix") has them), by radix_sort(). */
template <class W>
RawBuffer<index_t> weight_order(const W* w, std::int64_t m)
{
    struct Keyed
    {
        std::uint64_t key;
        index_t pos;
    };
    RawBuffer<Keyed> items, scratch;
    items.resize(m);
    scratch.resize(m);
    for (std::int64_t e = 0; e < m; ++e) items[e] = Keyed{order_key((double)w[e]), (index_t)e};
    radix_sort(items.data(), (std::size_t)m, scratch.data(), [](const Keyed& x) { return x.key; });
    RawBuffer<index_t> order;
    order.resize(m);
    for (std::int64_t i = 0; i < m; ++i) order[i] = items[i].pos;
    return order;
}

template <class Edges>
void sort_edges(Edges& edges)
{
    sort_edges(edges.data(), edges.size());
}

/* Edges from which sort_edges_parallel() sorts parts on separate threads. */
constexpr std::int64_t kParallelSortEdges = 1 << 16;

/* The number of the first k edges of the merge of the sorted runs a[0..na)
 * and b[0..nb) that come from a (ties from a first): the merge path's
 * split, by bisection. */
inline std::int64_t merge_split(const Edge* a, std::int64_t na, const Edge* b, std::int64_t nb,
                                std::int64_t k)
{
    std::int64_t lo = std::max<std::int64_t>(0, k - nb), hi = std::min(k, na);
    while (lo < hi) {
        const std::int64_t i = lo + (hi - lo) / 2; /* take i + 1 from a? */
        if (b[k - i - 1] < a[i]) hi = i;
        else lo = i + 1;
    }
    return lo;
}

/* Merges the sorted runs a[0..na) and b[0..nb) into out, on the threads of
 * `pool`: each piece of the output is merged on its own from where the
 * merge path crosses its start. */
inline void merge_edges(const Edge* a, std::int64_t na, const Edge* b, std::int64_t nb, Edge* out,
                        ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t m = na + nb;
    const std::int64_t pieces = std::max<std::int64_t>(1, std::min<std::int64_t>(
        4 * pool.size(), m / (kParallelSortEdges / 4)));
    pool.run(pieces, 1, 0, hooks, [&](std::int64_t b0, std::int64_t e0, int) {
        for (std::int64_t t = b0; t < e0; ++t) {
            const std::int64_t k0 = m * t / pieces, k1 = m * (t + 1) / pieces;
            const std::int64_t i0 = merge_split(a, na, b, nb, k0), i1 = merge_split(a, na, b, nb, k1);
            std::merge(a + i0, a + i1, b + (k0 - i0), b + (k1 - i1), out + k0);
        }
    });
}

/* sort_edges() on the threads of `pool`: one part of the edges per thread
 * sorted at the same time, then the parts merged in pairs, each merge on
 * all threads.  The edge order is total, so the result is sort_edges()'s. */
template <class Edges>
void sort_edges_parallel(Edges& edges, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t m = (std::int64_t)edges.size();
    int parts = pool.size();
    if (parts == 1 || m < kParallelSortEdges) {
        sort_edges(edges);
        return;
    }
    std::vector<std::int64_t> cut(parts + 1);
    for (int i = 0; i <= parts; ++i) cut[i] = m * i / parts;
    pool.run(parts, 1, 0, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i)
            sort_edges(edges.data() + cut[i], (std::size_t)(cut[i + 1] - cut[i]));
    });
    RawBuffer<Edge> other;
    other.resize(m);
    Edge* from = edges.data();
    Edge* to = other.data();
    while (parts > 1) {
        /* runs 2j and 2j + 1 become run j; an odd last run is copied */
        std::vector<std::int64_t> joined{0};
        for (int i = 0; i < parts; i += 2) {
            if (i + 1 < parts) {
                merge_edges(from + cut[i], cut[i + 1] - cut[i], from + cut[i + 1],
                            cut[i + 2] - cut[i + 1], to + cut[i], pool, hooks);
                joined.push_back(cut[i + 2]);
            } else {
                std::copy(from + cut[i], from + cut[i + 1], to + cut[i]);
                joined.push_back(cut[i + 1]);
            }
        }
        cut.swap(joined);
        parts = (int)cut.size() - 1;
        std::swap(from, to);
    }
    if (from != edges.data()) {
        pool.run(m, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
            std::copy(from + b, from + e, edges.data() + b);
        });
    }
}

} /* namespace korvane */

#endif
