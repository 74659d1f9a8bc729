/*  k-means from a given partition: centroid iterations that move points
 *  to their nearest centroid, then single-point transfers until no move
 *  lowers the sum of squared distances to the centroids.
 *
 *  Plain C++ (no R headers).  The points are rows of a row-major m x d
 *  array.  The centroid iterations keep for every point an upper bound on
 *  the distance to its own centroid and a lower bound on the distance to
 *  any other, and look at all centroids only for the points whose bounds
 *  overlap; after the first few iterations that is a few points near the
 *  boundaries.  The transfer passes then move a point from cluster a to b
 *  when n_a / (n_a - 1) |x - c_a|^2 > n_b / (n_b + 1) |x - c_b|^2, which
 *  strictly lowers the sum, so the result is a partition that no single
 *  move improves (and every point is nearest its own centroid).
 *
 *  Everything is deterministic: per point the work is the same whatever
 *  the thread, ties go to the lower cluster number, and sums are formed in
 *  fixed chunks added in order, so the result does not depend on the
 *  number of threads.
 */

#ifndef KORVANE_KMEANS_H
#define KORVANE_KMEANS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "assert.h"
#include "hooks.h"
#include "parallel.h"
#include "types.h"

namespace korvane {

/* Points per chunk of the centroid iterations: also the unit in which
 * centroid sums are formed before being added in order. */
constexpr std::int64_t kMeansGrain = 4096;

/* Largest number of centroid iterations, and of transfer passes. */
constexpr int kMeansIterations = 50;

/* The outcome of kmeans_from(). */
struct KMeansFit
{
    bool ok = false;   /* false: a cluster emptied or the start was degenerate */
    int iterations = 0;
    int transfers = 0; /* points moved by the transfer passes */
};

namespace kmeans_detail {

inline double sq(const double* x, const double* c, std::int64_t d)
{
    double s = 0.0;
    for (std::int64_t j = 0; j < d; ++j) {
        const double t = x[j] - c[j];
        s += t * t;
    }
    return s;
}

/* Centroids (k x d, row-major) of the labelled rows, and the cluster
 * sizes; sums formed per chunk of kMeansGrain rows and added in chunk
 * order. */
inline void centroids(const double* Y, std::int64_t m, std::int64_t d, const std::int32_t* lab,
                      std::int64_t k, ThreadPool& pool, Hooks& hooks, std::vector<double>& c,
                      std::vector<std::int64_t>& size)
{
    const std::int64_t chunks = (m + kMeansGrain - 1) / kMeansGrain;
    std::vector<double> part((std::size_t)(chunks * k * d), 0.0);
    std::vector<std::int64_t> cnt((std::size_t)(chunks * k), 0);
    pool.run(chunks, 1, kMeansGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t ch = b; ch < e; ++ch) {
            double* s = &part[(std::size_t)(ch * k * d)];
            std::int64_t* q = &cnt[(std::size_t)(ch * k)];
            const std::int64_t lo = ch * kMeansGrain, hi = std::min(m, lo + kMeansGrain);
            for (std::int64_t i = lo; i < hi; ++i) {
                const std::int64_t a = lab[i];
                ++q[a];
                for (std::int64_t j = 0; j < d; ++j) s[a * d + j] += Y[i * d + j];
            }
        }
    });
    c.assign((std::size_t)(k * d), 0.0);
    size.assign((std::size_t)k, 0);
    for (std::int64_t ch = 0; ch < chunks; ++ch) {
        for (std::int64_t a = 0; a < k; ++a) {
            size[a] += cnt[ch * k + a];
            for (std::int64_t j = 0; j < d; ++j) c[a * d + j] += part[(ch * k + a) * d + j];
        }
    }
    for (std::int64_t a = 0; a < k; ++a)
        if (size[a] > 0)
            for (std::int64_t j = 0; j < d; ++j) c[a * d + j] /= (double)size[a];
}

} /* namespace kmeans_detail */

/* k-means of the m rows of Y (row-major, m x d) started from the
 * centroids of the labels `lab` (0 .. k-1, every cluster non-empty),
 * which it updates.  Fails (ok = false, lab as it ended) when two starting
 * centroids coincide or a cluster empties. */
