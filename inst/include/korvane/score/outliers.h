/*  Outlier scores and noise labels, from the weights of a spanning tree.
 *
 *  Plain C++ (no R headers).  The level of a point is the weight of the
 *  lightest tree edge that joins it to a point elsewhere: the distance, in
 *  the tree's metric, at which it joins another point.  Exact copies are
 *  joined by edges of weight 0; such a group of copies is one location,
 *  and its level is that of the lightest edge of positive weight leaving
 *  it, so that copies neither count as infinitely dense nor make the level
 *  of their cluster 0.  A cluster's reference level is the median level of
 *  its places (a group of copies counts once, so that copies do not set
 *  it alone), and a point's outlier score is 1 - reference / level where
 *  its level exceeds the reference, else 0.  Noise labels go to the points
 *  whose score exceeds kNoiseCutoff, within limits (label_noise()).
 */

#ifndef KORVANE_SCORE_OUTLIERS_H
#define KORVANE_SCORE_OUTLIERS_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/grouped.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"

namespace korvane {

/* Scores above this mark noise: a level more than three times the
 * cluster's reference level. */
constexpr double kNoiseCutoff = 2.0 / 3.0;

/* The label of a noise point. */
constexpr std::int32_t kNoiseLabel = -1;

/* The place of each of the n = m + 1 vertices of the tree with endpoints
 * `ends` and weights `w`: vertices joined by edges of weight 0 (exact
 * copies) share one, the lowest of their numbers; every other vertex is
 * its own.  The vertices without copies on the threads of `pool`. */
inline Buffer<index_t> point_places(const std::int64_t* ends, const double* w, std::int64_t m,
                                    ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = m + 1;
    Buffer<index_t> place((std::size_t)n);
    pool.run(n, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t v = b; v < e; ++v) place[v] = (index_t)v;
    });
    std::vector<std::int64_t> zero; /* the edges of weight 0 */
    for (std::int64_t e = 0; e < m; ++e)
        if (w[e] == 0.0) zero.push_back(e);
    if (zero.empty()) return place;
    DisjointSets copies((index_t)n);
    for (std::int64_t e : zero) copies.merge((index_t)ends[2 * e], (index_t)ends[2 * e + 1]);
    for (std::int64_t e : zero)
        for (int s = 0; s < 2; ++s) {
            const index_t v = (index_t)ends[2 * e + s], r = copies.find(v);
            place[r] = std::min(place[r], v);
        }
    for (std::int64_t e : zero)
        for (int s = 0; s < 2; ++s) {
            const index_t v = (index_t)ends[2 * e + s];
            place[v] = place[copies.find(v)];
        }
    return place;
}

inline Buffer<index_t> point_places(const std::int64_t* ends, const double* w, std::int64_t m)
{
    ThreadPool solo(1);
    Hooks none;
    return point_places(ends, w, m, solo, none);
}

/* The level of each of the n = m + 1 vertices of the tree with endpoints
 * `ends` and weights `w` whose places are `place` (from point_places());
 * see the top of this file: NaN for a lone vertex, and 0 for the
 * vertices of a tree whose weights are all 0.  On the threads of `pool`:
 * each place keeps the lightest of its edges of positive weight (ties to
 * the lower edge number, an order-free rule), by a compare-and-swap. */
inline Buffer<double> point_levels(const std::int64_t* ends, const double* w, std::int64_t m,
                                   const index_t* place, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = m + 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Buffer<double> level(n, nan);
    if (m == 0) return level;
    std::unique_ptr<std::atomic<index_t>[]> lightest(new std::atomic<index_t>[n]); /* by place */
    pool.run(n, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t v = b; v < e; ++v) lightest[v].store(kNoIndex, std::memory_order_relaxed);
    });
    pool.run(m, kArrayCopyGrain, 2, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i) {
            if (w[i] == 0.0) continue;
            for (int s = 0; s < 2; ++s) {
                std::atomic<index_t>& at = lightest[place[ends[2 * i + s]]];
                index_t cur = at.load(std::memory_order_relaxed);
                while ((cur == kNoIndex || w[i] < w[cur] || (w[i] == w[cur] && i < cur)) &&
                       !at.compare_exchange_weak(cur, (index_t)i, std::memory_order_relaxed)) {
                }
            }
        }
    });
    pool.run(n, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t v = b; v < e; ++v) {
            const index_t l = lightest[place[v]].load(std::memory_order_relaxed);
            level[v] = l == kNoIndex ? 0.0 : w[l];
        }
    });
    return level;
}

inline Buffer<double> point_levels(const std::int64_t* ends, const double* w, std::int64_t m,
                                   Hooks& hooks)
{
    ThreadPool solo(1);
    const Buffer<index_t> place = point_places(ends, w, m, solo, hooks);
    return point_levels(ends, w, m, place.data(), solo, hooks);
}

/* 1 - reference / level where the level exceeds the reference, else 0
 * (and 0 where either is NaN). */
inline double outlier_score(double level, double reference)
{
    return (level > reference) ? 1.0 - reference / level : 0.0;
}

/* Reference levels and outlier scores of the points of k clusters. */
struct OutlierScores
{
    Buffer<double> reference; /* by cluster; NaN for a cluster without levels */
    Buffer<double> score;     /* by point, in [0, 1] */
};

