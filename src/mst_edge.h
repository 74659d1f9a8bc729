/*  Edges of spanning trees of points and their total order.
 *
 *  Plain C++ (no R headers).  An edge joins the caller's 0-based point
 *  numbers a < b with a weight.  Edges are ordered by (weight, a, b): a
 *  total order under which the minimum spanning tree is unique, so every
 *  algorithm and every thread count return the same edges.  While the
 *  algorithms run the weights are squared distances.
 */

#ifndef KORVANE_MST_EDGE_H
#define KORVANE_MST_EDGE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "buffer.h"

namespace korvane {

/* Point numbers and positions; R matrices have fewer than 2^31 rows. */
typedef std::int32_t index_t;

constexpr index_t kNoIndex = -1;
constexpr index_t kMaxIndex = std::numeric_limits<index_t>::max();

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

/* Turns squared weights of points scaled by `scale` (a power of two) into
 * distances of the caller's points, and sorts the edges. */
template <class Edges>
void finish_edges(Edges& edges, double scale)
{
    for (Edge& e : edges) e.w = std::sqrt(e.w) / scale;
    std::sort(edges.begin(), edges.end());
}

} /* namespace korvane */

#endif
