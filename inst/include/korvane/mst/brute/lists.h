/*  The first pass of the brute-force builder (mst/brute.h): one pass over
 *  all pairs of points (each pair once, as blocked products) lists every
 *  point's K nearest points and a floor under the keys of all the others,
 *  and from the lists come the core distances.
 *
 *  Plain C++ (no R headers).  Each thread keeps a heap of the nearest
 *  points of every point by the pass's approximate values; the heaps are
 *  merged and the listed keys computed exactly (brute_key()).
 */

#ifndef KORVANE_MST_BRUTE_LISTS_H
#define KORVANE_MST_BRUTE_LISTS_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/neighbour_order.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute/copies.h"
#include "korvane/mst/brute/pass.h"

namespace korvane {

/* Nearest points listed per point (or M - 1, when more). */
constexpr std::int64_t kBruteNeighbors = 16;

/* Every point's K nearest points and what they prove. */
struct BruteLists
{
    std::int64_t K = 0;
    Buffer<index_t> nb;    /* K listed points of each point, by key */
    Buffer<double> key;    /* their keys */
    Buffer<double> floor;  /* keys of unlisted points are at least this */
};

/* A point near another by approximate value, in the order of
 * geometry/neighbour_order.h. */
struct NearByValue
{
    double v;
    index_t j;
    bool operator<(const NearByValue& o) const { return nearer(v, j, o.v, o.j); }
};

/* One thread's nearest points of every point (K per point, as max-heaps
 * by approximate value). */
struct NearHeaps
{
    Buffer<NearByValue> near;
    Buffer<std::int32_t> count;
    Buffer<double> thr; /* values a new point must be below */

