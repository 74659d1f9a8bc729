/*  Edge lists as R hands them over: a numeric matrix or the columns of a
 *  data frame, read once without copying in R, each value checked as it is
 *  converted.  Bad edge lists leave as korvane::EdgeListError, which the
 *  call wrappers (exports.cpp) signal as an R condition for the R layer to
 *  word.  Included by the glue files only.
 */

#ifndef KORVANE_EDGE_GLUE_H
#define KORVANE_EDGE_GLUE_H

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <korvane/assert.h>
#include <korvane/graph.h>
#include <korvane/types.h>

/* Columns 1 to 3 of an edge list: where each starts in its R vector. */
struct EdgeColumns
{
    SEXP col[3];
    R_xlen_t offset[3];
    std::int64_t m;
};

inline bool is_number_vector(SEXP x)
{
    return TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP;
}

/* The columns of an integer or double matrix with at least three columns,
 * or of a list of at least three plain integer or double vectors of one
 * length (a data frame). */
inline EdgeColumns edge_columns(SEXP mst)
{
    EdgeColumns ec;
    if (Rf_isMatrix(mst) && is_number_vector(mst)) {
        KORVANE_ASSERT(Rf_ncols(mst) >= 3);
        ec.m = Rf_nrows(mst);
        for (int j = 0; j < 3; ++j) {
            ec.col[j] = mst;
            ec.offset[j] = (R_xlen_t)j * (R_xlen_t)ec.m;
        }
    }
    else {
        KORVANE_ASSERT(TYPEOF(mst) == VECSXP && !Rf_isMatrix(mst));
        KORVANE_ASSERT(Rf_xlength(mst) >= 3);
        for (int j = 0; j < 3; ++j) {
            ec.col[j] = VECTOR_ELT(mst, j);
            ec.offset[j] = 0;
            /* factors and other classed vectors mean more than their codes */
            KORVANE_ASSERT(is_number_vector(ec.col[j]) && !OBJECT(ec.col[j]));
        }
        ec.m = (std::int64_t)Rf_xlength(ec.col[0]);
        KORVANE_ASSERT(Rf_xlength(ec.col[1]) == ec.m && Rf_xlength(ec.col[2]) == ec.m);
    }
    /* vertex numbers 0 .. m must fit the library's work arrays */
    if (ec.m >= (std::int64_t)std::numeric_limits<korvane::index_t>::max())
        Rcpp::stop("`mst` has too many rows");
    return ec;
}

/* Calls f with a pointer to the first element of column j, typed. */
template <class F>
void with_column(const EdgeColumns& ec, int j, F f)
{
    if (TYPEOF(ec.col[j]) == INTSXP) f(INTEGER(ec.col[j]) + ec.offset[j]);
    else f(REAL(ec.col[j]) + ec.offset[j]);
}

/* The 0-based vertex of a 1-based vertex number, -1 if x is not a whole
 * number from 1 to n (NA and NaN included). */
inline std::int64_t vertex_of(double x, double n)
{
    return (x >= 1.0 && x <= n && x == std::trunc(x)) ? (std::int64_t)x - 1 : -1;
}
inline std::int64_t vertex_of(int x, double n)
{
    return (x >= 1 && (double)x <= n) ? (std::int64_t)x - 1 : -1;
}

inline bool is_missing(double x) { return std::isnan(x); }
inline bool is_missing(int x) { return x == NA_INTEGER; }

/* Reads the endpoints (0-based, in row order) into ends and the weights
 * into w, checking them in the order in which the R layer words its
 * complaints: any endpoint that is not a vertex number, then the first
 * self-loop, then any missing weight. */
inline void read_edges(const EdgeColumns& ec, korvane::RawBuffer<std::int64_t>& ends,
                       korvane::RawBuffer<double>& w)
{
    typedef korvane::EdgeListError Bad;
    const std::int64_t m = ec.m;
    const double n = (double)(m + 1);
    ends.resize(2 * m);
    w.resize(m);
    for (int j = 0; j < 2; ++j) {
        with_column(ec, j, [&](const auto* x) {
            for (std::int64_t e = 0; e < m; ++e) {
                const std::int64_t v = vertex_of(x[e], n);
                if (v < 0) throw Bad(Bad::kVertexNumber, e + 1, "not a vertex number");
                ends[2 * e + j] = v;
            }
        });
    }
    for (std::int64_t e = 0; e < m; ++e) {
        if (ends[2 * e] == ends[2 * e + 1])
            throw Bad(Bad::kSelfLoop, e + 1, "a self-loop");
    }
    with_column(ec, 2, [&](const auto* x) {
        for (std::int64_t e = 0; e < m; ++e) {
            if (is_missing(x[e])) throw Bad(Bad::kMissingWeight, e + 1, "a missing weight");
            w[e] = (double)x[e];
        }
    });
}

#endif
