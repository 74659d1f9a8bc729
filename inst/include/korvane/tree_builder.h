/*  Trees of points or of distances in a metric named at run time: the one
 *  function that builds them for every binding (build_tree()), and the
 *  TreeBuilder (mst/tree_edges.h) of the clustering pipeline on it.
 *
 *  Plain C++ (no R headers).  The work that depends on the metric (the
 *  exact builders and the nearest-point search) and the builders of
 *  distances and of the approximate tree are reached through a Builders
 *  object: AllBuilders, the default, instantiates them all here; a
 *  binding that compiles them apart (the R glue compiles one metric per
 *  file) passes its own, with the same members.
 */

#ifndef KORVANE_TREE_BUILDER_H
#define KORVANE_TREE_BUILDER_H

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/input_error.h"
#include "korvane/base/names.h"
#include "korvane/geometry/cosine.h"
#include "korvane/geometry/metric.h"
#include "korvane/mst/approx.h"
#include "korvane/mst/points.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/score/nearest.h"
#include "korvane/settings.h"

namespace korvane {

/* The library's builders and nearest-point search, instantiated where
 * they are used. */
struct AllBuilders
{
    /* The exact tree of the points by `algorithm` (not approx) in `metric`. */
    template <class Metric>
    TreeResult exact(const Points& pts, std::int64_t M, Algorithm algorithm, int n_threads,
                     Hooks& hooks, const Metric& metric) const
    {
        return mst_of_points(pts.X, pts.n, pts.d, M, algorithm, n_threads, hooks, metric);
    }

    /* The approximate tree of the points (Euclidean). */
    TreeResult approx(const Points& pts, std::int64_t M, const KnnSettings& s, Hooks& hooks) const
    {
        return mst_approx(pts.X, pts.n, pts.d, M, s, hooks);
    }

    /* The tree of the distances pts.dist. */
    TreeResult distances(const Points& pts, std::int64_t M, int n_threads, Hooks& hooks) const
    {
        return mst_of_dist(pts.dist, pts.n, M, n_threads, hooks);
    }

    /* nearest_points() in `metric`. */
    template <class Metric>
    void nearest(const double* X, std::int64_t n, std::int64_t d, const double* core,
                 const double* Q, std::int64_t nq, const Metric& metric, int n_threads,
                 Hooks& hooks, index_t* index, double* weight, index_t* same) const
    {
        nearest_points(X, n, d, core, Q, nq, metric, n_threads, hooks, index, weight, same);
    }
};

/* Builders of exact trees in the Euclidean metric only (korvane()'s
 * default), for programs that pass them to build_tree() or
 * cluster_points() so that no other metric's builders are compiled; the
 * approximate tree and trees of distances are refused. */
struct EuclideanBuilders
{
    template <class Metric>
    TreeResult exact(const Points& pts, std::int64_t M, Algorithm algorithm, int n_threads,
                     Hooks& hooks, const Metric&) const
    {
        return mst_of_points(pts.X, pts.n, pts.d, M, algorithm, n_threads, hooks, Euclidean());
    }

    TreeResult approx(const Points&, std::int64_t, const KnnSettings&, Hooks&) const
    {
        throw std::logic_error("EuclideanBuilders build exact trees only");
    }

    TreeResult distances(const Points&, std::int64_t, int, Hooks&) const
    {
        throw std::logic_error("EuclideanBuilders build trees of points only");
    }
};

/* Calls f with the metric object of `s` (the Euclidean one for cosine,
 * whose trees are built on rows of length 1). */
template <class F>
auto with_metric(const TreeSettings& s, F f) -> decltype(f(Euclidean()))
{
    return with_metric_object(s.metric, s.p, f);
}

/* The tree with smoothing M of `src`: points in the tree's geometry (from
 * point_input(): rows of length 1 for the cosine metric) or distances
 * (from distance_input()), weights in the metric of `s`.  The settings are
 * checked first (check_tree_settings()); a tree whose heaviest weight
 * exceeds the largest double is an InputError of the points. */
template <class Builders = AllBuilders>
TreeResult build_tree(const Points& src, std::int64_t M, const TreeSettings& s, Hooks& hooks,
                      const Builders& builders = Builders())
{
    check_tree_settings(s, src, M);
    TreeResult tree;
    if (src.dist) {
        tree = builders.distances(src, M, s.n_threads, hooks);
    } else if (s.algorithm == Algorithm::approx) {
        KnnSettings ks;
        ks.n_neighbors = s.n_neighbors;
        ks.n_threads = s.n_threads;
        ks.seed = s.seed;
        tree = builders.approx(src, M, ks, hooks);
    } else {
        tree = with_metric(s, [&](const auto& metric) {
            return builders.exact(src, M, s.algorithm, s.n_threads, hooks, metric);
        });
    }
    if (s.metric == MetricKind::cosine) to_cosine(tree);
    if (!tree.edges.empty() && !std::isfinite(tree.edges[tree.edges.size() - 1].w))
        throw InputError("points", InputError::kDistanceOverflow);
    return tree;
}

/* The pipeline's TreeBuilder for these settings. */
template <class Builders = AllBuilders>
TreeBuilder points_builder(const TreeSettings& s, const Builders& builders = Builders())
{
    return [s, builders](const Points& pts, std::int64_t M, int n_threads, Hooks& hooks) {
        TreeSettings t = s;
        t.n_threads = n_threads;
        return build_tree(pts, M, t, hooks, builders);
    };
}

} /* namespace korvane */

#endif
