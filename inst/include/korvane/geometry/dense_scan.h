/*  Squared Euclidean distances of many pairs of points at once, as blocked
 *  products: |x - y|^2 = |x|^2 + |y|^2 - 2 x.y, with the dot products of
 *  four rows and eight columns held in registers while the coordinates
 *  stream past (the way matrix products reach the arithmetic peak).
 *
 *  Plain C++ (no R headers).  The values are approximations, good to
 *  slack() of each pair: callers use them only to rule pairs out, and
 *  compute the keys of the pairs they keep with metric_key(), as every
 *  builder does, so the trees stay exact.
 *
 *  On x86-64 processors with AVX2 and FMA the scan runs in a copy
 *  compiled for them, chosen at run time; elsewhere in the same code
 *  compiled for the baseline.
 */

#ifndef KORVANE_GEOMETRY_DENSE_SCAN_H
#define KORVANE_GEOMETRY_DENSE_SCAN_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/geometry/point_set.h"

#if (defined(__GNUC__) || defined(__clang__))
#define KORVANE_VECTORS 1
#if defined(__x86_64__)
#define KORVANE_DISPATCH_AVX2 1
#endif
#endif

namespace korvane {

/* Columns of one panel: a panel holds their coordinates dimension by
 * dimension, so that eight of them load as two vectors. */
constexpr std::int64_t kPanelWidth = 8;

/* Rows of one register tile. */
constexpr std::int64_t kTileRows = 4;

/* Columns scanned against a group of rows before the next columns: 256
 * columns in 100 dimensions take 200 kB, a second-level cache's share. */
constexpr std::int64_t kScanColumns = 256;

/* The copy is scaled by 2^-kFilterShift (exact) so that sums of squared
 * norms cannot overflow; keys of the copy times kFilterToKey are keys of
 * the points. */
constexpr int kFilterShift = 4;
constexpr double kFilterToKey = 256.0; /* 2^(2 kFilterShift) */

/* The points of a PointSet in a given order, centred on their mean and
 * packed twice: by rows (n x d) and in panels of kPanelWidth columns. */
class DenseSet
{
public:
    std::int64_t n = 0, d = 0;
    Buffer<index_t> pos;   /* position in the PointSet of each entry */
    Buffer<double> rows;   /* n x d, row-major */
    Buffer<double> panels; /* one d x kPanelWidth block per panel */
    Buffer<double> norm;   /* squared norms, zeros past n */
    double max_norm = 0.0;
    double slack_factor = 0.0;

    /* Entry i is position order[i] of `pts` (position i when order is
     * null). */
    DenseSet(const PointSet& pts, const index_t* order, ThreadPool& pool, Hooks& hooks)
        : n(pts.n), d(pts.d), pos(pts.n), rows(pts.n * pts.d),
          panels(panel_count(pts.n) * kPanelWidth * pts.d, 0.0),
          norm(panel_count(pts.n) * kPanelWidth, 0.0)
    {
        for (std::int64_t i = 0; i < n; ++i) pos[i] = order ? order[i] : (index_t)i;
        Buffer<double> mean(d, 0.0);
        for (std::int64_t i = 0; i < n; ++i) {
            const double* x = pts.point(i);
            for (std::int64_t k = 0; k < d; ++k) mean[k] += x[k];
        }
        for (std::int64_t k = 0; k < d; ++k) mean[k] = n > 0 ? mean[k] / (double)n : 0.0;
        const double down = std::ldexp(1.0, -kFilterShift);
        pool.run(panel_count(n), 16, kPanelWidth * d, hooks,
                 [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t p = b; p < e; ++p) {
                double* panel = &panels[p * kPanelWidth * d];
                for (std::int64_t c = 0; c < kPanelWidth; ++c) {
                    const std::int64_t i = p * kPanelWidth + c;
                    if (i >= n) break;
                    const double* x = pts.point(pos[i]);
                    double* row = &rows[i * d];
                    double s = 0.0;
                    for (std::int64_t k = 0; k < d; ++k) {
                        const double v = (x[k] - mean[k]) * down;
                        row[k] = v;
                        panel[k * kPanelWidth + c] = v;
                        s += v * v;
                    }
                    norm[i] = s;
                }
            }
        });
        for (std::int64_t i = 0; i < n; ++i) max_norm = std::max(max_norm, norm[i]);
        /* The computed value of |x|^2 + |y|^2 - 2 x.y, the centring and the
         * exact key each err by at most about (d + 2) unit roundoffs times
         * |x|^2 + |y|^2 of the centred copy; the factor leaves a fourfold
         * margin over their sum. */
        slack_factor = 8.0 * (double)(d + 8) * std::numeric_limits<double>::epsilon();
    }

