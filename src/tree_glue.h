/*  What the R-facing drivers share: the arguments of a .Call read in their
 *  form (each one that is not of the form its routine takes is an
 *  InputError of kind kForm naming it, which the call wrappers in
 *  exports.cpp hand to the R layer to word, as every other input error
 *  of the library), and the tree as R takes it.  The values are checked
 *  by the library, before any work.  Included by the glue files only.
 */

#ifndef KORVANE_TREE_GLUE_H
#define KORVANE_TREE_GLUE_H

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <korvane/base/buffer.h>
#include <korvane/base/input_error.h>
#include <korvane/base/names.h>
#include <korvane/base/parallel.h>
#include <korvane/settings.h>
#include <korvane/mst/tree_result.h>

/* Throws the InputError of an argument `name` not of the form `form`
 * ("flag", "count", "number", "name", "numbers", "matrix", "seed"). */
[[noreturn]] inline void bad_form(const char* name, const char* form)
{
    throw korvane::InputError(name, korvane::InputError::kForm, 0, 0, 0, -1, form);
}

inline bool is_number(SEXP x)
{
    return (TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && !OBJECT(x);
}

/* TRUE or FALSE. */
inline bool flag_arg(SEXP x, const char* name)
{
    if (TYPEOF(x) != LGLSXP || Rf_xlength(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
        bad_form(name, "flag");
    return LOGICAL(x)[0] != 0;
}

/* One number (NaN and infinite ones are values, for the library to
 * judge; NA is NaN). */
inline double number_arg(SEXP x, const char* name)
{
    if (!is_number(x) || Rf_xlength(x) != 1) bad_form(name, "number");
    if (TYPEOF(x) == INTSXP)
        return INTEGER(x)[0] == NA_INTEGER ? NAN : (double)INTEGER(x)[0];
    return REAL(x)[0];
}

/* One whole number within the range of R's integers. */
inline int count_arg(SEXP x, const char* name)
{
    const double v = number_arg(x, name);
    if (!(std::fabs(v) <= 2147483647.0 && v == std::trunc(v))) bad_form(name, "count");
    return (int)v;
}

/* One string. */
inline std::string name_arg(SEXP x, const char* name)
{
    if (TYPEOF(x) != STRSXP || Rf_xlength(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        bad_form(name, "name");
    return CHAR(STRING_ELT(x, 0));
}

/* A double vector. */
inline const double* numbers_arg(SEXP x, const char* name)
{
    if (TYPEOF(x) != REALSXP || OBJECT(x)) bad_form(name, "numbers");
    return REAL(x);
}

/* A double or integer matrix, as a double one (an integer one
 * converted). */
inline Rcpp::NumericMatrix matrix_arg(SEXP x, const char* name)
{
    if (!(TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) || !Rf_isMatrix(x))
        bad_form(name, "matrix");
    return Rcpp::NumericMatrix(x);
}

/* The seed of the approximate builders: two whole numbers in [0, 2^32),
 * as R's random numbers draw them. */
inline std::uint64_t seed_arg(SEXP x, const char* name)
{
    if (!is_number(x) || Rf_xlength(x) != 2) bad_form(name, "seed");
    std::uint64_t s = 0;
    for (int i = 0; i < 2; ++i) {
        const double v = TYPEOF(x) == INTSXP
                             ? (INTEGER(x)[i] == NA_INTEGER ? NAN : (double)INTEGER(x)[i])
                             : REAL(x)[i];
        if (!(v >= 0.0 && v < 4294967296.0 && v == std::floor(v))) bad_form(name, "seed");
        s = (s << 32) | (std::uint64_t)v;
    }
    return s;
}

/* The tree settings of the arguments `metric`, `p`, `algorithm` and
 * `n_threads` (the names the library knows: an unknown one is its
 * InputError). */
inline korvane::TreeSettings tree_settings(const std::string& metric, double p,
                                           const std::string& algorithm, int n_threads)
{
    korvane::TreeSettings s;
    s.metric = korvane::metric_named(metric);
    s.p = s.metric == korvane::MetricKind::minkowski ? p : 2.0;
    s.algorithm = korvane::algorithm_named(algorithm);
    s.n_threads = n_threads;
    return s;
}

/* The tree built with M and the core distances, as the R layer takes
 * them: the m x 3 edge matrix (1-based endpoints, weight) that cut_mst()
 * takes, of class "korvane_mst" with M as attribute "M" and the metric
 * (and p) as attributes when not Euclidean (set here because setting
 * them in R, on a matrix the caller's list also holds, copies it), and
 * the core distances.  Everything R allocates comes first; then large
 * results are copied on n_threads threads, in huge pages, with no R call
 * while the threads live (an R error would jump past the pool). */
inline Rcpp::List tree_result(const korvane::TreeResult& res, std::int64_t M, int n_threads,
                              const korvane::TreeSettings& s = korvane::TreeSettings())
{
    const R_xlen_t m = (R_xlen_t)res.edges.size(), n = (R_xlen_t)res.core.size();
    Rcpp::NumericMatrix edges = Rcpp::no_init((int)m, 3); /* every entry is written below */
    Rcpp::NumericVector core = Rcpp::no_init(n);
    Rcpp::colnames(edges) = Rcpp::CharacterVector::create("from", "to", "dist");
    edges.attr("M") = (int)M;
    if (s.metric != korvane::MetricKind::euclidean)
        edges.attr("metric") = korvane::metric_name(s.metric);
    if (s.metric == korvane::MetricKind::minkowski) edges.attr("p") = s.p;
    edges.attr("class") = Rcpp::CharacterVector::create("korvane_mst", "matrix", "array");
    Rcpp::List out = Rcpp::List::create(Rcpp::Named("edges") = edges, Rcpp::Named("core") = core);
    korvane::prefer_huge_pages(REAL(edges), 3 * m * sizeof(double));
    korvane::prefer_huge_pages(REAL(core), n * sizeof(double));
    korvane::copy_tree(res, REAL(edges), 1, m, 1, REAL(core), n_threads);
    return out;
}

/* The tree of the points X (an R matrix, as matrix_arg() takes it) with
 * smoothing M and the settings s, as tree_result() gives it, with
 * progress messages and bar as asked (RcppMst.cpp). */
Rcpp::List points_tree_result(SEXP X, SEXP M, const korvane::TreeSettings& s, SEXP verbose,
                              SEXP progress);

#endif
