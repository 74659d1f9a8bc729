/*  Boruvka's algorithm on brute-force Euclidean distances, computed as
 *  blocked products (dense_scan.h): the exact tree for points in many
 *  dimensions, where space trees prune little.
 *
 *  Plain C++ (no R headers).  Rows repeated at least max(M, 2) times are
 *  first joined to one of their copies (join_copies()), since lists of
 *  nearest points full of copies at distance 0 would settle nothing.
 *  Then three kinds of pass over pairs of points:
 *
 *  1. One pass over all pairs (each pair once) lists every point's
 *     kBruteNeighbors nearest points and a floor under the keys of all the
 *     others, and gives the core distances.
 *  2. Cheap rounds of Boruvka's algorithm read only the lists.  A
 *     component's lightest outgoing edge is known for sure when each of
 *     its points either found its lightest outgoing edge in its list
 *     (lighter than its floor) or has a floor above the lightest edge the
 *     component found; only such edges are added.
 *  3. When the lists stop settling components: with few components left,
 *     one pass over the pairs of points in different components finds the
 *     lightest edges between components, and their tree finishes the job
 *     (pairs of compact blocks whose bounding balls show that they cannot
 *     hold an edge of that tree are skipped); with many, the points whose
 *     lists could not settle their component search all points for their
 *     lightest outgoing edge.
 *
 *  Every key an edge gets is computed with metric_key(), as the other
 *  builders do, so the tree is theirs, whatever the threads.  Memory: the
 *  points three times (the caller's, a copy and its two packings, which
 *  the last pass packs again in its own order), and the lists
 *  (n kBruteNeighbors entries per thread while they are built).
 */

#ifndef KORVANE_MST_BRUTE_H
#define KORVANE_MST_BRUTE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "assert.h"
#include "dense_scan.h"
#include "disjoint_sets.h"
#include "distance.h"
#include "hooks.h"
#include "mst_edge.h"
#include "parallel.h"
#include "point_set.h"

namespace korvane {

/* Nearest points listed per point (or M - 1, when more). */
constexpr std::int64_t kBruteNeighbors = 16;

/* Points per block of the passes over pairs: a task is a block of rows
 * against a block of columns. */
constexpr std::int64_t kBruteBlock = 128;

/* Rows per task of the searches from single points. */
constexpr std::int64_t kSearchRows = 64;

/* Components that one pass over their pairs joins at once: the lightest
 * edges between every two of them take a table of this many squared per
 * thread. */
constexpr std::int64_t kFinishComponents = 256;

/* The last pass takes pairs of blocks in rounds, the first of this
 * fraction of them, each next one twice the one before. */
constexpr std::size_t kFirstShare = 64;

/* Relative widening of the blocks' bounding balls in the last pass,
 * far above the rounding errors of their centres and radii. */
constexpr double kBallMargin = 1e-6;

/* Share of the progress bar that ends with the lists. */
constexpr double kListsShare = 0.6;

/* A cheap round that joins fewer than this share of the components is
 * followed by a pass over pairs. */
constexpr double kSlowRound = 0.25;

class BruteBoruvka
{
public:
    BruteBoruvka(const PointSet& pts, std::int64_t M, ThreadPool& pool, Hooks& hooks)
        : all_(pts), pts_(&pts), n_(pts.n), d_(pts.d), M_(M), pool_(pool), hooks_(hooks)
    {
    }

    /* Pairs of points the passes have looked at so far. */
    double pairs_scanned() const { return scanned_; }

    /* The tree's edges (squared weights, the points' numbers); the squared
     * core distances by position go to core2. */
    Buffer<Edge> compute(Buffer<double>& core2)
    {
        Buffer<Edge> out;
        core2.assign(all_.n, 0.0);
        if (all_.n < 2) return out;
        out.reserve(all_.n - 1);
        Buffer<index_t> keep = join_copies(out);
        Buffer<double> core2_kept(distinct_ ? n_ : 0, 0.0);
        Buffer<double>& c2 = distinct_ ? core2_kept : core2;
        if (n_ >= 2) {
            std::unique_ptr<DenseSet> set(new DenseSet(*pts_, nullptr, pool_, hooks_));
            hooks_.stage(0.0, kListsShare);
            list_neighbours(*set);
            core_distances(*set, c2);
            hooks_.stage(kListsShare, 1.0);
            Buffer<Edge> tree;
            tree.reserve(n_ - 1);
            boruvka(set, c2, tree);
            for (const Edge& x : tree) out.push_back(make_edge(x.w, pts_->orig[x.a], pts_->orig[x.b]));
        }
        if (distinct_)
            for (std::int64_t p = 0; p < n_; ++p) core2[keep[p]] = c2[p];
        KORVANE_ASSERT((std::int64_t)out.size() == all_.n - 1);
        return out;
    }

private:
    struct Near
    {
        double v;
        index_t j;
        bool operator<(const Near& o) const { return v != o.v ? v < o.v : j < o.j; }
    };

