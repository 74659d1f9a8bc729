/*  Reference data without clusters, shaped like the data: independent
 *  unimodal coordinates along the data's principal axes, or along its
 *  columns, each fitted to the data's own coordinates; drawn with a seeded
 *  generator of the library's own (the same seed gives the same draws on every platform and thread
 *  count; no global state).
 *
 *  Plain C++ (no R headers).  Points are column-major n x d.
 */

#ifndef KORVANE_CHOOSE_REFERENCE_H
#define KORVANE_CHOOSE_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/types.h"

namespace korvane {

/* xoshiro256** seeded through splitmix64: a small, fast generator whose
 * stream depends on the seed alone. */
class Random
{
public:
    explicit Random(std::uint64_t seed)
    {
        for (std::uint64_t& s : s_) {
            seed += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            s = z ^ (z >> 31);
        }
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    /* uniform in (0, 1) */
    double uniform() { return ((double)(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

    /* standard normal, by the polar method (a pair at a time) */
    double normal()
    {
        if (has_spare_) {
            has_spare_ = false;
            return spare_;
        }
        double u, v, s;
        do {
            u = 2.0 * uniform() - 1.0;
            v = 2.0 * uniform() - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        spare_ = v * f;
        has_spare_ = true;
        return u * f;
    }

    /* uniform on 0 .. n-1 */
    std::int64_t below(std::int64_t n) { return (std::int64_t)(uniform() * (double)n); }

private:
    std::uint64_t s_[4];
    double spare_ = 0.0;
    bool has_spare_ = false;

    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

/* The principal axes of a set of points: its centre, the directions in
 * which it spreads (column-major d x q, orthonormal, by decreasing
 * spread), the standard deviation along each, and the range of the
 * points' coordinates along each. */
struct PrincipalAxes
{
    std::int64_t d = 0, q = 0;
    std::vector<double> centre, axes, sd, lo, hi;
};

/* Eigenvalues (decreasing) and eigenvectors (columns, column-major) of
 * the symmetric d x d matrix A, by cyclic Jacobi rotations. */
inline void symmetric_eigen(std::vector<double> A, std::int64_t d, std::vector<double>& values,
                            std::vector<double>& vectors)
{
    std::vector<double> V((std::size_t)(d * d), 0.0);
    for (std::int64_t i = 0; i < d; ++i) V[i + i * d] = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0, diag = 0.0;
        for (std::int64_t i = 0; i < d; ++i) {
            diag += A[i + i * d] * A[i + i * d];
            for (std::int64_t j = i + 1; j < d; ++j) off += A[i + j * d] * A[i + j * d];
        }
        if (!(off > 1e-30 * diag)) break;
        for (std::int64_t p = 0; p < d; ++p) {
            for (std::int64_t r = p + 1; r < d; ++r) {
                const double apr = A[p + r * d];
                if (apr == 0.0) continue;
                const double theta = (A[r + r * d] - A[p + p * d]) / (2.0 * apr);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (std::int64_t k = 0; k < d; ++k) {
                    const double akp = A[k + p * d], akr = A[k + r * d];
                    A[k + p * d] = c * akp - s * akr;
                    A[k + r * d] = s * akp + c * akr;
                }
                for (std::int64_t k = 0; k < d; ++k) {
                    const double apk = A[p + k * d], ark = A[r + k * d];
                    A[p + k * d] = c * apk - s * ark;
                    A[r + k * d] = s * apk + c * ark;
                }
                for (std::int64_t k = 0; k < d; ++k) {
                    const double vkp = V[k + p * d], vkr = V[k + r * d];
                    V[k + p * d] = c * vkp - s * vkr;
                    V[k + r * d] = s * vkp + c * vkr;
                }
            }
        }
    }
    std::vector<std::int64_t> order((std::size_t)d);
    for (std::int64_t i = 0; i < d; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&A, d](std::int64_t a, std::int64_t b) { return A[a + a * d] > A[b + b * d]; });
    values.resize((std::size_t)d);
    vectors.resize((std::size_t)(d * d));
    for (std::int64_t j = 0; j < d; ++j) {
        values[j] = A[order[j] + order[j] * d];
        for (std::int64_t i = 0; i < d; ++i) vectors[i + j * d] = V[i + order[j] * d];
    }
}

/* The principal axes of the m points S (column-major m x d).  Directions
 * whose spread is below 1e-9 times the largest are left out, so that
 * draws keep the data's rank. */
inline PrincipalAxes principal_axes(const double* S, std::int64_t m, std::int64_t d)
{
    KORVANE_ASSERT(m >= 1 && d >= 1);
    PrincipalAxes ax;
    ax.d = d;
    ax.centre.assign((std::size_t)d, 0.0);
    for (std::int64_t j = 0; j < d; ++j) {
        long double s = 0.0L;
        for (std::int64_t i = 0; i < m; ++i) s += S[i + j * m];
        ax.centre[j] = (double)(s / (long double)m);
    }
    std::vector<double> cov((std::size_t)(d * d), 0.0), z((std::size_t)d);
    for (std::int64_t i = 0; i < m; ++i) {
        for (std::int64_t j = 0; j < d; ++j) z[j] = S[i + j * m] - ax.centre[j];
        for (std::int64_t a = 0; a < d; ++a) {
            if (z[a] == 0.0) continue;
            for (std::int64_t b = a; b < d; ++b) cov[a + b * d] += z[a] * z[b];
        }
    }
    const double div = m > 1 ? (double)(m - 1) : 1.0;
    for (std::int64_t a = 0; a < d; ++a)
        for (std::int64_t b = a; b < d; ++b) {
            cov[a + b * d] /= div;
            cov[b + a * d] = cov[a + b * d];
        }
    std::vector<double> values, vectors;
    symmetric_eigen(cov, d, values, vectors);
    const double top = std::sqrt(std::max(0.0, values.empty() ? 0.0 : values[0]));
    for (std::int64_t j = 0; j < d; ++j) {
        const double sd = std::sqrt(std::max(0.0, values[j]));
        if (!(top > 0.0) || !(sd > 1e-9 * top)) break;
        ax.sd.push_back(sd);
        ax.axes.insert(ax.axes.end(), vectors.begin() + j * d, vectors.begin() + (j + 1) * d);
    }
    ax.q = (std::int64_t)ax.sd.size();
    ax.lo.assign((std::size_t)ax.q, std::numeric_limits<double>::infinity());
    ax.hi.assign((std::size_t)ax.q, -std::numeric_limits<double>::infinity());
    for (std::int64_t i = 0; i < m; ++i) {
        for (std::int64_t j = 0; j < d; ++j) z[j] = S[i + j * m] - ax.centre[j];
        for (std::int64_t a = 0; a < ax.q; ++a) {
            double score = 0.0;
            for (std::int64_t j = 0; j < d; ++j) score += z[j] * ax.axes[j + a * d];
            ax.lo[a] = std::min(ax.lo[a], score);
            ax.hi[a] = std::max(ax.hi[a], score);
        }
    }
    return ax;
}

/* A unimodal distribution on the line: the distribution function, linear
 * between the knots (x increasing, F increasing from 0 to 1; two knots at
 * one x hold an atom). */
struct UnimodalFit
{
    std::vector<double> x, F;

    /* the value at probability u in (0, 1) */
    double quantile(double u) const
    {
        const std::size_t j = (std::size_t)(std::upper_bound(F.begin(), F.end(), u) - F.begin());
        if (j == 0) return x.front();
        if (j >= F.size()) return x.back();
        const double span = F[j] - F[j - 1];
        if (!(span > 0.0)) return x[j];
        return x[j - 1] + (x[j] - x[j - 1]) * (u - F[j - 1]) / span;
    }
};

namespace reference_detail {

/* Whether b turns left of the line from a to c (for the hulls below). */
inline double turn(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

} /* namespace reference_detail */

/* The unimodal distribution closest to the sorted values v[0..m-1]: for a
 * mode at each of 17 evenly spaced order statistics, the greatest convex
 * minorant of the empirical distribution function left of the mode and
 * its least concave majorant right of it (the closest distribution whose
 * density rises to the mode and falls after it); the mode whose fit
 * departs least from the data (the largest gap between the two
 * distribution functions, as the dip of unimodality measures it) is kept.
 * A unimodal column is kept as it is, skew and tails included; two or more
 * modes are flattened into a plateau between them. */
inline UnimodalFit fit_unimodal(const std::vector<double>& v)
{
    using reference_detail::turn;
    const std::int64_t m = (std::int64_t)v.size();
    KORVANE_ASSERT(m >= 1);
    UnimodalFit best;
    if (m == 1 || v.front() == v.back()) {
        best.x = {v.front(), v.front()};
        best.F = {0.0, 1.0};
        return best;
    }
    auto Fi = [m](std::int64_t i) { return (double)i / (double)(m - 1); };
    double best_dev = std::numeric_limits<double>::infinity();
    std::vector<std::int64_t> hull;
    std::vector<std::int64_t> prev_modes;
    for (int g = 0; g <= 16; ++g) {
        const std::int64_t c = (std::int64_t)std::llround((double)g * (double)(m - 1) / 16.0);
        if (!prev_modes.empty() && prev_modes.back() == c) continue;
        prev_modes.push_back(c);
        hull.clear();
        /* lower hull of the points 0 .. c (convex, from the left) */
        for (std::int64_t i = 0; i <= c; ++i) {
            while (hull.size() >= 2) {
                const std::int64_t a = hull[hull.size() - 2], b = hull.back();
                if (turn(v[a], Fi(a), v[b], Fi(b), v[i], Fi(i)) <= 0.0) hull.pop_back();
                else break;
            }
            hull.push_back(i);
        }
        /* upper hull of the points c .. m-1 (concave, to the right) */
        const std::size_t left = hull.size();
        for (std::int64_t i = c + 1; i < m; ++i) {
            while (hull.size() >= left + 1) {
                const std::int64_t a = hull[hull.size() - 2], b = hull.back();
                if (turn(v[a], Fi(a), v[b], Fi(b), v[i], Fi(i)) >= 0.0) hull.pop_back();
                else break;
            }
            hull.push_back(i);
        }
        /* the largest departure of the data from the fit */
        double dev = 0.0;
        std::size_t h = 0;
        for (std::int64_t i = 0; i < m; ++i) {
            while (h + 1 < hull.size() && hull[h + 1] <= i) ++h;
            double G;
            if (hull[h] == i || h + 1 >= hull.size()) {
                G = Fi(hull[h]);
            } else {
                const std::int64_t a = hull[h], b = hull[h + 1];
                const double span = v[b] - v[a];
                G = span > 0.0 ? Fi(a) + (Fi(b) - Fi(a)) * (v[i] - v[a]) / span : Fi(a);
            }
            dev = std::max(dev, std::fabs(G - Fi(i)));
        }
        if (dev < best_dev) {
            best_dev = dev;
            best.x.clear();
            best.F.clear();
            for (std::int64_t i : hull) {
                best.x.push_back(v[i]);
                best.F.push_back(Fi(i));
            }
        }
    }
    return best;
}

/* The two kinds of data without clusters the choice of k compares with:
 * independent unimodal coordinates along the principal axes of the data,
 * or along its own columns. */
enum class Reference { axes, columns };

/* What the draws of both kinds need: the principal axes, and the unimodal
 * fit of the data's coordinates along each principal axis and along each
 * column. */
struct ReferenceShape
{
    PrincipalAxes ax;
    std::vector<UnimodalFit> along_axes, along_columns;
};

/* The shape of the m points S (column-major m x d) for reference draws. */
inline ReferenceShape reference_shape(const double* S, std::int64_t m, std::int64_t d)
{
    ReferenceShape rs;
    rs.ax = principal_axes(S, m, d);
    const PrincipalAxes& ax = rs.ax;
    std::vector<double> v((std::size_t)m);
    for (std::int64_t a = 0; a < ax.q; ++a) {
        for (std::int64_t i = 0; i < m; ++i) {
            double score = 0.0;
            for (std::int64_t j = 0; j < d; ++j)
                score += (S[i + j * m] - ax.centre[j]) * ax.axes[j + a * d];
            v[i] = score;
        }
        std::sort(v.begin(), v.end());
        rs.along_axes.push_back(fit_unimodal(v));
    }
    for (std::int64_t j = 0; j < d; ++j) {
        v.assign(S + j * m, S + (j + 1) * m);
        std::sort(v.begin(), v.end());
        rs.along_columns.push_back(fit_unimodal(v));
    }
    return rs;
}

/* m points without clusters (column-major m x d) shaped like the points of
 * `rs`: independent draws from the unimodal fit along each principal axis,
 * or along each column (keeping each one's spread, skew and tails, but not
 * its modes, nor the dependence between them). */
inline Buffer<double> draw_reference(const ReferenceShape& rs, Reference kind, std::int64_t m,
                                     Random& rng)
{
    const PrincipalAxes& ax = rs.ax;
    const std::int64_t d = ax.d, q = ax.q;
    Buffer<double> out((std::size_t)(m * d));
    if (kind == Reference::columns) {
        for (std::int64_t j = 0; j < d; ++j)
            for (std::int64_t i = 0; i < m; ++i)
                out[i + j * m] = rs.along_columns[j].quantile(rng.uniform());
        return out;
    }
    std::vector<double> z((std::size_t)q);
    for (std::int64_t i = 0; i < m; ++i) {
        for (std::int64_t a = 0; a < q; ++a) z[a] = rs.along_axes[a].quantile(rng.uniform());
        for (std::int64_t j = 0; j < d; ++j) {
            double v = ax.centre[j];
            for (std::int64_t a = 0; a < q; ++a) v += z[a] * ax.axes[j + a * d];
            out[i + j * m] = v;
        }
    }
    return out;
}

} /* namespace korvane */

#endif
