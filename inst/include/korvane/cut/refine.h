/*  Refinement of a size-controlled cut of a points' spanning tree.
 *
 *  Plain C++ (no R headers).  The cut removes the heaviest edges that
 *  leave large enough pieces.  When clusters are separated by sparse gaps
 *  those edges lie in the gaps and the cut is right.  When they overlap
 *  (as Gaussian-like classes of measured data do), every heavy edge lies
 *  in the sparse outskirts and the edges that qualify are ordinary edges
 *  inside the dense bulk: the cut then follows the tree's arbitrary course
 *  through the overlap.  A cut edge is taken as a gap when it is at least
 *  kGapRatio times as heavy as the median edge inside each of the two
 *  clusters it separates.  Clusters joined by cut edges that are no gap
 *  are re-split together by k-means started from their centroids
 *  (cut/kmeans.h), which places the boundaries between them by distance
 *  rather than by the tree; clusters behind gaps keep their points.  The
 *  size rule holds after the refinement: where k-means leaves a cluster
 *  below the threshold, it takes back the points whose move costs the
 *  least (keep_sizes()).
 */

#ifndef KORVANE_CUT_REFINE_H
#define KORVANE_CUT_REFINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/grouped.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/cut/cutter.h"
#include "korvane/cut/kmeans.h"

namespace korvane {

/* Smallest ratio of a cut edge's weight to the median inside edge of the
 * clusters on both sides for the edge to count as a gap. */
constexpr double kGapRatio = 1.25;

/* A group of clusters with more points than this is re-split by k-means
 * on an evenly spread sample of this many of them, whose centroids then
 * start at most kPolishIterations of Lloyd's iterations on all points:
 * Hartigan and Wong's transfers on a million points take seconds where
 * the sample's take milliseconds. */
constexpr std::int64_t kRefineSample = 32768;
constexpr int kPolishIterations = 10;

/* The median weight of the edges inside each of the k clusters of the cut
 * (0 for a cluster without inside edges), on the threads of `pool`. */
inline std::vector<double> inside_medians(const std::int64_t* ends, const double* w,
                                          std::int64_t m, const std::int32_t* labels,
                                          std::int64_t k, ThreadPool& pool, Hooks& hooks)
{
    Buffer<std::int64_t> start;
    Buffer<double> by;
    group_values(m, k,
                 [&](std::int64_t e) -> std::int64_t {
                     const std::int32_t a = labels[ends[2 * e]];
                     return a == labels[ends[2 * e + 1]] ? a : -1;
                 },
                 [&](std::int64_t e) { return w[e]; }, pool, hooks, start, by);
    std::vector<double> med = group_medians(start, by, pool, hooks);
    for (std::int64_t c = 0; c < k; ++c)
        if (start[c + 1] == start[c]) med[c] = 0.0;
    return med;
}

inline std::vector<double> inside_medians(const std::int64_t* ends, const double* w,
                                          std::int64_t m, const std::int32_t* labels,
                                          std::int64_t k)
{
    ThreadPool solo(1);
    Hooks none;
    return inside_medians(ends, w, m, labels, k, solo, none);
}

/* Whether each cut edge of `cut` (in order of removal) is a gap. */
inline std::vector<char> cut_gaps(const std::int64_t* ends, const double* w, std::int64_t m,
                                  const TreeCut& cut, ThreadPool& pool, Hooks& hooks,
                                  double ratio = kGapRatio)
{
    const std::int64_t k = cut.found;
    const std::vector<double> typical =
        inside_medians(ends, w, m, cut.labels.data(), k, pool, hooks);
    std::vector<char> gap(cut.cut_edges.size());
    for (std::size_t j = 0; j < gap.size(); ++j) {
        const std::int64_t e = cut.cut_edges[j];
        const std::int32_t a = cut.labels[ends[2 * e]], b = cut.labels[ends[2 * e + 1]];
        gap[j] = w[e] >= ratio * std::max(typical[a], typical[b]);
    }
    return gap;
}

inline std::vector<char> cut_gaps(const std::int64_t* ends, const double* w, std::int64_t m,
                                  const TreeCut& cut, double ratio = kGapRatio)
{
    ThreadPool solo(1);
    Hooks none;
    return cut_gaps(ends, w, m, cut, solo, none, ratio);
}

/* The rows of each of the k labels `lab` of g rows (all, and those that
 * count), on the threads of `pool`. */
inline void label_sizes(const std::int32_t* lab, std::int64_t g, std::int64_t k,
                        const std::uint8_t* counted, ThreadPool& pool, Hooks& hooks,
                        std::vector<std::int64_t>& all, std::vector<std::int64_t>& cnt)
{
    const std::int64_t chunks = (g + kLabelGrain - 1) / kLabelGrain;
    std::vector<std::int64_t> part((std::size_t)(2 * chunks * k), 0);
    pool.run(chunks, 1, kLabelGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
        std::vector<std::int64_t> a((std::size_t)(2 * k)); /* stored when done */
        for (std::int64_t ch = b; ch < e; ++ch) {
            std::fill(a.begin(), a.end(), 0);
            const std::int64_t hi = std::min(g, (ch + 1) * kLabelGrain);
            for (std::int64_t i = ch * kLabelGrain; i < hi; ++i) {
                ++a[lab[i]];
                if (counted[i]) ++a[k + lab[i]];
            }
            std::copy(a.begin(), a.end(), &part[(std::size_t)(2 * ch * k)]);
        }
    });
    all.assign((std::size_t)k, 0);
    cnt.assign((std::size_t)k, 0);
    for (std::int64_t ch = 0; ch < chunks; ++ch)
        for (std::int64_t c = 0; c < k; ++c) {
            all[c] += part[(std::size_t)(2 * ch * k + c)];
            cnt[c] += part[(std::size_t)(2 * ch * k + k + c)];
        }
}

