/*  R-facing drivers of the approximate tree builder and its neighbour
 *  graph, and the approximate builder for the glue's RBuilders. */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <korvane/mst/approx.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>
#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"


/* Approximate spanning tree of the rows of X from a k-nearest-neighbour
 * graph, and the core distances read from that graph; seed as two whole
 * numbers in [0, 2^32). */
Rcpp::List dot_mst_approx(SEXP X, SEXP M, SEXP n_neighbors, SEXP n_threads, SEXP seed,
                          SEXP verbose, SEXP progress, SEXP metric)
{
    korvane::TreeSettings s =
        tree_settings(name_arg(metric, "metric"), 2.0, "approx", count_arg(n_threads, "n_threads"));
    s.n_neighbors = count_arg(n_neighbors, "n_neighbors");
    s.seed = seed_arg(seed, "seed");
    return points_tree_result(X, M, s, verbose, progress);
}

korvane::TreeResult approx_tree(const korvane::Points& pts, std::int64_t M,
                                const korvane::KnnSettings& s, korvane::Hooks& hooks)
{
    return korvane::AllBuilders().approx(pts, M, s, hooks);
}

/* The approximate nearest-neighbour graph of the rows of X: n x
 * n_neighbors matrices of 1-based neighbour numbers and of distances,
 * nearest first (n_neighbors is capped at n - 1). */
Rcpp::List dot_knn_approx(SEXP X, SEXP n_neighbors, SEXP n_threads, SEXP seed, SEXP verbose)
{
    const Rcpp::NumericMatrix x = matrix_arg(X, "points");
    const std::int64_t n = x.nrow(), d = x.ncol();
    korvane::KnnSettings s;
    s.n_neighbors = count_arg(n_neighbors, "n_neighbors");
    s.n_threads = count_arg(n_threads, "n_threads");
    s.seed = seed_arg(seed, "seed");
    korvane::Hooks hooks = r_hooks(flag_arg(verbose, "verbose"));
    korvane::Buffer<double> unit;
    korvane::point_input(x.begin(), n, d, korvane::MetricKind::euclidean, unit);
    korvane::check_setting(korvane::Setting::n_neighbors, s.n_neighbors);
    korvane::check_setting(korvane::Setting::n_threads, s.n_threads);
    double scale = 1.0;
    korvane::KnnGraph g = korvane::knn_approx(x.begin(), n, d, s, hooks, scale);
    const int kk = g.n_neighbors;
    Rcpp::IntegerMatrix index(n, kk);
    Rcpp::NumericMatrix dist(n, kk);
    for (std::int64_t i = 0; i < n; ++i)
        for (int s2 = 0; s2 < kk; ++s2) {
            index[i + s2 * n] = g.id[i * kk + s2] + 1;
            dist[i + s2 * n] = std::sqrt((double)g.dist[i * kk + s2]) / scale;
        }
    return Rcpp::List::create(Rcpp::Named("index") = index, Rcpp::Named("dist") = dist);
}
