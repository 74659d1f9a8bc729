/*  Approximate k-nearest-neighbour graphs of point sets, for korvane.
 *
 *  Plain C++ (no R headers).  The graph starts from the leaves of a few
 *  random-projection trees (points sharing a leaf are offered to each
 *  other as neighbours) and is refined by NN-descent: in each round every
 *  point compares, pair by pair, a sample of its neighbours and of the
 *  points that have it as a neighbour, and each pair is offered to both
 *  of its points' lists.
 *
 *  The result does not depend on the number of threads or on their
 *  timing.  Random choices come from a hash of the seed and of what is
 *  being chosen, never from a shared generator.  Each list holds the k
 *  smallest (squared distance, point number) pairs (geometry/neighbour_order.h),
 *  distinct points, of everything offered to it, and that set does not
 *  depend on the order of the offers: a round reads only the samples
 *  drawn from the graph as it stood when the round began, so the offers
 *  are the same whatever the threads do, and a list is only ever changed
 *  under its own lock.
 */

#ifndef KORVANE_SPATIAL_KNN_GRAPH_H
#define KORVANE_SPATIAL_KNN_GRAPH_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/random_hash.h"
#include "korvane/geometry/distance.h"
#include "korvane/geometry/neighbour_order.h"
#include "korvane/geometry/point_set.h"
#include "korvane/geometry/single.h"

namespace korvane {

/* Smallest leaf of the random-projection trees when no leaf size is set
 * (twice the neighbours per point otherwise): leaves are scanned all
 * against all, and smaller ones would leave lists short. */
constexpr int kMinLeafSize = 32;

/* Points per chunk of the parallel loops, by the work of one point: a
 * comparison with many others (all pairs, local joins), a sorted list of
 * its neighbours, or a copy of a row or a list. */
constexpr std::int64_t kScanGrain = 64;
constexpr std::int64_t kListGrain = 256;
constexpr std::int64_t kCopyGrain = 1024;

/* Leaves per chunk of the leaf scans (each all against all). */
constexpr std::int64_t kLeafGrain = 16;

/* Settings of the graph search. */
struct KnnSettings
{
    int n_neighbors = 30;     /* neighbours per point */
    int n_trees = 8;          /* random-projection trees of the start */
    int leaf_size = 0;        /* largest leaf; 0: from n_neighbors */
    int max_candidates = 0;   /* neighbours sampled per point and round; 0: n_neighbors */
    int max_rounds = 12;      /* NN-descent rounds */
    double delta = 0.001;     /* stop when fewer than delta*n*n_neighbors entries changed */
    std::uint64_t seed = 0;
    int n_threads = 1;        /* threads, the calling one included */
};

/* Point number of an empty slot. */
constexpr std::int32_t kNoPoint = std::numeric_limits<std::int32_t>::max();

/*  The graph: for each point i, k neighbours in slots i*k .. i*k+k-1,
 *  sorted by (squared distance in single precision, point number).  Empty
 *  slots hold an infinite distance and the largest point number. */
class KnnGraph
{
public:
    std::int64_t n = 0;
    int n_neighbors = 0;
    std::vector<std::int32_t> id;
    std::vector<float> dist;       /* squared distances */

    void reset(std::int64_t points, int neighbours)
    {
        n = points;
        n_neighbors = neighbours;
        id.assign(n * n_neighbors, kNoPoint);
        dist.assign(n * n_neighbors, std::numeric_limits<float>::infinity());
    }
};

/*  Builds an approximate k-nearest-neighbour graph of n points stored by
 *  rows (n x d, single precision).  k must be less than n. */
class KnnDescent
{
public:
    KnnDescent(const float* rows, std::int64_t n, std::int64_t d, const KnnSettings& s,
               ThreadPool& pool, Hooks& hooks)
        : x_(rows), n_(n), d_(d), s_(s), hooks_(hooks), pool_(pool)
    {
        n_neighbors_ = s_.n_neighbors;
        leaf_size_ = s_.leaf_size > 0 ? s_.leaf_size : std::max(2 * n_neighbors_, kMinLeafSize);
        max_cand_ = s_.max_candidates > 0 ? s_.max_candidates : n_neighbors_;
    }

