/*  Blocks of points for the passes of blocked products over pairs of
 *  points that look at whole blocks at once: the last pass of the
 *  brute-force builder (mst/brute/last_pass.h) and the passes across two
 *  parts of a point set (distributed/pair.h, distributed/edges.h,
 *  distributed/lists.h).  Points put in compact blocks, each block's
 *  bounding ball, lower bounds on the keys between balls, and pairs of
 *  blocks nearest first.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_MST_BRUTE_BLOCKS_H
#define KORVANE_MST_BRUTE_BLOCKS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "korvane/base/hooks.h"
#include "korvane/base/types.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/distance.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute/pass.h"

namespace korvane {

/* Relative widening of the blocks' bounding balls, far above the rounding errors of their centres and radii. */
constexpr double kBallMargin = 1e-6;

/* Orders the points order[b .. e) of `pts` so that blocks of kBruteBlock
 * entries (counted from the start of `order`) are compact: halves split
 * at the median of the direction between two far points, at a block
 * boundary when one falls inside, until a part fits in a block. */
inline void compact_order(const PointSet& pts, index_t* order, std::int64_t b, std::int64_t e,
                          Hooks& hooks)
{
    const std::int64_t d = pts.d;
    std::vector<std::pair<std::int64_t, std::int64_t>> todo{{b, e}};
    std::vector<std::pair<double, index_t>> proj;
    Buffer<double> dir(d);
    while (!todo.empty()) {
        const std::int64_t s = todo.back().first, t = todo.back().second;
        todo.pop_back();
        if (t - s <= kBruteBlock) continue;
        hooks.tick((t - s) * d);
        auto farthest = [&](index_t from) {
            index_t far = order[s];
            double best = -1.0;
            for (std::int64_t i = s; i < t; ++i) {
                const double v = brute_key(pts, from, order[i]);
                if (v > best) {
                    best = v;
                    far = order[i];
                }
            }
            return far;
        };
        const index_t a = farthest(order[s]), z = farthest(a);
        const double *x = pts.point(a), *y = pts.point(z);
        for (std::int64_t k = 0; k < d; ++k) dir[k] = y[k] - x[k];
        proj.clear();
        for (std::int64_t i = s; i < t; ++i) {
            const double* w = pts.point(order[i]);
            double v = 0.0;
            for (std::int64_t k = 0; k < d; ++k) v += (w[k] - x[k]) * dir[k];
            proj.emplace_back(v, order[i]);
        }
        std::int64_t mid = s + (t - s) / 2;
        const std::int64_t edge = (mid + kBruteBlock / 2) / kBruteBlock * kBruteBlock;
        if (edge > s && edge < t) mid = edge;
        std::nth_element(proj.begin(), proj.begin() + (mid - s), proj.end());
        for (std::int64_t i = s; i < t; ++i) order[i] = proj[i - s].second;
        todo.emplace_back(s, mid);
        todo.emplace_back(mid, t);
    }
}

/* The bounding ball of the entries i0 .. i1-1 of `set` in the copy's
 * coordinates: its centre into `centre` (d values), its radius returned,
 * widened against rounding and against the copy's own error (at most a
 * few units of roundoff of its largest norm). */
inline double entry_ball(const DenseSet& set, std::int64_t i0, std::int64_t i1, double* centre)
{
    const std::int64_t d = set.d;
    const double wide = 64.0 * std::numeric_limits<double>::epsilon() * std::sqrt(set.max_norm);
    std::fill(centre, centre + d, 0.0);
    for (std::int64_t i = i0; i < i1; ++i) {
        const double* x = &set.rows[i * d];
        for (std::int64_t k = 0; k < d; ++k) centre[k] += x[k];
    }
    for (std::int64_t k = 0; k < d; ++k) centre[k] /= (double)(i1 - i0);
    double r2 = 0.0;
    for (std::int64_t i = i0; i < i1; ++i) r2 = std::max(r2, sq_dist(centre, &set.rows[i * d], d));
    return std::sqrt(r2) * (1.0 + kBallMargin) + wide;
}

/* A lower bound on the keys (of the points) of entries at least `gap`
 * apart in the copy's coordinates, as balls show it. */
inline double ball_gap_key(double gap)
{
    return gap > 0.0 ? gap * gap * kFilterToKey * (1.0 - kBallMargin) : 0.0;
}

/* The lower bound by their balls on the keys between the entries of two
 * balls of centres x and y and radii rx and ry. */
inline double balls_key(const double* x, double rx, const double* y, double ry, std::int64_t d)
{
    return ball_gap_key(std::sqrt(sq_dist(x, y, d)) * (1.0 - kBallMargin) - rx - ry);
}

/* A pair of blocks I and J with a lower bound on the keys between their
 * points. */
struct BlockPair
{
    double low;
    std::int64_t I, J;
};

/* Pairs of blocks nearest first (ties by I, then J). */
inline void sort_block_pairs(std::vector<BlockPair>& pairs)
{
    std::sort(pairs.begin(), pairs.end(), [](const BlockPair& x, const BlockPair& y) {
        return x.low != y.low ? x.low < y.low : (x.I != y.I ? x.I < y.I : x.J < y.J);
    });
}

} /* namespace korvane */

#endif
