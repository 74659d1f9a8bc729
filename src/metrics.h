/*  The library's builders as the R glue reaches them (RBuilders, the
 *  Builders of korvane/tree_builder.h): the exact builders and the
 *  nearest-point search of each metric instantiated in a translation unit
 *  of its own (metric_*.cpp, each one line of
 *  KORVANE_METRIC_DEFINITIONS), the builder of distances in RcppMst.cpp
 *  and the approximate one in RcppApprox.cpp, so that they compile in
 *  parallel.  Included by the glue files only.
 */

#ifndef KORVANE_METRICS_GLUE_H
#define KORVANE_METRICS_GLUE_H

#include <cstdint>

#include <korvane/base/hooks.h>
#include <korvane/geometry/metric.h>
#include <korvane/tree_builder.h>

/* Declares one overload each of points_tree() and nearest_in() for a metric, differing from the
   other metrics' only in the type of `m`. The parameter lists must match those in
   KORVANE_METRIC_DEFINITIONS: a parameter type changed in one macro alone makes a second overload,
   and calls to the declared one then fail at link time. */
#define KORVANE_METRIC_ENTRIES(Metric)                                                       \
    korvane::TreeResult points_tree(const korvane::Points& pts, std::int64_t M,               \
                                    korvane::Algorithm algorithm, int n_threads,             \
                                    korvane::Hooks& hooks, const Metric& m);                 \
    void nearest_in(const double* X, std::int64_t n, std::int64_t d, const double* core,      \
                    const double* Q, std::int64_t nq, const Metric& m, int n_threads,         \
                    korvane::Hooks& hooks, korvane::index_t* index, double* weight,           \
                    korvane::index_t* same);

/* These are ordinary functions, not inline ones, so the definitions for a metric belong in exactly
   one translation unit; a second copy would be a duplicate symbol. */
KORVANE_METRIC_ENTRIES(korvane::Euclidean)
KORVANE_METRIC_ENTRIES(korvane::Manhattan)
KORVANE_METRIC_ENTRIES(korvane::Maximum)
KORVANE_METRIC_ENTRIES(korvane::Minkowski)
KORVANE_METRIC_ENTRIES(korvane::HighMinkowski)

/* The definitions of one metric's entries, for its metric_*.cpp. */
#define KORVANE_METRIC_DEFINITIONS(Metric)                                                   \
    korvane::TreeResult points_tree(const korvane::Points& pts, std::int64_t M,               \
                                    korvane::Algorithm algorithm, int n_threads,             \
                                    korvane::Hooks& hooks, const Metric& m)                  \
    {                                                                                         \
        return korvane::AllBuilders().exact(pts, M, algorithm, n_threads, hooks, m);          \
    }                                                                                         \
    void nearest_in(const double* X, std::int64_t n, std::int64_t d, const double* core,      \
                    const double* Q, std::int64_t nq, const Metric& m, int n_threads,         \
                    korvane::Hooks& hooks, korvane::index_t* index, double* weight,           \
                    korvane::index_t* same)                                                   \
    {                                                                                         \
        korvane::AllBuilders().nearest(X, n, d, core, Q, nq, m, n_threads, hooks, index,      \
                                       weight, same);                                         \
    }

/* The tree of distances (RcppMst.cpp) and the approximate tree
 * (RcppApprox.cpp). */
korvane::TreeResult dist_tree(const korvane::Points& pts, std::int64_t M, int n_threads,
                              korvane::Hooks& hooks);
korvane::TreeResult approx_tree(const korvane::Points& pts, std::int64_t M,
                                const korvane::KnnSettings& s, korvane::Hooks& hooks);

/* Holds no data: each member passes its arguments on to a global function declared above. Code
   that uses it therefore compiles only calls, while the algorithms are instantiated where those
   functions are defined. */
struct RBuilders
{
    /* The static type of `m` picks the overload: a korvane::Euclidean leads to the definition in
       metric_euclidean.cpp, which calls AllBuilders().exact(). */
    template <class Metric>
    korvane::TreeResult exact(const korvane::Points& pts, std::int64_t M,
                              korvane::Algorithm algorithm, int n_threads, korvane::Hooks& hooks,
                              const Metric& m) const
    {
        /* The overloads are global while the metrics live in namespace korvane, so
           argument-dependent lookup does not find them. They have to be declared before this
           template, and a new metric needs its KORVANE_METRIC_ENTRIES line above. */
        return points_tree(pts, M, algorithm, n_threads, hooks, m);
    }

    korvane::TreeResult approx(const korvane::Points& pts, std::int64_t M,
                               const korvane::KnnSettings& s, korvane::Hooks& hooks) const
    {
        return approx_tree(pts, M, s, hooks);
    }

    /* Takes neither a metric nor an Algorithm, so no overload is chosen and the call goes to a
       single function. */
    korvane::TreeResult distances(const korvane::Points& pts, std::int64_t M, int n_threads,
                                  korvane::Hooks& hooks) const
    {
        return dist_tree(pts, M, n_threads, hooks);
    }

    /* Results come back only through `index`, `weight` and `same`, which the caller provides; the
       pointers are passed on as they are, with no check here. */
    template <class Metric>
    void nearest(const double* X, std::int64_t n, std::int64_t d, const double* core,
                 const double* Q, std::int64_t nq, const Metric& m, int n_threads,
                 korvane::Hooks& hooks, korvane::index_t* index, double* weight,
                 korvane::index_t* same) const
    {
        /* X, core and Q share one pointer type, as do index and same, so two of them swapped would
           still compile; keep the order of nearest_in(). */
        nearest_in(X, n, d, core, Q, nq, m, n_threads, hooks, index, weight, same);
    }
};

#endif
