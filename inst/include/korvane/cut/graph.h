/*  Undirected edge lists: the reading of a binding's edge list (its
 *  columns of endpoints and weights) with the checks every binding makes
 *  of it, vertex degrees, the compressed incidence index (for every
 *  vertex, the edges that touch it), and the error of an edge list that
 *  cannot be read as the tree it is given as.
 *
 *  Plain C++ (no R headers).  An edge list of m edges on n vertices is
 *  held as 2m signed 64-bit 0-based endpoints: edge i joins ends[2i] and
 *  ends[2i+1].
 */

#ifndef KORVANE_CUT_GRAPH_H
#define KORVANE_CUT_GRAPH_H

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "korvane/base/assert.h"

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

/* The 0-based vertex of the vertex number x, counted from `base` (0 or 1),
 * of a graph of n vertices; -1 when x is not a whole number from base to
 * base + n - 1 (NaN included). */
inline std::int64_t vertex_of(double x, std::int64_t n, int base)
{
    const double v = x - (double)base;
    return (v >= 0.0 && v < (double)n && v == std::trunc(v)) ? (std::int64_t)v : -1;
}

template <class Int, class = typename std::enable_if<std::is_integral<Int>::value>::type>
inline std::int64_t vertex_of(Int x, std::int64_t n, int base)
{
    const std::int64_t v = (std::int64_t)x - base;
    return (v >= 0 && v < n) ? v : -1;
}

/* Reads column j (0 or 1) of the endpoints of an edge list of m edges on
 * m + 1 vertices, x[e * stride] for edge e, as 0-based vertices into
 * ends[2e + j]; EdgeListError (kVertexNumber) at the first that is not a
 * vertex number counted from `base`. */
template <class T>
void read_endpoints(const T* x, std::int64_t stride, std::int64_t m, int base, int j,
                    std::int64_t* ends)
{
    for (std::int64_t e = 0; e < m; ++e) {
        const std::int64_t v = vertex_of(x[e * stride], m + 1, base);
        if (v < 0) throw EdgeListError(EdgeListError::kVertexNumber, e + 1, "not a vertex number");
        ends[2 * e + j] = v;
    }
}

/* EdgeListError (kSelfLoop) at the first edge that joins a vertex to
 * itself. */
inline void check_self_loops(const std::int64_t* ends, std::int64_t m)
{
    for (std::int64_t e = 0; e < m; ++e)
        if (ends[2 * e] == ends[2 * e + 1])
            throw EdgeListError(EdgeListError::kSelfLoop, e + 1, "a self-loop");
}

/* Reads the weights x[e * stride] of an edge list of m edges into w;
 * EdgeListError (kMissingWeight) at the first for which missing() holds
 * (NaN, or a binding's own mark of a missing number). */
template <class T, class Missing>
void read_weights(const T* x, std::int64_t stride, std::int64_t m, Missing missing, double* w)
{
    for (std::int64_t e = 0; e < m; ++e) {
        const T v = x[e * stride];
        if (missing(v)) throw EdgeListError(EdgeListError::kMissingWeight, e + 1, "a missing weight");
        w[e] = (double)v;
    }
}

/* Reads an edge list of m edges on m + 1 vertices into `ends` (2m, 0-based)
 * and `w` (m) from its columns, checking it in the order in which the
 * bindings word their complaints: any endpoint that is not a vertex
 * number counted from `base` (column 0, then 1), then the first
 * self-loop, then any missing weight.  with_column(j, f) calls f(x,
 * stride) with the values of column j (0, 1: endpoints, 2: weights) at
 * x[e * stride], typed as the binding holds them. */
template <class WithColumn, class Missing>
void read_edge_list(std::int64_t m, int base, WithColumn with_column, Missing missing,
                    std::int64_t* ends, double* w)
{
    for (int j = 0; j < 2; ++j)
        with_column(j, [&](const auto* x, std::int64_t stride) {
            read_endpoints(x, stride, m, base, j, ends);
        });
    check_self_loops(ends, m);
    with_column(2, [&](const auto* x, std::int64_t stride) {
        read_weights(x, stride, m, missing, w);
    });
}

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
