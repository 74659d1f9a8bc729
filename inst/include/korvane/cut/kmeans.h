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

#ifndef KORVANE_CUT_KMEANS_H
#define KORVANE_CUT_KMEANS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"

namespace korvane {

/* Points per chunk of the centroid iterations: also the unit in which
 * centroid sums are formed before being added in order. */
constexpr std::int64_t kMeansGrain = 4096;

/* Largest number of centroid iterations, and of transfer passes. */
constexpr int kMeansIterations = 50;

/* Largest number of cycles over the points of one quick-transfer stage. */
constexpr std::int64_t kQuickSteps = 50;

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

/* The means (k x d, row-major) and sizes of k clusters from the sums
 * and counts of `chunks` chunks of rows (part: chunks x k x d, cnt:
 * chunks x k), added in chunk order whatever the threads did. */
inline void means_of_chunks(const std::vector<double>& part, const std::vector<std::int64_t>& cnt,
                            std::int64_t chunks, std::int64_t k, std::int64_t d,
                            std::vector<double>& c, std::vector<std::int64_t>& size)
{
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
        /* summed here, then stored: chunks side by side on other threads
         * share the cache lines at the ends of their parts */
        std::vector<double> sl((std::size_t)(k * d));
        std::vector<std::int64_t> ql((std::size_t)k);
        for (std::int64_t ch = b; ch < e; ++ch) {
            std::fill(sl.begin(), sl.end(), 0.0);
            std::fill(ql.begin(), ql.end(), 0);
            const std::int64_t lo = ch * kMeansGrain, hi = std::min(m, lo + kMeansGrain);
            for (std::int64_t i = lo; i < hi; ++i) {
                const std::int64_t a = lab[i];
                ++ql[a];
                for (std::int64_t j = 0; j < d; ++j) sl[a * d + j] += Y[i * d + j];
            }
            std::copy(sl.begin(), sl.end(), &part[(std::size_t)(ch * k * d)]);
            std::copy(ql.begin(), ql.end(), &cnt[(std::size_t)(ch * k)]);
        }
    });
    means_of_chunks(part, cnt, chunks, k, d, c, size);
}

} /* namespace kmeans_detail */

/* k-means of the m rows of Y (row-major, m x d) started from the
 * centroids of the labels `lab` (0 .. k-1, every cluster non-empty),
 * which it updates.  Fails (ok = false, lab as it ended) when two starting
 * centroids coincide or a cluster is left empty.
 *
 * Every point first goes to its nearest starting centroid.  Then
 * Hartigan and Wong's transfers run: an optimal-transfer pass over the
 * points moves a point from its cluster a to the cluster b for which
 * n_b / (n_b + 1) |x - c_b|^2 is smallest when that is below
 * n_a / (n_a - 1) |x - c_a|^2, with the two centroids brought up to date
 * at once; it looks only at the clusters changed within the last pass (the
 * live set).  A quick-transfer stage then tries, over and over, only each
 * point's second-best cluster, until a full cycle moves nothing.  The two
 * stages alternate until an optimal-transfer pass moves no point (or
 * kMeansIterations rounds). */