inline KMeansFit kmeans_from(const double* Y, std::int64_t m, std::int64_t d, std::int32_t* lab,
                             std::int64_t k, ThreadPool& pool, Hooks& hooks)
{
    using namespace kmeans_detail;
    KMeansFit fit;
    std::vector<double> c, c_old;
    std::vector<std::int64_t> size;
    centroids(Y, m, d, lab, k, pool, hooks, c, size);
    for (std::int64_t a = 0; a < k; ++a) {
        if (size[a] == 0) return fit;
        for (std::int64_t b = 0; b < a; ++b)
            if (sq(&c[a * d], &c[b * d], d) == 0.0) return fit;
    }
    if (k < 2) {
        fit.ok = true;
        return fit;
    }

    /* centroid iterations with bounds on the (not squared) distances */
    std::vector<double> upper((std::size_t)m), lower((std::size_t)m);
    std::vector<double> half_gap((std::size_t)k), shift((std::size_t)k);
    auto nearest_two = [&](const double* x, std::int32_t& a, double& d1, double& d2) {
        d1 = d2 = std::numeric_limits<double>::infinity();
        a = 0;
        for (std::int64_t b = 0; b < k; ++b) {
            const double s = sq(x, &c[b * d], d);
            if (s < d1) {
                d2 = d1;
                d1 = s;
                a = (std::int32_t)b;
            } else if (s < d2) {
                d2 = s;
            }
        }
        d1 = std::sqrt(d1);
        d2 = std::sqrt(d2);
    };
    const std::int64_t chunks = (m + kMeansGrain - 1) / kMeansGrain;
    std::vector<std::int64_t> moved((std::size_t)chunks);
    bool first = true;
    for (fit.iterations = 1; fit.iterations <= kMeansIterations; ++fit.iterations) {
        for (std::int64_t a = 0; a < k; ++a) {
            double g = std::numeric_limits<double>::infinity();
            for (std::int64_t b = 0; b < k; ++b)
                if (b != a) g = std::min(g, sq(&c[a * d], &c[b * d], d));
            half_gap[a] = std::sqrt(g) / 2.0;
        }
        pool.run(chunks, 1, kMeansGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t ch = b; ch < e; ++ch) {
                std::int64_t mv = 0;
                const std::int64_t lo = ch * kMeansGrain, hi = std::min(m, lo + kMeansGrain);
                for (std::int64_t i = lo; i < hi; ++i) {
                    const double* x = &Y[i * d];
                    const std::int32_t was = lab[i];
                    if (!first) {
                        const double bound = std::max(half_gap[was], lower[i]);
                        if (upper[i] <= bound) continue;
                        upper[i] = std::sqrt(sq(x, &c[was * d], d));
                        if (upper[i] <= bound) continue;
                    }
                    std::int32_t a;
                    double d1, d2;
                    nearest_two(x, a, d1, d2);
                    /* ties stay with the cluster the point is in */
                    if (a != was && std::sqrt(sq(x, &c[was * d], d)) == d1) a = was;
                    upper[i] = d1;
                    lower[i] = d2;
                    if (a != was) {
                        lab[i] = a;
                        ++mv;
                    }
                }
                moved[ch] = mv;
            }
        });
        first = false;
        std::int64_t n_moved = 0;
        for (std::int64_t mv : moved) n_moved += mv;
        if (n_moved == 0) break;
        c_old = c;
        centroids(Y, m, d, lab, k, pool, hooks, c, size);
        for (std::int64_t a = 0; a < k; ++a)
            if (size[a] == 0) return fit;
        double top = 0.0;
        for (std::int64_t a = 0; a < k; ++a) {
            shift[a] = std::sqrt(sq(&c[a * d], &c_old[a * d], d));
            top = std::max(top, shift[a]);
        }
        for (std::int64_t i = 0; i < m; ++i) {
            upper[i] += shift[lab[i]];
            lower[i] -= top;
        }
    }
    fit.iterations = std::min(fit.iterations, kMeansIterations);

    /* single-point transfers, in point order, with the centroids kept up
     * to date after every move */
    for (int pass = 0; pass < kMeansIterations; ++pass) {
        std::int64_t moves = 0;
        for (std::int64_t i = 0; i < m; ++i) {
            const double* x = &Y[i * d];
            const std::int32_t a = lab[i];
            if (size[a] <= 1) continue;
            const double na = (double)size[a];
            const double stay = na / (na - 1.0) * sq(x, &c[a * d], d);
            std::int32_t to = -1;
            double best = stay;
            for (std::int64_t b = 0; b < k; ++b) {
                if (b == a) continue;
                const double nb = (double)size[b];
                const double cost = nb / (nb + 1.0) * sq(x, &c[b * d], d);
                if (cost < best) {
                    best = cost;
                    to = (std::int32_t)b;
                }
            }
            if (to < 0) continue;
            const double nb = (double)size[to];
            for (std::int64_t j = 0; j < d; ++j) {
                c[a * d + j] += (c[a * d + j] - x[j]) / (na - 1.0);
                c[to * d + j] += (x[j] - c[to * d + j]) / (nb + 1.0);
            }
            --size[a];
            ++size[to];
            lab[i] = to;
            ++moves;
            if ((i & 0xfff) == 0) hooks.tick(4096 * k);
        }
        hooks.tick(m * k);
        fit.transfers += (int)std::min<std::int64_t>(moves, 1 << 30);
        if (moves == 0) break;
    }
    fit.ok = true;
    return fit;
}

} /* namespace korvane */

#endif
