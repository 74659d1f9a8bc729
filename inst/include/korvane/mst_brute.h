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
 *     lightest edge between every two components, and their tree finishes
 *     the job; with many, the points whose lists could not settle their
 *     component search all points for their lightest outgoing edge.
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
        Buffer<double> core2_kept;
        Buffer<double>& c2 = distinct_ ? core2_kept : core2;
        c2.assign(n_, 0.0);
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

    /* Pass 3 with few components: the lightest edge between every two of
     * them, from a pass over the pairs of points in different components
     * (sorted by component, so that blocks inside one are skipped whole),
     * then the tree of the components. */
    void finish(const Buffer<double>& core2, DisjointSets& ds, Buffer<Edge>& out)
    {
        const std::int64_t n = n_, d = d_;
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
        const DenseSet set(*pts_, order.data(), pool_, hooks_);
        Buffer<index_t> cl(n); /* component of each entry */
        for (std::int64_t i = 0; i < n; ++i) cl[i] = of[set.pos[i]];

        const auto all_pairs = block_pairs(n);
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        auto lo = [&](std::int64_t B) { return cl[B * kBruteBlock]; };
        auto hi = [&](std::int64_t B) { return cl[std::min(n, (B + 1) * kBruteBlock) - 1]; };
        for (const auto& p : all_pairs) {
            const bool inside = lo(p.first) == hi(p.first) && lo(p.second) == hi(p.second) &&
                                lo(p.first) == lo(p.second);
            if (!inside) {
                pairs.push_back(p);
                scanned_ += (double)kBruteBlock * (double)kBruteBlock;
            }
        }
        struct Table
        {
            Buffer<Edge> best;
            Buffer<double> thr;
        };
        auto tables = per_thread(pool_, Table());
        for (auto& t : tables) {
            t.value.best.assign(c * c, no_edge());
            t.value.thr.resize(kBruteBlock);
        }
        pool_.run((std::int64_t)pairs.size(), 1, kBruteBlock * kBruteBlock * d / 2, hooks_,
                  [&](std::int64_t b, std::int64_t e, int slot) {
            Table& tb = tables[slot].value;
            if (slot == 0) hooks_.loop(b, (std::int64_t)pairs.size());
            for (std::int64_t t = b; t < e; ++t) {
                const std::int64_t I = pairs[t].first, J = pairs[t].second;
                const std::int64_t r0 = I * kBruteBlock, c0 = J * kBruteBlock;
                const std::int64_t ra = std::min(n, r0 + kBruteBlock) - r0;
                const std::int64_t c1 = std::min(n, c0 + kBruteBlock);
                const index_t jlo = lo(J), jhi = hi(J);
                for (std::int64_t r = 0; r < ra; ++r) {
                    const index_t ci = cl[r0 + r];
                    double w = -std::numeric_limits<double>::infinity();
                    for (index_t cj = jlo; cj <= jhi; ++cj)
                        if (cj != ci) w = std::max(w, tb.best[std::min(ci, cj) * c + std::max(ci, cj)].w);
                    tb.thr[r] = w < 0.0 ? w : set.value_ceiling(w, set.norm[r0 + r], set.max_norm);
                }
                auto visit = [&](std::int64_t r, std::int64_t j, double q) {
                    const std::int64_t i = r0 + r;
                    if (j <= i) return;
                    const index_t ci = cl[i], cj = cl[j];
                    if (ci == cj) return;
                    Edge& f = tb.best[std::min(ci, cj) * c + std::max(ci, cj)];
                    if (set.key_floor(q, set.norm[i], set.norm[j]) > f.w) return;
                    const index_t p = set.pos[i], s = set.pos[j];
                    const Edge x = edge(core2, p, s, key(p, s));
                    if (x < f) f = x;
                };
                scan_rows(&set.rows[r0 * d], ra, &set.norm[r0], tb.thr.data(), set, c0, c1,
                          nullptr, visit);
            }
        });
        Buffer<Edge> links;
        for (std::int64_t i = 0; i < c; ++i) {
            for (std::int64_t j = i + 1; j < c; ++j) {
                Edge x = no_edge();
                for (const auto& t : tables) x = std::min(x, t.value.best[i * c + j]);
                KORVANE_ASSERT(x.w < std::numeric_limits<double>::infinity());
                links.push_back(x);
            }
        }
        sort_edges(links);
        for (const Edge& x : links)
            if (ds.merge(x.a, x.b)) out.push_back(x);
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
