/*  R-facing drivers of the minimum spanning tree builders and of the
 *  nearest-point search. */

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <korvane/assert.h>
#include <korvane/mst_points.h>
#include <korvane/nearest.h>
#include "r_hooks.h"


/* The m x 3 edge matrix (1-based endpoints, weight) that cut_mst() takes. */
static Rcpp::NumericMatrix edge_matrix(const korvane::Buffer<korvane::Edge>& edges)
{
    const R_xlen_t m = (R_xlen_t)edges.size();
    Rcpp::NumericMatrix res = Rcpp::no_init((int)m, 3); /* every entry is written below */
    double* x = REAL(res);
    for (R_xlen_t e = 0; e < m; ++e) {
        x[e] = (double)edges[e].a + 1.0;
        x[e + m] = (double)edges[e].b + 1.0;
        x[e + 2 * m] = edges[e].w;
    }
    Rcpp::colnames(res) = Rcpp::CharacterVector::create("from", "to", "dist");
    return res;
}

/* The tree and the core distances, as the R layer takes them. */
static Rcpp::List tree_result(const korvane::TreeResult& res)
{
    return Rcpp::List::create(Rcpp::Named("edges") = edge_matrix(res.edges),
                              Rcpp::Named("core") = Rcpp::wrap(res.core));
}

/* Whether all len values at x are finite and, with `distances`, at least
 * 0. */
static bool all_finite(const double* x, R_xlen_t len, bool distances = false)
{
    for (R_xlen_t i = 0; i < len; ++i)
        if (!std::isfinite(x[i]) || (distances && x[i] < 0.0)) return false;
    return true;
}

/* What every routine here needs of its arguments before any builder reads
 * them: the values at x (points, or the distances of a `dist` object)
 * finite, M from 1 to the n points, and at least one thread (a pool
 * takes at most kMaxThreads).  The R layer checks all of this first, in
 * the caller's words; a .Call from elsewhere that breaks a rule fails its
 * assertion here. */
static void check_call(const double* x, R_xlen_t len, std::int64_t n, int M, int n_threads,
                       bool distances = false)
{
    KORVANE_ASSERT(all_finite(x, len, distances));
    KORVANE_ASSERT(M != NA_INTEGER && M >= 1 && (n == 0 || (std::int64_t)M <= n));
    KORVANE_ASSERT(n_threads != NA_INTEGER && n_threads >= 1);
}

static korvane::Algorithm algorithm_code(const std::string& name)
{
    if (name == "kdtree") return korvane::Algorithm::kdtree;
    if (name == "balltree") return korvane::Algorithm::balltree;
    if (name == "prim") return korvane::Algorithm::prim;
    KORVANE_ASSERT(name == "auto");
    return korvane::Algorithm::automatic;
}


/* Spanning tree of the rows of X by the named algorithm. */
Rcpp::List dot_mst_points(Rcpp::NumericMatrix X, int M, std::string algorithm, int n_threads,
                          bool verbose)
{
    const std::int64_t n = X.nrow(), d = X.ncol();
    check_call(REAL(X), Rf_xlength(X), n, M, n_threads);
    KORVANE_ASSERT(n == 0 || d >= 1);
    const korvane::Algorithm alg = algorithm_code(algorithm);
    korvane::Hooks hooks = r_hooks(verbose);
    return tree_result(korvane::mst_of_points(REAL(X), n, d, M, alg, n_threads, hooks));
}


/* Spanning tree from the distances of a `dist` object on n points. */
Rcpp::List dot_mst_dist(Rcpp::NumericVector dv, double n, int M, int n_threads, bool verbose)
{
    KORVANE_ASSERT(n >= 0 && n < 2147483647.0 && n == std::floor(n));
    const std::int64_t nn = (std::int64_t)n;
    KORVANE_ASSERT((double)dv.size() == n * (n - 1) / 2);
    check_call(REAL(dv), dv.size(), nn, M, n_threads, true);
    korvane::Hooks hooks = r_hooks(verbose);
    return tree_result(korvane::mst_of_dist(REAL(dv), nn, M, n_threads, hooks));
}


/* For each row of Q, the 1-based number of the row of X nearest to it in
 * the metric of a tree built with core distances `core` (zeros for
 * Euclidean distances), that distance, and the number of a row of X equal
 * to it (the first; 0 where there is none). */
Rcpp::List dot_nearest(Rcpp::NumericMatrix X, Rcpp::NumericVector core, Rcpp::NumericMatrix Q,
                       int n_threads)
{
    const std::int64_t n = X.nrow(), d = X.ncol(), nq = Q.nrow();
    KORVANE_ASSERT(Q.ncol() == d && core.size() == n && n >= 1 && d >= 1);
    check_call(REAL(X), Rf_xlength(X), n, 1, n_threads);
    check_call(REAL(Q), Rf_xlength(Q), nq, 1, n_threads);
    check_call(REAL(core), core.size(), n, 1, n_threads, true);
    korvane::Hooks hooks = r_hooks(false);
    std::vector<korvane::index_t> index(nq), same(nq);
    Rcpp::NumericVector weight(nq);
    korvane::nearest_points(REAL(X), n, d, REAL(core), REAL(Q), nq, n_threads, hooks,
                            index.data(), REAL(weight), same.data());
    Rcpp::IntegerVector idx(nq), eq(nq);
    for (std::int64_t i = 0; i < nq; ++i) {
        idx[i] = (int)index[i] + 1;
        eq[i] = same[i] == korvane::kNoIndex ? 0 : (int)same[i] + 1;
    }
    return Rcpp::List::create(Rcpp::Named("index") = idx, Rcpp::Named("dist") = weight,
                              Rcpp::Named("same") = eq);
}


/* ---- approximate trees through a neighbour graph ---- */

#include <korvane/approx_mst.h>

/* The settings of the approximate builders: check_call()'s rules, at
 * least one neighbour per point, and `seed` two whole numbers in
 * [0, 2^32). */
static korvane::KnnSettings approx_settings(const Rcpp::NumericMatrix& X, int M, int n_neighbors,
                                            int n_threads, const Rcpp::NumericVector& seed)
{
    check_call(REAL(X), XLENGTH(X), X.nrow(), M, n_threads);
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
                          Rcpp::NumericVector seed, bool verbose)
{
    const std::int64_t n = X.nrow(), d = X.ncol();
    korvane::KnnSettings s = approx_settings(X, M, n_neighbors, n_threads, seed);
    korvane::Hooks hooks = r_hooks(verbose);
    return tree_result(korvane::mst_approx(REAL(X), n, d, M, s, hooks));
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
