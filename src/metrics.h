/*  The tree builders and the nearest-point search in each metric, each
 *  instantiated in a translation unit of its own (metric_*.cpp), so that
 *  they compile in parallel; and the dispatch on the metric's name.
 *  Included by the glue files only.
 */

#ifndef KORVANE_METRICS_GLUE_H
#define KORVANE_METRICS_GLUE_H

#include <cmath>
#include <cstdint>
#include <string>

#include <korvane/assert.h>
#include <korvane/metric.h>
#include <korvane/hooks.h>
#include <korvane/mst_points.h>
#include <korvane/tree_result.h>

#define KORVANE_METRIC_ENTRIES(Metric)                                                       \
    korvane::TreeResult points_tree(const double* X, std::int64_t n, std::int64_t d,          \
                                    std::int64_t M, korvane::Algorithm algorithm,            \
                                    int n_threads, korvane::Hooks& hooks, const Metric& m);  \
    void nearest_in(const double* X, std::int64_t n, std::int64_t d, const double* core,      \
                    const double* Q, std::int64_t nq, const Metric& m, int n_threads,         \
                    korvane::Hooks& hooks, korvane::index_t* index, double* weight,           \
                    korvane::index_t* same);

KORVANE_METRIC_ENTRIES(korvane::Euclidean)
KORVANE_METRIC_ENTRIES(korvane::Manhattan)
KORVANE_METRIC_ENTRIES(korvane::Maximum)
KORVANE_METRIC_ENTRIES(korvane::Minkowski)
KORVANE_METRIC_ENTRIES(korvane::HighMinkowski)

/* The tree from the distances of a `dist` object on n points (RcppMst.cpp). */
korvane::TreeResult dist_tree(const double* dv, std::int64_t n, std::int64_t M, int n_threads,
                              korvane::Hooks& hooks);

/* The approximate tree of the rows of X (RcppApprox.cpp); seed as two
 * whole numbers in [0, 2^32). */
korvane::TreeResult approx_tree(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                                int n_neighbors, int n_threads, const double* seed,
                                korvane::Hooks& hooks);

/* Calls f with the metric named `name` ("euclidean", "manhattan",
 * "maximum" or "minkowski" of order p) and returns what it returns. */
template <class F>
auto with_metric(const std::string& name, double p, F f) -> decltype(f(korvane::Euclidean()))
{
    return korvane::with_metric_object(korvane::metric_named(name), p, f);
}

#endif
