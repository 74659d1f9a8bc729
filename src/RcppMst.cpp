/*  R-facing drivers of the exact minimum spanning tree builders. */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <korvane/assert.h>
#include <korvane/cosine.h>
#include <korvane/mst_points.h>
#include <korvane/names.h>
#include <korvane/outliers.h>
#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"



/* Spanning tree of the rows of X by the named algorithm, in the named
 * metric (Minkowski's of order p for "minkowski"). */
Rcpp::List dot_mst_points(Rcpp::NumericMatrix X, int M, std::string algorithm, int n_threads,
                          bool verbose, std::string metric, double p, bool progress)
{
    const std::int64_t n = X.nrow(), d = X.ncol();
    check_call(n, M, n_threads);
    KORVANE_ASSERT(n == 0 || d >= 1);
    const korvane::Algorithm alg = korvane::algorithm_named(algorithm);
    RProgressBar bar;
    korvane::Hooks hooks = r_hooks(verbose, progress ? &bar : nullptr);
    if (metric == "cosine") {
        /* the Euclidean tree of the rows scaled to length 1 */
        const korvane::Buffer<double> unit = korvane::unit_rows(REAL(X), n, d);
        korvane::TreeResult t = in_r_words([&] {
            return points_tree(unit.data(), n, d, M, alg, n_threads, hooks, korvane::Euclidean());
        });
        korvane::to_cosine(t);
        return tree_result(t, M, n_threads, metric);
    }
    return with_metric(metric, p, [&](const auto& m) {
        return tree_result(in_r_words([&] {
            return points_tree(REAL(X), n, d, M, alg, n_threads, hooks, m);
        }), M, n_threads, metric, p);
    });
}


/* Spanning tree from the distances of a `dist` object on n points. */
Rcpp::List dot_mst_dist(Rcpp::NumericVector dv, double n, int M, int n_threads, bool verbose,
                        bool progress)
{
    KORVANE_ASSERT(n >= 0 && n < 2147483647.0 && n == std::floor(n));
    const std::int64_t nn = (std::int64_t)n;
    KORVANE_ASSERT((double)dv.size() == n * (n - 1) / 2);
    check_call(nn, M, n_threads);
    KORVANE_ASSERT(all_distances(REAL(dv), dv.size()));
    RProgressBar bar;
    korvane::Hooks hooks = r_hooks(verbose, progress ? &bar : nullptr);
    return tree_result(dist_tree(REAL(dv), nn, M, n_threads, hooks), M, n_threads);
}


korvane::TreeResult dist_tree(const double* dv, std::int64_t n, std::int64_t M, int n_threads,
                              korvane::Hooks& hooks)
{
    return korvane::mst_of_dist(dv, n, M, n_threads, hooks);
}


/* The names of the metrics and of the tree builders, as the library lists
 * them, for the R layer's checks. */
Rcpp::List dot_names()
{
    Rcpp::CharacterVector metrics(korvane::kMetricCount), builders(korvane::kBuilderCount);
    for (int i = 0; i < korvane::kMetricCount; ++i) metrics[i] = korvane::kMetricNames[i];
    for (int i = 0; i < korvane::kBuilderCount; ++i) builders[i] = korvane::kBuilderNames[i];
    return Rcpp::List::create(Rcpp::Named("metrics") = metrics, Rcpp::Named("builders") = builders,
                              Rcpp::Named("noise_cutoff") = korvane::kNoiseCutoff);
}
