/*  R-facing driver of the nearest-point search of predict(). */

#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include <korvane/assert.h>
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
