/*  The geometry of the parts of a point set split in space, for the build
 *  of its tree from parts (korvane.distributed in Python): points checked
 *  and put in the tree's geometry, lower bounds on keys from boxes, keys
 *  between small sets, and the points near a place.
 *
 *  Plain C++ (no R headers).  Points are column-major n x d in the tree's
 *  geometry (rows of length 1 for the cosine metric), unscaled; keys are
 *  those of the points scaled by the whole set's power of two `scale`, as
 *  every builder computes them.
 */

#ifndef KORVANE_DISTRIBUTED_GEOMETRY_H
#define KORVANE_DISTRIBUTED_GEOMETRY_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/input_error.h"
#include "korvane/base/names.h"
#include "korvane/base/types.h"
#include "korvane/geometry/cosine.h"
#include "korvane/geometry/metric.h"

namespace korvane {

/* Rows of a block of the points (column-major n x d) checked as the
 * library checks points, every value finite and, for the cosine metric,
 * every row of some length (an InputError of the "points", its row
 * counted in the block), and written into `out` (n x d) in the tree's
 * geometry. */
inline void part_rows(const double* X, std::int64_t n, std::int64_t d, MetricKind metric,
                      double* out)
{
    for (std::int64_t i = 0; i < n * d; ++i)
        if (!std::isfinite(X[i])) throw InputError("points", InputError::kNotFinite);
    if (metric != MetricKind::cosine || n == 0) {
        std::copy(X, X + n * d, out);
        return;
    }
    std::int64_t row = 0;
    if (!rows_have_direction(X, n, d, &row))
        throw InputError("points", InputError::kNoDirection, 0, 0, 0, row);
    const Buffer<double> unit = unit_rows(X, n, d);
    std::copy(unit.begin(), unit.end(), out);
}

/* A lower bound on the keys between points of the boxes lo_a .. hi_a and
 * lo_b .. hi_b (d coordinates each, unscaled); a point is a box whose
 * corners are equal. */
template <class Metric>
double box_key(const double* lo_a, const double* hi_a, const double* lo_b, const double* hi_b,
               std::int64_t d, double scale, const Metric& metric)
{
    auto gap = [&](std::int64_t k) {
        if (lo_a[k] > hi_b[k]) return lo_a[k] * scale - hi_b[k] * scale;
        if (lo_b[k] > hi_a[k]) return lo_b[k] * scale - hi_a[k] * scale;
        return 0.0;
    };
    return bound_key(metric, gap, d);
}

/* The lower bound on the keys between row i of X (n x d) and the points
 * of the box lo .. hi. */
template <class Metric>
double row_box_key(const double* X, std::int64_t n, std::int64_t i, const double* lo,
                   const double* hi, std::int64_t d, double scale, const Metric& metric)
{
    auto gap = [&](std::int64_t k) {
        const double x = X[i + k * n];
        if (x < lo[k]) return lo[k] * scale - x * scale;
        if (x > hi[k]) return x * scale - hi[k] * scale;
        return 0.0;
    };
    return bound_key(metric, gap, d);
}

/* The key between row i of X (n x d) and row j of Y (m x d). */
template <class Metric>
double rows_key(const double* X, std::int64_t n, std::int64_t i, const double* Y, std::int64_t m,
                std::int64_t j, std::int64_t d, double scale, const Metric& metric)
{
    return combine_terms(metric, [&](std::int64_t k) {
        return X[i + k * n] * scale - Y[j + k * m] * scale;
    }, d);
}

/* Keys between the rows of A (na x d) and of B (nb x d) into out (na x
 * nb, row-major), computed as the builders compute them. */
template <class Metric>
void keys_between(const double* A, std::int64_t na, const double* B, std::int64_t nb,
                  std::int64_t d, double scale, const Metric& metric, double* out)
{
    std::vector<double> x(d), y(d);
    for (std::int64_t i = 0; i < na; ++i) {
        for (std::int64_t k = 0; k < d; ++k) x[k] = A[i + k * na] * scale;
        for (std::int64_t j = 0; j < nb; ++j) {
            for (std::int64_t k = 0; k < d; ++k) y[k] = B[j + k * nb] * scale;
            out[i * nb + j] = metric_key(metric, x.data(), y.data(), d);
        }
    }
}

/* The place midway between the closest rows of A (na x d) and B (nb x d)
 * (the first of equal keys), into `at` (d values, unscaled): where two
 * parts' points come nearest, as samples of them show. */
template <class Metric>
void closest_place(const double* A, std::int64_t na, const double* B, std::int64_t nb,
                   std::int64_t d, double scale, const Metric& metric, double* at)
{
    KORVANE_ASSERT(na >= 1 && nb >= 1);
    std::int64_t bi = 0, bj = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::int64_t i = 0; i < na; ++i)
        for (std::int64_t j = 0; j < nb; ++j) {
            const double k = rows_key(A, na, i, B, nb, j, d, scale, metric);
            if (k < best) {
                best = k;
                bi = i;
                bj = j;
            }
        }
    for (std::int64_t k = 0; k < d; ++k) at[k] = 0.5 * (A[bi + k * na] + B[bj + k * nb]);
}

/* The rows of X (n x d) of the `count` smallest keys to the place `at` (d
 * values), increasing (ties by row). */
template <class Metric>
std::vector<std::int64_t> rows_near(const double* X, std::int64_t n, std::int64_t d,
                                    const double* at, std::int64_t count, double scale,
                                    const Metric& metric)
{
    std::vector<std::pair<double, std::int64_t>> keyed(n);
    for (std::int64_t i = 0; i < n; ++i)
        keyed[i] = {row_box_key(X, n, i, at, at, d, scale, metric), i};
    const std::int64_t m = std::min(count, n);
    std::partial_sort(keyed.begin(), keyed.begin() + m, keyed.end());
    std::vector<std::int64_t> rows(m);
    for (std::int64_t t = 0; t < m; ++t) rows[t] = keyed[t].second;
    std::sort(rows.begin(), rows.end());
    return rows;
}

/* The cell of a k-d split of each row of X (n x d, column-major) into
 * out: the split's nodes hold dim[v] (-1 at a leaf), the cut (rows at or
 * beyond it go right), the two children, and a leaf's cell. */
inline void split_cells(const double* X, std::int64_t n, const std::int64_t* dim,
                        const double* cut, const std::int64_t* left, const std::int64_t* right,
                        const std::int64_t* cell, std::int16_t* out)
{
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t v = 0;
        while (dim[v] >= 0) v = X[i + dim[v] * n] >= cut[v] ? right[v] : left[v];
        out[i] = (std::int16_t)cell[v];
    }
}

} /* namespace korvane */

#endif
