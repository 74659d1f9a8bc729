/*  R-facing drivers of the minimum spanning tree builders. */

#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include "c_mst.h"
#include "r_hooks.h"


/* The m x 3 edge matrix (1-based endpoints, weight) that cut_mst() takes. */
static Rcpp::NumericMatrix edge_matrix(const std::vector<korvane::MstEdge>& edges)
{
    const R_xlen_t m = (R_xlen_t)edges.size();
    Rcpp::NumericMatrix res(m, 3);
    double* x = REAL(res);
    for (R_xlen_t e = 0; e < m; ++e) {
        x[e] = (double)(edges[e].a + 1);
        x[e + m] = (double)(edges[e].b + 1);
        x[e + 2 * m] = edges[e].w;
    }
    Rcpp::colnames(res) = Rcpp::CharacterVector::create("from", "to", "dist");
    return res;
}


/* The tree and the core distances, as the R layer takes them. */
static Rcpp::List tree_result(const std::vector<korvane::MstEdge>& edges,
                              const std::vector<double>& core)
{
    return Rcpp::List::create(Rcpp::Named("edges") = edge_matrix(edges),
                              Rcpp::Named("core") = Rcpp::wrap(core));
}


/* Spanning tree of the rows of X (finite values, checked by the caller),
 * by Boruvka's algorithm on a k-d tree or by Prim's algorithm. */
Rcpp::List dot_mst_points(Rcpp::NumericMatrix X, int M, bool kdtree, bool verbose)
{
    const std::int64_t n = X.nrow(), d = X.ncol();
    if (M < 1 || (n > 0 && (std::int64_t)M > n))
        Rcpp::stop("`M` must be between 1 and the number of points");
    korvane::Hooks hooks = r_hooks(verbose);
    std::vector<double> core;
    std::vector<korvane::MstEdge> edges =
        kdtree ? korvane::mst_kdtree(REAL(X), n, d, M, hooks, core)
               : korvane::mst_prim_points(REAL(X), n, d, M, hooks, core);
    return tree_result(edges, core);
}


/* Spanning tree from the distances of a `dist` object on n points. */
Rcpp::List dot_mst_dist(Rcpp::NumericVector dv, double n, int M, bool verbose)
{
    const std::int64_t nn = (std::int64_t)n;
    if ((double)dv.size() != n * (n - 1) / 2)
        Rcpp::stop("`X` has the wrong number of distances for its size");
    if (M < 1 || (nn > 0 && (std::int64_t)M > nn))
        Rcpp::stop("`M` must be between 1 and the number of points");
    korvane::Hooks hooks = r_hooks(verbose);
    std::vector<double> core;
    std::vector<korvane::MstEdge> edges = korvane::mst_prim_dist(REAL(dv), nn, M, hooks, core);
    return tree_result(edges, core);
}


/* For each row of Q, the 1-based number of the row of X nearest to it in
 * the metric of a tree built with core distances `core` (zeros for
 * Euclidean distances), and that distance. */
Rcpp::List dot_nearest(Rcpp::NumericMatrix X, Rcpp::NumericVector core,
                       Rcpp::NumericMatrix Q)
{
    const std::int64_t n = X.nrow(), d = X.ncol(), nq = Q.nrow();
    if (Q.ncol() != d) Rcpp::stop("`newdata` must have as many columns as the data");
    if (core.size() != n) Rcpp::stop("`core` must have one entry per point");
    if (n < 1) Rcpp::stop("there are no points to compare with");
    korvane::Hooks hooks = r_hooks(false);
    std::vector<std::int64_t> index(nq);
    Rcpp::NumericVector weight(nq);
    korvane::nearest_points(REAL(X), n, d, REAL(core), REAL(Q), nq, hooks, index.data(),
                            REAL(weight));
    Rcpp::IntegerVector idx(nq);
    for (std::int64_t i = 0; i < nq; ++i) idx[i] = (int)(index[i] + 1);
    return Rcpp::List::create(Rcpp::Named("index") = idx, Rcpp::Named("dist") = weight);
}
