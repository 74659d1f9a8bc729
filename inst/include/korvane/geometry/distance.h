/*  Squared Euclidean distances and bounds on them, the kernels under every
 *  metric (geometry/metric.h) and the Euclidean metric's own.
 *
 *  Plain C++ (no R headers).  In few dimensions the squares are added left
 *  to right; from kBlockedDims dimensions on, into four independent
 *  accumulators (vectorisable, no serial chain of additions) that are
 *  combined at the end, and the leftover coordinates are added after.
 *  Every function here sums in that same order, so a partial sum never
 *  exceeds the full one and a bound from a bounding box never exceeds the
 *  distance to a point inside it, rounding included.  All builders get
 *  equal weights for equal pairs, which their common edge order needs.
 *  geometry/metric.h sums the terms of the other metrics in the same order.
 */

#ifndef KORVANE_GEOMETRY_DISTANCE_H
#define KORVANE_GEOMETRY_DISTANCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>

/* The kernels below sit in the innermost loops of every search. */
#if defined(__GNUC__) || defined(__clang__)
#define KORVANE_INLINE inline __attribute__((always_inline))
#else
#define KORVANE_INLINE inline
#endif

namespace korvane {

/* Dimensions from which sums use four accumulators. */
constexpr std::int64_t kBlockedDims = 16;

/* Coordinates between two checks of a partial sum against a bound. */
constexpr std::int64_t kExitEvery = 16;

/* Sum of term(k) over k < d in the order described above. */
template <class Term>
KORVANE_INLINE double sum_terms(Term term, std::int64_t d)
{
    if (d < kBlockedDims) {
        double s = 0.0;
        for (std::int64_t k = 0; k < d; ++k) s += term(k);
        return s;
    }
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t k = 0;
    for (; k + 4 <= d; k += 4) {
        s0 += term(k);
        s1 += term(k + 1);
        s2 += term(k + 2);
        s3 += term(k + 3);
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; k < d; ++k) s += term(k);
    return s;
}

KORVANE_INLINE double sq_dist(const double* x, const double* y, std::int64_t d)
{
    return sum_terms([x, y](std::int64_t k) {
        const double t = x[k] - y[k];
        return t * t;
    }, d);
}

/* sq_dist(x, y, d) for D = d known at compile time (D > 0, below
 * kBlockedDims: the same sum, unrolled), or for any d when D is 0. */
template <int D>
KORVANE_INLINE double sq_dist_fixed(const double* x, const double* y, std::int64_t d)
{
    static_assert(D >= 0 && D < kBlockedDims, "fixed dimensions are few");
    if (D == 0) return sq_dist(x, y, d);
    double s = 0.0;
    for (int k = 0; k < D; ++k) {
        const double t = x[k] - y[k];
        s += t * t;
    }
    return s;
}

/* Adds the squared differences of coordinates k..stop-1 (stop - k a
 * multiple of 4) into four accumulators, coordinate k + j into s<j % 4>:
 * the blocked order of the sums here, for doubles and for floats. */
template <class T>
KORVANE_INLINE void add_squares4(const T* x, const T* y, std::int64_t k, std::int64_t stop,
                                 T& s0, T& s1, T& s2, T& s3)
{
    for (; k < stop; k += 4) {
        const T t0 = x[k] - y[k], t1 = x[k + 1] - y[k + 1];
        const T t2 = x[k + 2] - y[k + 2], t3 = x[k + 3] - y[k + 3];
        s0 += t0 * t0;
        s1 += t1 * t1;
        s2 += t2 * t2;
        s3 += t3 * t3;
    }
}

/* sq_dist(x, y, d) when it is at most `bound`; otherwise some partial sum
 * greater than `bound` (the rest of the coordinates is skipped). */
KORVANE_INLINE double sq_dist_within(const double* x, const double* y, std::int64_t d,
                                    double bound)
{
    if (d < kBlockedDims) return sq_dist(x, y, d);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t k = 0;
    /* whole blocks of kExitEvery coordinates, each followed by a check */
    for (; k + kExitEvery <= d; k += kExitEvery) {
        add_squares4(x, y, k, k + kExitEvery, s0, s1, s2, s3);
        const double partial = (s0 + s1) + (s2 + s3);
        if (partial > bound) return partial;
    }
    const std::int64_t whole = k + (d - k) / 4 * 4;
    add_squares4(x, y, k, whole, s0, s1, s2, s3);
    double s = (s0 + s1) + (s2 + s3);
    for (k = whole; k < d; ++k) {
        const double t = x[k] - y[k];
        s += t * t;
    }
    return s;
}

/* Squared distance from x to the box lo..hi (per coordinate); at most the
 * squared distance to any point of the box. */
KORVANE_INLINE double box_sq_dist(const double* x, const double* lo, const double* hi,
                          std::int64_t d)
{
    return sum_terms([x, lo, hi](std::int64_t k) {
        double t = 0.0;
        if (x[k] < lo[k]) t = lo[k] - x[k];
        else if (x[k] > hi[k]) t = x[k] - hi[k];
        return t * t;
    }, d);
}

} /* namespace korvane */

#endif