/* The reference level of each of the k clusters of `labels` (0 .. k-1):
 * the median level of its places (`place`, from point_places(); null:
 * every point its own), and the outlier score of each of the n points,
 * from their levels; on the threads of `pool`. */
inline OutlierScores outlier_scores(const std::int32_t* labels, std::int64_t n, std::int64_t k,
                                    const double* level, const index_t* place, ThreadPool& pool,
                                    Hooks& hooks)
{
    OutlierScores out;
    /* a place counts once in each cluster it is in: its first point
     * there.  A place's first point is the place itself (its lowest
     * number); a copy in another cluster than its place's first point is
     * rare, and those are looked at in order. */
    Buffer<std::uint8_t> counts((std::size_t)n, 1);
    if (place) {
        const std::int64_t chunks = (n + kLabelGrain - 1) / kLabelGrain;
        std::vector<std::vector<std::int64_t>> spread_at((std::size_t)chunks);
        pool.run(chunks, 1, kLabelGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t ch = b; ch < e; ++ch) {
                const std::int64_t hi = std::min(n, (ch + 1) * kLabelGrain);
                for (std::int64_t i = ch * kLabelGrain; i < hi; ++i) {
                    const index_t p = place[i];
                    if (p == i) continue;
                    if (labels[p] == labels[i]) counts[i] = 0;
                    else spread_at[ch].push_back(i);
                }
            }
        });
        std::vector<std::pair<index_t, std::int32_t>> spread;
        for (const auto& at : spread_at)
            for (std::int64_t i : at) {
                const std::pair<index_t, std::int32_t> key(place[i], labels[i]);
                if (std::find(spread.begin(), spread.end(), key) != spread.end()) counts[i] = 0;
                else spread.push_back(key);
            }
    }
    /* the levels of each cluster, side by side */
    Buffer<std::int64_t> start;
    Buffer<double> by_cluster;
    group_values(n, k,
                 [&](std::int64_t i) -> std::int64_t {
                     KORVANE_ASSERT(labels[i] >= 0 && labels[i] < k);
                     return (counts[i] && !std::isnan(level[i])) ? labels[i] : -1;
                 },
                 [&](std::int64_t i) { return level[i]; }, pool, hooks, start, by_cluster);
    const std::vector<double> med = group_medians(start, by_cluster, pool, hooks);
    out.reference.assign(med.begin(), med.end());
    hooks.tick(2 * n);
    out.score.resize(n);
    pool.run(n, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t i = b; i < e; ++i)
            out.score[i] = outlier_score(level[i], out.reference[labels[i]]);
    });
    return out;
}

inline OutlierScores outlier_scores(const std::int32_t* labels, std::int64_t n, std::int64_t k,
                                    const double* level, const index_t* place, Hooks& hooks)
{
    ThreadPool solo(1);
    return outlier_scores(labels, n, k, level, place, solo, hooks);
}

/* Labels the points whose score exceeds kNoiseCutoff as noise
 * (kNoiseLabel), within limits: the cut is unchanged, every cluster keeps
 * at least half of its points, and noise never takes a cluster below
 * `threshold` points that count toward sizes (`counted`, null for all).
 * Where the limits hold back some of a cluster's candidates, the highest
 * scores become noise; points with equal scores (exact copies among them)
 * become noise together or not at all.  Returns the number of noise
 * points. */
inline std::int64_t label_noise(std::int32_t* labels, std::int64_t n, std::int64_t k,
                                const double* score, const std::uint8_t* counted,
                                std::int64_t threshold)
{
    Buffer<std::int64_t> spare(k, 0), size(k, 0);
    for (std::int64_t i = 0; i < n; ++i) {
        ++size[labels[i]];
        if (!counted || counted[i]) ++spare[labels[i]];
    }
    for (std::int64_t c = 0; c < k; ++c) spare[c] -= threshold;

    /* the candidates of each cluster, highest scores first (ties by point
     * number) */
    std::vector<std::int64_t> held;
    for (std::int64_t i = 0; i < n; ++i)
        if (score[i] > kNoiseCutoff) held.push_back(i);
    std::sort(held.begin(), held.end(), [labels, score](std::int64_t a, std::int64_t b) {
        if (labels[a] != labels[b]) return labels[a] < labels[b];
        if (score[a] != score[b]) return score[a] > score[b];
        return a < b;
    });
    std::vector<std::int64_t> noise;
    for (std::size_t lo = 0; lo < held.size();) {
        const std::int32_t c = labels[held[lo]];
        std::size_t hi = lo;
        while (hi < held.size() && labels[held[hi]] == c) ++hi;
        std::int64_t taken = 0, taken_counted = 0;
        for (std::size_t a = lo; a < hi;) {
            /* a run of equal scores */
            std::size_t b = a;
            std::int64_t run_counted = 0;
            while (b < hi && score[held[b]] == score[held[a]]) {
                if (!counted || counted[held[b]]) ++run_counted;
                ++b;
            }
            const std::int64_t run = (std::int64_t)(b - a);
            if (2 * (taken + run) > size[c] || taken_counted + run_counted > spare[c]) break;
            for (std::size_t q = a; q < b; ++q) noise.push_back(held[q]);
            taken += run;
            taken_counted += run_counted;
            a = b;
        }
        lo = hi;
    }
    for (std::int64_t i : noise) labels[i] = kNoiseLabel;
    return (std::int64_t)noise.size();
}

} /* namespace korvane */

#endif
