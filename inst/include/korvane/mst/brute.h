/*  Boruvka's algorithm on brute-force Euclidean distances, computed as
 *  blocked products (geometry/dense_scan.h): the exact tree for points in many
 *  dimensions, where space trees prune little.  The driver, class
 *  BruteBoruvka; its passes live in mst/brute/copies.h, mst/brute/lists.h and
 *  mst/brute/last_pass.h, what they share in mst/brute/pass.h.
 *
 *  Plain C++ (no R headers).  Rows repeated at least max(M, 2) times are
 *  first joined to one of their copies (mst/brute/copies.h), since lists of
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
 *  Every key an edge gets is computed with metric_key() (brute_key()), as the other
 *  builders do, so the tree is theirs, whatever the threads.  Memory: the
 *  points three times (the caller's, a copy and its two packings, which
 *  the last pass packs again in its own order), and the lists
 *  (n kBruteNeighbors entries per thread while they are built).
 */

#ifndef KORVANE_MST_BRUTE_H
#define KORVANE_MST_BRUTE_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute/copies.h"
#include "korvane/mst/brute/last_pass.h"
#include "korvane/mst/brute/lists.h"
#include "korvane/mst/brute/pass.h"

namespace korvane {

/* Rows per task of the searches from single points. */
constexpr std::int64_t kSearchRows = 64;

/* Columns a search from single points scans between two reports of its
 * work (a multiple of kScanColumns, so that the scan visits the pairs in
 * the order of one call over all columns). */
constexpr std::int64_t kSearchSlice = 64 * kScanColumns;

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
    /* With core_keys (by the caller's point number) the squared core
     * distances are those instead of the ones M gives (see
     * build_keys() in mst/points.h). */
    BruteBoruvka(const PointSet& pts, std::int64_t M, ThreadPool& pool, Hooks& hooks,
                 const double* core_keys = nullptr)
        : all_(pts), pts_(&pts), n_(pts.n), d_(pts.d), M_(M), pool_(pool), hooks_(hooks),
          core_keys_(core_keys)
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
        if (core_keys_)
            for (std::int64_t p = 0; p < all_.n; ++p) core2[p] = core_keys_[all_.orig[p]];
        if (all_.n < 2) return out;
        out.reserve(all_.n - 1);
        joined_ = join_copies(all_, M_, out, pool_, hooks_);
        const bool distinct = joined_.distinct != nullptr;
        if (distinct) {
            pts_ = joined_.distinct.get();
            n_ = pts_->n;
        }
        Buffer<double> core2_kept(distinct ? n_ : 0, 0.0);
        Buffer<double>& c2 = distinct ? core2_kept : core2;
        if (core_keys_ && distinct)
            for (std::int64_t p = 0; p < n_; ++p) c2[p] = core_keys_[pts_->orig[p]];
        if (n_ >= 2) {
            std::unique_ptr<DenseSet> set(new DenseSet(*pts_, nullptr, pool_, hooks_));
            hooks_.stage(0.0, kListsShare);
            lists_ = list_neighbours(*pts_, *set, M_, kBruteNeighbors, pool_, hooks_);
            scanned_ += (double)n_ * (double)(n_ - 1) / 2.0;
            if (!core_keys_) listed_core_distances(*pts_, lists_, joined_, M_, pool_, hooks_, c2);
            hooks_.stage(kListsShare, 1.0);
            Buffer<Edge> tree;
            tree.reserve(n_ - 1);
            boruvka(set, c2, tree);
            for (const Edge& x : tree) out.push_back(make_edge(x.w, pts_->orig[x.a], pts_->orig[x.b]));
        }
        if (distinct) {
            for (std::int64_t p = 0; p < n_; ++p) core2[joined_.keep[p]] = c2[p];
            /* copies joined by edges of weight 0 are at least M, so given
             * core distances are 0 there too */
            if (core_keys_) {
                std::vector<char> kept(all_.n, 0);
                for (std::int64_t p = 0; p < n_; ++p) kept[joined_.keep[p]] = 1;
                for (std::int64_t p = 0; p < all_.n; ++p) KORVANE_ASSERT(kept[p] || core2[p] == 0.0);
            }
        }
        KORVANE_ASSERT((std::int64_t)out.size() == all_.n - 1);
        return out;
    }