    KnnGraph compute()
    {
        g_.reset(n_, n_neighbors_);
        flag_.assign(n_ * n_neighbors_, kNew);
        worst_.reset(new std::atomic<float>[n_]);
        lock_.reset(new std::atomic<bool>[n_]);
        for (std::int64_t i = 0; i < n_; ++i) {
            worst_[i].store(std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
            lock_[i].store(false, std::memory_order_relaxed);
        }
        if (n_ <= leaf_size_) {
            hooks_.say("Neighbour graph of %lld points by comparing all pairs", (long long)n_);
            all_pairs();
            return std::move(g_);
        }
        hooks_.say("Neighbour graph (k = %d): %d random-projection trees", n_neighbors_, s_.n_trees);
        start_from_trees();
        fill_short_lists();
        hooks_.say("Neighbour graph: start from the trees' leaves done");
        descend();
        return original_numbers();
    }

private:
    enum : std::uint8_t { kOld = 0, kNew = 1, kAdded = 2 };

    const float* x_;
    std::int64_t n_, d_;
    KnnSettings s_;
    Hooks& hooks_;
    ThreadPool& pool_;
    int n_neighbors_ = 0, leaf_size_ = 0, max_cand_ = 0;
    KnnGraph g_;
    std::vector<std::uint8_t> flag_;
    std::unique_ptr<std::atomic<float>[]> worst_;
    std::unique_ptr<std::atomic<bool>[]> lock_;
    /* After the trees are built, points are renumbered in the order of
     * the first tree's leaves, so that neighbours tend to lie close in
     * memory: perm_[new number] is the caller's number, and local_ holds
     * the rows in the new order. */
    std::vector<std::int32_t> perm_;
    std::vector<float> local_;

    const float* row(std::int64_t i) const { return x_ + i * d_; }

    void lock(std::int64_t i)
    {
        while (lock_[i].exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock(std::int64_t i) { lock_[i].store(false, std::memory_order_release); }

    /* Offers j at squared distance w to the list of i (the caller holds
     * i's lock, or owns i's list alone).  Keeps the k smallest distinct
     * (w, j); returns whether j went in. */
    bool insert(std::int64_t i, float w, std::int32_t j, std::uint8_t flag)
    {
        std::int32_t* ids = &g_.id[i * n_neighbors_];
        float* ds = &g_.dist[i * n_neighbors_];
        std::uint8_t* fl = &flag_[i * n_neighbors_];
        const int last = n_neighbors_ - 1;
        if (!nearer(w, j, ds[last], ids[last])) return false;
        for (int s = 0; s < n_neighbors_; ++s)
            if (ids[s] == j) return false;
        insert_nearer(ds, ids, fl, last, w, j, flag);
        worst_[i].store(ds[last], std::memory_order_relaxed);
        return true;
    }

    /* Offers the pair (a, b) to both lists, each under its own lock. */
    void offer_pair(std::int32_t a, std::int32_t b)
    {
        const float w = sq_dist4(row(a), row(b), d_);
        if (w <= worst_[a].load(std::memory_order_relaxed)) {
            lock(a);
            insert(a, w, b, kAdded);
            unlock(a);
        }
        if (w <= worst_[b].load(std::memory_order_relaxed)) {
            lock(b);
            insert(b, w, a, kAdded);
            unlock(b);
        }
    }

    void all_pairs()
    {
        pool_.run(n_, kScanGrain, n_, hooks_, [this](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i)
                for (std::int64_t j = 0; j < n_; ++j)
                    if (j != i) insert(i, sq_dist4(row(i), row(j), d_), (std::int32_t)j, kNew);
        });
    }

    /* ---- random-projection trees ---- */

    /* Splits order[lo..hi) of tree t into leaves of at most leaf_size
     * points, appending the leaves' ranges; reports each node's work. */
    void build_tree(int t, std::vector<std::int32_t>& order, std::vector<std::int64_t>& leaves,
                    std::vector<float>& proj, WorkCounter& work) const
    {
        std::vector<std::int64_t> stack;
        stack.push_back(0);
        stack.push_back(n_);
        std::vector<float> normal(d_);
        while (!stack.empty()) {
            const std::int64_t hi = stack.back();
            stack.pop_back();
            const std::int64_t lo = stack.back();
            stack.pop_back();
            const std::int64_t m = hi - lo;
            if (m <= leaf_size_) {
                leaves.push_back(lo);
                leaves.push_back(hi);
                continue;
            }
            work.add(m * d_);
            std::int64_t mid = lo;
            for (int attempt = 0; attempt < 3 && (mid == lo || mid == hi); ++attempt) {
                const std::uint64_t node = (std::uint64_t)lo * 0x100000001ULL + (std::uint64_t)hi;
                const std::uint64_t h1 = hash_draw(s_.seed, kDrawSplit, ((std::uint64_t)t << 8) + attempt, node);
                const std::uint64_t h2 = mix64(h1);
                const std::int64_t pa = lo + (std::int64_t)(h1 % (std::uint64_t)m);
                std::int64_t pb = lo + (std::int64_t)(h2 % (std::uint64_t)(m - 1));
                if (pb >= pa) ++pb;
                const float* xa = row(order[pa]);
                const float* xb = row(order[pb]);
                float offset = 0.0f;
                for (std::int64_t c = 0; c < d_; ++c) {
                    normal[c] = xa[c] - xb[c];
                    offset += normal[c] * 0.5f * (xa[c] + xb[c]);
                }
                for (std::int64_t p = lo; p < hi; ++p) {
                    const float* xp = row(order[p]);
                    float s = 0.0f;
                    for (std::int64_t c = 0; c < d_; ++c) s += normal[c] * xp[c];
                    s -= offset;
                    if (!(s != 0.0f)) {
                        const std::uint64_t h = hash_draw(s_.seed, kDrawTie, (std::uint64_t)t,
                                                          (std::uint64_t)order[p]);
                        s = (h & 1) ? 1.0f : -1.0f;
                    }
                    proj[p] = s;
                }
                /* stable in-place split: points with s > 0 first */
                std::int64_t w = lo;
                std::vector<std::int32_t> rest;
                for (std::int64_t p = lo; p < hi; ++p) {
                    if (proj[p] > 0) order[w++] = order[p];
                    else rest.push_back(order[p]);
                }
                std::copy(rest.begin(), rest.end(), order.begin() + w);
                mid = w;
            }
            if (mid == lo || mid == hi) mid = lo + m / 2; /* all points alike */
            stack.push_back(lo);
            stack.push_back(mid);
            stack.push_back(mid);
            stack.push_back(hi);
        }
    }

    void start_from_trees()
    {
        const int n_trees = std::max(1, s_.n_trees);
        std::vector<std::vector<std::int32_t>> orders(n_trees);
        std::vector<std::vector<std::int64_t>> leaves(n_trees);
        pool_.run(n_trees, 1, 0, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            std::vector<float> proj(n_);
            WorkCounter work(pool_);
            for (std::int64_t t = b; t < e; ++t) {
                orders[t].resize(n_);
                for (std::int64_t i = 0; i < n_; ++i) orders[t][i] = (std::int32_t)i;
                build_tree((int)t, orders[t], leaves[t], proj, work);
            }
            work.flush();
        });
        renumber(orders[0]);
        std::vector<std::int32_t> inv(n_); /* new number of each caller's number */
        for (std::int64_t p = 0; p < n_; ++p) inv[perm_[p]] = (std::int32_t)p;
        pool_.run(n_trees, 1, n_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t t = b; t < e; ++t)
                for (std::int32_t& i : orders[t]) i = inv[i];
        });
        /* within one tree the leaves are disjoint, so each leaf's lists
         * belong to the thread that runs it */
        for (int t = 0; t < n_trees; ++t) {
            const std::vector<std::int32_t>& order = orders[t];
            const std::vector<std::int64_t>& lv = leaves[t];
            const std::int64_t n_leaves = (std::int64_t)lv.size() / 2;
            pool_.run(n_leaves, kLeafGrain, (std::int64_t)leaf_size_ * d_, hooks_,
                      [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t l = b; l < e; ++l) {
                    const std::int64_t lo = lv[2 * l], hi = lv[2 * l + 1];
                    for (std::int64_t p = lo; p < hi; ++p) {
                        for (std::int64_t q = p + 1; q < hi; ++q) {
                            const std::int32_t a = order[p], c = order[q];
                            const float w = sq_dist4(row(a), row(c), d_);
                            insert(a, w, c, kNew);
                            insert(c, w, a, kNew);
                        }
                    }
                }
            });
            orders[t] = std::vector<std::int32_t>();
        }
    }

    void renumber(const std::vector<std::int32_t>& order)
    {
        perm_ = order;
        local_.resize(n_ * d_);
        pool_.run(n_, kCopyGrain, d_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t p = b; p < e; ++p)
                std::copy(row(perm_[p]), row(perm_[p]) + d_, &local_[p * d_]);
        });
        x_ = local_.data();
    }

    /* The graph in the caller's point numbers, each list sorted by
     * (distance, point number) again. */
    KnnGraph original_numbers()
    {
        KnnGraph out;
        out.reset(n_, n_neighbors_);
        pool_.run(n_, kCopyGrain, n_neighbors_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            std::vector<std::pair<float, std::int32_t>> list(n_neighbors_);
            for (std::int64_t p = b; p < e; ++p) {
                for (int s = 0; s < n_neighbors_; ++s)
                    list[s] = std::make_pair(g_.dist[p * n_neighbors_ + s], perm_[g_.id[p * n_neighbors_ + s]]);
                std::sort(list.begin(), list.end(), [](const std::pair<float, std::int32_t>& x,
                                                       const std::pair<float, std::int32_t>& y) {
                    return nearer(x.first, x.second, y.first, y.second);
                });
                const std::int64_t i = perm_[p];
                for (int s = 0; s < n_neighbors_; ++s) {
                    out.dist[i * n_neighbors_ + s] = list[s].first;
                    out.id[i * n_neighbors_ + s] = list[s].second;
                }
            }
        });
        return out;
    }

    /* Points whose leaves were smaller than k + 1 get random neighbours. */
    void fill_short_lists()
    {
        pool_.run(n_, kListGrain, n_neighbors_, hooks_, [this](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) {
                std::uint64_t draw = 0;
                while (g_.id[i * n_neighbors_ + n_neighbors_ - 1] == kNoPoint) {
                    const std::uint64_t h = hash_draw(s_.seed, kDrawFill, (std::uint64_t)i, draw++);
                    const std::int64_t j = (std::int64_t)(h % (std::uint64_t)n_);
                    if (j != i) insert(i, sq_dist4(row(i), row(j), d_), (std::int32_t)j, kNew);
                }
            }
        });
    }

    /* ---- NN-descent ---- */

    /* Reverse lists of the flagged entries: rev[off[j] .. off[j+1]) holds
     * the points i (increasing) that list j with flag new (or old). */
    void reverse_lists(bool want_new, std::vector<std::int64_t>& off,
                       std::vector<std::int32_t>& rev) const
    {
        off.assign(n_ + 1, 0);
        for (std::int64_t i = 0; i < n_; ++i) {
            for (int s = 0; s < n_neighbors_; ++s) {
                const std::int64_t e = i * n_neighbors_ + s;
                if ((flag_[e] != kOld) == want_new) ++off[g_.id[e] + 1];
            }
            hooks_.tick(n_neighbors_);
        }
        for (std::int64_t j = 0; j < n_; ++j) off[j + 1] += off[j];
        rev.resize(off[n_]);
        std::vector<std::int64_t> pos(off.begin(), off.end() - 1);
        for (std::int64_t i = 0; i < n_; ++i) {
            for (int s = 0; s < n_neighbors_; ++s) {
                const std::int64_t e = i * n_neighbors_ + s;
                if ((flag_[e] != kOld) == want_new) rev[pos[g_.id[e]]++] = (std::int32_t)i;
            }
            hooks_.tick(n_neighbors_);
        }
    }

    void descend()
    {
        const std::int64_t C = max_cand_;
        std::vector<std::int32_t> cand_new(n_ * C), cand_old(n_ * C);
        std::vector<int> n_new(n_), n_old(n_);
        std::vector<std::int64_t> off_new, off_old;
        std::vector<std::int32_t> rev_new, rev_old;
        const double stop = s_.delta * (double)n_ * (double)n_neighbors_;

        for (int round = 1; round <= s_.max_rounds; ++round) {
            reverse_lists(true, off_new, rev_new);
            reverse_lists(false, off_old, rev_old);

            /* samples: the C entries of lowest priority among a point's
             * own entries and its reverse entries, new and old apart */
            pool_.run(n_, kListGrain, 4 * n_neighbors_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
                std::vector<std::pair<std::uint64_t, std::int32_t>> pick;
                for (std::int64_t i = b; i < e; ++i) {
                    for (int which = 0; which < 2; ++which) {
                        const bool want_new = which == 0;
                        pick.clear();
                        for (int s = 0; s < n_neighbors_; ++s) {
                            const std::int64_t e2 = i * n_neighbors_ + s;
                            if ((flag_[e2] != kOld) == want_new)
                                pick.emplace_back(priority(round, i, g_.id[e2]), g_.id[e2]);
                        }
                        const std::vector<std::int64_t>& off = want_new ? off_new : off_old;
                        const std::vector<std::int32_t>& rev = want_new ? rev_new : rev_old;
                        for (std::int64_t r = off[i]; r < off[i + 1]; ++r)
                            pick.emplace_back(priority(round, i, rev[r]), rev[r]);
                        std::sort(pick.begin(), pick.end());
                        pick.erase(std::unique(pick.begin(), pick.end()), pick.end());
                        const int m = (int)std::min<std::int64_t>(C, (std::int64_t)pick.size());
                        std::int32_t* out = (want_new ? &cand_new[0] : &cand_old[0]) + i * C;
                        for (int c = 0; c < m; ++c) out[c] = pick[c].second;
                        (want_new ? n_new : n_old)[i] = m;
                    }
                    /* the sampled new entries are old from now on */
                    const std::int32_t* nw = &cand_new[i * C];
                    for (int s = 0; s < n_neighbors_; ++s) {
                        const std::int64_t e2 = i * n_neighbors_ + s;
                        if (flag_[e2] == kOld) continue;
                        for (int c = 0; c < n_new[i]; ++c)
                            if (nw[c] == g_.id[e2]) {
                                flag_[e2] = kOld;
                                break;
                            }
                    }
                }
            });

            /* local joins */
            pool_.run(n_, kScanGrain, C * C * d_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t v = b; v < e; ++v) {
                    const std::int32_t* nw = &cand_new[v * C];
                    const std::int32_t* od = &cand_old[v * C];
                    for (int p = 0; p < n_new[v]; ++p) {
                        for (int q = p + 1; q < n_new[v]; ++q) offer_pair(nw[p], nw[q]);
                        for (int q = 0; q < n_old[v]; ++q)
                            if (od[q] != nw[p]) offer_pair(nw[p], od[q]);
                    }
                }
            });

            std::int64_t changed = 0;
            for (std::int64_t i = 0; i < n_; ++i) {
                for (std::int64_t e = i * n_neighbors_; e < (i + 1) * n_neighbors_; ++e) {
                    if (flag_[e] == kAdded) {
                        ++changed;
                        flag_[e] = kNew;
                    }
                }
                hooks_.tick(n_neighbors_);
            }
            hooks_.say("NN-descent round %d: %lld new neighbours", round, (long long)changed);
            hooks_.loop(round, s_.max_rounds);
            if ((double)changed <= stop) break;
        }
    }

    std::uint64_t priority(int round, std::int64_t i, std::int32_t j) const
    {
        return hash_draw(s_.seed, kDrawSample, ((std::uint64_t)round << 32) ^ (std::uint64_t)i,
                         (std::uint64_t)j);
    }
};

/*  Approximate k-nearest-neighbour graph of n points stored by rows in
 *  single precision; k is capped at n - 1. */
inline KnnGraph knn_graph(const float* rows, std::int64_t n, std::int64_t d,
                          KnnSettings s, ThreadPool& pool, Hooks& hooks)
{
    s.n_neighbors = (int)std::min<std::int64_t>(s.n_neighbors, n - 1);
    if (n < 2 || s.n_neighbors < 1) {
        KnnGraph g;
        g.reset(n, 0);
        return g;
    }
    KnnDescent descent(rows, n, d, s, pool, hooks);
    return descent.compute();
}

} /* namespace korvane */

#endif
