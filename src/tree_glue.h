/*  What the R-facing drivers of the tree builders share: the tree as R
 *  takes it, and the checks of the arguments of a .Call.  Included by the
 *  glue files only.
 */

#ifndef KORVANE_TREE_GLUE_H
#define KORVANE_TREE_GLUE_H

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <korvane/assert.h>
#include <korvane/buffer.h>
#include <korvane/parallel.h>
#include <korvane/tree_result.h>

/* The m x 3 edge matrix (1-based endpoints, weight) that cut_mst() takes,
 * of class "korvane_mst" with the M it was built with as attribute "M".
 * The attributes are set here because setting them in R, on a matrix the
 * caller's list also holds, copies it. */
inline Rcpp::NumericMatrix edge_matrix(const korvane::Buffer<korvane::Edge>& edges, int M,
                                       korvane::ThreadPool& pool)
{
    const R_xlen_t m = (R_xlen_t)edges.size();
    Rcpp::NumericMatrix res = Rcpp::no_init((int)m, 3); /* every entry is written below */
    double* x = REAL(res);
    korvane::prefer_huge_pages(x, 3 * m * sizeof(double));
    korvane::Hooks none;
    pool.run(m, korvane::kParallelSortEdges, 1, none, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i) {
            x[i] = (double)edges[i].a + 1.0;
            x[i + m] = (double)edges[i].b + 1.0;
            x[i + 2 * m] = edges[i].w;
        }
    });
    Rcpp::colnames(res) = Rcpp::CharacterVector::create("from", "to", "dist");
    res.attr("M") = M;
    res.attr("class") = Rcpp::CharacterVector::create("korvane_mst", "matrix", "array");
    return res;
}

/* An R copy of `values`. */
inline Rcpp::NumericVector numeric_vector(const korvane::Buffer<double>& values,
                                          korvane::ThreadPool& pool)
{
    const R_xlen_t n = (R_xlen_t)values.size();
    Rcpp::NumericVector res = Rcpp::no_init(n);
    double* x = REAL(res);
    korvane::prefer_huge_pages(x, n * sizeof(double));
    korvane::Hooks none;
    pool.run(n, korvane::kParallelSortEdges, 1, none, [&](std::int64_t b, std::int64_t e, int) {
        std::copy(values.begin() + b, values.begin() + e, x + b);
    });
    return res;
}

/* The tree built with M and the core distances, as the R layer takes
 * them; large results are copied on n_threads threads (plain stores into
 * the vectors R allocated; no R call off R's thread). */
inline Rcpp::List tree_result(const korvane::TreeResult& res, int M, int n_threads)
{
    const bool large = (std::int64_t)res.core.size() >= korvane::kParallelSortEdges;
    korvane::ThreadPool pool(large ? n_threads : 1);
    Rcpp::NumericMatrix edges = edge_matrix(res.edges, M, pool);
    Rcpp::NumericVector core = numeric_vector(res.core, pool);
    return Rcpp::List::create(Rcpp::Named("edges") = edges, Rcpp::Named("core") = core);
}

/* Whether all len values at x are finite and, with `distances`, at least
 * 0. */
inline bool all_finite(const double* x, R_xlen_t len, bool distances = false)
{
    for (R_xlen_t i = 0; i < len; ++i)
        if (!std::isfinite(x[i]) || (distances && x[i] < 0.0)) return false;
    return true;
}

/* What every routine here needs of its arguments before any builder reads
 * them: the values at x (points, or the distances of a `dist` object)
 * finite, M from 1 to the n points, and from 1 to kMaxThreads threads.  The R layer checks all of this first, in
 * the caller's words; a .Call from elsewhere that breaks a rule fails its
 * assertion here. */
inline void check_call(const double* x, R_xlen_t len, std::int64_t n, int M, int n_threads,
                       bool distances = false)
{
    KORVANE_ASSERT(all_finite(x, len, distances));
    KORVANE_ASSERT(M != NA_INTEGER && M >= 1 && (n == 0 || (std::int64_t)M <= n));
    KORVANE_ASSERT(n_threads != NA_INTEGER && n_threads >= 1 && n_threads <= korvane::kMaxThreads);
}

#endif
