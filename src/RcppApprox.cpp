/*  R-facing drivers of the approximate tree builder and its neighbour
 *  graph. */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <korvane/approx_mst.h>
#include <korvane/assert.h>
#include <korvane/cosine.h>
#include "metrics.h"
#include "r_hooks.h"
#include "tree_glue.h"


/* The settings of the approximate builders: check_call()'s rules, at
 * least one neighbour per point, and `seed` two whole numbers in
 * [0, 2^32).  The points' values are checked where the builders scale
 * them. */
static korvane::KnnSettings approx_settings(const Rcpp::NumericMatrix& X, int M, int n_neighbors,
                                            int n_threads, const Rcpp::NumericVector& seed)
{
    check_call(X.nrow(), M, n_threads);
    KORVANE_ASSERT(n_neighbors != NA_INTEGER && n_neighbors >= 1);
    KORVANE_ASSERT(seed.size() == 2);
    for (int i = 0; i < 2; ++i)
        KORVANE_ASSERT(seed[i] >= 0 && seed[i] < 4294967296.0 && seed[i] == std::floor(seed[i]));
    korvane::KnnSettings s;
    s.n_neighbors = n_neighbors;
    s.n_threads = n_threads;
    s.seed = ((std::uint64_t)seed[0] << 32) | (std::uint64_t)seed[1];
    return s;
}

/* Approximate spanning tree of the rows of X from a k-nearest-neighbour
 * graph, and the core distances read from that graph. */
Rcpp::List dot_mst_approx(Rcpp::NumericMatrix X, int M, int n_neighbors, int n_threads,
                          Rcpp::NumericVector seed, bool verbose, bool progress,
                          std::string metric)
{
    const std::int64_t n = X.nrow(), d = X.ncol();
    korvane::KnnSettings s = approx_settings(X, M, n_neighbors, n_threads, seed);
    RProgressBar bar;
    korvane::Hooks hooks = r_hooks(verbose, progress ? &bar : nullptr);
    if (metric == "cosine") {
        const korvane::Buffer<double> unit = korvane::unit_rows(REAL(X), n, d);
        korvane::TreeResult t = in_r_words([&] { return korvane::mst_approx(unit.data(), n, d, M, s, hooks); });
        korvane::to_cosine(t);
        return tree_result(t, M, n_threads, metric);
    }
    KORVANE_ASSERT(metric == "euclidean");
    return tree_result(in_r_words([&] { return korvane::mst_approx(REAL(X), n, d, M, s, hooks); }),
                       M, n_threads);
}

korvane::TreeResult approx_tree(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                                int n_neighbors, int n_threads, const double* seed,
                                korvane::Hooks& hooks)
{
    korvane::KnnSettings s;
    s.n_neighbors = n_neighbors;
    s.n_threads = n_threads;
    s.seed = ((std::uint64_t)seed[0] << 32) | (std::uint64_t)seed[1];
    return korvane::mst_approx(X, n, d, M, s, hooks);
}

/* The approximate nearest-neighbour graph of the rows of X: n x
 * n_neighbors matrices of 1-based neighbour numbers and of distances,
 * nearest first (n_neighbors is capped at n - 1). */
Rcpp::List dot_knn_approx(Rcpp::NumericMatrix X, int n_neighbors, int n_threads,
                          Rcpp::NumericVector seed, bool verbose)
{
    const std::int64_t n = X.nrow(), d = X.ncol();
    korvane::KnnSettings s = approx_settings(X, 1, n_neighbors, n_threads, seed);
    korvane::Hooks hooks = r_hooks(verbose);
    double scale = 1.0;
    korvane::KnnGraph g = korvane::knn_approx(REAL(X), n, d, s, hooks, scale);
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