/* Labels `lab` (0 .. k-1) of the rows of Y (row-major, g x d) changed as
 * little as k-means costs allow so that every cluster holds at least
 * `thr` counted rows: while a cluster is short, it takes the counted rows
 * of clusters above `thr` whose move to it raises the sum of squared
 * distances to the centroids the least (ties in row order).  The cut left
 * every cluster at least `thr` counted rows, so the group has enough to go
 * round. */
inline void keep_sizes(const double* Y, std::int64_t g, std::int64_t d, std::int32_t* lab,
                       const std::uint8_t* counted, std::int64_t thr, std::int64_t k,
                       ThreadPool& pool, Hooks& hooks)
{
    std::vector<std::int64_t> every, size;
    label_sizes(lab, g, k, counted, pool, hooks, every, size);
    std::vector<double> centre((std::size_t)(k * d));
    std::vector<std::int64_t> all((std::size_t)k);
    std::vector<std::int64_t> cand;
    std::vector<double> cost;
    for (;;) {
        const std::int64_t s = std::min_element(size.begin(), size.end()) - size.begin();
        if (size[s] >= thr) break;
        std::fill(centre.begin(), centre.end(), 0.0);
        std::fill(all.begin(), all.end(), 0);
        for (std::int64_t i = 0; i < g; ++i) {
            ++all[lab[i]];
            for (std::int64_t j = 0; j < d; ++j) centre[lab[i] * d + j] += Y[i * d + j];
        }
        for (std::int64_t c = 0; c < k; ++c)
            for (std::int64_t j = 0; j < d; ++j)
                centre[c * d + j] /= (double)std::max<std::int64_t>(1, all[c]);
        cand.clear();
        for (std::int64_t i = 0; i < g; ++i)
            if (counted[i] && size[lab[i]] > thr) cand.push_back(i);
        if (cand.empty()) break;
        cost.resize(cand.size());
        for (std::size_t q = 0; q < cand.size(); ++q) {
            const double* x = &Y[cand[q] * d];
            cost[q] = kmeans_detail::sq(x, &centre[s * d], d) -
                      kmeans_detail::sq(x, &centre[lab[cand[q]] * d], d);
        }
        std::vector<std::size_t> by(cand.size());
        std::iota(by.begin(), by.end(), std::size_t(0));
        std::stable_sort(by.begin(), by.end(),
                         [&cost](std::size_t a, std::size_t b) { return cost[a] < cost[b]; });
        for (std::size_t q : by) {
            if (size[s] >= thr) break;
            const std::int64_t i = cand[q];
            const std::int32_t from = lab[i];
            if (size[from] <= thr) continue;
            lab[i] = (std::int32_t)s;
            --size[from];
            ++size[s];
        }
        hooks.tick(g * (d + 1));
        if (size[s] < thr) break;
    }
}

