/*  Call wrapper and routine registration of korvane.
 *
 *  Written in the form Rcpp's attribute compiler produces, kept by hand:
 *  the wrapper converts the arguments, runs the driver inside Rcpp's
 *  random-number scope and turns every C++ exception into an R error.
 */

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "c_korvane.h"

Rcpp::IntegerVector dot_korvane(Rcpp::NumericMatrix mst, int n_clusters,
                                int min_cluster_size, double min_cluster_factor,
                                bool skip_leaves, bool adaptive, bool verbose);

RcppExport SEXP _korvane_dot_korvane(SEXP mstSEXP, SEXP n_clustersSEXP,
                                     SEXP min_cluster_sizeSEXP,
                                     SEXP min_cluster_factorSEXP,
                                     SEXP skip_leavesSEXP, SEXP adaptiveSEXP,
                                     SEXP verboseSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type mst(mstSEXP);
    Rcpp::traits::input_parameter< int >::type n_clusters(n_clustersSEXP);
    Rcpp::traits::input_parameter< int >::type min_cluster_size(min_cluster_sizeSEXP);
    Rcpp::traits::input_parameter< double >::type min_cluster_factor(min_cluster_factorSEXP);
    Rcpp::traits::input_parameter< bool >::type skip_leaves(skip_leavesSEXP);
    Rcpp::traits::input_parameter< bool >::type adaptive(adaptiveSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_korvane(mst, n_clusters, min_cluster_size,
                                             min_cluster_factor, skip_leaves,
                                             adaptive, verbose));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List graph_incidences(Rcpp::NumericVector ind, double n);

RcppExport SEXP _korvane_graph_incidences(SEXP indSEXP, SEXP nSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type ind(indSEXP);
    Rcpp::traits::input_parameter< double >::type n(nSEXP);
    rcpp_result_gen = Rcpp::wrap(graph_incidences(ind, n));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_mst_points(Rcpp::NumericMatrix X, int M, std::string algorithm,
                          int n_threads, bool verbose, std::string metric, double p,
                          bool progress);

RcppExport SEXP _korvane_dot_mst_points(SEXP XSEXP, SEXP MSEXP, SEXP algorithmSEXP,
                                        SEXP n_threadsSEXP, SEXP verboseSEXP,
                                        SEXP metricSEXP, SEXP pSEXP, SEXP progressSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type X(XSEXP);
    Rcpp::traits::input_parameter< int >::type M(MSEXP);
    Rcpp::traits::input_parameter< std::string >::type algorithm(algorithmSEXP);
    Rcpp::traits::input_parameter< int >::type n_threads(n_threadsSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    Rcpp::traits::input_parameter< std::string >::type metric(metricSEXP);
    Rcpp::traits::input_parameter< double >::type p(pSEXP);
    Rcpp::traits::input_parameter< bool >::type progress(progressSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_mst_points(X, M, algorithm, n_threads, verbose, metric, p,
                                                progress));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_mst_dist(Rcpp::NumericVector dv, double n, int M, int n_threads,
                        bool verbose, bool progress);

RcppExport SEXP _korvane_dot_mst_dist(SEXP dvSEXP, SEXP nSEXP, SEXP MSEXP,
                                      SEXP n_threadsSEXP, SEXP verboseSEXP, SEXP progressSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type dv(dvSEXP);
    Rcpp::traits::input_parameter< double >::type n(nSEXP);
    Rcpp::traits::input_parameter< int >::type M(MSEXP);
    Rcpp::traits::input_parameter< int >::type n_threads(n_threadsSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    Rcpp::traits::input_parameter< bool >::type progress(progressSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_mst_dist(dv, n, M, n_threads, verbose, progress));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_nearest(Rcpp::NumericMatrix X, Rcpp::NumericVector core,
                       Rcpp::NumericMatrix Q, int n_threads, std::string metric, double p);

RcppExport SEXP _korvane_dot_nearest(SEXP XSEXP, SEXP coreSEXP, SEXP QSEXP,
                                     SEXP n_threadsSEXP, SEXP metricSEXP, SEXP pSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type X(XSEXP);
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type core(coreSEXP);
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type Q(QSEXP);
    Rcpp::traits::input_parameter< int >::type n_threads(n_threadsSEXP);
    Rcpp::traits::input_parameter< std::string >::type metric(metricSEXP);
    Rcpp::traits::input_parameter< double >::type p(pSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_nearest(X, core, Q, n_threads, metric, p));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::IntegerVector cut_mst_edges(SEXP mst, int n_clusters, int min_cluster_size,
                                  double min_cluster_factor, bool skip_leaves,
                                  bool adaptive, bool verbose);

/* Signals the error of an edge list that cannot be the tree it is given
 * as: an R condition of class c("korvane_edge_error", "error",
 * "condition") with the fields `problem` ("vertex_number", "self_loop",
 * "missing_weight" or "not_a_tree") and `row` (the 1-based row at fault,
 * or NA), for the R layer to word.  Does not return. */
static SEXP stop_edge_error(int problem, double row)
{
    static const char* const names[] = {"", "vertex_number", "self_loop",
                                        "missing_weight", "not_a_tree"};
    static const char* const messages[] = {
        "", "`mst` holds an endpoint that is not a vertex number",
        "`mst` joins a vertex to itself", "`mst` has a missing weight",
        "`mst` does not describe a tree"};
    SEXP cond = PROTECT(Rf_allocVector(VECSXP, 4));
    SET_VECTOR_ELT(cond, 0, Rf_mkString(messages[problem]));
    SET_VECTOR_ELT(cond, 1, R_NilValue);
    SET_VECTOR_ELT(cond, 2, Rf_mkString(names[problem]));
    SET_VECTOR_ELT(cond, 3, Rf_ScalarInteger(row > 0 ? (int)row : NA_INTEGER));
    SEXP nms = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(nms, 0, Rf_mkChar("message"));
    SET_STRING_ELT(nms, 1, Rf_mkChar("call"));
    SET_STRING_ELT(nms, 2, Rf_mkChar("problem"));
    SET_STRING_ELT(nms, 3, Rf_mkChar("row"));
    Rf_setAttrib(cond, R_NamesSymbol, nms);
    SEXP cls = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(cls, 0, Rf_mkChar("korvane_edge_error"));
    SET_STRING_ELT(cls, 1, Rf_mkChar("error"));
    SET_STRING_ELT(cls, 2, Rf_mkChar("condition"));
    Rf_setAttrib(cond, R_ClassSymbol, cls);
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(4);
    return R_NilValue;
}

/* As the wrappers above, except that a bad edge list leaves the C++ code
 * first and is then signalled as a korvane_edge_error. */
RcppExport SEXP _korvane_cut_mst(SEXP mstSEXP, SEXP n_clustersSEXP,
                                 SEXP min_cluster_sizeSEXP,
                                 SEXP min_cluster_factorSEXP,
                                 SEXP skip_leavesSEXP, SEXP adaptiveSEXP,
                                 SEXP verboseSEXP)
{
    int problem = 0;
    double row = 0;
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::RNGScope rcpp_rngScope_gen;
    Rcpp::traits::input_parameter< int >::type n_clusters(n_clustersSEXP);
    Rcpp::traits::input_parameter< int >::type min_cluster_size(min_cluster_sizeSEXP);
    Rcpp::traits::input_parameter< double >::type min_cluster_factor(min_cluster_factorSEXP);
    Rcpp::traits::input_parameter< bool >::type skip_leaves(skip_leavesSEXP);
    Rcpp::traits::input_parameter< bool >::type adaptive(adaptiveSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    try {
        rcpp_result_gen = Rcpp::wrap(cut_mst_edges(mstSEXP, n_clusters, min_cluster_size,
                                                   min_cluster_factor, skip_leaves,
                                                   adaptive, verbose));
        return rcpp_result_gen;
    }
    catch (const korvane::EdgeListError& e) {
        problem = (int)e.problem();
        row = (double)e.row();
    }
VOID_END_RCPP
    return stop_edge_error(problem, row);
}

Rcpp::List dot_cluster(SEXP X, SEXP mst, Rcpp::List settings);

/* As _korvane_cut_mst: a bad edge list in a reused tree is signalled as a
 * korvane_edge_error. */
RcppExport SEXP _korvane_dot_cluster(SEXP XSEXP, SEXP mstSEXP, SEXP settingsSEXP)
{
    int problem = 0;
    double row = 0;
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::List >::type settings(settingsSEXP);
    try {
        rcpp_result_gen = Rcpp::wrap(dot_cluster(XSEXP, mstSEXP, settings));
        return rcpp_result_gen;
    }
    catch (const korvane::EdgeListError& e) {
        problem = (int)e.problem();
        row = (double)e.row();
    }
VOID_END_RCPP
    return stop_edge_error(problem, row);
}

Rcpp::List dot_mst_approx(Rcpp::NumericMatrix X, int M, int n_neighbors, int n_threads,
                          Rcpp::NumericVector seed, bool verbose, bool progress,
                          std::string metric);

RcppExport SEXP _korvane_dot_mst_approx(SEXP XSEXP, SEXP MSEXP, SEXP n_neighborsSEXP,
                                        SEXP n_threadsSEXP, SEXP seedSEXP,
                                        SEXP verboseSEXP, SEXP progressSEXP, SEXP metricSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type X(XSEXP);
    Rcpp::traits::input_parameter< int >::type M(MSEXP);
    Rcpp::traits::input_parameter< int >::type n_neighbors(n_neighborsSEXP);
    Rcpp::traits::input_parameter< int >::type n_threads(n_threadsSEXP);
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type seed(seedSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    Rcpp::traits::input_parameter< bool >::type progress(progressSEXP);
    Rcpp::traits::input_parameter< std::string >::type metric(metricSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_mst_approx(X, M, n_neighbors, n_threads, seed, verbose, progress,
                                                metric));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_knn_approx(Rcpp::NumericMatrix X, int n_neighbors, int n_threads,
                          Rcpp::NumericVector seed, bool verbose);

RcppExport SEXP _korvane_dot_knn_approx(SEXP XSEXP, SEXP n_neighborsSEXP, SEXP n_threadsSEXP,
                                        SEXP seedSEXP, SEXP verboseSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type X(XSEXP);
    Rcpp::traits::input_parameter< int >::type n_neighbors(n_neighborsSEXP);
    Rcpp::traits::input_parameter< int >::type n_threads(n_threadsSEXP);
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type seed(seedSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_knn_approx(X, n_neighbors, n_threads, seed, verbose));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List tree_merges(Rcpp::IntegerVector a, Rcpp::IntegerVector b, int n);

RcppExport SEXP _korvane_tree_merges(SEXP aSEXP, SEXP bSEXP, SEXP nSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::IntegerVector >::type a(aSEXP);
    Rcpp::traits::input_parameter< Rcpp::IntegerVector >::type b(bSEXP);
    Rcpp::traits::input_parameter< int >::type n(nSEXP);
    rcpp_result_gen = Rcpp::wrap(tree_merges(a, b, n));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_names();

RcppExport SEXP _korvane_dot_names()
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    rcpp_result_gen = Rcpp::wrap(dot_names());
    return rcpp_result_gen;
END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"_korvane_dot_korvane", (DL_FUNC) &_korvane_dot_korvane, 7},
    {"_korvane_graph_incidences", (DL_FUNC) &_korvane_graph_incidences, 2},
    {"_korvane_dot_mst_points", (DL_FUNC) &_korvane_dot_mst_points, 8},
    {"_korvane_dot_mst_dist", (DL_FUNC) &_korvane_dot_mst_dist, 6},
    {"_korvane_dot_nearest", (DL_FUNC) &_korvane_dot_nearest, 6},
    {"_korvane_cut_mst", (DL_FUNC) &_korvane_cut_mst, 7},
    {"_korvane_dot_mst_approx", (DL_FUNC) &_korvane_dot_mst_approx, 8},
    {"_korvane_dot_knn_approx", (DL_FUNC) &_korvane_dot_knn_approx, 5},
    {"_korvane_tree_merges", (DL_FUNC) &_korvane_tree_merges, 3},
    {"_korvane_dot_cluster", (DL_FUNC) &_korvane_dot_cluster, 3},
    {"_korvane_dot_names", (DL_FUNC) &_korvane_dot_names, 0},
    {NULL, NULL, 0}
};

RcppExport void R_init_korvane(DllInfo *dll)
{
    R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
