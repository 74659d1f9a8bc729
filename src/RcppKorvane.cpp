/*  R-facing driver of korvane and the graph utilities it uses. */

#include <Rcpp.h>
#include <R_ext/Print.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "c_korvane.h"
#include "r_hooks.h"


/* Counts the edge ends at each vertex of the edge list `ind` (2m entries,
 * 0-based endpoints) into deg (n entries), rejecting endpoints outside
 * 0..n-1 and self-loops, edge by edge. */
void Cgraph_vertex_degrees(const std::int64_t* ind, std::int64_t m,
                           std::int64_t n, std::int64_t* deg)
{
    if (n > 0) {
        for (std::int64_t v = 0; v < n; ++v) deg[v] = 0;
    }
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = ind[2 * i];
        const std::int64_t v = ind[2 * i + 1];
        if (u < 0 || v < 0)
            throw std::domain_error("All elements must be >= 0");
        else if (((u > v) ? u : v) >= n)
            throw std::domain_error("All elements must be < n");
        else if (u == v)
            throw std::domain_error("Self-loops are not allowed");
        ++deg[u];
        ++deg[v];
    }
}


/* Builds the compressed incidence index of the edge list: the edges at
 * vertex v are inc[cumdeg[v]] .. inc[cumdeg[v+1]-1], in increasing order.
 * cumdeg has n+1 entries, inc 2m; nothing is allocated. */
void Cgraph_vertex_incidences(const std::int64_t* ind, std::int64_t m,
                              std::int64_t n, std::int64_t* cumdeg,
                              std::int64_t* inc)
{
    cumdeg[0] = 0;
    Cgraph_vertex_degrees(ind, m, n, cumdeg + 1);

    /* exclusive running sums: cumdeg[v+1] = deg[0] + ... + deg[v-1] */
    std::int64_t sum = 0;
    for (std::int64_t v = 0; v < n; ++v) {
        const std::int64_t d = cumdeg[v + 1];
        cumdeg[v + 1] = sum;
        sum += d;
    }

    /* placement: each cumdeg[x+1] walks to the end of x's slice */
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t u = ind[2 * i];
        const std::int64_t v = ind[2 * i + 1];
        inc[cumdeg[u + 1]++] = i;
        inc[cumdeg[v + 1]++] = i;
    }

    KORVANE_ASSERT(cumdeg[0] == 0);
    KORVANE_ASSERT(cumdeg[n] == 2*m);
}


/* Converts an endpoint given as a 1-based vertex number held in a double to
 * a 0-based vertex number, truncating toward zero.  Values outside the range
 * of the conversion are mapped to numbers that the range checks of
 * Cgraph_vertex_degrees reject with the message they would get anyway. */
static std::int64_t decode_endpoint(double x, std::int64_t n)
{
    if (std::isnan(x))
        throw std::domain_error("All elements must be finite (not NA or NaN)");
    if (x < 0.0) return -1;
    if (x >= 4.0e18) return n;
    return (std::int64_t)x - 1;
}


Rcpp::IntegerVector dot_korvane(Rcpp::NumericMatrix mst, int n_clusters,
                                int min_cluster_size, double min_cluster_factor,
                                bool skip_leaves, bool adaptive, bool verbose)
{
    if (verbose) REprintf("[korvane] Determining clusters.\n");

    if (!(min_cluster_factor > 0.0 && min_cluster_factor < 1.0))
        Rcpp::stop("`min_cluster_factor` must be in (0, 1)");

    const std::int64_t m = (std::int64_t)mst.nrow();
    const std::int64_t n = m + 1;
    if (!(n_clusters >= 1 && (std::int64_t)n_clusters <= n))
        Rcpp::stop("invalid number of clusters requested, `k`");

    if (mst.ncol() < 3)
        Rcpp::stop("`mst` must have at least 3 columns (two endpoints and a weight)");

    std::vector<std::int64_t> mst_i(2 * m);
    std::vector<double> mst_d(m);
    const double* x = REAL(mst);
    for (std::int64_t e = 0; e < m; ++e) {
        mst_i[2 * e] = decode_endpoint(x[e], n);
        mst_i[2 * e + 1] = decode_endpoint(x[e + m], n);
        mst_d[e] = x[e + 2 * m];
    }

    std::vector<std::int64_t> cumdeg(n + 1);
    std::vector<std::int64_t> inc(2 * m);
    Cgraph_vertex_incidences(mst_i.data(), m, n, cumdeg.data(), inc.data());

    CKorvane<double> engine(mst_d.data(), mst_i.data(), m, n, skip_leaves,
                            cumdeg.data(), inc.data());
    /* progress lines of their own are not part of this routine's output */
    korvane::Hooks hooks = r_hooks(false);
    engine.set_hooks(&hooks);

    int k_detected = (int)engine.compute((std::int64_t)n_clusters,
                                         (std::int64_t)min_cluster_size,
                                         min_cluster_factor, adaptive);
    KORVANE_ASSERT(k_detected>0);

    std::vector<std::int64_t> res_(engine.get_labels());
    Rcpp::IntegerVector res(n);
    for (std::int64_t i = 0; i < n; ++i) {
        KORVANE_ASSERT(res_[i] >= 0);
        res[i] = (int)(res_[i] + 1);
    }

    std::vector<std::int64_t> cut(engine.get_cut_edges().begin(),
                                  engine.get_cut_edges().begin() + (k_detected - 1));
    Rcpp::NumericVector cut_edges(k_detected - 1);
    for (int j = 0; j < k_detected - 1; ++j) cut_edges[j] = (double)(cut[j] + 1);

    res.attr("cut_edges") = cut_edges;

    if (verbose) REprintf("[korvane] Done.\n");
    return res;
}


/* Incidence index of an edge list given as 1-based endpoints (a numeric
 * vector, two entries per edge), for checking the index from R. */
Rcpp::List graph_incidences(Rcpp::NumericVector ind, double n)
{
    if (ind.size() % 2 != 0)
        Rcpp::stop("`ind` must hold two endpoints per edge");
    if (!(n >= 0.0 && n <= 2147483647.0))
        Rcpp::stop("`n` must be a number from 0 to 2^31 - 1");
    const std::int64_t nn = (std::int64_t)n;
    const std::int64_t m = ind.size() / 2;
    std::vector<std::int64_t> edges(2 * m);
    for (std::int64_t i = 0; i < 2 * m; ++i) edges[i] = decode_endpoint(ind[i], nn);
    std::vector<std::int64_t> cumdeg(nn + 1), inc(2 * m);
    Cgraph_vertex_incidences(edges.data(), m, nn, cumdeg.data(), inc.data());
    Rcpp::NumericVector r_cumdeg(cumdeg.begin(), cumdeg.end());
    Rcpp::NumericVector r_inc(inc.begin(), inc.end());
    return Rcpp::List::create(Rcpp::Named("cumdeg") = r_cumdeg,
                              Rcpp::Named("inc") = r_inc);
}