    /* One thread's nearest points of every point, by approximate value. */
    struct Heaps
    {
        Buffer<Near> near;
        Buffer<std::int32_t> count;
        Buffer<double> thr; /* values a new point must be below */
    };

    /* The key of positions p and q as every builder computes it.  Not
     * inlined: the scans that call it are compiled for other instruction
     * sets (fused multiply-adds would round differently). */
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((noinline))
#endif
    double key(std::int64_t p, std::int64_t q) const
    {
        return metric_key(Euclidean(), pts_->point(p), pts_->point(q), d_);
    }

    static void offer(Heaps& h, std::int64_t K, std::int64_t i, double v, index_t j)
    {
        Near* a = &h.near[i * K];
        std::int32_t& c = h.count[i];
        const Near x{v, j};
        if (c < K) {
            a[c] = x;
            ++c;
            std::push_heap(a, a + c);
            if (c == K) h.thr[i] = a[0].v;
        } else if (x < a[0]) {
            std::pop_heap(a, a + K);
            a[K - 1] = x;
            std::push_heap(a, a + K);
            h.thr[i] = a[0].v;
        }
    }

    /* Pairs of blocks (I <= J) of kBruteBlock entries. */
    static std::vector<std::pair<std::int64_t, std::int64_t>> block_pairs(std::int64_t n)
    {
        const std::int64_t nb = (n + kBruteBlock - 1) / kBruteBlock;
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        pairs.reserve(nb * (nb + 1) / 2);
        for (std::int64_t I = 0; I < nb; ++I)
            for (std::int64_t J = I; J < nb; ++J) pairs.emplace_back(I, J);
        return pairs;
    }

    /* Rows repeated at least max(M, 2) times: their copies are joined to
     * the copy of smallest number (edges of weight 0 into `out`), and the
     * passes run on the points left, a point standing for all its copies
     * (mult_).  The edges between such copies weigh 0 (their core
     * distances are 0) and come before every other edge, so the tree links
     * each copy to the first one, and an edge from the copies to another
     * point is the first copy's.  (Where two rows that differ are at
     * distance 0, too close to be represented, the tree fails its final
     * check with or without the join.)  Copies of a row repeated fewer
     * than M times stay apart: their edges weigh their core distance,
     * which other edges may equal.  Returns the position in all_ of each
     * point left; n_ and pts_ then describe those points. */
    Buffer<index_t> join_copies(Buffer<Edge>& out)
    {
        const std::int64_t n = all_.n, d = all_.d;
        /* edges are ordered by position, which must be the order of numbers */
        for (std::int64_t p = 1; p < n; ++p) KORVANE_ASSERT(all_.orig[p - 1] < all_.orig[p]);
        Buffer<index_t> keep;
        Buffer<std::uint64_t> hash(n);
        pool_.run(n, kPointGrain, d, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t p = b; p < e; ++p) {
                const double* x = all_.point(p);
                std::uint64_t h = 1469598103934665603ULL;
                for (std::int64_t k = 0; k < d; ++k) {
                    const double v = x[k] + 0.0; /* -0 as 0 */
                    std::uint64_t u;
                    std::memcpy(&u, &v, sizeof u);
                    h = (h ^ u) * 1099511628211ULL;
                    h ^= h >> 29;
                }
                hash[p] = h;
            }
        });
        Buffer<index_t> by(n);
        for (std::int64_t p = 0; p < n; ++p) by[p] = (index_t)p;
        std::sort(by.begin(), by.end(), [&](index_t p, index_t q) {
            return hash[p] != hash[q] ? hash[p] < hash[q] : all_.orig[p] < all_.orig[q];
        });
        auto same = [&](index_t p, index_t q) {
            const double *x = all_.point(p), *y = all_.point(q);
            for (std::int64_t k = 0; k < d; ++k)
                if (x[k] != y[k]) return false;
            return true;
        };
        /* first copy of each position's row (smallest number first in each
         * run of one hash), and the number of copies */
        Buffer<index_t> first(n);
        Buffer<std::int64_t> copies(n, 0);
        const std::int64_t least = std::max<std::int64_t>(M_, 2);
        std::int64_t joined = 0;
        for (std::int64_t s = 0; s < n;) {
            std::int64_t e = s + 1;
            while (e < n && hash[by[e]] == hash[by[s]]) ++e;
            for (std::int64_t i = s; i < e; ++i) {
                const index_t p = by[i];
                first[p] = p;
                for (std::int64_t j = s; j < i; ++j) {
                    const index_t q = by[j];
                    if (first[q] == q && same(p, q)) {
                        first[p] = q;
                        break;
                    }
                }
                ++copies[first[p]];
            }
            s = e;
        }
        for (std::int64_t p = 0; p < n; ++p)
            if (first[p] != p && copies[first[p]] >= least) ++joined;
        if (joined == 0) return keep;