    static std::int64_t panel_count(std::int64_t n)
    {
        return (n + kPanelWidth - 1) / kPanelWidth;
    }

    /* Bound on |approximate value - key / kFilterToKey| for entries of
     * squared norms a and b. */
    double slack(double a, double b) const { return slack_factor * (a + b); }

    /* The least key (of the points) that an approximate value allows for
     * entries of squared norms a and b, never above the key. */
    double key_floor(double approx, double a, double b) const
    {
        const double lo = (approx - slack(a, b)) * kFilterToKey;
        return lo > 0.0 ? lo * (1.0 - 4.0 * std::numeric_limits<double>::epsilon()) : 0.0;
    }

    /* The approximate value below which a pair of entries of squared
     * norms a and b may have a key of at most `key` (infinity stays). */
    double value_ceiling(double key, double a, double b) const
    {
        if (!(key < std::numeric_limits<double>::infinity())) return key;
        const double v = key / kFilterToKey + slack(a, b);
        return v * (1.0 + 4.0 * std::numeric_limits<double>::epsilon()) + 1e-300;
    }
};

/* scan_rows(): calls visit(r, j, value) for each row r of A (na rows of
 * the set's d coordinates, squared norms an) and each entry j of `set`
 * in cols_begin .. cols_end-1 (cols_begin a multiple of kPanelWidth)
 * whose approximate value is below thr_r[r] or, when thr_c is not null,
 * below thr_c[j] (thr_c then has norm.size() entries, the set's entries
 * rounded up to whole panels).  The visitor may lower thresholds as it
 * goes. */

#if KORVANE_VECTORS

typedef double korvane_v4d __attribute__((vector_size(32)));
typedef double korvane_v4d_u __attribute__((vector_size(32), aligned(8)));
typedef long long korvane_v4i __attribute__((vector_size(32)));

