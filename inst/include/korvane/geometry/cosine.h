/*  The cosine metric, 1 - cos(a, b), as the Euclidean geometry of the rows
 *  scaled to length 1: for such rows |a - b|^2 = 2 (1 - cos(a, b)).
 *
 *  Plain C++ (no R headers).  Squaring (and halving) keeps the order of
 *  distances, so the tree of the scaled rows, their core distances and
 *  mutual reachability carry over; unit_rows() gives the geometry in which
 *  trees, the refinement and new points are measured, and
 *  cosine_of_euclidean() turns a distance measured there into a cosine
 *  distance (to_cosine() in mst/tree_result.h turns a whole tree).
 */

#ifndef KORVANE_GEOMETRY_COSINE_H
#define KORVANE_GEOMETRY_COSINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvane/base/assert.h"
#include "korvane/base/types.h"

namespace korvane {

/* Whether every row of the column-major n x d matrix X has a coordinate
 * other than 0 (rows of length 0 have no direction); when not, `row` is
 * the first such row. */
inline bool rows_have_direction(const double* X, std::int64_t n, std::int64_t d,
                                std::int64_t* row = nullptr)
{
    for (std::int64_t i = 0; i < n; ++i) {
        bool any = false;
        for (std::int64_t j = 0; j < d && !any; ++j) any = X[i + j * n] != 0.0;
        if (!any) {
            if (row) *row = i;
            return false;
        }
    }
    return true;
}

/* The rows of X (column-major n x d, no row of length 0) scaled to length
 * 1, column-major.  Each row is divided by its largest absolute value
 * first, so that its squares neither overflow nor underflow. */
inline Buffer<double> unit_rows(const double* X, std::int64_t n, std::int64_t d)
{
    Buffer<double> Y((std::size_t)(n * d));
    for (std::int64_t i = 0; i < n; ++i) {
        double top = 0.0;
        for (std::int64_t j = 0; j < d; ++j) top = std::max(top, std::fabs(X[i + j * n]));
        KORVANE_ASSERT(top > 0.0);
        long double s = 0.0L; /* summed as R's rowSums() sums */
        for (std::int64_t j = 0; j < d; ++j) {
            const double y = X[i + j * n] / top;
            Y[i + j * n] = y;
            s += (long double)(y * y);
        }
        const double len = std::sqrt((double)s);
        for (std::int64_t j = 0; j < d; ++j) Y[i + j * n] /= len;
    }
    return Y;
}

/* A Euclidean distance between rows of length 1 as a cosine distance. */
inline double cosine_of_euclidean(double dist)
{
    return dist * dist / 2.0;
}

} /* namespace korvane */

#endif
