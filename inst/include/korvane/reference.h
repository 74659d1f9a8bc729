/*  Reference data without clusters: points drawn from one Gaussian with
 *  the mean and covariance of the data, with a seeded generator of its
 *  own (the same seed gives the same draws on every platform and thread
 *  count; no global state).
 *
 *  Plain C++ (no R headers).  Points are column-major n x d.
 */

#ifndef KORVANE_REFERENCE_H
#define KORVANE_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "assert.h"
#include "types.h"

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

/* The mean and a factor L of the covariance (L L' = covariance, L lower
 * triangular, d x d column-major) of the rows of X, from at most
 * `max_rows` of them (evenly spread).  Directions without spread get
 * zero columns, so that draws keep the data's rank. */
struct GaussianFit
{
    std::int64_t d = 0;
    std::vector<double> mean;
    std::vector<double> factor;
};

inline GaussianFit fit_gaussian(const double* X, std::int64_t n, std::int64_t d,
                                std::int64_t max_rows)
{
    KORVANE_ASSERT(n >= 1 && d >= 1);
    GaussianFit g;
    g.d = d;
    const std::int64_t m = std::min(n, std::max<std::int64_t>(max_rows, 2));
    auto row = [&](std::int64_t q) { return q * n / m; };
    g.mean.assign((std::size_t)d, 0.0);
    for (std::int64_t j = 0; j < d; ++j) {
        long double s = 0.0L;
        for (std::int64_t q = 0; q < m; ++q) s += X[row(q) + j * n];
        g.mean[j] = (double)(s / (long double)m);
    }
    /* covariance of the centred rows */
    std::vector<double> cov((std::size_t)(d * d), 0.0), z((std::size_t)d);
    for (std::int64_t q = 0; q < m; ++q) {
        for (std::int64_t j = 0; j < d; ++j) z[j] = X[row(q) + j * n] - g.mean[j];
        for (std::int64_t a = 0; a < d; ++a) {
            const double za = z[a];
            if (za == 0.0) continue;
            for (std::int64_t b = a; b < d; ++b) cov[a + b * d] += za * z[b];
        }
    }
    const double div = m > 1 ? (double)(m - 1) : 1.0;
    for (std::int64_t a = 0; a < d; ++a)
        for (std::int64_t b = a; b < d; ++b) {
            cov[a + b * d] /= div;
            cov[b + a * d] = cov[a + b * d];
        }
    /* Cholesky factor; a pivot that rounding leaves at or below a tiny
     * fraction of its diagonal is a direction without spread */
    g.factor.assign((std::size_t)(d * d), 0.0);
    double top = 0.0;
    for (std::int64_t a = 0; a < d; ++a) top = std::max(top, cov[a + a * d]);
    const double tiny = top * 1e-12;
    std::vector<double>& L = g.factor;
    for (std::int64_t j = 0; j < d; ++j) {
        double s = cov[j + j * d];
        for (std::int64_t k = 0; k < j; ++k) s -= L[j + k * d] * L[j + k * d];
        if (!(s > tiny)) continue; /* column j stays 0 */
        const double ljj = std::sqrt(s);
        L[j + j * d] = ljj;
        for (std::int64_t i = j + 1; i < d; ++i) {
            double t = cov[i + j * d];
            for (std::int64_t k = 0; k < j; ++k) t -= L[i + k * d] * L[j + k * d];
            L[i + j * d] = t / ljj;
        }
    }
    return g;
}

/* m points drawn from the Gaussian `g` (column-major m x d). */
inline Buffer<double> draw_gaussian(const GaussianFit& g, std::int64_t m, Random& rng)
{
    const std::int64_t d = g.d;
    Buffer<double> out((std::size_t)(m * d));
    std::vector<double> z((std::size_t)d);
    for (std::int64_t i = 0; i < m; ++i) {
        for (std::int64_t j = 0; j < d; ++j) z[j] = rng.normal();
        for (std::int64_t a = 0; a < d; ++a) {
            double v = g.mean[a];
            for (std::int64_t k = 0; k <= a; ++k) v += g.factor[a + k * d] * z[k];
            out[i + a * m] = v;
        }
    }
    return out;
}

} /* namespace korvane */

#endif
