/*  Call wrappers and routine registration of korvane, kept by hand.
 *
 *  The first two are written in the form Rcpp's attribute compiler
 *  produces: the wrapper converts the arguments, runs the driver inside
 *  Rcpp's random-number scope and turns every C++ exception into an R
 *  error.  The others hand their arguments to drivers that read them
 *  (each one not of its form is refused by name), and signal an input
 *  the library refuses through the R layer, which words it.
 */

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <cstdio>

#include <korvane/cut/graph.h>
#include <korvane/base/input_error.h>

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

/* An input the library refused, held while the C++ frames unwind (plain
 * data, nothing to free when R jumps) and then signalled by the R layer's
 * native_refusal() (R/checks.R), which words it naming the argument: an
 * edge list that cannot be the tree it is given as (a condition of class
 * "korvane_edge_error", with the fields `problem` and `row`), or another
 * input error of the library ("korvane_input_error", with the fields of a
 * korvane::InputError). */
struct Refusal
{
    enum What { kNone, kEdges, kInput } what = kNone;
    char input[40] = "", kind[24] = "", detail[40] = "";
    double lower = 0, upper = 0, value = 0, row = 0;
    int problem = 0;

    void hold(const korvane::EdgeListError& e)
    {
        what = kEdges;
        problem = (int)e.problem();
        row = (double)e.row();
    }

    void hold(const korvane::InputError& e)
    {
        what = kInput;
        std::snprintf(input, sizeof input, "%s", e.input().c_str());
        std::snprintf(kind, sizeof kind, "%s", korvane::InputError::kind_name(e.kind()));
        std::snprintf(detail, sizeof detail, "%s", e.detail().c_str());
        lower = e.lower();
        upper = e.upper();
        value = e.value();
        row = (double)e.row();
    }

    /* Signals the refusal; does not return. */
    SEXP signal() const
    {
        static const char* const problems[] = {"", "vertex_number", "self_loop",
                                               "missing_weight", "not_a_tree"};
        SEXP r = PROTECT(Rf_allocVector(VECSXP, 9));
        SEXP nms = PROTECT(Rf_allocVector(STRSXP, 9));
        const char* names[] = {"what", "problem", "input", "kind", "detail",
                               "lower", "upper", "value", "row"};
        for (int i = 0; i < 9; ++i) SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
        SET_VECTOR_ELT(r, 0, Rf_mkString(what == kEdges ? "edges" : "input"));
        SET_VECTOR_ELT(r, 1, Rf_mkString(problems[what == kEdges ? problem : 0]));
        SET_VECTOR_ELT(r, 2, Rf_mkString(input));
        SET_VECTOR_ELT(r, 3, Rf_mkString(kind));
        SET_VECTOR_ELT(r, 4, Rf_mkString(detail));
        SET_VECTOR_ELT(r, 5, Rf_ScalarReal(lower));
        SET_VECTOR_ELT(r, 6, Rf_ScalarReal(upper));
        SET_VECTOR_ELT(r, 7, Rf_ScalarReal(value));
        SET_VECTOR_ELT(r, 8, Rf_ScalarReal(row));
        Rf_setAttrib(r, R_NamesSymbol, nms);
        SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("korvane")));
        SEXP call = PROTECT(Rf_lang2(Rf_install("native_refusal"), r));
        Rf_eval(call, ns);
        UNPROTECT(4);
        return R_NilValue;
    }
};

/* Calls the driver f() and returns its result as an R object; an input
 * the library refused is signalled by Refusal::signal(), every other C++
 * exception becomes an R error as Rcpp's wrappers make it. */
template <class F>
static SEXP refusing(F f)
{
    Refusal refusal;
BEGIN_RCPP
    try {
        return Rcpp::wrap(f());
    } catch (const korvane::EdgeListError& e) {
        refusal.hold(e);
    } catch (const korvane::InputError& e) {
        refusal.hold(e);
    }
VOID_END_RCPP
    return refusal.signal();
}

/* The drivers behind the routines below, in src/Rcpp*.cpp: each takes its
 * arguments as R hands them over and reads them itself (tree_glue.h). */
Rcpp::List dot_mst_points(SEXP X, SEXP M, SEXP algorithm, SEXP n_threads, SEXP verbose,
                          SEXP metric, SEXP p, SEXP progress);
Rcpp::List dot_mst_dist(SEXP dv, SEXP n, SEXP M, SEXP algorithm, SEXP metric, SEXP n_threads,
                        SEXP verbose, SEXP progress);
Rcpp::List dot_nearest(SEXP X, SEXP core, SEXP Q, SEXP n_threads, SEXP metric, SEXP p);
Rcpp::IntegerVector cut_mst_edges(SEXP mst, SEXP n_clusters, SEXP min_cluster_size,
                                  SEXP min_cluster_factor, SEXP skip_leaves, SEXP adaptive,
                                  SEXP verbose);
Rcpp::List dot_cluster(SEXP X, SEXP mst, SEXP settings);
Rcpp::List dot_mst_approx(SEXP X, SEXP M, SEXP n_neighbors, SEXP n_threads, SEXP seed,
                          SEXP verbose, SEXP progress, SEXP metric);
