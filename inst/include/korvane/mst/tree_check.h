/*  The check every tree builder's result passes before it is handed on:
 *  n - 1 edges between the points 0 .. n-1 that join them all, so none
 *  repeats and none closes a cycle.  Union-find over the edges, in time
 *  linear in n (up to the inverse Ackermann function).
 *
 *  Plain C++ (no R headers).  A tree that fails it is a fault of the
 *  builder, never of the caller's input: the error is that of a broken
 *  invariant (assert.h), naming the builder and the first edge that does
 *  not fit.
 */

#ifndef KORVANE_TREE_CHECK_H
#define KORVANE_TREE_CHECK_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/types.h"

namespace korvane {

/* The error of a builder whose edges are no spanning tree: `what` says how
 * (file and line are those of the check). */
[[noreturn]] inline void spanning_tree_fail(const char* builder, const std::string& what,
                                            const char* file, int line)
{
    throw std::runtime_error(korvane_assert_message("spanning_tree(edges, n)", file, line) +
                             ": the \"" + builder + "\" builder returned " + what +
                             " (a fault of korvane, not of the data; please report it)");
}

/* Throws the error of a broken invariant unless the m edges edge_at(0),
 * edge_at(1), ... (0-based point numbers a < b) are n - 1 edges joining all
 * n points; the error names `builder`. */
template <class EdgeAt>
void check_spanning_edges(EdgeAt edge_at, std::int64_t m, std::int64_t n, const char* builder)
{
    const std::int64_t want = n > 0 ? n - 1 : 0;
    if (m != want)
        spanning_tree_fail(builder, std::to_string(m) + " edges for " + std::to_string(n) +
                                        " points", __FILE__, __LINE__);
    /* union by size, path halving; parents and sizes in one array: a
     * root's entry is minus its size */
    RawBuffer<index_t> up;
    up.resize(n);
    for (std::int64_t p = 0; p < n; ++p) up[p] = -1;
    auto find = [&up](index_t x) {
        while (up[x] >= 0) {
            const index_t y = up[x];
            if (up[y] >= 0) up[x] = up[y];
            x = y;
        }
        return x;
    };
    for (std::int64_t e = 0; e < m; ++e) {
        const Edge x = edge_at(e);
        if (x.a < 0 || x.b >= n || x.a >= x.b)
            spanning_tree_fail(builder, "an edge between points " + std::to_string(x.a) + " and " +
                                            std::to_string(x.b) + " of " + std::to_string(n),
                               __FILE__, __LINE__);
        index_t ra = find(x.a), rb = find(x.b);
        if (ra == rb)
            spanning_tree_fail(builder, "edge " + std::to_string(e + 1) + " of " +
                                            std::to_string(m) + ", between points " +
                                            std::to_string(x.a) + " and " + std::to_string(x.b) +
                                            ", which repeats an edge or closes a cycle",
                               __FILE__, __LINE__);
        if (up[ra] > up[rb]) std::swap(ra, rb); /* ra the larger */
        up[ra] += up[rb];
        up[rb] = ra;
    }
}

/* The same of the m edges at `edges`. */
inline void check_spanning_tree(const Edge* edges, std::int64_t m, std::int64_t n,
                                const char* builder)
{
    check_spanning_edges([edges](std::int64_t e) { return edges[e]; }, m, n, builder);
}

template <class Edges>
void check_spanning_tree(const Edges& edges, std::int64_t n, const char* builder)
{
    check_spanning_tree(edges.data(), (std::int64_t)edges.size(), n, builder);
}

} /* namespace korvane */

#endif
