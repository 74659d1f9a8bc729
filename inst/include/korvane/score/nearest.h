/*  Prediction: the point of a clustered set nearest to a new point in the
 *  metric of its tree, the weight max(core(p), d(x, p)) that the edge from
 *  the new point x to a point p would have.
 *
 *  Plain C++ (no R headers).  One search per new point through a k-d tree
 *  or a ball tree of the clustered points (whichever prunes better on
 *  them), and a second with plain distances that finds a clustered point
 *  equal to the new one.
 */

#ifndef KORVANE_SCORE_NEAREST_H
#define KORVANE_SCORE_NEAREST_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/neighbour_order.h"
#include "korvane/geometry/point_set.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"
#include "korvane/spatial/tree_choice.h"

namespace korvane {

/* Prediction: the point p of the tree with the smallest
 * max(core2(p), d2(x, p)), ties going to the smaller point number. */
template <class Tree>
class NearestRule
{
public:
    NearestRule(const Tree& tree, const Buffer<double>& core2,
                const Buffer<double>& node_core2)
        : t_(tree), core2_(core2), node_core2_(node_core2)
    {
    }

    void start(const double* x)
    {
        x_ = x;
        w_ = std::numeric_limits<double>::infinity();
        orig_ = kMaxIndex;
    }

    bool excluded(index_t) const { return false; }
    double bound(index_t v, double lb) const { return std::max(node_core2_[v], lb); }

    bool may_improve(index_t v, double b) const
    {
        return nearer(b, t_.node_min_orig[v], w_, orig_);
    }

    void leaf(index_t lo, index_t hi)
    {
        for (index_t p = lo; p < hi; ++p) {
            if (core2_[p] > w_) continue;
            const double w = std::max(core2_[p], metric_key_within(t_.metric, x_, t_.point(p), t_.d, w_));
            const index_t o = t_.orig[p];
            if (nearer(w, o, w_, orig_)) {
                w_ = w;
                orig_ = o;
            }
        }
    }

    double weight() const { return w_; }
    index_t point() const { return orig_; }

private:
    const Tree& t_;
    const Buffer<double>& core2_;
    const Buffer<double>& node_core2_;
    const double* x_ = nullptr;
    double w_ = 0.0;
    index_t orig_ = kMaxIndex;
};

/* Writes, for each of nq query points given column-major (nq x d), the
 * 0-based number of the point of X nearest in the metric of a tree with
 * core distances `core`, and that distance; and into same[i] the number
 * of a point that coincides with query i (the lowest), or kNoIndex. */
template <class Tree>
void nearest_in_tree(const Tree& tree, const double* core, const double* Q, std::int64_t nq,
                     ThreadPool& pool, Hooks& hooks, index_t* index, double* weight,
                     index_t* same)
{
    const std::int64_t d = tree.d;
    const double scale = tree.scale;
    Buffer<double> core2(tree.n); /* keys of the core distances */
    for (std::int64_t p = 0; p < tree.n; ++p) {
        const double c = core[tree.orig[p]];
        KORVANE_ASSERT(c >= 0.0 && c < std::numeric_limits<double>::infinity());
        core2[p] = tree.metric.key(c * scale);
    }
    const Buffer<double> node_core2 = tree.node_minimum(core2);
    /* without core distances the first search is by plain distance and
     * finds an equal point itself */
    const bool plain_only = std::all_of(core2.begin(), core2.end(), [](double c) { return c == 0.0; });
    const Buffer<double> zeros(std::max(tree.n, (std::int64_t)tree.nodes.size()), 0.0);
    auto rules = per_thread(pool, NearestRule<Tree>(tree, core2, node_core2));
    auto plain = per_thread(pool, NearestRule<Tree>(tree, zeros, zeros));
    auto stacks = per_thread(pool, Frames());
    auto xs = per_thread(pool, Buffer<double>(d));
    /* two searches per query point */
    constexpr std::int64_t kQueryGrain = 64;
    pool.run(nq, kQueryGrain, 2 * kQueryGrain, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        Buffer<double>& x = xs[slot].value;
        NearestRule<Tree>& rule = rules[slot].value;
        NearestRule<Tree>& same_rule = plain[slot].value;
        WorkCounter work(pool);
        for (std::int64_t i = b; i < e; ++i) {
            for (std::int64_t k = 0; k < d; ++k) x[k] = Q[i + k * nq] * scale;
            rule.start(x.data());
            work.add(traverse(tree, rule, x.data(), stacks[slot].value));
            index[i] = rule.point();
            weight[i] = tree.metric.dist(rule.weight()) / scale;
            if (plain_only) {
                same[i] = rule.weight() == 0.0 ? rule.point() : kNoIndex;
                continue;
            }
            same_rule.start(x.data());
            work.add(traverse(tree, same_rule, x.data(), stacks[slot].value));
            same[i] = same_rule.weight() == 0.0 ? same_rule.point() : kNoIndex;
        }
        work.flush();
    });
}

/* nearest_in_tree() in `metric` on a tree of X built for the purpose, of
 * the kind that prunes better on X. */
template <class Metric>
void nearest_points(const double* X, std::int64_t n, std::int64_t d, const double* core,
                    const double* Q, std::int64_t nq, const Metric& metric, int n_threads,
                    Hooks& hooks, index_t* index, double* weight, index_t* same)
{
    /* each maximum is finite only when all its points are */
    const double x_max = max_abs_value(X, n * d), q_max = max_abs_value(Q, nq * d);
    KORVANE_ASSERT(std::isfinite(x_max) && std::isfinite(q_max));
    const double scale = point_scale(std::max(x_max, q_max), d, metric.power());
    ThreadPool pool(n_threads);
    if (ball_tree_prunes_better(X, n, d, scale, metric, pool, hooks)) {
        const BallTreeOf<Metric> tree(X, n, d, scale, metric, pool, hooks);
        nearest_in_tree(tree, core, Q, nq, pool, hooks, index, weight, same);
    } else {
        const KdTreeOf<Metric> tree(X, n, d, scale, metric, pool, hooks);
        nearest_in_tree(tree, core, Q, nq, pool, hooks, index, weight, same);
    }
}

} /* namespace korvane */

#endif