/* Re-splits the points of one group of clusters (the rows of Y, row-major
 * g x d, labels `sub` 0 .. k-1 in the group) by k-means, then keeps the
 * sizes; `sub` is left as it was when k-means fails or the sizes cannot be
 * kept. */
template <class Rows>
void resplit(Rows& Y, std::int64_t g, std::int64_t d, std::int32_t* sub,
                    const std::uint8_t* counted, std::int64_t thr, std::int64_t k,
                    ThreadPool& pool, Hooks& hooks)
{
    /* scaled by the power of two that brings the largest absolute value
     * into [0.5, 1): exact, so the result does not depend on the scale
     * of the data, and the squares neither overflow nor underflow */
    const std::int64_t len = (std::int64_t)Y.size();
    auto tops = per_thread(pool, 0.0);
    pool.run(len, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        double& t = tops[slot].value;
        for (std::int64_t i = b; i < e; ++i) t = std::max(t, std::fabs(Y[i]));
    });
    double top = 0.0;
    for (const auto& t : tops) top = std::max(top, t.value);
    if (top > 0.0) {
        int ex;
        std::frexp(top, &ex);
        pool.run(len, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) Y[i] = std::ldexp(Y[i], -ex);
        });
    }
    std::vector<std::int32_t> lab(sub, sub + g);
    if (g <= kRefineSample) {
        if (!kmeans_from(Y.data(), g, d, lab.data(), k, pool, hooks).ok) return;
    } else {
        /* k-means on an evenly spread sample of the rows, then Lloyd's
         * iterations on all of them from its centroids */
        const std::int64_t s = kRefineSample;
        std::vector<double> Ys((std::size_t)(s * d));
        std::vector<std::int32_t> ls((std::size_t)s);
        for (std::int64_t q = 0; q < s; ++q) {
            const std::int64_t i = q * g / s;
            std::copy(&Y[i * d], &Y[i * d] + d, &Ys[q * d]);
            ls[q] = sub[i];
        }
        std::vector<std::int64_t> in((std::size_t)k, 0);
        for (std::int32_t l : ls) ++in[l];
        for (std::int64_t c = 0; c < k; ++c)
            if (in[c] == 0) return;
        if (!kmeans_from(Ys.data(), s, d, ls.data(), k, pool, hooks).ok) return;
        std::vector<double> centre;
        std::vector<std::int64_t> size;
        kmeans_detail::centroids(Ys.data(), s, d, ls.data(), k, pool, hooks, centre, size);
        if (!lloyd_from(Y.data(), g, d, centre, lab.data(), k, kPolishIterations, pool, hooks))
            return;
    }
    keep_sizes(Y.data(), g, d, lab.data(), counted, thr, k, pool, hooks);
    std::vector<std::int64_t> all, cnt;
    label_sizes(lab.data(), g, k, counted, pool, hooks, all, cnt);
    for (std::int64_t c = 0; c < k; ++c)
        if (all[c] == 0 || cnt[c] < thr) return;
    std::copy(lab.begin(), lab.end(), sub);
}

