/*  The points as the builders hold them: PointSet, a private row-major
 *  copy in an order of the builders' choosing (the trees move the points
 *  and their numbers together), scaled by a power of two so that keys
 *  cannot leave the range of doubles; the choice of that power
 *  (point_scale()); the check that scaling kept every distance
 *  (check_distances_kept()); and evenly spread samples of the caller's
 *  points (spread_sample()).
 *
 *  Plain C++ (no R headers).  Position p holds the caller's point orig[p].
 *  The copy costs n*d doubles; the searches then read each point from one
 *  place instead of d columns n apart.
 */

#ifndef KORVANE_GEOMETRY_POINT_SET_H
#define KORVANE_GEOMETRY_POINT_SET_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/input_error.h"
#include "korvane/base/parallel.h"

namespace korvane {

/* Points are scaled by a power of two, which is exact, so that the bound
 * 2 max |coordinate| d^(1/p) on the distance between two points (in a
 * Minkowski metric of order p) gets the binary exponent kTopExponent / p:
 * keys (distances to the power p: squared Euclidean distances) then stay
 * below 2^kTopExponent, and coordinate differences as small as 2^-510
 * times the largest coordinate keep full precision when squared.  Scaling
 * every data set to the top of the range, rather than only those near its
 * ends, leaves the most room below for small differences beside large
 * coordinates; on data that needed no scaling the weights are the same to
 * the last bit. */
constexpr int kTopExponent = 1020;

/* Largest shift of the binary exponent in one scaling (2^1000 is finite). */
constexpr int kMaxShift = 1000;

/* The power of two by which points of largest absolute coordinate
 * `max_abs` in d dimensions are scaled for keys of order p (2 for the
 * Euclidean metric).  Every builder computes `max_abs` from all the
 * values of its input (max_abs_value()), which the caller has checked to
 * be finite: a maximum that is not finite breaks that promise. */
inline double point_scale(double max_abs, std::int64_t d, double p = 2.0)
{
    KORVANE_ASSERT(std::isfinite(max_abs));
    if (!(max_abs > 0.0)) return 1.0;
    int e = 0;
    std::frexp(max_abs, &e);
    e += (int)std::ceil(1.0 + std::log2((double)d) / p);
    const int target = (int)std::floor(kTopExponent / p);
    return std::ldexp(1.0, std::max(-kMaxShift, std::min(kMaxShift, target - e)));
}

/* The largest absolute value of the len values at X; not finite when one
 * of them is not (x - x is 0 for every finite x, NaN otherwise). */
inline double max_abs_value(const double* X, std::int64_t len)
{
    double m = 0.0, nonfinite = 0.0;
    for (std::int64_t i = 0; i < len; ++i) {
        m = std::max(m, std::fabs(X[i]));
        nonfinite += X[i] - X[i];
    }
    return m + nonfinite;
}

/* max_abs_value() on the threads of `pool` (a maximum and a sum of zeros
 * and NaNs: the same whatever the order). */
inline double max_abs_value(const double* X, std::int64_t len, ThreadPool& pool, Hooks& hooks)
{
    auto part = per_thread(pool, std::pair<double, double>(0.0, 0.0));
    pool.run(len, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        std::pair<double, double>& p = part[slot].value;
        for (std::int64_t i = b; i < e; ++i) {
            p.first = std::max(p.first, std::fabs(X[i]));
            p.second += X[i] - X[i];
        }
    });
    double m = 0.0, nonfinite = 0.0;
    for (const auto& p : part) {
        m = std::max(m, p.value.first);
        nonfinite += p.value.second;
    }
    return m + nonfinite;
}

/* Throws InputError::kDistanceLost: the distance of two points that
 * differ lies too far below the largest coordinates for its key to be
 * represented, even after scaling (an edge of weight 0 joins them). */
[[noreturn]] inline void distance_lost()
{
    throw InputError("points", InputError::kDistanceLost);
}

/* distance_lost() when an edge of weight 0 joins two points that differ
 * (X is column-major n x d). */
template <class Edges>
void check_distances_kept(const Edges& edges, const double* X, std::int64_t n, std::int64_t d)
{
    for (const Edge& e : edges) {
        if (e.w != 0.0) continue;
        for (std::int64_t k = 0; k < d; ++k)
            if (X[e.a + k * n] != X[e.b + k * n]) distance_lost();
    }
}

/* Rows i n / m (i < m) of the column-major n x d matrix X, column-major. */
inline Buffer<double> spread_sample(const double* X, std::int64_t n, std::int64_t d,
                                    std::int64_t m)
{
    Buffer<double> s(m * d);
    for (std::int64_t k = 0; k < d; ++k)
        for (std::int64_t i = 0; i < m; ++i) s[i + k * m] = X[(i * n / m) + k * n];
    return s;
}

class PointSet
{
public:
    std::int64_t n = 0, d = 0;
    double scale = 1.0;
    Buffer<double> pts;   /* n*d, row-major by position */
    Buffer<index_t> orig; /* caller's number of each position */

    /* `X` is column-major n x d (as R stores a matrix). */
    PointSet(const double* X, std::int64_t n_, std::int64_t d_, double scale_)
        : n(n_), d(d_), scale(scale_), pts(n_ * d_), orig(n_)
    {
        for (std::int64_t i = 0; i < n; ++i) orig[i] = (index_t)i;
        for (std::int64_t k = 0; k < d; ++k) {
            const double* col = X + k * n;
            for (std::int64_t i = 0; i < n; ++i) pts[i * d + k] = col[i] * scale;
        }
    }

    /* The m positions `keep` of `from`, in that order. */
    PointSet(const PointSet& from, const index_t* keep, std::int64_t m)
        : n(m), d(from.d), scale(from.scale), pts(m * from.d), orig(m)
    {
        for (std::int64_t i = 0; i < m; ++i) {
            orig[i] = from.orig[keep[i]];
            std::copy(from.point(keep[i]), from.point(keep[i]) + d, &pts[i * d]);
        }
    }

    const double* point(std::int64_t p) const { return &pts[p * d]; }
};

} /* namespace korvane */

#endif
