/*  Prim's algorithm over a complete graph, for points in many dimensions
 *  and for distance matrices, and brute-force core distances.
 *
 *  Plain C++ (no R headers).  O(n^2) weights, O(n) memory beyond the
 *  points.  Each step updates the keys of all points outside the tree
 *  against the point added last and picks the lightest key; both happen in
 *  one parallel loop whose per-thread minima are combined under the total
 *  edge order, so the tree does not depend on the thread count.  The
 *  weight function gets the key of the point it compares, and may stop as
 *  soon as the weight must exceed it.
 */

#ifndef KORVANE_MST_PRIM_H
#define KORVANE_MST_PRIM_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/point_set.h"

namespace korvane {

/* Points outside the tree per chunk of a step's parallel loop. */
constexpr std::int64_t kPrimGrain = 2048;

/* Prim's algorithm on positions 0..n-1 with point numbers orig[p] and
 * squared weights weight(v, u, key): the weight of (v, u) if it is at
 * most `key`, otherwise anything greater than `key`. */
template <class Weight>
Buffer<Edge> prim(std::int64_t n, const index_t* orig, Weight weight, ThreadPool& pool,
                       Hooks& hooks)
{
    Buffer<Edge> edges;
    if (n < 2) return edges;
    edges.reserve(n - 1);
    Buffer<index_t> rest(n - 1); /* positions not yet in the tree */
    for (std::int64_t i = 0; i < n - 1; ++i) rest[i] = (index_t)(i + 1);
    /* the lightest edge from each position outside the tree into it */
    Buffer<Edge> cur(n, no_edge());
    struct Best { Edge e; std::int64_t r; };
    auto best = per_thread(pool, Best{no_edge(), -1});

    index_t v = 0;
    std::int64_t next_report = n / 10;
    while (!rest.empty()) {
        hooks.loop((std::int64_t)edges.size(), n - 1);
        for (auto& b : best) b.value = Best{no_edge(), -1};
        const std::int64_t m = (std::int64_t)rest.size();
        const std::int64_t grain = std::max<std::int64_t>(kPrimGrain, m / (8 * pool.size()) + 1);
        pool.run(m, grain, 1, hooks, [&](std::int64_t lo, std::int64_t hi, int slot) {
            Best mine = best[slot].value;
            for (std::int64_t r = lo; r < hi; ++r) {
                const index_t u = rest[r];
                Edge& cu = cur[u];
                const double w = weight(v, u, cu.w);
                if (w <= cu.w) {
                    const Edge cand = make_edge(w, orig[v], orig[u]);
                    if (cand < cu) cu = cand;
                }
                if (cu < mine.e) mine = Best{cu, r};
            }
            best[slot].value = mine;
        });
        Best pick = best[0].value;
        for (const auto& b : best)
            if (b.value.r >= 0 && (pick.r < 0 || b.value.e < pick.e)) pick = b.value;
        edges.push_back(pick.e);
        v = rest[pick.r];
        /* keeps the rest in position order: the scans read memory forwards */
        rest.erase(rest.begin() + pick.r);
        if ((std::int64_t)edges.size() >= next_report && n >= 1000) {
            hooks.say("Prim's algorithm: %lld of %lld edges", (long long)edges.size(),
                      (long long)(n - 1));
            next_report += n / 10;
        }
    }
    return edges;
}

/* Pivots spread over the points (each the point farthest from those
 * chosen before) and every point's distance to them: by the triangle
 * inequality |d(u, r) - d(v, r)| <= d(u, v) for every pivot r, so one
 * short row of numbers often shows that two points are too far apart to
 * matter, without reading their coordinates. */
template <class Metric>
class PivotBounds
{
public:
    PivotBounds(const PointSet& pts, const Metric& metric, std::int64_t pivots, ThreadPool& pool,
                Hooks& hooks)
        : m_(std::min<std::int64_t>(pivots, pts.n)), dist_(pts.n * m_), metric_(metric),
          slack_(8.0 * (double)(pts.d + 4) * std::numeric_limits<double>::epsilon() *
                 std::max(1.0, metric.power() / 2.0))
    {
        Buffer<double> nearest(pts.n, std::numeric_limits<double>::infinity());
        std::int64_t r = 0;
        for (std::int64_t j = 0; j < m_; ++j) {
            const double* x = pts.point(r);
            pool.run(pts.n, kPointGrain, pts.d, hooks, [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t u = b; u < e; ++u) {
                    const double t = metric.dist(metric_key(metric, x, pts.point(u), pts.d));
                    dist_[u * m_ + j] = t;
                    nearest[u] = std::min(nearest[u], t);
                }
            });
            r = std::max_element(nearest.begin(), nearest.end()) - nearest.begin();
        }
    }

