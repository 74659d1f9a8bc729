/*  Which kind of spatial tree suits a data set: the ball tree, unless its
 *  k-nearest searches on a sample of the points look at clearly more
 *  points than the k-d tree's.  Plain C++ (no R headers).
 */

#ifndef KORVANE_SPATIAL_TREE_CHOICE_H
#define KORVANE_SPATIAL_TREE_CHOICE_H

#include <algorithm>
#include <cstdint>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/point_set.h"
#include "korvane/spatial/knn_rules.h"
#include "korvane/spatial/nearest_lists.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"

namespace korvane {

/* Points on which the two kinds of tree are compared, at most, and the
 * sample searches that measure a tree's pruning. */
constexpr std::int64_t kSamplePoints = 32768, kSampleQueries = 64;

/* Boruvka's algorithm searches for far points, where balls prune better
 * than boxes: the ball tree is taken unless its sample k-nearest searches
 * look at this many times as many points as the k-d tree's. */
constexpr double kBallPreference = 1.5;

/* Points looked at per k-nearest search from kSampleQueries positions
 * spread over the tree. */
template <class Tree>
double sample_work(const Tree& tree, std::int64_t n_nearest)
{
    const std::int64_t q = std::min(kSampleQueries, tree.n);
    if (q == 0) return 0.0;
    KnnRule<Tree> rule(tree, std::min(n_nearest, tree.n));
    Frames stack;
    std::int64_t work = 0;
    for (std::int64_t i = 0; i < q; ++i) {
        const std::int64_t p = i * tree.n / q;
        rule.start(tree.point(p));
        work += traverse(tree, rule, tree.point(p), stack);
    }
    return (double)work / (double)q;
}

/* Whether Boruvka's algorithm should run on a ball tree rather than a k-d
 * tree, judged by searches in `metric` on an evenly spread sample of the
 * points. */
template <class Metric>
bool ball_tree_prunes_better(const double* X, std::int64_t n, std::int64_t d, double scale,
                             const Metric& metric, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t m = std::min(n, kSamplePoints);
    const Buffer<double> sample = spread_sample(X, n, d, m);
    const KdTreeOf<Metric> kd(sample.data(), m, d, scale, metric, pool, hooks);
    const BallTreeOf<Metric> ball(sample.data(), m, d, scale, metric, pool, hooks);
    const double kd_work = sample_work(kd, kCandidates);
    const double ball_work = sample_work(ball, kCandidates);
    hooks.say("Searches on %lld sample points look at %.0f points each in a k-d tree, "
              "%.0f in a ball tree", (long long)m, kd_work, ball_work);
    return ball_work <= kBallPreference * kd_work;
}

} /* namespace korvane */

#endif
