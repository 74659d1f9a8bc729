/*  Trees of points in a metric named at run time: the metrics and
 *  builders a binding offers, and the TreeBuilder (tree_edges.h) of the
 *  clustering pipeline for them.
 *
 *  Plain C++ (no R headers).  This header instantiates every builder in
 *  every metric; a binding that compiles the metrics apart (the R glue
 *  compiles one metric per file) dispatches on MetricKind itself.
 */

#ifndef KORVANE_TREE_BUILDER_H
#define KORVANE_TREE_BUILDER_H

#include <cmath>
#include <cstdint>

#include "approx_mst.h"
#include "assert.h"
#include "cosine.h"
#include "distance.h"
#include "metric.h"
#include "hooks.h"
#include "mst_points.h"
#include "names.h"
#include "tree_edges.h"

namespace korvane {

/* How trees of points are built. */
struct TreeSettings
{
    MetricKind metric = MetricKind::euclidean;
    double p = 2.0;                 /* order of the Minkowski metric */
    Algorithm algorithm = Algorithm::automatic;
    bool approx = false;            /* the approximate builder (Euclidean and cosine) */
    int n_neighbors = 30;           /* of the approximate builder's graph */
    std::uint64_t seed = 0;         /* of the approximate builder */
    int n_threads = 1;
};

/* Calls f with the metric object of `s` (the Euclidean one for cosine,
 * whose trees are built on rows of length 1). */
template <class F>
auto with_metric(const TreeSettings& s, F f) -> decltype(f(Euclidean()))
{
    return with_metric_object(s.metric, s.p, f);
}

/* The tree of the points `pts` (for the cosine metric: rows of length 1,
 * see unit_rows()) with smoothing M, weights in the metric of `s`. */
inline TreeResult build_tree(const Points& pts, std::int64_t M, const TreeSettings& s,
                             Hooks& hooks)
{
    /* the cosine metric's points are rows of length 1, measured as
     * Euclidean ones */
    TreeResult tree;
    if (s.approx) {
        KORVANE_ASSERT(s.metric == MetricKind::euclidean || s.metric == MetricKind::cosine);
        KnnSettings ks;
        ks.n_neighbors = s.n_neighbors;
        ks.n_threads = s.n_threads;
        ks.seed = s.seed;
        tree = mst_approx(pts.X, pts.n, pts.d, M, ks, hooks);
    } else {
        tree = with_metric(s, [&](const auto& metric) {
            return mst_of_points(pts.X, pts.n, pts.d, M, s.algorithm, s.n_threads, hooks, metric);
        });
    }
    if (s.metric == MetricKind::cosine) to_cosine(tree);
    return tree;
}

/* The pipeline's TreeBuilder for these settings. */
inline TreeBuilder points_builder(const TreeSettings& s)
{
    return [s](const Points& pts, std::int64_t M, int n_threads, Hooks& hooks) {
        TreeSettings t = s;
        t.n_threads = n_threads;
        return build_tree(pts, M, t, hooks);
    };
}

} /* namespace korvane */

#endif