template <class Visit>
inline __attribute__((always_inline)) void
scan_rows_body(const double* A, std::int64_t na, const double* an, const double* thr_r,
               const DenseSet& set, std::int64_t cols_begin, std::int64_t cols_end,
               const double* thr_c, Visit& visit)
{
    typedef korvane_v4d v4d;
    typedef korvane_v4d_u v4du;
    typedef korvane_v4i v4i;
    const std::int64_t d = set.d;
    const double inf = std::numeric_limits<double>::infinity();
    const v4d two = {2.0, 2.0, 2.0, 2.0};
    const v4d none = {-inf, -inf, -inf, -inf};
    for (std::int64_t c0 = cols_begin; c0 < cols_end; c0 += kScanColumns) {
        const std::int64_t c1 = std::min(cols_end, c0 + kScanColumns);
        for (std::int64_t r0 = 0; r0 < na; r0 += kTileRows) {
            const double* a[kTileRows];
            double an_t[kTileRows];
            for (std::int64_t r = 0; r < kTileRows; ++r) {
                const bool real = r0 + r < na;
                a[r] = A + (real ? r0 + r : r0) * d;
                an_t[r] = real ? an[r0 + r] : 0.0;
            }
            for (std::int64_t j0 = c0; j0 < c1; j0 += kPanelWidth) {
                const double* B = &set.panels[(j0 / kPanelWidth) * kPanelWidth * d];
                /* the 4 x 8 dot products, in eight named registers: the
                 * four rows are written out one after the other, by
                 * choice, so that every sum stays in a register of its
                 * own (the repetition is the kernel) */
                v4d s00 = {0, 0, 0, 0}, s01 = s00, s10 = s00, s11 = s00;
                v4d s20 = s00, s21 = s00, s30 = s00, s31 = s00;
                const double *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
                for (std::int64_t k = 0; k < d; ++k) {
                    const v4d b0 = *(const v4du*)(B + k * kPanelWidth);
                    const v4d b1 = *(const v4du*)(B + k * kPanelWidth + 4);
                    const v4d x0 = {a0[k], a0[k], a0[k], a0[k]};
                    s00 += x0 * b0;
                    s01 += x0 * b1;
                    const v4d x1 = {a1[k], a1[k], a1[k], a1[k]};
                    s10 += x1 * b0;
                    s11 += x1 * b1;
                    const v4d x2 = {a2[k], a2[k], a2[k], a2[k]};
                    s20 += x2 * b0;
                    s21 += x2 * b1;
                    const v4d x3 = {a3[k], a3[k], a3[k], a3[k]};
                    s30 += x3 * b0;
                    s31 += x3 * b1;
                }
                const v4d acc[kTileRows][2] = {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
                const v4d n0 = *(const v4du*)(&set.norm[j0]);
                const v4d n1 = *(const v4du*)(&set.norm[j0 + 4]);
                const v4d t0 = thr_c ? *(const v4du*)(thr_c + j0) : none;
                const v4d t1 = thr_c ? *(const v4du*)(thr_c + j0 + 4) : none;
                for (std::int64_t r = 0; r < kTileRows && r0 + r < na; ++r) {
                    const double tr = thr_r[r0 + r];
                    const v4d trv = {tr, tr, tr, tr};
                    const double base = an_t[r];
                    const v4d bv = {base, base, base, base};
                    const v4d q0 = bv + n0 - two * acc[r][0];
                    const v4d q1 = bv + n1 - two * acc[r][1];
                    const v4i m = (q0 < trv) | (q0 < t0) | (q1 < trv) | (q1 < t1);
                    if (!(m[0] | m[1] | m[2] | m[3])) continue;
                    double q[kPanelWidth];
                    for (int l = 0; l < 4; ++l) {
                        q[l] = q0[l];
                        q[l + 4] = q1[l];
                    }
                    for (std::int64_t l = 0; l < kPanelWidth; ++l) {
                        const std::int64_t j = j0 + l;
                        if (j >= c1) break;
                        if (q[l] < thr_r[r0 + r] || (thr_c && q[l] < thr_c[j]))
                            visit(r0 + r, j, q[l]);
                    }
                }
            }
        }
    }
}

#if KORVANE_DISPATCH_AVX2
template <class Visit>
__attribute__((target("avx2,fma"))) void
scan_rows_avx2(const double* A, std::int64_t na, const double* an, const double* thr_r,
               const DenseSet& set, std::int64_t cols_begin, std::int64_t cols_end,
               const double* thr_c, Visit& visit)
{
    scan_rows_body(A, na, an, thr_r, set, cols_begin, cols_end, thr_c, visit);
}

inline bool have_avx2_fma()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

template <class Visit>
void scan_rows_base(const double* A, std::int64_t na, const double* an, const double* thr_r,
                    const DenseSet& set, std::int64_t cols_begin, std::int64_t cols_end,
                    const double* thr_c, Visit& visit)
{
    scan_rows_body(A, na, an, thr_r, set, cols_begin, cols_end, thr_c, visit);
}

template <class Visit>
void scan_rows(const double* A, std::int64_t na, const double* an, const double* thr_r,
               const DenseSet& set, std::int64_t cols_begin, std::int64_t cols_end,
               const double* thr_c, Visit& visit)
{
#if KORVANE_DISPATCH_AVX2
    if (have_avx2_fma()) {
        scan_rows_avx2(A, na, an, thr_r, set, cols_begin, cols_end, thr_c, visit);
        return;
    }
#endif
    scan_rows_base(A, na, an, thr_r, set, cols_begin, cols_end, thr_c, visit);
}

#else /* no vector extensions: the same scan, a pair at a time */

template <class Visit>
void scan_rows(const double* A, std::int64_t na, const double* an, const double* thr_r,
               const DenseSet& set, std::int64_t cols_begin, std::int64_t cols_end,
               const double* thr_c, Visit& visit)
{
    const std::int64_t d = set.d;
    for (std::int64_t r = 0; r < na; ++r) {
        const double* a = A + r * d;
        for (std::int64_t j = cols_begin; j < cols_end; ++j) {
            const double* b = &set.rows[j * d];
            double s = 0.0;
            for (std::int64_t k = 0; k < d; ++k) s += a[k] * b[k];
            const double q = an[r] + set.norm[j] - 2.0 * s;
            if (q < thr_r[r] || (thr_c && q < thr_c[j])) visit(r, j, q);
        }
    }
}

#endif

} /* namespace korvane */

#endif