Rcpp::List dot_knn_approx(SEXP X, SEXP n_neighbors, SEXP n_threads, SEXP seed, SEXP verbose);
Rcpp::List tree_merges(SEXP mst, SEXP n);
Rcpp::List dot_names();
int dot_default_M(SEXP n, SEXP k, SEXP min_cluster_size, SEXP min_cluster_factor);
Rcpp::IntegerVector dot_predict(SEXP X, SEXP labels, SEXP reference, SEXP noise, SEXP Q,
                                SEXP n_threads, SEXP metric, SEXP p);

RcppExport SEXP _korvane_dot_mst_points(SEXP X, SEXP M, SEXP algorithm, SEXP n_threads,
                                        SEXP verbose, SEXP metric, SEXP p, SEXP progress)
{
    return refusing([&] { return dot_mst_points(X, M, algorithm, n_threads, verbose, metric, p,
                                                progress); });
}

RcppExport SEXP _korvane_dot_mst_dist(SEXP dv, SEXP n, SEXP M, SEXP algorithm, SEXP metric,
                                      SEXP n_threads, SEXP verbose, SEXP progress)
{
    return refusing([&] { return dot_mst_dist(dv, n, M, algorithm, metric, n_threads, verbose,
                                              progress); });
}

RcppExport SEXP _korvane_dot_nearest(SEXP X, SEXP core, SEXP Q, SEXP n_threads, SEXP metric,
                                     SEXP p)
{
    return refusing([&] { return dot_nearest(X, core, Q, n_threads, metric, p); });
}

RcppExport SEXP _korvane_cut_mst(SEXP mst, SEXP n_clusters, SEXP min_cluster_size,
                                 SEXP min_cluster_factor, SEXP skip_leaves, SEXP adaptive,
                                 SEXP verbose)
{
    return refusing([&] { return cut_mst_edges(mst, n_clusters, min_cluster_size,
                                               min_cluster_factor, skip_leaves, adaptive,
                                               verbose); });
}

RcppExport SEXP _korvane_dot_cluster(SEXP X, SEXP mst, SEXP settings)
{
    return refusing([&] { return dot_cluster(X, mst, settings); });
}

RcppExport SEXP _korvane_dot_mst_approx(SEXP X, SEXP M, SEXP n_neighbors, SEXP n_threads,
                                        SEXP seed, SEXP verbose, SEXP progress, SEXP metric)
{
    return refusing([&] { return dot_mst_approx(X, M, n_neighbors, n_threads, seed, verbose,
                                                progress, metric); });
}

RcppExport SEXP _korvane_dot_knn_approx(SEXP X, SEXP n_neighbors, SEXP n_threads, SEXP seed,
                                        SEXP verbose)
{
    return refusing([&] { return dot_knn_approx(X, n_neighbors, n_threads, seed, verbose); });
}

RcppExport SEXP _korvane_tree_merges(SEXP mst, SEXP n)
{
    return refusing([&] { return tree_merges(mst, n); });
}

RcppExport SEXP _korvane_dot_names()
{
    return refusing([&] { return dot_names(); });
}

RcppExport SEXP _korvane_dot_default_M(SEXP n, SEXP k, SEXP min_cluster_size,
                                       SEXP min_cluster_factor)
{
    return refusing([&] { return dot_default_M(n, k, min_cluster_size, min_cluster_factor); });
}

RcppExport SEXP _korvane_dot_predict(SEXP X, SEXP labels, SEXP reference, SEXP noise, SEXP Q,
                                     SEXP n_threads, SEXP metric, SEXP p)
{
    return refusing([&] { return dot_predict(X, labels, reference, noise, Q, n_threads, metric,
                                             p); });
}

static const R_CallMethodDef CallEntries[] = {
    {"_korvane_dot_korvane", (DL_FUNC) &_korvane_dot_korvane, 7},
    {"_korvane_graph_incidences", (DL_FUNC) &_korvane_graph_incidences, 2},
    {"_korvane_dot_mst_points", (DL_FUNC) &_korvane_dot_mst_points, 8},
    {"_korvane_dot_mst_dist", (DL_FUNC) &_korvane_dot_mst_dist, 8},
    {"_korvane_dot_nearest", (DL_FUNC) &_korvane_dot_nearest, 6},
    {"_korvane_cut_mst", (DL_FUNC) &_korvane_cut_mst, 7},
    {"_korvane_dot_mst_approx", (DL_FUNC) &_korvane_dot_mst_approx, 8},
    {"_korvane_dot_knn_approx", (DL_FUNC) &_korvane_dot_knn_approx, 5},
    {"_korvane_tree_merges", (DL_FUNC) &_korvane_tree_merges, 2},
    {"_korvane_dot_cluster", (DL_FUNC) &_korvane_dot_cluster, 3},
    {"_korvane_dot_names", (DL_FUNC) &_korvane_dot_names, 0},
    {"_korvane_dot_default_M", (DL_FUNC) &_korvane_dot_default_M, 4},
    {"_korvane_dot_predict", (DL_FUNC) &_korvane_dot_predict, 8},
    {NULL, NULL, 0}
};

RcppExport void R_init_korvane(DllInfo *dll)
{
    R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
