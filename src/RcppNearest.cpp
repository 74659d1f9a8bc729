/*  R-facing drivers of the nearest-point search and of predict()
 *  (korvane::nearest_to() and korvane::predict_points()). */

#include <Rcpp.h>

#include <cstdint>
#include <string>
#include <vector>

#include <korvane/predict.h>
#include <korvane/settings.h>

#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"

namespace {

/* The values of a numeric vector of n entries named `name`. */
const double* numbers_of(SEXP x, const char* name, std::int64_t n)
{
    const double* v = numbers_arg(x, name);
    if ((std::int64_t)Rf_xlength(x) != n)
        throw korvane::InputError(name, korvane::InputError::kSize, (double)n, (double)n,
                                  (double)Rf_xlength(x));
    return v;
}

} /* namespace */


/* For each row of Q, the 1-based number of the row of X nearest to it in
 * the metric of a tree built in `metric` (of order p for "minkowski")
 * with core distances `core` (zeros for plain distances), that distance,
 * and the number of a row of X equal to it (the first; 0 where there is
 * none). */
Rcpp::List dot_nearest(SEXP X, SEXP core, SEXP Q, SEXP n_threads, SEXP metric, SEXP p)
{
    const Rcpp::NumericMatrix xm = matrix_arg(X, "points"), qm = matrix_arg(Q, "new_points");
    const double* x = xm.begin();
    const double* q = qm.begin();
    const std::int64_t n = xm.nrow(), d = xm.ncol(), nq = qm.nrow(), dq = qm.ncol();
    const double* c = numbers_of(core, "core", n);
    const korvane::TreeSettings s = tree_settings(name_arg(metric, "metric"), number_arg(p, "p"),
                                                  "auto", count_arg(n_threads, "n_threads"));
    korvane::Hooks hooks = r_hooks(false);
    std::vector<korvane::index_t> index(nq), same(nq);
    Rcpp::NumericVector weight(nq);
    korvane::nearest_to(x, n, d, c, q, nq, dq, s, hooks, index.data(), REAL(weight), same.data(),
                        RBuilders());
    Rcpp::IntegerVector idx(nq), eq(nq);
    for (std::int64_t i = 0; i < nq; ++i) {
        idx[i] = (int)index[i] + 1;
        eq[i] = same[i] == korvane::kNoIndex ? 0 : (int)same[i] + 1;
    }
    return Rcpp::List::create(Rcpp::Named("index") = idx, Rcpp::Named("dist") = weight,
                              Rcpp::Named("same") = eq);
}


/* The labels predict() gives the rows of Q: those of korvane::
 * predict_points() from the rows of X, their `labels` (1-based, 0 for
 * noise) and the clusters' reference levels, in the tree's metric. */
Rcpp::IntegerVector dot_predict(SEXP X, SEXP labels, SEXP reference, SEXP noise, SEXP Q,
                                SEXP n_threads, SEXP metric, SEXP p)
{
    const Rcpp::NumericMatrix xm = matrix_arg(X, "points"), qm = matrix_arg(Q, "new_points");
    const double* x = xm.begin();
    const double* q = qm.begin();
    const std::int64_t n = xm.nrow(), d = xm.ncol(), nq = qm.nrow(), dq = qm.ncol();
    if (TYPEOF(labels) != INTSXP) bad_form("labels", "counts");
    if ((std::int64_t)Rf_xlength(labels) != n)
        throw korvane::InputError("labels", korvane::InputError::kSize, (double)n, (double)n,
                                  (double)Rf_xlength(labels));
    const double* ref = numbers_arg(reference, "reference");
    const std::int64_t k = Rf_xlength(reference);
    const korvane::TreeSettings s = tree_settings(name_arg(metric, "metric"), number_arg(p, "p"),
                                                  "auto", count_arg(n_threads, "n_threads"));
    const bool with_noise = flag_arg(noise, "noise");
    std::vector<std::int32_t> lab(n), out(nq);
    for (std::int64_t i = 0; i < n; ++i)
        lab[i] = INTEGER(labels)[i] == NA_INTEGER ? -2 : INTEGER(labels)[i] - 1; /* noise: -1 */
    korvane::Hooks hooks = r_hooks(false);
    korvane::predict_points(x, n, d, lab.data(), ref, k, with_noise, q, nq, dq, s, hooks,
                            out.data(), nullptr, RBuilders());
    Rcpp::IntegerVector res(nq);
    for (std::int64_t i = 0; i < nq; ++i) res[i] = out[i] + 1;
    return res;
}
