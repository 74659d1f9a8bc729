/*  Undirected edge lists: vertex degrees, the compressed incidence index
 *  (for every vertex, the edges that touch it), and the error of an edge
 *  list that cannot be read as the tree it is given as.
 *
 *  Plain C++ (no R headers).  An edge list of m edges on n vertices is
 *  held as 2m signed 64-bit 0-based endpoints: edge i joins ends[2i] and
 *  ends[2i+1].
 */

#ifndef KORVANE_GRAPH_H
#define KORVANE_GRAPH_H

#include <cstdint>
#include <stdexcept>
#include <string>

#include "assert.h"

namespace korvane {

/* An edge list that cannot be read as the tree it is given as.  row() is
 * the 1-based row at fault where one row is to blame, 0 otherwise. */
class EdgeListError : public std::runtime_error
{
public:
    enum Problem { kVertexNumber = 1, kSelfLoop, kMissingWeight, kNotATree };

    EdgeListError(Problem problem, std::int64_t row, const std::string& what)
        : std::runtime_error(what), problem_(problem), row_(row)
    {
    }

    Problem problem() const { return problem_; }
    std::int64_t row() const { return row_; }

private:
    Problem problem_;
    std::int64_t row_;
};

/* Counts the edge ends at each vertex of the edge list `ends` into deg
 * (n entries), rejecting endpoints outside 0..n-1 and self-loops, edge by
 * edge, as std::domain_error. */
inline void vertex_degrees(const std::int64_t* ends, std::int64_t m, std::int64_t n,
                           std::int64_t* deg)
{
    for (std::int64_t v = 0; v < n; ++v) deg[v] = 0;
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = ends[2 * i];
        const std::int64_t v = ends[2 * i + 1];
        if (u < 0 || v < 0)
            throw std::domain_error("All elements must be >= 0");
        else if (((u > v) ? u : v) >= n)
            throw std::domain_error("All elements must be < n");
        else if (u == v)
            throw std::domain_error("Self-loops are not allowed");
        ++deg[u];
        ++deg[v];
    }
}

/* The incidence index of the edge list: the edges at vertex v are
 * inc[cumdeg[v]] .. inc[cumdeg[v+1]-1], in increasing order.  cumdeg has
 * n+1 entries, inc 2m; nothing is allocated.  Built by counting, running
 * sums and one placement pass. */
inline void vertex_incidences(const std::int64_t* ends, std::int64_t m, std::int64_t n,
                              std::int64_t* cumdeg, std::int64_t* inc)
{
    cumdeg[0] = 0;
    vertex_degrees(ends, m, n, cumdeg + 1);

    /* exclusive running sums: cumdeg[v+1] = deg[0] + ... + deg[v-1] */
    std::int64_t sum = 0;
    for (std::int64_t v = 0; v < n; ++v) {
        const std::int64_t d = cumdeg[v + 1];
        cumdeg[v + 1] = sum;
        sum += d;
    }

    /* placement: each cumdeg[x+1] walks to the end of x's slice */
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = ends[2 * i];
        const std::int64_t v = ends[2 * i + 1];
        inc[cumdeg[u + 1]++] = i;
        inc[cumdeg[v + 1]++] = i;
    }

    KORVANE_ASSERT(cumdeg[0] == 0);
    KORVANE_ASSERT(cumdeg[n] == 2*m);
}

} /* namespace korvane */

#endif