        keep.reserve(n - joined);
        for (std::int64_t p = 0; p < n; ++p) {
            const index_t f = first[p];
            if (f == p || copies[f] < least) {
                keep.push_back((index_t)p);
            } else {
                out.push_back(make_edge(0.0, all_.orig[f], all_.orig[p]));
            }
        }
        hooks_.say("Joining %lld copies of repeated rows; points left: %lld", (long long)joined,
                   (long long)keep.size());
        distinct_.reset(new PointSet(all_, keep.data(), (std::int64_t)keep.size()));
        pts_ = distinct_.get();
        n_ = pts_->n;
        mult_.resize(n_);
        for (std::int64_t p = 0; p < n_; ++p) {
            const index_t q = keep[p];
            mult_[p] = first[q] == q && copies[q] >= least ? copies[q] : 1;
        }
        return keep;
    }

    /* Copies of point p among the points left. */
    std::int64_t mult(std::int64_t p) const { return mult_.empty() ? 1 : mult_[p]; }

    /* Pass 1: the K nearest points of each point, their keys, and the
     * floor under the keys of all other points. */
    void list_neighbours(const DenseSet& set)
    {
        const std::int64_t n = n_;
        K_ = std::min<std::int64_t>(n - 1, std::max<std::int64_t>(M_ - 1, kBruteNeighbors));
        const std::int64_t K = K_;
        hooks_.say("Listing the %lld nearest points of each point by blocked products",
                   (long long)K);
        const double inf = std::numeric_limits<double>::infinity();
        auto heaps = per_thread(pool_, Heaps());
        for (auto& h : heaps) {
            h.value.near.resize(n * K);
            h.value.count.assign(n, 0);
            h.value.thr.assign(set.norm.size(), inf);
        }
        const auto pairs = block_pairs(n);
        scanned_ += (double)n * (double)(n - 1) / 2.0;
        pool_.run((std::int64_t)pairs.size(), 1, kBruteBlock * kBruteBlock * d_ / 2, hooks_,
                  [&](std::int64_t b, std::int64_t e, int slot) {
            Heaps& h = heaps[slot].value;
            if (slot == 0) hooks_.loop(b, (std::int64_t)pairs.size());
            for (std::int64_t t = b; t < e; ++t) {
                const std::int64_t I = pairs[t].first, J = pairs[t].second;
                const std::int64_t r0 = I * kBruteBlock, c0 = J * kBruteBlock;
                const std::int64_t ra = std::min(n, r0 + kBruteBlock) - r0;
                const std::int64_t c1 = std::min(n, c0 + kBruteBlock);
                auto visit = [&](std::int64_t r, std::int64_t j, double q) {
                    const std::int64_t i = r0 + r;
                    if (j <= i) return;
                    if (q < h.thr[i]) offer(h, K, i, q, (index_t)j);
                    if (q < h.thr[j]) offer(h, K, j, q, (index_t)i);
                };
                scan_rows(&set.rows[r0 * d_], ra, &set.norm[r0], &h.thr[r0], set, c0, c1,
                          h.thr.data(), visit);
            }
        });

        /* the K nearest of all threads' lists, by key */
        nb_.resize(n * K);
        nb_key_.resize(n * K);
        floor_.assign(n, inf);
        pool_.run(n, kPointGrain, K * d_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            std::vector<Near> all;
            for (std::int64_t u = b; u < e; ++u) {
                all.clear();
                for (const auto& h : heaps) {
                    const Near* a = &h.value.near[u * K];
                    all.insert(all.end(), a, a + h.value.count[u]);
                }
                KORVANE_ASSERT((std::int64_t)all.size() >= K);
                std::nth_element(all.begin(), all.begin() + (K - 1), all.end());
                const double kth = all[K - 1].v;
                if (K < n - 1) floor_[u] = set.key_floor(kth, set.norm[u], set.max_norm);
                for (std::int64_t t = 0; t < K; ++t) {
                    const index_t v = all[t].j;
                    all[t].v = key(u, v);
                }
                std::sort(all.begin(), all.begin() + K);
                for (std::int64_t t = 0; t < K; ++t) {
                    nb_[u * K + t] = all[t].j;
                    nb_key_[u * K + t] = all[t].v;
                }
            }
        });
    }

    /* Squared core distances: the key of the (M-1)-th nearest point,
     * counting copies (a point's own copies are at 0), from the list when
     * the floor shows that no other point comes nearer; otherwise from all
     * keys. */
    void core_distances(const DenseSet&, Buffer<double>& core2)
    {
        if (M_ <= 1) return;
        const std::int64_t n = n_, K = K_;
        struct Near1
        {
            double v;
            std::int64_t copies;
            bool operator<(const Near1& o) const { return v < o.v; }
        };
        auto rows = per_thread(pool_, std::vector<Near1>());
        pool_.run(n, kPointGrain, K, hooks_, [&](std::int64_t b, std::int64_t e, int slot) {
            for (std::int64_t u = b; u < e; ++u) {
                const std::int64_t need = M_ - mult(u); /* nearest other points */
                if (need <= 0) continue;
                std::int64_t seen = 0, t = 0;
                while (t < K && (seen += mult(nb_[u * K + t])) < need) ++t;
                if (t < K && nb_key_[u * K + t] <= floor_[u]) {
                    core2[u] = nb_key_[u * K + t];
                    continue;
                }
                std::vector<Near1>& row = rows[slot].value;
                row.clear();
                for (std::int64_t v = 0; v < n; ++v)
                    if (v != u) row.push_back(Near1{key(u, v), mult(v)});
                std::sort(row.begin(), row.end());
                seen = 0;
                for (const Near1& x : row) {
                    if ((seen += x.copies) >= need) {
                        core2[u] = x.v;
                        break;
                    }
                }
                KORVANE_ASSERT(seen >= need);
            }
        });
    }

    Edge edge(const Buffer<double>& core2, std::int64_t p, std::int64_t q, double k) const
    {
        const double w = std::max(std::max(core2[p], core2[q]), k);
        return make_edge(w, (index_t)p, (index_t)q);
    }

    /* The rounds; `set` is released before the last pass builds its own. */
    void boruvka(std::unique_ptr<DenseSet>& set, const Buffer<double>& core2, Buffer<Edge>& out)
    {
        const std::int64_t n = n_, K = K_;
        DisjointSets ds((index_t)n);
        Buffer<index_t> comp(n);
        Buffer<Edge> found(n), best(n);
        Buffer<double> lb(n);
        Buffer<char> settled(n), open(n);
        std::int64_t round = 0;
        while ((std::int64_t)out.size() < n - 1) {
            ++round;
            const std::int64_t comps = n - (std::int64_t)out.size();
            hooks_.loop((std::int64_t)out.size(), n - 1);
            for (std::int64_t u = 0; u < n; ++u) comp[u] = ds.find((index_t)u);
            /* each point's lightest listed edge out of its component */
            pool_.run(n, kPointGrain, K, hooks_, [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t u = b; u < e; ++u) {
                    Edge f = no_edge();
                    for (std::int64_t t = 0; t < K; ++t) {
                        const index_t v = nb_[u * K + t];
                        if (comp[v] == comp[u]) continue;
                        const Edge x = edge(core2, u, v, nb_key_[u * K + t]);
                        if (x < f) f = x;
                    }
                    found[u] = f;
                    lb[u] = std::max(core2[u], floor_[u]);
                    settled[u] = f.w < lb[u];
                }
            });
            for (std::int64_t u = 0; u < n; ++u) {
                if (comp[u] == u) {
                    best[u] = no_edge();
                    open[u] = 0;
                }
            }
            for (std::int64_t u = 0; u < n; ++u)
                if (found[u] < best[comp[u]]) best[comp[u]] = found[u];
            for (std::int64_t u = 0; u < n; ++u)
                if (!settled[u] && lb[u] <= best[comp[u]].w) open[comp[u]] = 1;

            std::int64_t joined = 0, unsettled = 0;
            for (std::int64_t u = 0; u < n; ++u) {
                if (comp[u] != u) continue;
                if (open[u]) {
                    ++unsettled;
                    continue;
                }
                const Edge& x = best[u];
                if (ds.merge(x.a, x.b)) {
                    out.push_back(x);
                    ++joined;
                }
            }
            hooks_.say("Round %lld: %lld components, %lld joined from the lists, %lld not "
                       "settled by them", (long long)round, (long long)comps,
                       (long long)joined, (long long)unsettled);
            if (unsettled == 0 || joined >= kSlowRound * (double)comps) continue;

            const std::int64_t left = n - (std::int64_t)out.size();
            if (left <= kFinishComponents) {
                set.reset();
                finish(core2, ds, out);
                return;
            }
            search_open(*set, core2, comp, settled, lb, open, best, ds, out);
        }
    }

    /* Pass 3 with many components: the points of open components whose
     * lists leave their lightest outgoing edge unknown search all points;
     * then every open component's lightest edge is known and joins it. */
    void search_open(const DenseSet& set, const Buffer<double>& core2,
                     const Buffer<index_t>& comp, const Buffer<char>& settled,
                     const Buffer<double>& lb, const Buffer<char>& open, Buffer<Edge>& best,
                     DisjointSets& ds, Buffer<Edge>& out)
    {
        const std::int64_t n = n_, d = d_;
        /* components are those of the round before the lists' joins */
        std::vector<index_t> rows;
        for (std::int64_t u = 0; u < n; ++u) {
            const index_t c = comp[u];
            if (open[c] && !settled[u] && lb[u] <= best[c].w) rows.push_back((index_t)u);
        }
        const std::int64_t m = (std::int64_t)rows.size();
        hooks_.say("Searching all points from %lld points", (long long)m);
        scanned_ += (double)m * (double)n;
        Buffer<Edge> result(m);
        const std::int64_t tasks = (m + kSearchRows - 1) / kSearchRows;
        struct Scratch
        {
            Buffer<double> a, an, thr;
        };
        auto scratch = per_thread(pool_, Scratch());
        pool_.run(tasks, 1, kSearchRows * n * d, hooks_,
                  [&](std::int64_t b, std::int64_t e, int slot) {
            Scratch& s = scratch[slot].value;
            s.a.resize(kSearchRows * d);
            s.an.resize(kSearchRows);
            s.thr.resize(kSearchRows);
            for (std::int64_t t = b; t < e; ++t) {
                const std::int64_t r0 = t * kSearchRows;
                const std::int64_t ra = std::min(m, r0 + kSearchRows) - r0;
                for (std::int64_t r = 0; r < ra; ++r) {
                    const index_t u = rows[r0 + r];
                    std::copy(&set.rows[u * d], &set.rows[u * d] + d, &s.a[r * d]);
                    s.an[r] = set.norm[u];
                    result[r0 + r] = best[comp[u]];
                    s.thr[r] = set.value_ceiling(result[r0 + r].w, set.norm[u], set.max_norm);
                }
                auto visit = [&](std::int64_t r, std::int64_t j, double q) {
                    const index_t u = rows[r0 + r];
                    if (comp[j] == comp[u]) return;
                    Edge& f = result[r0 + r];
                    if (set.key_floor(q, set.norm[u], set.norm[j]) > f.w) return;
                    const Edge x = edge(core2, u, j, key(u, j));
                    if (x < f) {
                        f = x;
                        s.thr[r] = set.value_ceiling(f.w, set.norm[u], set.max_norm);
                    }
                };
                scan_rows(s.a.data(), ra, s.an.data(), s.thr.data(), set, 0, n, nullptr,
                          visit);
            }
        });
        for (std::int64_t i = 0; i < m; ++i) {
            const index_t c = comp[rows[i]];
            if (result[i] < best[c]) best[c] = result[i];
        }
        for (std::int64_t u = 0; u < n; ++u) {
            if (comp[u] != u || !open[u]) continue;
            const Edge& x = best[u];
            if (ds.merge(x.a, x.b)) out.push_back(x);
        }
    }

    /* Orders the points order[b .. e) so that blocks of kBruteBlock
     * entries (counted from the start of `order`) are compact: halves
     * split at the median of the direction between two far points, at a
     * block boundary when one falls inside, until a part fits in a block. */
    void compact_order(index_t* order, std::int64_t b, std::int64_t e) const
    {
        const std::int64_t d = d_;
        std::vector<std::pair<std::int64_t, std::int64_t>> todo{{b, e}};
        std::vector<std::pair<double, index_t>> proj;
        Buffer<double> dir(d);
        while (!todo.empty()) {
            const std::int64_t s = todo.back().first, t = todo.back().second;
            todo.pop_back();
            if (t - s <= kBruteBlock) continue;
            hooks_.tick((t - s) * d);
            auto farthest = [&](index_t from) {
                index_t far = order[s];
                double best = -1.0;
                for (std::int64_t i = s; i < t; ++i) {
                    const double v = key(from, order[i]);
                    if (v > best) {
                        best = v;
                        far = order[i];
                    }
                }
                return far;
            };
            const index_t a = farthest(order[s]), z = farthest(a);
            const double *x = pts_->point(a), *y = pts_->point(z);
            for (std::int64_t k = 0; k < d; ++k) dir[k] = y[k] - x[k];
            proj.clear();
            for (std::int64_t i = s; i < t; ++i) {
                const double* w = pts_->point(order[i]);
                double v = 0.0;
                for (std::int64_t k = 0; k < d; ++k) v += (w[k] - x[k]) * dir[k];
                proj.emplace_back(v, order[i]);
            }
            std::int64_t mid = s + (t - s) / 2;
            const std::int64_t edge = (mid + kBruteBlock / 2) / kBruteBlock * kBruteBlock;
            if (edge > s && edge < t) mid = edge;
            std::nth_element(proj.begin(), proj.begin() + (mid - s), proj.end());
            for (std::int64_t i = s; i < t; ++i) order[i] = proj[i - s].second;
            todo.emplace_back(s, mid);
            todo.emplace_back(mid, t);
        }
    }

    /* The weight of the heaviest edge on the path between every two of the
     * c components in the forest of `links` (edges between points, whose
     * components `of` gives; infinity: no path), by a walk from each. */
    static void path_maxima(const Buffer<Edge>& links, const Buffer<index_t>& of,
                            std::int64_t c, Buffer<double>& top)
    {
        std::vector<std::vector<std::pair<index_t, double>>> adj(c);
        for (const Edge& x : links) {
            adj[of[x.a]].emplace_back(of[x.b], x.w);
            adj[of[x.b]].emplace_back(of[x.a], x.w);
        }
        top.assign(c * c, std::numeric_limits<double>::infinity());
        std::vector<index_t> stack;
        for (std::int64_t s = 0; s < c; ++s) {
            double* row = &top[s * c];
            row[s] = 0.0;
            stack.assign(1, (index_t)s);
            while (!stack.empty()) {
                const index_t u = stack.back();
                stack.pop_back();
                for (const auto& v : adj[u]) {
                    if (row[v.first] != std::numeric_limits<double>::infinity()) continue;
                    row[v.first] = std::max(row[u], v.second);
                    stack.push_back(v.first);
                }
            }
        }
    }

    /* Pass 3 with few components: the lightest edges between components,
     * from a pass over the pairs of points in different components, then
     * the tree of the components.  The points are sorted by component,
     * so that blocks inside one are skipped whole, and in compact blocks
     * within each; pairs of blocks are taken nearest first (by their
     * bounding balls), and between rounds a pair is dropped once the
     * balls show that its edges are all heavier than every edge on the
     * path between their components in the tree of the edges found so far
     * (no such edge can be in the tree). */
    void finish(const Buffer<double>& core2, DisjointSets& ds, Buffer<Edge>& out)
    {
        const std::int64_t n = n_, d = d_;
        const double inf = std::numeric_limits<double>::infinity();
        /* components numbered 0 .. c-1 and the points sorted by them */
        Buffer<index_t> label(n, kNoIndex), of(n); /* of: each point's component */
        std::int64_t c = 0;
        for (std::int64_t u = 0; u < n; ++u) {
            const index_t r = ds.find((index_t)u);
            if (label[r] == kNoIndex) label[r] = (index_t)c++;
            of[u] = label[r];
        }
        hooks_.say("Joining the last %lld components by a pass over their pairs", (long long)c);
        Buffer<index_t> start(c + 1, 0), order(n);
        for (std::int64_t u = 0; u < n; ++u) ++start[of[u] + 1];
        for (std::int64_t i = 0; i < c; ++i) start[i + 1] += start[i];
        {
            Buffer<index_t> next(start.begin(), start.end() - 1);
            for (std::int64_t u = 0; u < n; ++u) order[next[of[u]]++] = (index_t)u;
        }
        for (std::int64_t i = 0; i < c; ++i) compact_order(order.data(), start[i], start[i + 1]);
        const DenseSet set(*pts_, order.data(), pool_, hooks_);
        Buffer<index_t> cl(n); /* component of each entry */
        for (std::int64_t i = 0; i < n; ++i) cl[i] = of[set.pos[i]];

        /* the bounding ball of each block in the copy's coordinates,
         * widened against rounding and against the copy's own error (at
         * most a few units of roundoff of its largest norm) */
        const std::int64_t nb = (n + kBruteBlock - 1) / kBruteBlock;
        const double wide = 64.0 * std::numeric_limits<double>::epsilon() * std::sqrt(set.max_norm);
        Buffer<double> centre(nb * d, 0.0), radius(nb, 0.0);
        pool_.run(nb, 1, kBruteBlock * d, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t B = b; B < e; ++B) {
                const std::int64_t i0 = B * kBruteBlock, i1 = std::min(n, i0 + kBruteBlock);
                double* ctr = &centre[B * d];
                for (std::int64_t i = i0; i < i1; ++i) {
                    const double* x = &set.rows[i * d];
                    for (std::int64_t k = 0; k < d; ++k) ctr[k] += x[k];
                }
                for (std::int64_t k = 0; k < d; ++k) ctr[k] /= (double)(i1 - i0);
                double r2 = 0.0;
                for (std::int64_t i = i0; i < i1; ++i)
                    r2 = std::max(r2, sq_dist(ctr, &set.rows[i * d], d));
                radius[B] = std::sqrt(r2) * (1.0 + kBallMargin) + wide;
            }
        });
        /* a lower bound on the keys of points at least `gap` apart in the
         * copy, by their balls */
        auto gap_key = [](double gap) {
            return gap > 0.0 ? gap * gap * kFilterToKey * (1.0 - kBallMargin) : 0.0;
        };
        auto lo = [&](std::int64_t B) { return cl[B * kBruteBlock]; };
        auto hi = [&](std::int64_t B) { return cl[std::min(n, (B + 1) * kBruteBlock) - 1]; };

        /* pairs of blocks not inside one component, nearest first, with
         * a lower bound on the keys between them */
        struct BlockPair
        {
            double low;
            std::int64_t I, J;
        };
        auto centre_gap = [&](std::int64_t I, std::int64_t J) {
            return std::sqrt(sq_dist(&centre[I * d], &centre[J * d], d));
        };
        std::vector<BlockPair> pairs;
        for (const auto& p : block_pairs(n)) {
            const std::int64_t I = p.first, J = p.second;
            if (lo(I) == hi(I) && lo(J) == hi(J) && lo(I) == lo(J)) continue;
            const double gap = centre_gap(I, J) * (1.0 - kBallMargin) - radius[I] - radius[J];
            pairs.push_back(BlockPair{gap_key(gap), I, J});
        }
        std::sort(pairs.begin(), pairs.end(), [](const BlockPair& x, const BlockPair& y) {
            return x.low != y.low ? x.low < y.low : (x.I != y.I ? x.I < y.I : x.J < y.J);
        });

        struct Table
        {
            Buffer<Edge> best;
            Buffer<double> thr[2], a, an;
            Buffer<index_t> live[2];
        };
        auto tables = per_thread(pool_, Table());
        for (auto& t : tables) {
            t.value.best.assign(c * c, no_edge());
            for (int k = 0; k < 2; ++k) {
                t.value.thr[k].resize(kBruteBlock);
                t.value.live[k].reserve(kBruteBlock);
            }
            t.value.a.resize(kBruteBlock * d);
            t.value.an.resize(kBruteBlock);
        }
        /* entry of two components in the c x c tables (upper triangle) */
        auto pair_at = [c](index_t ci, index_t cj) {
            return (std::int64_t)std::min(ci, cj) * c + std::max(ci, cj);
        };
        Buffer<double> top(c * c, inf); /* heaviest edge on the found tree's paths */
        Buffer<Edge> links;
        /* the lightest found edge between every two components, and the
         * tree of those edges (into links) */
        auto gather = [&]() {
            links.clear();
            for (std::int64_t i = 0; i < c; ++i) {
                for (std::int64_t j = i + 1; j < c; ++j) {
                    Edge x = no_edge();
                    for (const auto& t : tables) x = std::min(x, t.value.best[pair_at(i, j)]);
                    if (x.w < inf) links.push_back(x);
                }
            }
            sort_edges(links);
            DisjointSets comps((index_t)c);
            std::int64_t kept = 0;
            for (const Edge& x : links)
                if (comps.merge(of[x.a], of[x.b])) links[kept++] = x;
            links.resize(kept);
        };
        /* The entries of block R that may still have an edge to block C
         * worth finding (into live, their value ceilings into thr): an edge
         * is worth finding when not heavier than the lightest found between
         * its components, nor than the heaviest on the found tree's path
         * between them, and C's ball allows it. */
        auto live_rows = [&](const Table& tb, std::int64_t R, std::int64_t C,
                             Buffer<index_t>& live, Buffer<double>& thr) {
            live.clear();
            const std::int64_t r0 = R * kBruteBlock, r1 = std::min(n, r0 + kBruteBlock);
            const index_t clo = lo(C), chi = hi(C);
            /* the balls can rule out a row only if its distance to C's
             * centre, at most that of the centres plus R's radius, can
             * exceed C's radius by more than the heaviest edge wanted */
            double want = -inf;
            for (index_t ci = lo(R); ci <= hi(R); ++ci)
                for (index_t cj = clo; cj <= chi; ++cj)
                    if (ci != cj) {
                        const std::int64_t at = pair_at(ci, cj);
                        want = std::max(want, std::min(tb.best[at].w, top[at]));
                    }
            const bool balls = gap_key(centre_gap(R, C) + radius[R] - radius[C]) > want;
            for (std::int64_t i = r0; i < r1; ++i) {
                const index_t ci = cl[i];
                double w = -inf;
                for (index_t cj = clo; cj <= chi; ++cj) {
                    if (cj == ci) continue;
                    const std::int64_t at = pair_at(ci, cj);
                    w = std::max(w, std::min(tb.best[at].w, top[at]));
                }
                if (w < 0.0) continue;
                if (balls && w < inf) {
                    const double far = std::sqrt(sq_dist(&set.rows[i * d], &centre[C * d], d));
                    if (gap_key(far * (1.0 - kBallMargin) - radius[C]) > w) continue;
                }
                thr[live.size()] = set.value_ceiling(w, set.norm[i], set.max_norm);
                live.push_back((index_t)i);
            }
        };

        /* the listed edges between components start the tables */
        {
            Table& tb = tables[0].value;
            for (std::int64_t u = 0; u < n; ++u) {
                for (std::int64_t t = 0; t < K_; ++t) {
                    const index_t v = nb_[u * K_ + t];
                    const index_t cu = of[u], cv = of[v];
                    if (cu == cv) continue;
                    Edge& f = tb.best[pair_at(cu, cv)];
                    const Edge x = edge(core2, u, v, nb_key_[u * K_ + t]);
                    if (x < f) f = x;
                }
            }
        }
        std::size_t done = 0, chunk = std::max<std::size_t>(pairs.size() / kFirstShare, 1);
        std::size_t skipped = 0;
        const double total = (double)pairs.size();
        /* drops the pairs of blocks from `done` on that the tree found so
         * far rules out */
        auto prune = [&]() {
            gather();
            path_maxima(links, of, c, top);
            std::size_t kept = done;
            for (std::size_t t = done; t < pairs.size(); ++t) {
                const BlockPair& bp = pairs[t];
                bool need = false;
                for (index_t ci = lo(bp.I); ci <= hi(bp.I) && !need; ++ci)
                    for (index_t cj = lo(bp.J); cj <= hi(bp.J) && !need; ++cj)
                        need = ci != cj && bp.low <= top[pair_at(ci, cj)];
                if (need) pairs[kept++] = bp;
            }
            skipped += pairs.size() - kept;
            pairs.resize(kept);
        };
        prune();
        while (done < pairs.size()) {
            const std::size_t to = std::min(pairs.size(), done + chunk);
            scanned_ += (double)(to - done) * (double)kBruteBlock * (double)kBruteBlock;
            pool_.run((std::int64_t)(to - done), 1, kBruteBlock * kBruteBlock * d / 2, hooks_,
                      [&](std::int64_t b, std::int64_t e, int slot) {
                Table& tb = tables[slot].value;
                if (slot == 0) hooks_.loop((std::int64_t)done + b, (std::int64_t)total);
                for (std::int64_t t = b; t < e; ++t) {
                    std::int64_t I = pairs[done + t].I, J = pairs[done + t].J;
                    /* the rows: the block with fewer live entries */
                    int k = 0;
                    live_rows(tb, I, J, tb.live[0], tb.thr[0]);
                    if (I != J) {
                        live_rows(tb, J, I, tb.live[1], tb.thr[1]);
                        if (tb.live[1].size() < tb.live[0].size()) {
                            k = 1;
                            std::swap(I, J);
                        }
                    }
                    const Buffer<index_t>& rows = tb.live[k];
                    const std::int64_t ra = (std::int64_t)rows.size();
                    if (ra == 0) continue;
                    /* live rows copied together, unless they are the block */
                    const std::int64_t r0 = I * kBruteBlock;
                    const bool whole = ra == std::min(n, r0 + kBruteBlock) - r0;
                    if (!whole) {
                        for (std::int64_t r = 0; r < ra; ++r) {
                            std::copy(&set.rows[rows[r] * d], &set.rows[rows[r] * d] + d,
                                      &tb.a[r * d]);
                            tb.an[r] = set.norm[rows[r]];
                        }
                    }
                    const bool same = I == J;
                    auto visit = [&](std::int64_t r, std::int64_t j, double q) {
                        const std::int64_t i = rows[r];
                        if (same && j <= i) return;
                        const index_t ci = cl[i], cj = cl[j];
                        if (ci == cj) return;
                        const std::int64_t at = pair_at(ci, cj);
                        Edge& f = tb.best[at];
                        const double low = set.key_floor(q, set.norm[i], set.norm[j]);
                        if (low > f.w || low > top[at]) return;
                        const index_t p = set.pos[i], s = set.pos[j];
                        const Edge x = edge(core2, p, s, key(p, s));
                        if (x < f) f = x;
                    };
                    const std::int64_t c0 = J * kBruteBlock, c1 = std::min(n, c0 + kBruteBlock);
                    scan_rows(whole ? &set.rows[r0 * d] : tb.a.data(), ra,
                              whole ? &set.norm[r0] : tb.an.data(), tb.thr[k].data(), set, c0,
                              c1, nullptr, visit);
                }
            });
            done = to;
            chunk *= 2;
            if (done < pairs.size()) prune();
        }
        hooks_.say("%lld of %lld pairs of blocks were ruled out by their distance",
                   (long long)skipped, (long long)total);
        gather();
        KORVANE_ASSERT((std::int64_t)links.size() == c - 1);
        for (const Edge& x : links) {
            const bool joined = ds.merge(x.a, x.b);
            KORVANE_ASSERT(joined);
            (void)joined;
            out.push_back(x);
        }
        KORVANE_ASSERT((std::int64_t)out.size() == n - 1);
    }

    const PointSet& all_;                  /* the caller's points */
    const PointSet* pts_;                  /* the points the passes run on */
    std::unique_ptr<PointSet> distinct_;   /* those left by join_copies() */
    Buffer<std::int64_t> mult_;            /* their copies (empty: one each) */
    std::int64_t n_, d_, M_;
    ThreadPool& pool_;
    Hooks& hooks_;
    std::int64_t K_ = 0;
    double scanned_ = 0.0;
    Buffer<index_t> nb_;     /* K listed points of each point, by key */
    Buffer<double> nb_key_;  /* their keys */
    Buffer<double> floor_;   /* keys of unlisted points are at least this */
};

} /* namespace korvane */

#endif