    void offer(std::int64_t K, std::int64_t i, double v, index_t j)
    {
        NearByValue* a = &near[i * K];
        std::int32_t& c = count[i];
        const NearByValue x{v, j};
        if (c < K) {
            a[c] = x;
            ++c;
            std::push_heap(a, a + c);
            if (c == K) thr[i] = a[0].v;
        } else if (x < a[0]) {
            std::pop_heap(a, a + K);
            a[K - 1] = x;
            std::push_heap(a, a + K);
            thr[i] = a[0].v;
        }
    }
};

/* Each thread's heaps of the K nearest points of every point of `set`,
 * from one pass over all pairs of its blocks. */
inline std::vector<Padded<NearHeaps>> nearest_heaps(const DenseSet& set, std::int64_t K,
                                                    ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = set.n, d = set.d;
    auto heaps = per_thread(pool, NearHeaps());
    for (auto& h : heaps) {
        h.value.near.resize(n * K);
        h.value.count.assign(n, 0);
        h.value.thr.assign(set.norm.size(), std::numeric_limits<double>::infinity());
    }
    const auto pairs = block_pairs(n);
    const std::int64_t tasks = (std::int64_t)pairs.size();
    pool.run(tasks, 1, kBruteBlock * kBruteBlock * d / 2, hooks,
             [&](std::int64_t b, std::int64_t e, int slot) {
        NearHeaps& h = heaps[slot].value;
        for (std::int64_t t = b; t < e; ++t) {
            const std::int64_t I = pairs[t].first, J = pairs[t].second;
            const std::int64_t r0 = I * kBruteBlock, c0 = J * kBruteBlock;
            const std::int64_t ra = std::min(n, r0 + kBruteBlock) - r0;
            const std::int64_t c1 = std::min(n, c0 + kBruteBlock);
            auto visit = [&](std::int64_t r, std::int64_t j, double q) {
                const std::int64_t i = r0 + r;
                if (j <= i) return;
                if (q < h.thr[i]) h.offer(K, i, q, (index_t)j);
                if (q < h.thr[j]) h.offer(K, j, q, (index_t)i);
            };
            scan_rows(&set.rows[r0 * d], ra, &set.norm[r0], &h.thr[r0], set, c0, c1,
                      h.thr.data(), visit);
        }
    }, LoopProgress{0, tasks});
    return heaps;
}

/* The pass: the K nearest points of each point of `pts` (K at least
 * kNeighbors, or M - 1 when more, and less than n), by key, and the
 * floors, from the values of `set` (the same points). */
inline BruteLists list_neighbours(const PointSet& pts, const DenseSet& set, std::int64_t M,
                                  std::int64_t kNeighbors, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = pts.n, d = pts.d;
    BruteLists lists;
    lists.K = std::min<std::int64_t>(n - 1, std::max<std::int64_t>(M - 1, kNeighbors));
    const std::int64_t K = lists.K;
    hooks.say("Listing the %lld nearest points of each point by blocked products", (long long)K);
    const auto heaps = nearest_heaps(set, K, pool, hooks);

    /* the K nearest of all threads' lists, by key */
    lists.nb.resize(n * K);
    lists.key.resize(n * K);
    lists.floor.assign(n, std::numeric_limits<double>::infinity());
    pool.run(n, kPointGrain, K * d, hooks, [&](std::int64_t b, std::int64_t e, int) {
        std::vector<NearByValue> all;
        for (std::int64_t u = b; u < e; ++u) {
            all.clear();
            for (const auto& h : heaps) {
                const NearByValue* a = &h.value.near[u * K];
                all.insert(all.end(), a, a + h.value.count[u]);
            }
            KORVANE_ASSERT((std::int64_t)all.size() >= K);
            std::nth_element(all.begin(), all.begin() + (K - 1), all.end());
            const double kth = all[K - 1].v;
            if (K < n - 1) lists.floor[u] = set.key_floor(kth, set.norm[u], set.max_norm);
            for (std::int64_t t = 0; t < K; ++t) all[t].v = brute_key(pts, u, all[t].j);
            std::sort(all.begin(), all.begin() + K);
            for (std::int64_t t = 0; t < K; ++t) {
                lists.nb[u * K + t] = all[t].j;
                lists.key[u * K + t] = all[t].v;
            }
        }
    });
    return lists;
}

/* Squared core distances of the points of `pts` into core2: the key of
 * the (M-1)-th nearest point, counting copies (a point's own copies are
 * at 0), from the list when the floor shows that no other point comes
 * nearer; otherwise from all keys. */
inline void listed_core_distances(const PointSet& pts, const BruteLists& lists,
                                  const JoinedCopies& joined, std::int64_t M, ThreadPool& pool,
                                  Hooks& hooks, Buffer<double>& core2)
{
    if (M <= 1) return;
    const std::int64_t n = pts.n, K = lists.K;
    struct Near1
    {
        double v;
        std::int64_t copies;
        bool operator<(const Near1& o) const { return v < o.v; }
    };
    auto rows = per_thread(pool, std::vector<Near1>());
    pool.run(n, kPointGrain, K, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        WorkCounter work(pool);
        for (std::int64_t u = b; u < e; ++u) {
            const std::int64_t need = M - joined.copies(u); /* nearest other points */
            if (need <= 0) continue;
            std::int64_t seen = 0, t = 0;
            while (t < K && (seen += joined.copies(lists.nb[u * K + t])) < need) ++t;
            if (t < K && lists.key[u * K + t] <= lists.floor[u]) {
                core2[u] = lists.key[u * K + t];
                continue;
            }
            std::vector<Near1>& row = rows[slot].value;
            row.clear();
            for (std::int64_t v = 0; v < n; ++v)
                if (v != u) row.push_back(Near1{brute_key(pts, u, v), joined.copies(v)});
            std::sort(row.begin(), row.end());
            seen = 0;
            for (const Near1& x : row) {
                if ((seen += x.copies) >= need) {
                    core2[u] = x.v;
                    break;
                }
            }
            KORVANE_ASSERT(seen >= need);
            work.add(n * pts.d);
        }
        work.flush();
    });
}

} /* namespace korvane */

#endif
