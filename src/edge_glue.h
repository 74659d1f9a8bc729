/*  Edge lists as R hands them over: a numeric matrix or the columns of a
 *  data frame, read once without copying in R by the library's reader
 *  (korvane/graph.h), which checks each value as it converts it.  Bad
 *  edge lists leave as korvane::EdgeListError, which the call wrappers
 *  (exports.cpp) signal as an R condition for the R layer to word; a
 *  value of another shape is an InputError of the tree.  Included by the
 *  glue files only.
 */

#ifndef KORVANE_EDGE_GLUE_H
#define KORVANE_EDGE_GLUE_H

#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include <korvane/cut/graph.h>
#include <korvane/base/input_error.h>
#include <korvane/mst/tree_edges.h>
#include <korvane/base/types.h>

#include "tree_glue.h"

/* Columns 1 to 3 of an edge list: where each starts in its R vector. */
struct EdgeColumns
{
    SEXP col[3];
    R_xlen_t offset[3];
    std::int64_t m;
};

/* The columns of an integer or double matrix with at least three columns,
 * or of a list of at least three plain integer or double vectors of one
 * length (a data frame, or its columns); `name` names it in an error. */
inline EdgeColumns edge_columns(SEXP mst, const char* name = "tree")
{
    EdgeColumns ec;
    if (Rf_isMatrix(mst) && (TYPEOF(mst) == INTSXP || TYPEOF(mst) == REALSXP)) {
        if (Rf_ncols(mst) < 3) bad_form(name, "edges");
        ec.m = Rf_nrows(mst);
        for (int j = 0; j < 3; ++j) {
            ec.col[j] = mst;
            ec.offset[j] = (R_xlen_t)j * (R_xlen_t)ec.m;
        }
    } else {
        if (TYPEOF(mst) != VECSXP || Rf_isMatrix(mst) || Rf_xlength(mst) < 3)
            bad_form(name, "edges");
        for (int j = 0; j < 3; ++j) {
            ec.col[j] = VECTOR_ELT(mst, j);
            ec.offset[j] = 0;
            /* factors and other classed vectors mean more than their codes */
            if (!is_number(ec.col[j])) bad_form(name, "edges");
        }
        ec.m = (std::int64_t)Rf_xlength(ec.col[0]);
        if (Rf_xlength(ec.col[1]) != ec.m || Rf_xlength(ec.col[2]) != ec.m)
            bad_form(name, "edges");
    }
    /* vertex numbers 0 .. m must fit the library's work arrays */
    if (ec.m >= (std::int64_t)korvane::kMaxIndex)
        throw korvane::InputError(name, korvane::InputError::kSize, 0,
                                  (double)korvane::kMaxIndex - 1, (double)ec.m);
    return ec;
}

inline bool is_missing(double x) { return std::isnan(x); }
inline bool is_missing(int x) { return x == NA_INTEGER; }

/* The edges of `ec` (1-based vertex numbers, as R numbers them), read and
 * checked by the library (read_edge_list()) and put in order of weight. */
inline korvane::TreeEdges read_tree(const EdgeColumns& ec)
{
    korvane::RawBuffer<std::int64_t> ends(2 * ec.m);
    korvane::RawBuffer<double> w(ec.m);
    auto with_column = [&ec](int j, auto f) {
        if (TYPEOF(ec.col[j]) == INTSXP) f(INTEGER(ec.col[j]) + ec.offset[j], std::int64_t(1));
        else f(REAL(ec.col[j]) + ec.offset[j], std::int64_t(1));
    };
    korvane::read_edge_list(ec.m, 1, with_column, [](auto x) { return is_missing(x); },
                            ends.data(), w.data());
    return korvane::tree_edges_by_weight(ends.data(), w.data(), ec.m);
}

#endif
