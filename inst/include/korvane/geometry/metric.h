/*  The four metrics of the tree builders (Euclidean, Manhattan, maximum
 *  and Minkowski's of any order p >= 1) and their keys: of a pair of
 *  points (metric_key(), metric_key_within(), metric_key_fixed()) and of a
 *  point and a box (metric_box_key()).
 *
 *  Plain C++ (no R headers).  The Euclidean metric's keys are the squared
 *  distances of geometry/distance.h; the others sum their terms in the same order
 *  (sum_terms()), so that every metric keeps the promises made there: a
 *  partial key never exceeds the whole, and a bound from a box never
 *  exceeds the key of a point inside it.
 */

#ifndef KORVANE_GEOMETRY_METRIC_H
#define KORVANE_GEOMETRY_METRIC_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "korvane/base/assert.h"
#include "korvane/base/names.h"
#include "korvane/geometry/distance.h"

namespace korvane {

/*  A metric measures a pair of points by a key: a number that
 *  orders pairs as their distance does and costs less to compute (the
 *  square of the Euclidean distance, the sum of |x - y|^p of Minkowski's
 *  distance of order p, the largest |x - y| of the maximum distance).
 *  Each converts keys to distances and back and gives the key's term of
 *  one coordinate difference; `power` is the order p (1 for the maximum
 *  distance), by which the rounding of a key grows when a distance is
 *  turned into one.  Sums of terms are added in the order of sum_terms()
 *  (maxima need no order), so that a partial key never exceeds the whole
 *  and a bound from a box never exceeds the key of a point inside it. */
struct Euclidean
{
    static constexpr bool kMaximum = false;
    KORVANE_INLINE double term(double t) const { return t * t; }
    double key(double dist) const { return dist * dist; }
    double dist(double key) const { return std::sqrt(key); }
    double power() const { return 2.0; }
};

/* The Manhattan and the maximum distance: the sum and the largest of the
 * absolute differences, each its own key. */
template <bool Largest>
struct AbsoluteDifferences
{
    static constexpr bool kMaximum = Largest;
    KORVANE_INLINE double term(double t) const { return std::fabs(t); }
    double key(double dist) const { return dist; }
    double dist(double key) const { return key; }
    double power() const { return 1.0; }
};

typedef AbsoluteDifferences<false> Manhattan;
typedef AbsoluteDifferences<true> Maximum;

/* Orders up to this whole number raise differences to their power by
 * multiplication, several times faster than std::pow(). */
constexpr int kMultipliedPowers = 8;

struct Minkowski
{
    static constexpr bool kMaximum = false;
    double p = 2.0;
    int whole = 2;  /* p when a whole number up to kMultipliedPowers, else 0 */

    explicit Minkowski(double order = 2.0)
        : p(order),
          whole(order == std::floor(order) && order <= kMultipliedPowers ? (int)order : 0)
    {
    }

    /* the same products as whole_power(), so that keys and bounds of a
     * whole order round alike */
    KORVANE_INLINE double term(double t) const;
    double key(double dist) const { return term(dist); }
    double dist(double key) const
    {
        switch (whole) {
        case 1: return key;
        case 2: return std::sqrt(key);
        case 3: return std::cbrt(key);
        case 4: return std::sqrt(std::sqrt(key));
        case 6: return std::cbrt(std::sqrt(key));
        case 8: return std::sqrt(std::sqrt(std::sqrt(key)));
        default: return std::pow(key, 1.0 / p);
        }
    }
    double power() const { return p; }
};

/* Orders above this are measured by HighMinkowski: the keys of Minkowski
 * (sums of |t|^p) of the points scaled by point_scale() keep full
 * precision for differences down to 2^(-2040 / p) times the largest
 * coordinate, 2^-127 at p = 16, and too few binary orders beyond. */
constexpr double kPowerKeyOrders = 16.0;

/* Minkowski's distance of an order p above kPowerKeyOrders, its own key:
 * the differences are divided by the largest of them before they are
 * raised to p, so that no power overflows or underflows at any finite
 * order (the distance tends to the maximum distance as p grows).  Its
 * rounding does not follow the order of the differences as a sum of
 * powers does: bounds from boxes (bound_key()) are lowered by slack(d),
 * more than the few units of rounding of the key, and partial keys are
 * never used. */
struct HighMinkowski
{
    static constexpr bool kMaximum = false;
    double p = 2.0 * kPowerKeyOrders;

    explicit HighMinkowski(double order = 2.0 * kPowerKeyOrders) : p(order) {}