    /* Whether the key of positions u and v surely exceeds `key`; the bound
     * is lowered by more than its rounding errors. */
    KORVANE_INLINE bool exceeds(index_t u, index_t v, double key) const
    {
        const double* a = &dist_[u * m_];
        const double* b = &dist_[v * m_];
        for (std::int64_t j = 0; j < m_; ++j) {
            const double g = std::fabs(a[j] - b[j]) - slack_ * (a[j] + b[j]);
            if (g > 0.0 && metric_.key(g) * (1.0 - slack_) > key) return true;
        }
        return false;
    }

private:
    std::int64_t m_;
    Buffer<double> dist_; /* m_ per position */
    Metric metric_;
    double slack_;
};

/* Pivots of Prim's algorithm on points in kBlockedDims dimensions or more
 * (in fewer, a distance costs no more than its bound). */
constexpr std::int64_t kPivots = 16;

/* Prim's algorithm on the points of a tree (a PointSet with its metric)
 * with the keys of the core distances core2 by position (zeros for plain
 * distances). */
template <class Tree>
Buffer<Edge> prim_points(const Tree& pts, const Buffer<double>& core2, ThreadPool& pool,
                         Hooks& hooks)
{
    typedef typename Tree::Metric Metric;
    const Metric& metric = pts.metric;
    const std::int64_t d = pts.d;
    const PivotBounds<Metric> pivots(pts, metric, d >= kBlockedDims ? kPivots : 0, pool, hooks);
    const bool use_pivots = d >= kBlockedDims;
    const double* c2 = core2.data();
    const double inf = std::numeric_limits<double>::infinity();
    return prim(pts.n, pts.orig.data(), [&](index_t v, index_t u, double key) {
        const double c = std::max(c2[v], c2[u]);
        if (c > key) return c;
        if (use_pivots && pivots.exceeds(v, u, key)) return inf;
        return std::max(c, metric_key_within(metric, pts.point(v), pts.point(u), d, key));
    }, pool, hooks);
}

/* Squared core distances from squared distances d2(i, j): for each point
 * the M-th smallest distance to all points, itself (0) included. */
template <class Dist>
Buffer<double> brute_core_distances(std::int64_t n, std::int64_t M, Dist d2,
                                         ThreadPool& pool, Hooks& hooks)
{
    Buffer<double> core2(n, 0.0);
    if (M <= 1) return core2;
    auto rows = per_thread(pool, Buffer<double>(n));
    /* each point sorts a row of n distances: few per chunk */
    constexpr std::int64_t kRowGrain = 16;
    pool.run(n, kRowGrain, n, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        Buffer<double>& row = rows[slot].value;
        for (std::int64_t i = b; i < e; ++i) {
            for (std::int64_t j = 0; j < n; ++j) row[j] = (i == j) ? 0.0 : d2(i, j);
            std::nth_element(row.begin(), row.begin() + (M - 1), row.end());
            core2[i] = row[M - 1];
        }
    }, LoopProgress{0, n});
    return core2;
}

} /* namespace korvane */

#endif
