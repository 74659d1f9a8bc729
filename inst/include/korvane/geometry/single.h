/*  Points in single precision, for searches that only rank neighbours
 *  (the approximate neighbour graph): rows of floats scaled so that
 *  their squared distances cannot overflow, and the squared Euclidean
 *  distance between two of them.  Plain C++ (no R headers).
 */

#ifndef KORVANE_GEOMETRY_SINGLE_H
#define KORVANE_GEOMETRY_SINGLE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/geometry/distance.h"
#include "korvane/geometry/point_set.h"

namespace korvane {

/* Squared Euclidean distance in single precision with four partial sums
 * (symmetric in x and y).  The graph search compares points in single
 * precision: half the memory traffic of doubles, and ample to rank
 * neighbours; the trees recompute the weights of the edges they keep in
 * double precision. */
inline float sq_dist4(const float* x, const float* y, std::int64_t d)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    const std::int64_t whole = d / 4 * 4;
    add_squares4(x, y, 0, whole, s0, s1, s2, s3);
    for (std::int64_t k = whole; k < d; ++k) {
        const float t = x[k] - y[k];
        s0 += t * t;
    }
    return (s0 + s1) + (s2 + s3);
}

/* The points by rows in single precision, from the row-major n x d
 * doubles `rows`, scaled by the power of two `scale` (returned) that
 * brings the largest absolute coordinate into [0.5, 1): squared distances
 * of the floats can then not overflow, whatever the magnitude of the
 * data, and only differences far below the largest coordinate underflow. */
inline std::vector<float> float_rows(const double* rows, std::int64_t n, std::int64_t d,
                                     double& scale)
{
    int e = 0;
    const double top = max_abs_value(rows, n * d);
    KORVANE_ASSERT(std::isfinite(top)); /* the caller's points are finite */
    std::frexp(top, &e);
    scale = top > 0.0 ? std::ldexp(1.0, -e) : 1.0;
    std::vector<float> out(n * d);
    for (std::int64_t p = 0; p < n * d; ++p) out[p] = (float)(rows[p] * scale);
    return out;
}

} /* namespace korvane */

#endif