inline KMeansFit kmeans_from(const double* Y, std::int64_t m, std::int64_t d, std::int32_t* lab,
                             std::int64_t k, ThreadPool& pool, Hooks& hooks)
{
    using namespace kmeans_detail;
    KMeansFit fit;
    std::vector<double> c;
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

    /* the nearest and second-nearest starting centroid of every point
     * (ties to the lower number) */
    std::vector<std::int32_t> second((std::size_t)m);
    pool.run(m, kMeansGrain, k, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i) {
            const double* x = &Y[i * d];
            std::int32_t i1 = 0, i2 = 1;
            double d1 = sq(x, &c[0], d), d2 = sq(x, &c[d], d);
            if (d2 < d1) {
                std::swap(i1, i2);
                std::swap(d1, d2);
            }
            for (std::int64_t a = 2; a < k; ++a) {
                const double s = sq(x, &c[a * d], d);
                if (s >= d2) continue;
                if (s >= d1) {
                    d2 = s;
                    i2 = (std::int32_t)a;
                } else {
                    d2 = d1;
                    i2 = i1;
                    d1 = s;
                    i1 = (std::int32_t)a;
                }
            }
            lab[i] = i1;
            second[i] = i2;
        }
    });
    centroids(Y, m, d, lab, k, pool, hooks, c, size);
    for (std::int64_t a = 0; a < k; ++a)
        if (size[a] == 0) return fit;

    /* an1[a] = n / (n - 1) (huge for one point), an2[a] = n / (n + 1) */
    const double big = std::numeric_limits<double>::max();
    std::vector<double> an1((std::size_t)k), an2((std::size_t)k), cost((std::size_t)m);
    auto set_factors = [&](std::int64_t a) {
        const double n = (double)size[a];
        an2[a] = n / (n + 1.0);
        an1[a] = size[a] > 1 ? n / (n - 1.0) : big;
    };
    for (std::int64_t a = 0; a < k; ++a) set_factors(a);
    /* step of the last update of each cluster (see the stages), whether a
     * cluster changed in the last quick-transfer stage, and the step up to
     * which it stays in the live set */
    std::vector<std::int64_t> updated((std::size_t)k, -1), live((std::size_t)k, 0);
    std::vector<char> moved_recently((std::size_t)k, 1);
    auto transfer = [&](std::int64_t i, std::int32_t from, std::int32_t to) {
        const double* x = &Y[i * d];
        const double n1 = (double)size[from], n2 = (double)size[to];
        for (std::int64_t j = 0; j < d; ++j) {
            c[from * d + j] = (c[from * d + j] * n1 - x[j]) / (n1 - 1.0);
            c[to * d + j] = (c[to * d + j] * n2 + x[j]) / (n2 + 1.0);
        }
        --size[from];
        ++size[to];
        set_factors(from);
        set_factors(to);
        lab[i] = to;
        second[i] = from;
        ++fit.transfers;
    };

    std::int64_t quiet = 0; /* steps since the last transfer */
    bool converged = false;
    for (fit.iterations = 1; fit.iterations <= kMeansIterations; ++fit.iterations) {
        /* optimal transfers */
        for (std::int64_t a = 0; a < k; ++a)
            if (moved_recently[a]) live[a] = m;
        for (std::int64_t i = 0; i < m; ++i) {
            ++quiet;
            const std::int32_t l1 = lab[i];
            if (size[l1] != 1) {
                const double* x = &Y[i * d];
                if (updated[l1] != 0) cost[i] = sq(x, &c[l1 * d], d) * an1[l1];
                const std::int32_t ll = second[i];
                std::int32_t l2 = ll;
                double r2 = sq(x, &c[ll * d], d) * an2[ll];
                for (std::int64_t a = 0; a < k; ++a) {
                    if ((i >= live[l1] && i >= live[a]) || a == l1 || a == ll) continue;
                    const double rr = r2 / an2[a];
                    const double dc = sq(x, &c[a * d], d);
                    if (dc < rr) {
                        r2 = dc * an2[a];
                        l2 = (std::int32_t)a;
                    }
                }
                if (r2 >= cost[i]) {
                    second[i] = l2;
                } else {
                    quiet = 0;
                    live[l1] = m + i;
                    live[l2] = m + i;
                    updated[l1] = i + 1;
                    updated[l2] = i + 1;
                    transfer(i, l1, l2);
                }
            }
            if (quiet == m) break;
        }
        hooks.tick(m * k);
        if (quiet == m) {
            converged = true;
            break;
        }
        for (std::int64_t a = 0; a < k; ++a) {
            moved_recently[a] = 0;
            live[a] -= m;
        }

        /* quick transfers between each point's two best clusters */
        std::int64_t idle = 0, step = 0;
        /* each transfer lowers the sum, so the stage ends; the cap guards
         * against rounding that could undo a move */
        const std::int64_t max_steps = kQuickSteps * m;
        for (bool more = true; more && step < max_steps;) {
            for (std::int64_t i = 0; i < m; ++i) {
                ++idle;
                ++step;
                const std::int32_t l1 = lab[i], l2 = second[i];
                if (size[l1] != 1) {
                    const double* x = &Y[i * d];
                    if (step <= updated[l1]) cost[i] = sq(x, &c[l1 * d], d) * an1[l1];
                    if (step < updated[l1] || step < updated[l2]) {
                        const double r2 = cost[i] / an2[l2];
                        if (sq(x, &c[l2 * d], d) < r2) {
                            idle = 0;
                            quiet = 0;
                            moved_recently[l1] = 1;
                            moved_recently[l2] = 1;
                            updated[l1] = step + m;
                            updated[l2] = step + m;
                            transfer(i, l1, l2);
                        }
                    }
                }
                if (idle == m) {
                    more = false;
                    break;
                }
            }
            hooks.tick(m);
        }
        if (k == 2) {
            converged = true;
            break;
        }
        for (std::int64_t a = 0; a < k; ++a) updated[a] = 0;
    }
    fit.iterations = std::min(fit.iterations, kMeansIterations);
    (void)converged;
    fit.ok = true;
    return fit;
}

