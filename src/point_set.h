/*  A private row-major copy of the points, in an order of the builders'
 *  choosing (the trees move the points and their numbers together), scaled by a power of two where squared distances could leave
 *  the range of doubles.
 *
 *  Plain C++ (no R headers).  Position p holds the caller's point orig[p].
 *  The copy costs n*d doubles; the searches then read each point from one
 *  place instead of d columns n apart.
 */

#ifndef KORVANE_POINT_SET_H
#define KORVANE_POINT_SET_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mst_edge.h"

namespace korvane {

/* Largest binary exponent of max |coordinate| * sqrt(4 d), a bound on
 * the distance between two points, that leaves room for their squares,
 * and the smallest one that keeps them clear of underflow; data outside
 * is scaled to kTargetExponent. */
constexpr int kHighExponent = 500;
constexpr int kLowExponent = -500;
constexpr int kTargetExponent = 480;

/* Largest shift of the binary exponent in one scaling (2^1000 is finite). */
constexpr int kMaxShift = 1000;

/* The power of two by which points of largest absolute coordinate
 * `max_abs` in d dimensions are scaled: 1 unless squared distances could
 * overflow or underflow. */
inline double point_scale(double max_abs, std::int64_t d)
{
    if (!(max_abs > 0.0)) return 1.0;
    int e = 0;
    std::frexp(max_abs, &e);
    e += (int)std::ceil(0.5 * std::log2(4.0 * (double)d));
    if (e <= kHighExponent && e >= kLowExponent) return 1.0;
    return std::ldexp(1.0, std::max(-kMaxShift, std::min(kMaxShift, kTargetExponent - e)));
}

inline double max_abs_value(const double* X, std::int64_t len)
{
    double m = 0.0;
    for (std::int64_t i = 0; i < len; ++i) m = std::max(m, std::fabs(X[i]));
    return m;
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

    const double* point(std::int64_t p) const { return &pts[p * d]; }

};

} /* namespace korvane */

#endif
