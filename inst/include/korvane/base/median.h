/*  The median of a range of values, as the noise rule and the refinement
 *  take it.  Plain C++.
 */

#ifndef KORVANE_BASE_MEDIAN_H
#define KORVANE_BASE_MEDIAN_H

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvane {

/* The median of the values x[0 .. len-1] (reordered), NaN for none. */
inline double median_of(double* x, std::int64_t len)
{
    if (len == 0) return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t h = len / 2;
    std::nth_element(x, x + h, x + len);
    const double upper = x[h];
    if (len % 2 == 1) return upper;
    const double lower = *std::max_element(x, x + h);
    /* the midpoint, rounded once */
    return (double)(((long double)lower + (long double)upper) / 2.0L);
}

} /* namespace korvane */

#endif
