/*  The first pass of the brute-force builder (mst/brute.h): one pass over
 *  all pairs of points (each pair once, as blocked products) lists every
 *  point's K nearest points and a floor under the keys of all the others,
 *  and from the lists come the core distances.
 *
 *  Plain C++ (no R headers).  One heap of the nearest points of every
 *  point by the pass's approximate values, filled by the threads pair of
 *  blocks by pair of blocks under the blocks' locks (no copy per thread);
 *  the listed keys are then computed exactly (brute_key()).
 */

#ifndef KORVANE_MST_BRUTE_LISTS_H
#define KORVANE_MST_BRUTE_LISTS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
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

/* The nearest points of every point (K per point, as max-heaps by
 * approximate value).  thr[i] lets a value through when it may still
 * enter point i's heap: once the heap is full, the largest value in it,
 * raised by one step, so that a value equal to it enters by the point
 * numbers of nearer(), and the heaps hold the K nearest points by
 * nearer() whatever the order in which the pairs are offered. */
struct NearHeaps
{
    Buffer<NearByValue> near;
    Buffer<std::int32_t> count;
    Buffer<double> thr;

    void offer(std::int64_t K, std::int64_t i, double v, index_t j)
    {
        NearByValue* a = &near[i * K];
        std::int32_t& c = count[i];
        const NearByValue x{v, j};
        if (c < K) {
            a[c] = x;
            ++c;
            std::push_heap(a, a + c);
            if (c == K) thr[i] = std::nextafter(a[0].v, std::numeric_limits<double>::infinity());
        } else if (x < a[0]) {
            std::pop_heap(a, a + K);
            a[K - 1] = x;
            std::push_heap(a, a + K);
            thr[i] = std::nextafter(a[0].v, std::numeric_limits<double>::infinity());
        }
    }
};

/* The pairs (I <= J) of nb blocks in an order in which pairs close
 * together share no block: the blocks against themselves, then the
 * pairs of distinct blocks round by round of the circle method (nb, or
 * nb + 1 when nb is even, rounds; block b with block a in round
 * (a + b) / 2 modulo that odd number).  Each pair comes once. */
inline std::vector<std::pair<index_t, index_t>> disjoint_block_order(std::int64_t nb)
{
    std::vector<std::pair<index_t, index_t>> pairs;
    pairs.reserve((std::size_t)(nb * (nb + 1) / 2));
    for (std::int64_t I = 0; I < nb; ++I) pairs.emplace_back((index_t)I, (index_t)I);
    const std::int64_t P = nb | 1;
    for (std::int64_t r = 0; r < P && nb > 1; ++r) {
        for (std::int64_t i = 1; i <= (P - 1) / 2; ++i) {
            const std::int64_t a = (r + i) % P, b = (r - i + P) % P;
            if (a < nb && b < nb)
                pairs.emplace_back((index_t)std::min(a, b), (index_t)std::max(a, b));
        }
    }
    return pairs;
}

/* The heaps of the K nearest points of every point of `set`, from one
 * pass over all pairs of its blocks in the order of
 * disjoint_block_order(): one set of heaps, whatever the threads.  A task
 * holds the locks of its two blocks while it updates their heaps; the
 * heaps end as the K nearest by nearer() in any order of the tasks, and
 * tasks close together in that order take different locks. */
inline NearHeaps nearest_heaps(const DenseSet& set, std::int64_t K, ThreadPool& pool,
                               Hooks& hooks)
{
    const std::int64_t n = set.n, d = set.d;
    NearHeaps h;
    h.near.resize(n * K);
    h.count.assign(n, 0);
    h.thr.assign(set.norm.size(), std::numeric_limits<double>::infinity());
    const std::int64_t nb = (n + kBruteBlock - 1) / kBruteBlock;
    const auto pairs = disjoint_block_order(nb);
    std::unique_ptr<std::mutex[]> locks(new std::mutex[nb]);
    const std::int64_t tasks = (std::int64_t)pairs.size();
    pool.run(tasks, 1, kBruteBlock * kBruteBlock * d / 2, hooks,
             [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t t = b; t < e; ++t) {
            const std::int64_t I = pairs[t].first, J = pairs[t].second;
            std::unique_lock<std::mutex> first(locks[I]), second;
            if (J != I) second = std::unique_lock<std::mutex>(locks[J]);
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
    return h;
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
    const NearHeaps heaps = nearest_heaps(set, K, pool, hooks);

    /* each point's K nearest, by key */
    lists.nb.resize(n * K);
    lists.key.resize(n * K);
    lists.floor.assign(n, std::numeric_limits<double>::infinity());
    pool.run(n, kPointGrain, K * d, hooks, [&](std::int64_t b, std::int64_t e, int) {
        std::vector<NearByValue> all;
        for (std::int64_t u = b; u < e; ++u) {
            const NearByValue* a = &heaps.near[u * K];
            all.assign(a, a + heaps.count[u]);
            KORVANE_ASSERT((std::int64_t)all.size() == K);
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