    double key(double dist) const { return dist; }
    double dist(double key) const { return key; }
    double power() const { return 1.0; }
    static double slack(std::int64_t d)
    {
        return 8.0 * (double)(d + 4) * std::numeric_limits<double>::epsilon();
    }
};

/* |t|^W for a whole W, by multiplication. */
template <int W>
KORVANE_INLINE double whole_power(double t)
{
    const double a = std::fabs(t);
    double r = a;
    for (int i = 1; i < W; ++i) r *= a;
    return r;
}

/* The key of the coordinate differences diff(k), k < d: the largest
 * |diff(k)| for the maximum distance, else the sum of their terms in the
 * order of sum_terms(). */
template <class Metric, class Diff>
KORVANE_INLINE double combine_terms(const Metric& m, Diff diff, std::int64_t d)
{
    if (Metric::kMaximum) {
        double s = 0.0;
        for (std::int64_t k = 0; k < d; ++k) s = std::max(s, std::fabs(diff(k)));
        return s;
    }
    return sum_terms([&m, &diff](std::int64_t k) { return m.term(diff(k)); }, d);
}

/* The key of HighMinkowski: the largest |diff(k)| times the p-th root of
 * the sum of the p-th powers of the differences divided by it. */
template <class Diff>
KORVANE_INLINE double combine_terms(const HighMinkowski& m, Diff diff, std::int64_t d)
{
    double top = 0.0;
    for (std::int64_t k = 0; k < d; ++k) top = std::max(top, std::fabs(diff(k)));
    if (top == 0.0) return 0.0;
    const double s = sum_terms([&m, &diff, top](std::int64_t k) {
        return std::pow(std::fabs(diff(k)) / top, m.p);
    }, d);
    return top * std::pow(s, 1.0 / m.p);
}

/* The key of the coordinate gaps gap(k) between a point and a box, or two
 * boxes: at most the key of any pair of points whose coordinates differ
 * at least by the gaps, rounding included. */
template <class Metric, class Gap>
KORVANE_INLINE double bound_key(const Metric& m, Gap gap, std::int64_t d)
{
    return combine_terms(m, gap, d);
}

template <class Gap>
KORVANE_INLINE double bound_key(const HighMinkowski& m, Gap gap, std::int64_t d)
{
    return combine_terms(m, gap, d) * (1.0 - HighMinkowski::slack(d));
}

/* The key of the pair (x, y). */
template <class Metric>
KORVANE_INLINE double metric_key(const Metric& m, const double* x, const double* y, std::int64_t d)
{
    return combine_terms(m, [x, y](std::int64_t k) { return x[k] - y[k]; }, d);
}

KORVANE_INLINE double metric_key(const Euclidean&, const double* x, const double* y, std::int64_t d)
{
    return sq_dist(x, y, d);
}

KORVANE_INLINE double Minkowski::term(double t) const
{
    switch (whole) {
    case 1: return whole_power<1>(t);
    case 2: return whole_power<2>(t);
    case 3: return whole_power<3>(t);
    case 4: return whole_power<4>(t);
    case 5: return whole_power<5>(t);
    case 6: return whole_power<6>(t);
    case 7: return whole_power<7>(t);
    case 8: return whole_power<8>(t);
    default: return std::pow(std::fabs(t), p);
    }
}

/* metric_key() of Minkowski's distance of whole order W. */
template <int W>
KORVANE_INLINE double whole_key(const double* x, const double* y, std::int64_t d)
{
    return sum_terms([x, y](std::int64_t k) { return whole_power<W>(x[k] - y[k]); }, d);
}

/* Minkowski keys: the order is chosen once per pair, outside the loop
 * over the coordinates, so that the loop of a whole order vectorises. */
KORVANE_INLINE double metric_key(const Minkowski& m, const double* x, const double* y,
                                 std::int64_t d)
{
    switch (m.whole) {
    case 1: return whole_key<1>(x, y, d);
    case 2: return whole_key<2>(x, y, d);
    case 3: return whole_key<3>(x, y, d);
    case 4: return whole_key<4>(x, y, d);
    case 5: return whole_key<5>(x, y, d);
    case 6: return whole_key<6>(x, y, d);
    case 7: return whole_key<7>(x, y, d);
    case 8: return whole_key<8>(x, y, d);
    default: return metric_key<Minkowski>(m, x, y, d);
    }
}

/* metric_key() when it is at most `bound`; otherwise some partial key
 * greater than `bound`. */
template <class Metric>
KORVANE_INLINE double metric_key_within(const Metric& m, const double* x, const double* y,
                                        std::int64_t d, double bound)
{
    if (Metric::kMaximum || d < kBlockedDims) return metric_key(m, x, y, d);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::int64_t k = 0;
    for (; k + kExitEvery <= d; k += kExitEvery) {
        for (std::int64_t j = k; j < k + kExitEvery; j += 4) {
            s0 += m.term(x[j] - y[j]);
            s1 += m.term(x[j + 1] - y[j + 1]);
            s2 += m.term(x[j + 2] - y[j + 2]);
            s3 += m.term(x[j + 3] - y[j + 3]);
        }
        const double partial = (s0 + s1) + (s2 + s3);
        if (partial > bound) return partial;
    }
    for (; k + 4 <= d; k += 4) {
        s0 += m.term(x[k] - y[k]);
        s1 += m.term(x[k + 1] - y[k + 1]);
        s2 += m.term(x[k + 2] - y[k + 2]);
        s3 += m.term(x[k + 3] - y[k + 3]);
    }
    double s = (s0 + s1) + (s2 + s3);
    for (; k < d; ++k) s += m.term(x[k] - y[k]);
    return s;
}

KORVANE_INLINE double metric_key_within(const Euclidean&, const double* x, const double* y,
                                        std::int64_t d, double bound)
{
    return sq_dist_within(x, y, d, bound);
}

KORVANE_INLINE double metric_key_within(const HighMinkowski& m, const double* x, const double* y,
                                        std::int64_t d, double)
{
    return metric_key(m, x, y, d);
}

/* Minkowski's distance of whole order W as a metric of its own, for the
 * loops of metric_key_within(). */
template <int W>
struct WholeMinkowski
{
    static constexpr bool kMaximum = false;
    KORVANE_INLINE double term(double t) const { return whole_power<W>(t); }
};

KORVANE_INLINE double metric_key_within(const Minkowski& m, const double* x, const double* y,
                                        std::int64_t d, double bound)
{
    switch (m.whole) {
    case 1: return metric_key_within(WholeMinkowski<1>(), x, y, d, bound);
    case 2: return metric_key_within(WholeMinkowski<2>(), x, y, d, bound);
    case 3: return metric_key_within(WholeMinkowski<3>(), x, y, d, bound);
    case 4: return metric_key_within(WholeMinkowski<4>(), x, y, d, bound);
    case 5: return metric_key_within(WholeMinkowski<5>(), x, y, d, bound);
    case 6: return metric_key_within(WholeMinkowski<6>(), x, y, d, bound);
    case 7: return metric_key_within(WholeMinkowski<7>(), x, y, d, bound);
    case 8: return metric_key_within(WholeMinkowski<8>(), x, y, d, bound);
    default: return metric_key_within<Minkowski>(m, x, y, d, bound);
    }
}

/* metric_key() for D dimensions known at compile time (D = 0: any d). */
template <int D, class Metric>
KORVANE_INLINE double metric_key_fixed(const Metric& m, const double* x, const double* y,
                                       std::int64_t d)
{
    return metric_key(m, x, y, D == 0 ? d : D);
}

template <int D>
KORVANE_INLINE double metric_key_fixed(const Euclidean&, const double* x, const double* y,
                                       std::int64_t d)
{
    return sq_dist_fixed<D>(x, y, d);
}

/* The key of the gaps between x and the box lo..hi (per coordinate): at
 * most the key of x and any point of the box. */
template <class Metric>
KORVANE_INLINE double metric_box_key(const Metric& m, const double* x, const double* lo,
                                     const double* hi, std::int64_t d)
{
    auto gap = [x, lo, hi](std::int64_t k) {
        if (x[k] < lo[k]) return lo[k] - x[k];
        if (x[k] > hi[k]) return x[k] - hi[k];
        return 0.0;
    };
    return bound_key(m, gap, d);
}

KORVANE_INLINE double metric_box_key(const Euclidean&, const double* x, const double* lo,
                                     const double* hi, std::int64_t d)
{
    return box_sq_dist(x, lo, hi, d);
}

/* Calls f with the metric object of a metric (the Euclidean one for
 * cosine, whose trees are built on rows of length 1; Minkowski's of order
 * p by sums of powers up to order kPowerKeyOrders, scaled beyond) and
 * returns what it returns. */
template <class F>
auto with_metric_object(MetricKind kind, double p, F f) -> decltype(f(Euclidean()))
{
    switch (kind) {
    case MetricKind::manhattan: return f(Manhattan());
    case MetricKind::maximum: return f(Maximum());
    case MetricKind::minkowski:
        KORVANE_ASSERT(p >= 1.0 && std::isfinite(p));
        if (p > kPowerKeyOrders) return f(HighMinkowski(p));
        return f(Minkowski(p));
    default: return f(Euclidean());
    }
}

} /* namespace korvane */

#endif
