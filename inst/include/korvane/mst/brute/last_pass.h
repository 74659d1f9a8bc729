/*  The last pass of the brute-force builder (mst/brute.h), once few
 *  components are left: the lightest edges between components from a pass
 *  over the pairs of points in different components, then the tree of the
 *  components.
 *
 *  Plain C++ (no R headers).  The points are sorted by component, so that
 *  blocks inside one are skipped whole, and in compact blocks within each
 *  (compact_order()); pairs of blocks are taken nearest first (by their
 *  bounding balls), in rounds, the first of 1/kFirstShare of them and each
 *  next one twice the one before; between rounds a pair is dropped once
 *  the balls show that its edges are all heavier than every edge on the
 *  path between their components in the tree of the edges found so far
 *  (no such edge can be in the tree).  Every edge's key is computed with
 *  brute_key(), so the tree is that of every builder.
 */

#ifndef KORVANE_MST_BRUTE_LAST_PASS_H
#define KORVANE_MST_BRUTE_LAST_PASS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/distance.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute/lists.h"
#include "korvane/mst/brute/pass.h"

namespace korvane {

/* The first round of the last pass takes this fraction of the pairs of
 * blocks, each next one twice the one before. */
constexpr std::size_t kFirstShare = 64;

/* Relative widening of the blocks' bounding balls in the last pass,
 * far above the rounding errors of their centres and radii. */
constexpr double kBallMargin = 1e-6;

/* The weight of the heaviest edge on the path between every two of the
 * c components in the forest of `links` (edges between points, whose
 * components `of` gives; infinity: no path), by a walk from each, into
 * the c x c table `top`. */
inline void path_maxima(const Buffer<Edge>& links, const Buffer<index_t>& of, std::int64_t c,
                        Buffer<double>& top)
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

/* Orders the points order[b .. e) of `pts` so that blocks of kBruteBlock
 * entries (counted from the start of `order`) are compact: halves split
 * at the median of the direction between two far points, at a block
 * boundary when one falls inside, until a part fits in a block. */
inline void compact_order(const PointSet& pts, index_t* order, std::int64_t b, std::int64_t e,
                          Hooks& hooks)
{
    const std::int64_t d = pts.d;
    std::vector<std::pair<std::int64_t, std::int64_t>> todo{{b, e}};
    std::vector<std::pair<double, index_t>> proj;
    Buffer<double> dir(d);
    while (!todo.empty()) {
        const std::int64_t s = todo.back().first, t = todo.back().second;
        todo.pop_back();
        if (t - s <= kBruteBlock) continue;
        hooks.tick((t - s) * d);
        auto farthest = [&](index_t from) {
            index_t far = order[s];
            double best = -1.0;
            for (std::int64_t i = s; i < t; ++i) {
                const double v = brute_key(pts, from, order[i]);
                if (v > best) {
                    best = v;
                    far = order[i];
                }
            }
            return far;
        };
        const index_t a = farthest(order[s]), z = farthest(a);
        const double *x = pts.point(a), *y = pts.point(z);
        for (std::int64_t k = 0; k < d; ++k) dir[k] = y[k] - x[k];
        proj.clear();
        for (std::int64_t i = s; i < t; ++i) {
            const double* w = pts.point(order[i]);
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

/* The bounding ball of the entries i0 .. i1-1 of `set` in the copy's
 * coordinates: its centre into `centre` (d values), its radius returned,
 * widened against rounding and against the copy's own error (at most a
 * few units of roundoff of its largest norm). */
inline double entry_ball(const DenseSet& set, std::int64_t i0, std::int64_t i1, double* centre)
{
    const std::int64_t d = set.d;
    const double wide = 64.0 * std::numeric_limits<double>::epsilon() * std::sqrt(set.max_norm);
    std::fill(centre, centre + d, 0.0);
    for (std::int64_t i = i0; i < i1; ++i) {
        const double* x = &set.rows[i * d];
        for (std::int64_t k = 0; k < d; ++k) centre[k] += x[k];
    }
    for (std::int64_t k = 0; k < d; ++k) centre[k] /= (double)(i1 - i0);
    double r2 = 0.0;
    for (std::int64_t i = i0; i < i1; ++i) r2 = std::max(r2, sq_dist(centre, &set.rows[i * d], d));
    return std::sqrt(r2) * (1.0 + kBallMargin) + wide;
}

/* A lower bound on the keys (of the points) of entries at least `gap`
 * apart in the copy's coordinates, as balls show it. */
inline double ball_gap_key(double gap)
{
    return gap > 0.0 ? gap * gap * kFilterToKey * (1.0 - kBallMargin) : 0.0;
}

/* The lower bound by their balls on the keys between the entries of two
 * balls of centres x and y and radii rx and ry. */
inline double balls_key(const double* x, double rx, const double* y, double ry, std::int64_t d)
{
    return ball_gap_key(std::sqrt(sq_dist(x, y, d)) * (1.0 - kBallMargin) - rx - ry);
}

class LastPass
{
public:
    /* The points `pts` with squared core distances core2 and their lists,
     * in the components of `ds`. */
    LastPass(const PointSet& pts, const Buffer<double>& core2, const BruteLists& lists,
             DisjointSets& ds, ThreadPool& pool, Hooks& hooks)
        : pts_(pts), core2_(core2), lists_(lists), n_(pts.n), d_(pts.d), pool_(pool),
          hooks_(hooks)
    {
        number_components(ds);
    }

    /* Pairs of points looked at. */
    double pairs_scanned() const { return scanned_; }

    /* Finds the tree of the components and joins them in ds, the edges
     * into out. */
    void join(DisjointSets& ds, Buffer<Edge>& out)
    {
        hooks_.say("Joining the last %lld components by a pass over their pairs", (long long)c_);
        order_by_components();
        block_balls();
        sorted_block_pairs();
        start_tables();
        const std::size_t total = pairs_.size();
        std::size_t chunk = std::max<std::size_t>(pairs_.size() / kFirstShare, 1);
        prune();
        while (done_ < pairs_.size()) {
            const std::size_t to = std::min(pairs_.size(), done_ + chunk);
            scan_pairs(to, total);
            done_ = to;
            chunk *= 2;
            if (done_ < pairs_.size()) prune();
        }
        hooks_.say("%lld of %lld pairs of blocks were ruled out by their distance",
                   (long long)skipped_, (long long)total);
        gather();
        KORVANE_ASSERT((std::int64_t)links_.size() == c_ - 1);
        for (const Edge& x : links_) {
            const bool joined = ds.merge(x.a, x.b);
            KORVANE_ASSERT(joined);
            (void)joined;
            out.push_back(x);
        }
        KORVANE_ASSERT((std::int64_t)out.size() == n_ - 1);
    }

private:
    /* A pair of blocks not inside one component, with a lower bound on
     * the keys between them. */
    struct BlockPair
    {
        double low;
        std::int64_t I, J;
    };

    /* One thread's lightest edges between every two components, and its
     * scratch space for the rows of a block. */
    struct Table
    {
        Buffer<Edge> best;
        Buffer<double> thr[2], a, an;
        Buffer<index_t> live[2];
    };

    const PointSet& pts_;
    const Buffer<double>& core2_;
    const BruteLists& lists_;
    std::int64_t n_, d_;
    ThreadPool& pool_;
    Hooks& hooks_;
    std::int64_t c_ = 0;            /* components */
    Buffer<index_t> of_;            /* each point's component, 0 .. c_-1 */
    std::unique_ptr<DenseSet> set_; /* the points by component, compact blocks within */
    Buffer<index_t> cl_;            /* the component of each entry of set_ */
    Buffer<double> centre_, radius_; /* bounding balls of the blocks of set_ */
    std::vector<BlockPair> pairs_;  /* nearest first; those before done_ are scanned */
    std::size_t done_ = 0, skipped_ = 0;
    std::vector<Padded<Table>> tables_;
    Buffer<double> top_;            /* heaviest edge on the found tree's paths, c_ x c_ */
    Buffer<Edge> links_;            /* the tree of the lightest found edges */
    double scanned_ = 0.0;

    /* Components numbered 0 .. c_-1 into of_. */
    void number_components(DisjointSets& ds)
    {
        Buffer<index_t> label(n_, kNoIndex);
        of_.resize(n_);
        for (std::int64_t u = 0; u < n_; ++u) {
            const index_t r = ds.find((index_t)u);
            if (label[r] == kNoIndex) label[r] = (index_t)c_++;
            of_[u] = label[r];
        }
    }

    /* The points sorted by component, in compact blocks within each. */
    void order_by_components()
    {
        Buffer<index_t> start(c_ + 1, 0), order(n_);
        for (std::int64_t u = 0; u < n_; ++u) ++start[of_[u] + 1];
        for (std::int64_t i = 0; i < c_; ++i) start[i + 1] += start[i];
        {
            Buffer<index_t> next(start.begin(), start.end() - 1);
            for (std::int64_t u = 0; u < n_; ++u) order[next[of_[u]]++] = (index_t)u;
        }
        for (std::int64_t i = 0; i < c_; ++i)
            compact_order(pts_, order.data(), start[i], start[i + 1], hooks_);
        set_.reset(new DenseSet(pts_, order.data(), pool_, hooks_));
        cl_.resize(n_);
        for (std::int64_t i = 0; i < n_; ++i) cl_[i] = of_[set_->pos[i]];
    }

    /* The bounding ball of each block (entry_ball()). */
    void block_balls()
    {
        const DenseSet& set = *set_;
        const std::int64_t n = n_, d = d_;
        const std::int64_t nb = (n + kBruteBlock - 1) / kBruteBlock;
        centre_.assign(nb * d, 0.0);
        radius_.assign(nb, 0.0);
        pool_.run(nb, 1, kBruteBlock * d, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t B = b; B < e; ++B) {
                const std::int64_t i0 = B * kBruteBlock, i1 = std::min(n, i0 + kBruteBlock);
                radius_[B] = entry_ball(set, i0, i1, &centre_[B * d]);
            }
        });
    }

    /* The components of the first and the last entry of block B. */
    index_t lo(std::int64_t B) const { return cl_[B * kBruteBlock]; }
    index_t hi(std::int64_t B) const { return cl_[std::min(n_, (B + 1) * kBruteBlock) - 1]; }

    double centre_gap(std::int64_t I, std::int64_t J) const
    {
        return std::sqrt(sq_dist(&centre_[I * d_], &centre_[J * d_], d_));
    }

    /* Entry of two components in the c_ x c_ tables (upper triangle). */
    std::int64_t pair_at(index_t ci, index_t cj) const
    {
        return (std::int64_t)std::min(ci, cj) * c_ + std::max(ci, cj);
    }

    /* The pairs of blocks not inside one component, nearest first. */
    void sorted_block_pairs()
    {
        for (const auto& p : block_pairs(n_)) {
            const std::int64_t I = p.first, J = p.second;
            if (lo(I) == hi(I) && lo(J) == hi(J) && lo(I) == lo(J)) continue;
            pairs_.push_back(BlockPair{balls_key(&centre_[I * d_], radius_[I], &centre_[J * d_],
                                                 radius_[J], d_), I, J});
        }
        std::sort(pairs_.begin(), pairs_.end(), [](const BlockPair& x, const BlockPair& y) {
            return x.low != y.low ? x.low < y.low : (x.I != y.I ? x.I < y.I : x.J < y.J);
        });
    }

    /* The tables, started from the listed edges between components. */
    void start_tables()
    {
        tables_ = per_thread(pool_, Table());
        for (auto& t : tables_) {
            t.value.best.assign(c_ * c_, no_edge());
            for (int k = 0; k < 2; ++k) {
                t.value.thr[k].resize(kBruteBlock);
                t.value.live[k].reserve(kBruteBlock);
            }
            t.value.a.resize(kBruteBlock * d_);
            t.value.an.resize(kBruteBlock);
        }
        top_.assign(c_ * c_, std::numeric_limits<double>::infinity());
        const std::int64_t K = lists_.K;
        Table& tb = tables_[0].value;
        for (std::int64_t u = 0; u < n_; ++u) {
            for (std::int64_t t = 0; t < K; ++t) {
                const index_t v = lists_.nb[u * K + t];
                const index_t cu = of_[u], cv = of_[v];
                if (cu == cv) continue;
                Edge& f = tb.best[pair_at(cu, cv)];
                const Edge x = reach_edge(core2_, u, v, lists_.key[u * K + t]);
                if (x < f) f = x;
            }
        }
    }

    /* The lightest found edge between every two components, and the tree
     * of those edges (into links_). */
    void gather()
    {
        const double inf = std::numeric_limits<double>::infinity();
        links_.clear();
        for (std::int64_t i = 0; i < c_; ++i) {
            for (std::int64_t j = i + 1; j < c_; ++j) {
                Edge x = no_edge();
                for (const auto& t : tables_) x = std::min(x, t.value.best[pair_at(i, j)]);
                if (x.w < inf) links_.push_back(x);
            }
        }
        sort_edges(links_);
        DisjointSets comps((index_t)c_);
        std::int64_t kept = 0;
        for (const Edge& x : links_)
            if (comps.merge(of_[x.a], of_[x.b])) links_[kept++] = x;
        links_.resize(kept);
    }

    /* Drops the pairs of blocks from done_ on that the tree found so far
     * rules out. */
    void prune()
    {
        gather();
        path_maxima(links_, of_, c_, top_);
        std::size_t kept = done_;
        for (std::size_t t = done_; t < pairs_.size(); ++t) {
            const BlockPair& bp = pairs_[t];
            bool need = false;
            for (index_t ci = lo(bp.I); ci <= hi(bp.I) && !need; ++ci)
                for (index_t cj = lo(bp.J); cj <= hi(bp.J) && !need; ++cj)
                    need = ci != cj && bp.low <= top_[pair_at(ci, cj)];
            if (need) pairs_[kept++] = bp;
        }
        skipped_ += pairs_.size() - kept;
        pairs_.resize(kept);
    }

    /* The entries of block R that may still have an edge to block C worth
     * finding (into live, their value ceilings into thr): an edge is worth
     * finding when not heavier than the lightest found between its
     * components, nor than the heaviest on the found tree's path between
     * them, and C's ball allows it. */
    void live_rows(const Table& tb, std::int64_t R, std::int64_t C, Buffer<index_t>& live,
                   Buffer<double>& thr) const
    {
        const DenseSet& set = *set_;
        const double inf = std::numeric_limits<double>::infinity();
        live.clear();
        const std::int64_t r0 = R * kBruteBlock, r1 = std::min(n_, r0 + kBruteBlock);
        const index_t clo = lo(C), chi = hi(C);
        /* the balls can rule out a row only if its distance to C's centre,
         * at most that of the centres plus R's radius, can exceed C's
         * radius by more than the heaviest edge wanted */
        double want = -inf;
        for (index_t ci = lo(R); ci <= hi(R); ++ci)
            for (index_t cj = clo; cj <= chi; ++cj)
                if (ci != cj) {
                    const std::int64_t at = pair_at(ci, cj);
                    want = std::max(want, std::min(tb.best[at].w, top_[at]));
                }
        const bool balls = ball_gap_key(centre_gap(R, C) + radius_[R] - radius_[C]) > want;
        for (std::int64_t i = r0; i < r1; ++i) {
            const index_t ci = cl_[i];
            double w = -inf;
            for (index_t cj = clo; cj <= chi; ++cj) {
                if (cj == ci) continue;
                const std::int64_t at = pair_at(ci, cj);
                w = std::max(w, std::min(tb.best[at].w, top_[at]));
            }
            if (w < 0.0) continue;
            if (balls && w < inf) {
                const double far = std::sqrt(sq_dist(&set.rows[i * d_], &centre_[C * d_], d_));
                if (ball_gap_key(far * (1.0 - kBallMargin) - radius_[C]) > w) continue;
            }
            thr[live.size()] = set.value_ceiling(w, set.norm[i], set.max_norm);
            live.push_back((index_t)i);
        }
    }

    /* Scans the pair of blocks (I, J) into thread table tb. */
    void scan_pair(Table& tb, std::int64_t I, std::int64_t J)
    {
        const DenseSet& set = *set_;
        const std::int64_t n = n_, d = d_;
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
        if (ra == 0) return;
        /* live rows copied together, unless they are the block */
        const std::int64_t r0 = I * kBruteBlock;
        const bool whole = ra == std::min(n, r0 + kBruteBlock) - r0;
        if (!whole) {
            for (std::int64_t r = 0; r < ra; ++r) {
                std::copy(&set.rows[rows[r] * d], &set.rows[rows[r] * d] + d, &tb.a[r * d]);
                tb.an[r] = set.norm[rows[r]];
            }
        }
        const bool same = I == J;
        auto visit = [&](std::int64_t r, std::int64_t j, double q) {
            const std::int64_t i = rows[r];
            if (same && j <= i) return;
            const index_t ci = cl_[i], cj = cl_[j];
            if (ci == cj) return;
            const std::int64_t at = pair_at(ci, cj);
            Edge& f = tb.best[at];
            const double low = set.key_floor(q, set.norm[i], set.norm[j]);
            if (low > f.w || low > top_[at]) return;
            const index_t p = set.pos[i], s = set.pos[j];
            const Edge x = reach_edge(core2_, p, s, brute_key(pts_, p, s));
            if (x < f) f = x;
        };
        const std::int64_t c0 = J * kBruteBlock, c1 = std::min(n, c0 + kBruteBlock);
        scan_rows(whole ? &set.rows[r0 * d] : tb.a.data(), ra,
                  whole ? &set.norm[r0] : tb.an.data(), tb.thr[k].data(), set, c0, c1, nullptr,
                  visit);
    }

    /* Scans the pairs of blocks done_ .. to-1 on the threads. */
    void scan_pairs(std::size_t to, std::size_t total)
    {
        scanned_ += (double)(to - done_) * (double)kBruteBlock * (double)kBruteBlock;
        pool_.run((std::int64_t)(to - done_), 1, kBruteBlock * kBruteBlock * d_ / 2, hooks_,
                  [&](std::int64_t b, std::int64_t e, int slot) {
            Table& tb = tables_[slot].value;
            for (std::int64_t t = b; t < e; ++t) scan_pair(tb, pairs_[done_ + t].I, pairs_[done_ + t].J);
        }, LoopProgress{(std::int64_t)done_, (std::int64_t)total});
    }
};

} /* namespace korvane */

#endif
