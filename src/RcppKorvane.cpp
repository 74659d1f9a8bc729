/*  The R-facing routines of the tree cutting: the driver dot_korvane()
 *  behind the registered .Call routine _korvane_dot_korvane, the graph
 *  utilities it uses (Cgraph_vertex_degrees() and
 *  Cgraph_vertex_incidences(), whose work the library's cut/graph.h does), the
 *  routine under cut_mst(), and the incidence index for R's tests.
 */

#include <Rcpp.h>
#include <R_ext/Print.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <korvane/cut/graph.h>
#include <korvane/cut/cutter.h>
#include <korvane/mst/tree_edges.h>
#include "c_korvane.h"
#include "edge_glue.h"
#include "r_hooks.h"
#include "tree_glue.h"


/* Counts the edge ends at each vertex of the edge list `ind` (2m entries,
 * 0-based endpoints) into deg (n entries), rejecting endpoints outside
 * 0..n-1 and self-loops, edge by edge. */
void Cgraph_vertex_degrees(const std::int64_t* ind, std::int64_t m,
                           std::int64_t n, std::int64_t* deg)
{
    korvane::vertex_degrees(ind, m, n, deg);
}


/* Builds the compressed incidence index of the edge list: the edges at
 * vertex v are inc[cumdeg[v]] .. inc[cumdeg[v+1]-1], in increasing order.
 * cumdeg has n+1 entries, inc 2m; nothing is allocated. */
void Cgraph_vertex_incidences(const std::int64_t* ind, std::int64_t m,
                              std::int64_t n, std::int64_t* cumdeg,
                              std::int64_t* inc)
{
    korvane::vertex_incidences(ind, m, n, cumdeg, inc);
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


/* The routine R's .Call reaches as _korvane_dot_korvane: its own checks,
 * the decoding of the edge matrix, the incidence index, the engine, and
 * its labels and cut edges as 1-based R vectors.  A non-tree is reported
 * as the labelling invariant it breaks. */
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

    korvane::RawBuffer<std::int64_t> mst_i(2 * m);
    korvane::RawBuffer<double> mst_d(m);
    const double* x = REAL(mst);
    for (std::int64_t e = 0; e < m; ++e) {
        mst_i[2 * e] = decode_endpoint(x[e], n);
        mst_i[2 * e + 1] = decode_endpoint(x[e + m], n);
        mst_d[e] = x[e + 2 * m];
    }

    korvane::RawBuffer<std::int64_t> cumdeg(n + 1);
    korvane::RawBuffer<std::int64_t> inc(2 * m);
    Cgraph_vertex_incidences(mst_i.data(), m, n, cumdeg.data(), inc.data());

    /* interruptible; progress lines of their own are not part of this
     * routine's output */
    korvane::Hooks hooks = r_hooks(false);
    CKorvane<double> engine(mst_d.data(), mst_i.data(), m, n, skip_leaves, cumdeg.data(),
                            inc.data());
    engine.set_hooks(&hooks);
    int k_detected;
    try {
        k_detected = (int)engine.compute((std::int64_t)n_clusters,
                                         (std::int64_t)min_cluster_size,
                                         min_cluster_factor, adaptive);
    }
    catch (const korvane::EdgeListError& e) {
        throw std::runtime_error(e.what());
    }
    KORVANE_ASSERT(k_detected>0);

    const korvane::RawBuffer<std::int64_t> res_(engine.get_labels());
    Rcpp::IntegerVector labels(n);
    for (std::int64_t i = 0; i < n; ++i) {
        KORVANE_ASSERT(res_[i] >= 0);
        labels[i] = (int)(res_[i] + 1);
    }
    const korvane::RawBuffer<std::int64_t> cut(engine.get_cut_edges());
    Rcpp::NumericVector cut_edges(k_detected - 1);
    for (int j = 0; j < k_detected - 1; ++j) cut_edges[j] = (double)(cut[j] + 1);
    labels.attr("cut_edges") = cut_edges;

    if (verbose) REprintf("[korvane] Done.\n");
    return labels;
}


/* The routine under cut_mst(): the edges read and checked here, put in
 * order of weight and cut by the library (korvane::TreeCutter), which
 * checks the settings first.  Besides `cut_edges` (the caller's rows), the labels carry the
 * final `threshold`, the `n_counted` vertices that count toward sizes,
 * the `quotient` of the size rule and the `shortfall`, what stopped the
 * cutting short of k (korvane::kShortfallNames). */
Rcpp::IntegerVector cut_mst_edges(SEXP mst, SEXP n_clusters, SEXP min_cluster_size,
                                  SEXP min_cluster_factor, SEXP skip_leaves, SEXP adaptive,
                                  SEXP verbose)
{
    const EdgeColumns ec = edge_columns(mst);
    const std::int64_t n = ec.m + 1;
    const int k = count_arg(n_clusters, "k");
    korvane::CutSettings cut;
    cut.min_cluster_size = count_arg(min_cluster_size, "min_cluster_size");
    cut.min_cluster_factor = number_arg(min_cluster_factor, "min_cluster_factor");
    cut.skip_leaves = flag_arg(skip_leaves, "skip_leaves");
    cut.adaptive = flag_arg(adaptive, "adaptive");
    korvane::Hooks hooks = r_hooks(flag_arg(verbose, "verbose"));
    korvane::TreeCutter::check_cut(k, n, cut.min_cluster_size, cut.min_cluster_factor);
    const korvane::TreeEdges tree = read_tree(ec);
    hooks.say("Determining clusters.");
    const korvane::TreeCutter cutter(tree.ends.data(), tree.m, cut.skip_leaves);
    const korvane::TreeCut res =
        cutter.cut(k, cut.min_cluster_size, cut.min_cluster_factor, cut.adaptive, hooks);

    Rcpp::IntegerVector labels(n);
    for (std::int64_t i = 0; i < n; ++i) labels[i] = res.labels[i] + 1;
    Rcpp::NumericVector cut_edges((R_xlen_t)res.cut_edges.size());
    for (std::size_t j = 0; j < res.cut_edges.size(); ++j)
        cut_edges[j] = (double)(tree.row_of(res.cut_edges[j]) + 1);
    labels.attr("cut_edges") = cut_edges;
    labels.attr("threshold") = (double)res.threshold;
    labels.attr("n_counted") = (double)res.n_counted;
    labels.attr("quotient") = res.quotient;
    labels.attr("shortfall") = korvane::kShortfallNames[static_cast<int>(res.shortfall())];

    hooks.say("Done.");
    return labels;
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
