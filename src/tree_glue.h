/*  What the R-facing drivers of the tree builders share: the tree as R
 *  takes it, the checks of the arguments of a .Call, and the library's
 *  input errors in the words R users see.  Included by the glue files
 *  only.
 */

#ifndef KORVANE_TREE_GLUE_H
#define KORVANE_TREE_GLUE_H

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <korvane/assert.h>
#include <korvane/buffer.h>
#include <korvane/input_error.h>
#include <korvane/parallel.h>
#include <korvane/tree_result.h>

/* The tree built with M and the core distances, as the R layer takes
 * them: the m x 3 edge matrix (1-based endpoints, weight) that cut_mst()
 * takes, of class "korvane_mst" with M as attribute "M" (set here because
 * setting them in R, on a matrix the caller's list also holds, copies
 * it), and the core distances.  Everything R allocates comes first; then
 * large results are copied on n_threads threads, in huge pages, with no R
 * call while the threads live (an R error would jump past the pool). */
inline Rcpp::List tree_result(const korvane::TreeResult& res, int M, int n_threads,
                              const std::string& metric = "euclidean", double p = 2.0)
{
    const R_xlen_t m = (R_xlen_t)res.edges.size(), n = (R_xlen_t)res.core.size();
    Rcpp::NumericMatrix edges = Rcpp::no_init((int)m, 3); /* every entry is written below */
    Rcpp::NumericVector core = Rcpp::no_init(n);
    Rcpp::colnames(edges) = Rcpp::CharacterVector::create("from", "to", "dist");
    edges.attr("M") = M;
    if (metric != "euclidean") edges.attr("metric") = metric;
    if (metric == "minkowski") edges.attr("p") = p;
    edges.attr("class") = Rcpp::CharacterVector::create("korvane_mst", "matrix", "array");
    Rcpp::List out = Rcpp::List::create(Rcpp::Named("edges") = edges, Rcpp::Named("core") = core);
    double* x = REAL(edges);
    double* c = REAL(core);
    korvane::prefer_huge_pages(x, 3 * m * sizeof(double));
    korvane::prefer_huge_pages(c, n * sizeof(double));
    {
        korvane::ThreadPool pool(n >= korvane::kArrayCopyGrain ? n_threads : 1);
        korvane::Hooks none;
        pool.run(m, korvane::kArrayCopyGrain, 1, none, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) {
                x[i] = (double)res.edges[i].a + 1.0;
                x[i + m] = (double)res.edges[i].b + 1.0;
                x[i + 2 * m] = res.edges[i].w;
            }
        });
        pool.run(n, korvane::kArrayCopyGrain, 1, none, [&](std::int64_t b, std::int64_t e, int) {
            std::copy(res.core.begin() + b, res.core.begin() + e, c + b);
        });
    }
    return out;
}

/* Whether all len values at x are finite and at least 0 (the distances of
 * a `dist` object; points are checked by the builders, which read every
 * coordinate anyway). */
inline bool all_distances(const double* x, R_xlen_t len)
{
    for (R_xlen_t i = 0; i < len; ++i)
        if (!std::isfinite(x[i]) || x[i] < 0.0) return false;
    return true;
}

/* What every routine here needs of its scalar arguments before any
 * builder runs: M from 1 to the n points, and from 1 to kMaxThreads
 * threads.  The R layer checks all of this first, in the caller's words,
 * and the values of the points too (finite), which the builders assert
 * where they scale them; a .Call from elsewhere that breaks a rule fails
 * an assertion. */
inline void check_call(std::int64_t n, int M, int n_threads)
{
    KORVANE_ASSERT(M != NA_INTEGER && M >= 1 && (n == 0 || (std::int64_t)M <= n));
    KORVANE_ASSERT(n_threads != NA_INTEGER && n_threads >= 1 && n_threads <= korvane::kMaxThreads);
}

/* The message R users see for an input error of the library about the
 * points `X`. */
inline std::string r_message(const korvane::InputError& e)
{
    switch (e.kind()) {
    case korvane::InputError::kDistanceLost:
        return "`X` spans too many orders of magnitude: the distance between two distinct "
               "points is too small to be represented beside its largest coordinates";
    }
    return e.what();
}

/* f(), with the library's input errors worded for R users (as
 * std::domain_error, the class R has always seen). */
template <class F>
auto in_r_words(F f) -> decltype(f())
{
    try {
        return f();
    } catch (const korvane::InputError& e) {
        throw std::domain_error(r_message(e));
    }
}

#endif
