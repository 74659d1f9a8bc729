/*  Call wrapper and routine registration of korvane.
 *
 *  Written in the form Rcpp's attribute compiler produces, kept by hand:
 *  the wrapper converts the arguments, runs the driver inside Rcpp's
 *  random-number scope and turns every C++ exception into an R error.
 */

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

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

Rcpp::List dot_mst_points(Rcpp::NumericMatrix X, int M, bool kdtree, bool verbose);

RcppExport SEXP _korvane_dot_mst_points(SEXP XSEXP, SEXP MSEXP, SEXP kdtreeSEXP,
                                        SEXP verboseSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type X(XSEXP);
    Rcpp::traits::input_parameter< int >::type M(MSEXP);
    Rcpp::traits::input_parameter< bool >::type kdtree(kdtreeSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_mst_points(X, M, kdtree, verbose));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_mst_dist(Rcpp::NumericVector dv, double n, int M, bool verbose);

RcppExport SEXP _korvane_dot_mst_dist(SEXP dvSEXP, SEXP nSEXP, SEXP MSEXP,
                                      SEXP verboseSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type dv(dvSEXP);
    Rcpp::traits::input_parameter< double >::type n(nSEXP);
    Rcpp::traits::input_parameter< int >::type M(MSEXP);
    Rcpp::traits::input_parameter< bool >::type verbose(verboseSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_mst_dist(dv, n, M, verbose));
    return rcpp_result_gen;
END_RCPP
}

Rcpp::List dot_nearest(Rcpp::NumericMatrix X, Rcpp::NumericVector core,
                       Rcpp::NumericMatrix Q);

RcppExport SEXP _korvane_dot_nearest(SEXP XSEXP, SEXP coreSEXP, SEXP QSEXP)
{
BEGIN_RCPP
    Rcpp::RObject rcpp_result_gen;
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type X(XSEXP);
    Rcpp::traits::input_parameter< Rcpp::NumericVector >::type core(coreSEXP);
    Rcpp::traits::input_parameter< Rcpp::NumericMatrix >::type Q(QSEXP);
    rcpp_result_gen = Rcpp::wrap(dot_nearest(X, core, Q));
    return rcpp_result_gen;
END_RCPP
}

static const R_CallMethodDef CallEntries[] = {
    {"_korvane_dot_korvane", (DL_FUNC) &_korvane_dot_korvane, 7},
    {"_korvane_graph_incidences", (DL_FUNC) &_korvane_graph_incidences, 2},
    {"_korvane_dot_mst_points", (DL_FUNC) &_korvane_dot_mst_points, 4},
    {"_korvane_dot_mst_dist", (DL_FUNC) &_korvane_dot_mst_dist, 4},
    {"_korvane_dot_nearest", (DL_FUNC) &_korvane_dot_nearest, 3},
    {NULL, NULL, 0}
};

RcppExport void R_init_korvane(DllInfo *dll)
{
    R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