/* Lloyd's centroid iterations over all m rows of Y (row-major, m x d)
 * from the k centroids `c` (row-major k x d, updated): every row to its
 * nearest centroid (ties to the lower number), centroids to the means,
 * until no row moves or `max_iter` rounds.  Each row keeps an upper bound
 * on the distance to its own centroid and a lower bound on the distance
 * to any other, so that after the first round only rows whose bounds
 * overlap are measured again.  `lab` is written; fails when a cluster
 * empties. */
inline bool lloyd_from(const double* Y, std::int64_t m, std::int64_t d, std::vector<double>& c,
                       std::int32_t* lab, std::int64_t k, int max_iter, ThreadPool& pool,
                       Hooks& hooks)
{
    using namespace kmeans_detail;
    RawBuffer<double> upper((std::size_t)m), lower((std::size_t)m); /* written in round 0 */
    std::vector<double> half_gap((std::size_t)k), shift((std::size_t)k, 0.0), c_old;
    const std::int64_t chunks = (m + kMeansGrain - 1) / kMeansGrain;
    std::vector<std::int64_t> moved((std::size_t)chunks);
    /* each chunk's sums and counts of its rows by their new centroid, as
     * centroids() forms them, so that one pass over the rows serves the
     * assignment and the means; the bounds move by the last shifts at the
     * start of the next pass */
    std::vector<double> part((std::size_t)(chunks * k * d));
    std::vector<std::int64_t> cnt((std::size_t)(chunks * k));
    double top = 0.0;
    for (int round = 0; round < max_iter; ++round) {
        for (std::int64_t a = 0; a < k; ++a) {
            double g = std::numeric_limits<double>::infinity();
            for (std::int64_t b = 0; b < k; ++b)
                if (b != a) g = std::min(g, sq(&c[a * d], &c[b * d], d));
            half_gap[a] = std::sqrt(g) / 2.0;
        }
        pool.run(chunks, 1, kMeansGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
            /* summed here, then stored (see centroids()) */
            std::vector<double> sl((std::size_t)(k * d));
            std::vector<std::int64_t> ql((std::size_t)k);
            double* sum = sl.data();
            std::int64_t* q = ql.data();
            for (std::int64_t ch = b; ch < e; ++ch) {
                std::int64_t mv = 0;
                std::fill(sum, sum + k * d, 0.0);
                std::fill(q, q + k, 0);
                const std::int64_t lo = ch * kMeansGrain, hi = std::min(m, lo + kMeansGrain);
                for (std::int64_t i = lo; i < hi; ++i) {
                    const double* x = &Y[i * d];
                    const std::int32_t was = round == 0 ? -1 : lab[i];
                    bool settled = false;
                    if (round > 0) {
                        upper[i] += shift[was];
                        lower[i] -= top;
                        const double bound = std::max(half_gap[was], lower[i]);
                        settled = upper[i] <= bound;
                        if (!settled) {
                            upper[i] = std::sqrt(sq(x, &c[was * d], d));
                            settled = upper[i] <= bound;
                        }
                    }
                    if (!settled) {
                        std::int32_t a = 0;
                        double d1 = std::numeric_limits<double>::infinity(), d2 = d1;
                        for (std::int64_t r = 0; r < k; ++r) {
                            const double s2 = sq(x, &c[r * d], d);
                            if (s2 < d1) {
                                d2 = d1;
                                d1 = s2;
                                a = (std::int32_t)r;
                            } else if (s2 < d2) {
                                d2 = s2;
                            }
                        }
                        upper[i] = std::sqrt(d1);
                        lower[i] = std::sqrt(d2);
                        if (a != was) {
                            lab[i] = a;
                            ++mv;
                        }
                    }
                    const std::int64_t a = lab[i];
                    ++q[a];
                    for (std::int64_t j = 0; j < d; ++j) sum[a * d + j] += x[j];
                }
                moved[ch] = mv;
                std::copy(sum, sum + k * d, &part[(std::size_t)(ch * k * d)]);
                std::copy(q, q + k, &cnt[(std::size_t)(ch * k)]);
            }
        });
        std::int64_t n_moved = 0;
        for (std::int64_t mv : moved) n_moved += mv;
        if (n_moved == 0) break;
        c_old = c;
        /* the means, the chunks' sums added in chunk order */
        std::vector<std::int64_t> size;
        means_of_chunks(part, cnt, chunks, k, d, c, size);
        for (std::int64_t a = 0; a < k; ++a)
            if (size[a] == 0) return false;
        top = 0.0;
        for (std::int64_t a = 0; a < k; ++a) {
            shift[a] = std::sqrt(sq(&c[a * d], &c_old[a * d], d));
            top = std::max(top, shift[a]);
        }
    }
    return true;
}

} /* namespace korvane */

#endif
