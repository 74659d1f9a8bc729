/*  R-facing driver of the nearest-point search of predict(). */

#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include <korvane/assert.h>
#include <korvane/cosine.h>
#include <korvane/predict.h>
#include <string>

#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"


/* For each row of Q, the 1-based number of the row of X nearest to it in
 * the metric of a tree built in `metric` (of order p for "minkowski")
 * with core distances `core` (zeros for plain distances), that distance,
 * and the number of a row of X equal to it (the first; 0 where there is
 * none). */
Rcpp::List dot_nearest(Rcpp::NumericMatrix X, Rcpp::NumericVector core, Rcpp::NumericMatrix Q,
                       int n_threads, std::string metric, double p)
{
    const std::int64_t n = X.nrow(), d = X.ncol(), nq = Q.nrow();
    KORVANE_ASSERT(Q.ncol() == d && core.size() == n && n >= 1 && d >= 1);
    check_call(n, 1, n_threads); /* the values of X, Q and core: where the search reads them */
    korvane::Hooks hooks = r_hooks(false);
    std::vector<korvane::index_t> index(nq), same(nq);
    Rcpp::NumericVector weight(nq);
    with_metric(metric, p, [&](const auto& m) {
        nearest_in(REAL(X), n, d, REAL(core), REAL(Q), nq, m, n_threads, hooks, index.data(),
                   REAL(weight), same.data());
        return 0;
    });
    Rcpp::IntegerVector idx(nq), eq(nq);
    for (std::int64_t i = 0; i < nq; ++i) {
        idx[i] = (int)index[i] + 1;
        eq[i] = same[i] == korvane::kNoIndex ? 0 : (int)same[i] + 1;
    }
    return Rcpp::List::create(Rcpp::Named("index") = idx, Rcpp::Named("dist") = weight,
                              Rcpp::Named("same") = eq);
}


/* The labels predict() gives the rows of Q: those of the nearest rows of
 * X by plain distance in the tree's metric (rows of length 1 for
 * "cosine"), `labels` being X's (1-based, 0 for noise), with the noise
 * rule of korvane/predict.h when `noise`. */
Rcpp::IntegerVector dot_predict(Rcpp::NumericMatrix X, Rcpp::IntegerVector labels,
                                Rcpp::NumericVector reference, bool noise, Rcpp::NumericMatrix Q,
                                int n_threads, std::string metric, double p)
{
    const std::int64_t n = X.nrow(), d = X.ncol(), nq = Q.nrow(), k = reference.size();
    KORVANE_ASSERT(Q.ncol() == d && labels.size() == n && n >= 1 && d >= 1);
    check_call(n, 1, n_threads);
    const bool cosine = metric == "cosine";
    korvane::Buffer<double> ux, uq;
    const double* x = REAL(X);
    const double* q = REAL(Q);
    if (cosine) {
        ux = korvane::unit_rows(x, n, d);
        uq = korvane::unit_rows(q, nq, d);
        x = ux.data();
        q = uq.data();
    }
    std::vector<std::int32_t> lab(n);
    for (std::int64_t i = 0; i < n; ++i) {
        KORVANE_ASSERT(labels[i] >= 0 && labels[i] <= k);
        lab[i] = labels[i] - 1; /* noise 0 becomes -1 */
    }
    std::vector<double> ref(k);
    for (std::int64_t c = 0; c < k; ++c) ref[c] = Rcpp::NumericVector::is_na(reference[c]) ? 0.0 : reference[c];
    korvane::Hooks hooks = r_hooks(false);
    const std::vector<double> core(n, 0.0);
    std::vector<korvane::index_t> index(nq), same(nq);
    std::vector<double> dist(nq);
    in_r_words([&] {
        return with_metric(cosine ? "euclidean" : metric, p, [&](const auto& m) {
            nearest_in(x, n, d, core.data(), q, nq, m, n_threads, hooks, index.data(), dist.data(),
                       same.data());
            return 0;
        });
    });
    std::vector<std::int32_t> out(nq);
    korvane::label_new_points(index.data(), dist.data(), nq, lab.data(), n, ref.data(), k, noise,
                              cosine, out.data());
    Rcpp::IntegerVector res(nq);
    for (std::int64_t i = 0; i < nq; ++i) res[i] = out[i] + 1;
    return res;
}