private:
    const PointSet& all_;  /* the caller's points */
    const PointSet* pts_;  /* the points the passes run on */
    JoinedCopies joined_;  /* those left by join_copies() */
    std::int64_t n_, d_, M_;
    ThreadPool& pool_;
    Hooks& hooks_;
    const double* core_keys_;
    double scanned_ = 0.0;
    BruteLists lists_;

    /* What one cheap round knows from the lists, per point. */
    struct Round
    {
        Buffer<index_t> comp;      /* component (root) */
        Buffer<Edge> found, best;  /* lightest listed edge out of it; per root, the component's */
        Buffer<double> lb;         /* a floor under its edges beyond the list */
        Buffer<char> settled, open; /* its list settles its edge; per root, not all settled */
    };

    /* Each point's lightest listed edge out of its component and whether
     * the lists settle each component's lightest edge. */
    void read_lists(const Buffer<double>& core2, DisjointSets& ds, Round& r)
    {
        const std::int64_t n = n_, K = lists_.K;
        for (std::int64_t u = 0; u < n; ++u) r.comp[u] = ds.find((index_t)u);
        pool_.run(n, kPointGrain, K, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t u = b; u < e; ++u) {
                Edge f = no_edge();
                for (std::int64_t t = 0; t < K; ++t) {
                    const index_t v = lists_.nb[u * K + t];
                    if (r.comp[v] == r.comp[u]) continue;
                    const Edge x = reach_edge(core2, u, v, lists_.key[u * K + t]);
                    if (x < f) f = x;
                }
                r.found[u] = f;
                r.lb[u] = std::max(core2[u], lists_.floor[u]);
                r.settled[u] = f.w < r.lb[u];
            }
        });
        for (std::int64_t u = 0; u < n; ++u) {
            if (r.comp[u] == u) {
                r.best[u] = no_edge();
                r.open[u] = 0;
            }
        }
        for (std::int64_t u = 0; u < n; ++u)
            if (r.found[u] < r.best[r.comp[u]]) r.best[r.comp[u]] = r.found[u];
        for (std::int64_t u = 0; u < n; ++u)
            if (!r.settled[u] && r.lb[u] <= r.best[r.comp[u]].w) r.open[r.comp[u]] = 1;
    }

    /* The rounds; `set` is released before the last pass builds its own. */
    void boruvka(std::unique_ptr<DenseSet>& set, const Buffer<double>& core2, Buffer<Edge>& out)
    {
        const std::int64_t n = n_;
        DisjointSets ds((index_t)n);
        Round r;
        r.comp.resize(n);
        r.found.resize(n);
        r.best.resize(n);
        r.lb.resize(n);
        r.settled.resize(n);
        r.open.resize(n);
        std::int64_t round = 0;
        while ((std::int64_t)out.size() < n - 1) {
            ++round;
            const std::int64_t comps = n - (std::int64_t)out.size();
            hooks_.loop((std::int64_t)out.size(), n - 1);
            read_lists(core2, ds, r);
            std::int64_t joined = 0, unsettled = 0;
            for (std::int64_t u = 0; u < n; ++u) {
                if (r.comp[u] != u) continue;
                if (r.open[u]) {
                    ++unsettled;
                    continue;
                }
                const Edge& x = r.best[u];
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
                LastPass last(*pts_, core2, lists_, ds, pool_, hooks_);
                last.join(ds, out);
                scanned_ += last.pairs_scanned();
                return;
            }
            search_open(*set, core2, r, ds, out);
        }
    }

    /* Pass 3 with many components: the points of open components whose
     * lists leave their lightest outgoing edge unknown search all points;
     * then every open component's lightest edge is known and joins it. */
    void search_open(const DenseSet& set, const Buffer<double>& core2, Round& r,
                     DisjointSets& ds, Buffer<Edge>& out)
    {
        const std::int64_t n = n_, d = d_;
        /* components are those of the round before the lists' joins */
        std::vector<index_t> rows;
        for (std::int64_t u = 0; u < n; ++u) {
            const index_t c = r.comp[u];
            if (r.open[c] && !r.settled[u] && r.lb[u] <= r.best[c].w) rows.push_back((index_t)u);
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
        pool_.run(tasks, 1, 0, hooks_, [&](std::int64_t b, std::int64_t e, int slot) {
            Scratch& s = scratch[slot].value;
            s.a.resize(kSearchRows * d);
            s.an.resize(kSearchRows);
            s.thr.resize(kSearchRows);
            WorkCounter work(pool_);
            for (std::int64_t t = b; t < e; ++t) {
                const std::int64_t r0 = t * kSearchRows;
                const std::int64_t ra = std::min(m, r0 + kSearchRows) - r0;
                for (std::int64_t i = 0; i < ra; ++i) {
                    const index_t u = rows[r0 + i];
                    std::copy(&set.rows[u * d], &set.rows[u * d] + d, &s.a[i * d]);
                    s.an[i] = set.norm[u];
                    result[r0 + i] = r.best[r.comp[u]];
                    s.thr[i] = set.value_ceiling(result[r0 + i].w, set.norm[u], set.max_norm);
                }
                auto visit = [&](std::int64_t i, std::int64_t j, double q) {
                    const index_t u = rows[r0 + i];
                    if (r.comp[j] == r.comp[u]) return;
                    Edge& f = result[r0 + i];
                    if (set.key_floor(q, set.norm[u], set.norm[j]) > f.w) return;
                    const Edge x = reach_edge(core2, u, j, brute_key(*pts_, u, j));
                    if (x < f) {
                        f = x;
                        s.thr[i] = set.value_ceiling(f.w, set.norm[u], set.max_norm);
                    }
                };
                /* in slices of the columns, the same order of visits as
                 * one call over all of them, each slice's work reported */
                for (std::int64_t c0 = 0; c0 < n; c0 += kSearchSlice) {
                    const std::int64_t c1 = std::min(n, c0 + kSearchSlice);
                    scan_rows(s.a.data(), ra, s.an.data(), s.thr.data(), set, c0, c1, nullptr,
                              visit);
                    work.add(ra * (c1 - c0) * d);
                }
            }
            work.flush();
        });
        for (std::int64_t i = 0; i < m; ++i) {
            const index_t c = r.comp[rows[i]];
            if (result[i] < r.best[c]) r.best[c] = result[i];
        }
        for (std::int64_t u = 0; u < n; ++u) {
            if (r.comp[u] != u || !r.open[u]) continue;
            const Edge& x = r.best[u];
            if (ds.merge(x.a, x.b)) out.push_back(x);
        }
    }
};

} /* namespace korvane */

#endif
