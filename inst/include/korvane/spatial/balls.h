/*  Bounding balls of the nodes of a spatial tree (spatial/space_tree.h):
 *  the ball tree's bounds, and the k-d tree's beside its boxes in many
 *  dimensions.  Plain C++ (no R headers).
 */

#ifndef KORVANE_SPATIAL_BALLS_H
#define KORVANE_SPATIAL_BALLS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "korvane/base/types.h"
#include "korvane/geometry/metric.h"

namespace korvane {

/* Bounding balls of the nodes of a tree in a metric: centres (the mean
 * of a node's points) and radii rounded up, for lower bounds that stay
 * meaningful in many dimensions.  The triangle inequality of the metric
 * makes the distance from a point to a ball's centre, less its radius, a
 * lower bound on its distance to the ball's points. */
template <class Metric>
class Balls
{
public:
    void allocate(std::int64_t d, std::int64_t nodes, const Metric& metric)
    {
        d_ = d;
        metric_ = metric;
        slack_ = 8.0 * (double)(d + 4) * std::numeric_limits<double>::epsilon() *
                 std::max(1.0, metric.power() / 2.0);
        centre_.assign(d * nodes, 0.0);
        radius_.assign(nodes, 0.0);
    }

    /* The key of (|x - centre| - radius), lowered by more than the
     * rounding errors of the three distances involved. */
    KORVANE_INLINE double lower_bound(index_t v, const double* x) const
    {
        const double dc = metric_.dist(metric_key(metric_, x, &centre_[v * d_], d_));
        return gap_key(dc, radius_[v]);
    }

    /* The same for a point of node u and a point of node v. */
    KORVANE_INLINE double pair_bound(index_t u, index_t v) const
    {
        const double dc = metric_.dist(metric_key(metric_, &centre_[u * d_], &centre_[v * d_], d_));
        return gap_key(dc, radius_[u] + radius_[v]);
    }

    /* The ball of node v, whose points are the rows lo..hi-1 of `pts`. */
    void set(std::int64_t v, const double* pts, index_t lo, index_t hi)
    {
        double* c = &centre_[v * d_];
        std::fill(c, c + d_, 0.0);
        for (index_t p = lo; p < hi; ++p) {
            const double* x = pts + (std::int64_t)p * d_;
            for (std::int64_t k = 0; k < d_; ++k) c[k] += x[k];
        }
        const double m = (double)(hi - lo);
        for (std::int64_t k = 0; k < d_; ++k) c[k] /= m;
        double r = 0.0;
        for (index_t p = lo; p < hi; ++p)
            r = std::max(r, metric_key(metric_, c, pts + (std::int64_t)p * d_, d_));
        radius_[v] = metric_.dist(r) * (1.0 + slack_);
    }

private:
    std::int64_t d_ = 0;
    Metric metric_;
    double slack_ = 0.0;

    /* The key of the gap between a ball of radius r and a point or centre
     * at distance dc, lowered as above; 0 when they overlap. */
    KORVANE_INLINE double gap_key(double dc, double r) const
    {
        const double gap = dc - r - slack_ * (dc + r);
        if (!(gap > 0.0)) return 0.0;
        return metric_.key(gap) * (1.0 - slack_);
    }
    Buffer<double> centre_; /* d per node */
    Buffer<double> radius_;
};

} /* namespace korvane */

#endif