/* Refines the labels of `cut` (of the tree with endpoints `ends` and
 * weights `w`) with the n points X (column-major n x d), of which
 * `counted` count toward cluster sizes.  Points move only between the
 * clusters of one group of clusters joined by cut edges that are no gap,
 * and every cluster keeps at least cut.threshold counted points.  The cut
 * edges, the number of clusters and the threshold stay as they are. */
inline void refine_cut(const double* X, std::int64_t n, std::int64_t d, const std::int64_t* ends,
                       const double* w, TreeCut& cut, const std::uint8_t* counted,
                       ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t k = cut.found;
    if (k < 2) return;
    hooks.say("Refining clusters.");
    const std::int64_t m = n - 1;
    const std::vector<char> gap = cut_gaps(ends, w, m, cut, pool, hooks);
    DisjointSets joined((index_t)k);
    for (std::size_t j = 0; j < gap.size(); ++j) {
        if (gap[j]) continue;
        const std::int64_t e = cut.cut_edges[j];
        joined.merge(cut.labels[ends[2 * e]], cut.labels[ends[2 * e + 1]]);
    }
    /* the clusters of each group, in increasing order */
    std::vector<std::vector<std::int32_t>> groups((std::size_t)k);
    for (std::int64_t c = 0; c < k; ++c) groups[joined.find((index_t)c)].push_back((std::int32_t)c);
    std::vector<std::int32_t> pos((std::size_t)k);
    /* written in full for each group before they are read */
    std::vector<index_t> pts;
    RawBuffer<std::int32_t> sub;
    RawBuffer<std::uint8_t> cnt;
    RawBuffer<double> Y;
    std::vector<std::int32_t> root((std::size_t)k);
    for (std::int64_t c = 0; c < k; ++c) root[c] = (std::int32_t)joined.find((index_t)c);
    const std::int64_t chunks = (n + kLabelGrain - 1) / kLabelGrain;
    std::vector<std::vector<index_t>> found((std::size_t)chunks);
    for (const auto& cls : groups) {
        if (cls.size() < 2) continue;
        for (std::size_t q = 0; q < cls.size(); ++q) pos[cls[q]] = (std::int32_t)q;
        /* the group's points in order, chunk by chunk */
        const std::int32_t r = root[cls[0]];
        pool.run(chunks, 1, kLabelGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t ch = b; ch < e; ++ch) {
                /* filled here, then moved: the vectors of chunks side by
                 * side share cache lines */
                std::vector<index_t> f;
                const std::int64_t hi = std::min(n, (ch + 1) * kLabelGrain);
                for (std::int64_t i = ch * kLabelGrain; i < hi; ++i)
                    if (root[cut.labels[i]] == r) f.push_back((index_t)i);
                found[ch].swap(f);
            }
        });
        pts.clear();
        for (const auto& f : found) pts.insert(pts.end(), f.begin(), f.end());
        const std::int64_t g = (std::int64_t)pts.size();
        Y.resize((std::size_t)(g * d));
        sub.resize((std::size_t)g);
        cnt.resize((std::size_t)g);
        pool.run(g, kArrayCopyGrain / std::max<std::int64_t>(1, d), d, hooks,
                 [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t q = b; q < e; ++q) {
                const std::int64_t i = pts[q];
                for (std::int64_t j = 0; j < d; ++j) Y[q * d + j] = X[i + j * n];
                sub[q] = pos[cut.labels[i]];
                cnt[q] = counted ? counted[i] : 1;
            }
        });
        resplit(Y, g, d, sub.data(), cnt.data(), cut.threshold, (std::int64_t)cls.size(), pool,
                hooks);
        pool.run(g, kArrayCopyGrain, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t q = b; q < e; ++q) cut.labels[pts[q]] = cls[sub[q]];
        });
    }
}

} /* namespace korvane */

#endif
