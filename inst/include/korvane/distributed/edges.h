/*  The edges across two parts of a point set that the minimum spanning
 *  tree of their union takes, from the trees of the two parts alone: the
 *  step that joins trees of parts built apart into the tree of the whole
 *  set (korvane.distributed in Python).
 *
 *  Plain C++ (no R headers).  Why the whole set's tree comes out exactly.
 *  Weights are mutual reachability keys with the whole set's core
 *  distances, ordered by the edge order of base/edge.h on the whole set's
 *  point numbers (distributed/pair.h numbers two parts in that order), so every
 *  graph below has a single minimum spanning tree or forest, and an edge
 *  is outside it exactly when it is the heaviest edge of a cycle of the
 *  graph (the cycle property).
 *
 *    1. An edge of the whole tree T joining points of parts P and Q (P = Q
 *       allowed) is an edge of the tree T_PQ of the points of P and Q
 *       alone: a cycle of that graph is a cycle of the whole graph.
 *    2. By 1, the edges of T_PQ inside P are edges of the tree T_P of P
 *       alone; so T_PQ is the tree of T_P, T_Q and all edges across P and
 *       Q, and a pair of parts only has to find the edges of T_PQ across.
 *    3. The trees of the parts and the edges across of the pairs' trees
 *       hold every edge of T (by 1), and T is a tree of them, so their
 *       minimum spanning tree (Kruskal's algorithm over them, in any
 *       grouping) is T.  A pair of parts whose points are all farther
 *       apart than some path between them through edges already known
 *       adds nothing and may be left out (the caller's test).
 *
 *  part_edges() finds the edges across of one pair.  It keeps a forest F
 *  of edges of the pair's graph, at first T_P, T_Q and one edge across
 *  (the lightest from a point of P near Q's middle), and goes over the
 *  pairs of points across, nearest first: by blocked products in the
 *  Euclidean metric, by searches through a spatial tree of Q from each
 *  point of P in the others.  A pair is kept as a candidate only when its
 *  edge precedes the heaviest edge on the path between its points in F
 *  (mst/forest_paths.h): any other is the heaviest edge of a cycle.  Whole
 *  blocks of pairs, and nodes of the tree, are skipped when their lower
 *  bound exceeds the heaviest edge on every path between their points.
 *  After each round of pairs (each round twice the one before) F becomes
 *  the tree of F and the candidates, which tightens the test; a thread
 *  with many candidates thins them the same way, against the F of the
 *  round, so memory stays linear in the points.  At the end F is T_PQ.
 */

#ifndef KORVANE_DISTRIBUTED_EDGES_H
#define KORVANE_DISTRIBUTED_EDGES_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/point_set.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"
#include "korvane/mst/forest_paths.h"
#include "korvane/distributed/pair.h"

namespace korvane {

/* Queries of the first round of searches, and pairs of blocks as a share
 * of all in the first round of blocked products; each round after takes
 * twice the one before. */
constexpr std::int64_t kFirstQueries = 256;
constexpr std::int64_t kFirstBlockShare = 64;

/* Candidates from which a round ends with F updated: fewer barely tighten
 * it, and an update costs a pass over all points. */
constexpr std::int64_t kUpdateFrom = 64;

/* What the rounds of part_edges() share: the points numbered together,
 * their core distances, the forest F, the heaviest edges on its paths, and
 * each thread's candidates. */
class PartJoin
{
public:
    const JointNumbers num;
    const std::int64_t n;
    Buffer<double> core2;  /* keys, by number */
    Buffer<Edge> forest;   /* F, in the edge order */
    ForestPaths paths;

    PartJoin(const Part& a, const Part& b, const ThreadPool& pool)
        : num(a, b), n(a.n + b.n), core2(a.n + b.n), id_a_(a.id), id_b_(b.id),
          cap_(std::max<std::int64_t>(a.n + b.n, std::int64_t(1) << 15)),
          found_(per_thread(pool, Buffer<Edge>()))
    {
        for (std::int64_t i = 0; i < a.n; ++i) core2[num.of_a[i]] = a.core2[i];
        for (std::int64_t j = 0; j < b.n; ++j) core2[num.of_b[j]] = b.core2[j];
        /* the two trees merged in the edge order (numbering them together
         * keeps each one's order) */
        forest.reserve(a.m + b.m + 1);
        forest.resize(a.m + b.m);
        std::int64_t i = 0, j = 0;
        for (std::int64_t k = 0; k < a.m + b.m; ++k) {
            const bool take_a = j == b.m || (i < a.m && renumber(a.tree[i], num.of_a.data()) <
                                                           renumber(b.tree[j], num.of_b.data()));
            forest[k] = take_a ? renumber(a.tree[i++], num.of_a.data())
                               : renumber(b.tree[j++], num.of_b.data());
        }
    }

    /* The first F: the parts' trees and `bridge`, which spans them. */
    void start(const Edge& bridge)
    {
        forest.insert(std::upper_bound(forest.begin(), forest.end(), bridge), bridge);
        paths = ForestPaths(forest, n);
    }

    /* Candidates found since the last update(). */
    std::int64_t pending() const
    {
        std::int64_t c = 0;
        for (const auto& f : found_) c += (std::int64_t)f.value.size();
        return c;
    }

    /* F becomes the tree of F and the candidates (merged into F's order);
     * returns whether there were any (else F stays). */
    bool update()
    {
        Buffer<Edge> more;
        for (auto& f : found_) {
            more.insert(more.end(), f.value.begin(), f.value.end());
            Buffer<Edge>().swap(f.value);
        }
        if (more.empty()) return false;
        sort_edges(more);
        /* merged from the back in place, then Kruskal's algorithm keeps
         * the forest's edges in place */
        const std::size_t m = forest.size(), c = more.size();
        paths = ForestPaths();
        forest.resize(m + c);
        std::size_t i = m, j = c, k = m + c;
        while (j > 0) forest[--k] = (i > 0 && more[j - 1] < forest[i - 1]) ? forest[--i] : more[--j];
        Buffer<Edge>().swap(more);
        DisjointSets sets((index_t)n);
        std::size_t kept = 0;
        for (std::size_t e = 0; e < m + c; ++e)
            if (sets.merge(forest[e].a, forest[e].b)) forest[kept++] = forest[e];
        forest.resize(kept);
        paths = ForestPaths(forest, n);
        return true;
    }

    /* The heaviest edge on the paths between the points placed lo .. hi. */
    Edge span_edge(index_t lo, index_t hi) const { return paths.edge_of(paths.heaviest(lo, hi)); }

    /* The heaviest edge on the paths from point u to the points placed
     * lo .. hi. */
    Edge span_edge(index_t u, index_t lo, index_t hi) const
    {
        const index_t p = paths.place(u);
        return span_edge(std::min(p, lo), std::max(p, hi));
    }

    /* A candidate of thread `slot`: an edge that precedes the heaviest
     * edge on the path between its points in F.  A thread thins its
     * candidates once they are twice as many as the points (at least
     * 2^16). */
    void offer(int slot, const Edge& e)
    {
        Buffer<Edge>& f = found_[slot].value;
        f.push_back(e);
        if ((std::int64_t)f.size() >= 2 * cap_) thin(f);
    }

    /* The edges of F across the two parts, by the caller's numbers. */
    Buffer<Edge> across() const
    {
        Buffer<Edge> out;
        for (const Edge& e : forest)
            if (num.in_b[e.a] != num.in_b[e.b])
                out.push_back(make_edge(e.w, (index_t)id_of(e.a), (index_t)id_of(e.b)));
        return out;
    }

private:
    const std::int64_t *id_a_, *id_b_;
    std::int64_t cap_; /* candidates a thread keeps before it thins them */

    std::int64_t id_of(index_t v) const { return (num.in_b[v] ? id_b_ : id_a_)[num.row[v]]; }
    std::vector<Padded<Buffer<Edge>>> found_;

    static Edge renumber(const Edge& e, const index_t* to)
    {
        return make_edge(e.w, to[e.a], to[e.b]);
    }

    /* Keeps of the candidates c those of the tree of F and c. */
    void thin(Buffer<Edge>& c) const
    {
        sort_edges(c);
        DisjointSets sets((index_t)n);
        std::size_t i = 0, kept = 0;
        for (const Edge& e : c) {
            while (i < forest.size() && forest[i] < e) {
                sets.merge(forest[i].a, forest[i].b);
                ++i;
            }
            if (sets.merge(e.a, e.b)) c[kept++] = e;
        }
        c.resize(kept);
    }
};

/* The edge across of least weight from a point of a near the middle of b
 * (its points' mean): the first edge across of F. */
template <class Metric>
Edge bridge_edge(const Part& a, const Part& b, const PartJoin& join, double scale,
                 const Metric& metric)
{
    const std::int64_t d = a.d;
    Buffer<double> mid(d, 0.0), x(d), y(d);
    for (std::int64_t k = 0; k < d; ++k) {
        for (std::int64_t j = 0; j < b.n; ++j) mid[k] += b.at(j, k, scale);
        mid[k] /= (double)b.n;
    }
    std::int64_t from = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::int64_t i = 0; i < a.n; ++i) {
        for (std::int64_t k = 0; k < d; ++k) x[k] = a.at(i, k, scale);
        const double k2 = metric_key(metric, x.data(), mid.data(), d);
        if (k2 < best) {
            best = k2;
            from = i;
        }
    }
    for (std::int64_t k = 0; k < d; ++k) x[k] = a.at(from, k, scale);
    const index_t u = join.num.of_a[from];
    Edge e = no_edge();
    for (std::int64_t j = 0; j < b.n; ++j) {
        for (std::int64_t k = 0; k < d; ++k) y[k] = b.at(j, k, scale);
        const index_t v = join.num.of_b[j];
        const double w = std::max(std::max(join.core2[u], join.core2[v]),
                                  metric_key(metric, x.data(), y.data(), d));
        e = std::min(e, make_edge(w, u, v));
    }
    return e;
}

/* The places of the points of each group g (numbers given by
 * number(i) for i in begin(g) .. end(g) - 1) as a range lo[g] .. hi[g]. */
template <class Begin, class End, class Number>
void group_spans(const PartJoin& join, std::int64_t groups, Begin begin, End end, Number number,
                 Buffer<index_t>& lo, Buffer<index_t>& hi)
{
    lo.resize(groups);
    hi.resize(groups);
    for (std::int64_t g = 0; g < groups; ++g) {
        index_t l = kMaxIndex, h = 0;
        for (std::int64_t i = begin(g); i < end(g); ++i) {
            const index_t p = join.paths.place(number(i));
            l = std::min(l, p);
            h = std::max(h, p);
        }
        lo[g] = l;
        hi[g] = h;
    }
}

/* Edges across for F before the rounds of blocked products: each block
 * of points with the nearest block of the other part (by their balls),
 * and each point's lightest edge to that block, so that every point has a
 * short path across in F from the start (a single edge across leaves the
 * tests loose for the first rounds). */
inline void seed_dense(const DensePair& dp, const std::vector<DensePair::BlockPair>& pairs,
                       PartJoin& join, ThreadPool& pool, Hooks& hooks)
{
    const DenseSet& set = *dp.set;
    const std::int64_t nc = dp.col_blocks(), d = dp.d;
    const double inf = std::numeric_limits<double>::infinity();
    /* the nearest block of the other part of each block (pairs come
     * nearest first) */
    Buffer<std::int64_t> nearest(nc + dp.row_blocks(), -1);
    std::vector<std::pair<std::int64_t, std::int64_t>> seeds;
    for (const auto& bp : pairs) {
        const bool row_new = nearest[bp.R] < 0, col_new = nearest[bp.C] < 0;
        if (row_new) nearest[bp.R] = bp.C;
        if (col_new) nearest[bp.C] = bp.R;
        if (row_new || col_new) seeds.emplace_back(bp.R, bp.C);
    }
    struct Scratch
    {
        Buffer<Edge> row, col;
        Buffer<double> thr_r, thr_c;
    };
    auto scratch = per_thread(pool, Scratch());
    for (auto& sc : scratch) {
        sc.value.thr_r.resize(kBruteBlock);
        sc.value.thr_c.assign(set.norm.size(), -inf);
    }
    pool.run((std::int64_t)seeds.size(), 1, kBruteBlock * kBruteBlock * d, hooks,
             [&](std::int64_t b0, std::int64_t e0, int slot) {
        Scratch& s = scratch[slot].value;
        for (std::int64_t t = b0; t < e0; ++t) {
            const std::int64_t R = seeds[t].first, C = seeds[t].second;
            const std::int64_t r0 = dp.begin(R), r1 = dp.end(R), c0 = dp.begin(C), c1 = dp.end(C);
            s.row.assign(r1 - r0, no_edge());
            s.col.assign(c1 - c0, no_edge());
            std::fill(s.thr_r.begin(), s.thr_r.end(), inf);
            std::fill(&s.thr_c[c0], &s.thr_c[c1], inf);
            auto visit = [&](std::int64_t r, std::int64_t j, double) {
                const std::int64_t i = r0 + r;
                const index_t u = dp.number(i), v = dp.number(j);
                const double w = std::max(std::max(join.core2[u], join.core2[v]), dp.key(i, j));
                const Edge e = make_edge(w, u, v);
                if (e < s.row[r]) {
                    s.row[r] = e;
                    s.thr_r[r] = set.value_ceiling(w, set.norm[i], set.max_norm);
                }
                if (e < s.col[j - c0]) {
                    s.col[j - c0] = e;
                    s.thr_c[j] = set.value_ceiling(w, set.norm[j], set.max_norm);
                }
            };
            scan_rows(&set.rows[r0 * d], r1 - r0, &set.norm[r0], s.thr_r.data(), set, c0, c1,
                      s.thr_c.data(), visit);
            std::fill(&s.thr_c[c0], &s.thr_c[c1], -inf);
            for (const Edge& e : s.row) join.offer(slot, e);
            for (const Edge& e : s.col) join.offer(slot, e);
        }
    });
    join.update();
}

/* The rounds over pairs of blocks of the blocked products: rows are a's
 * points, columns b's. */
inline void dense_part_edges(const Part& a, const Part& b, PartJoin& join, double scale,
                             const Euclidean&, ThreadPool& pool, Hooks& hooks)
{
    const DensePair dp(a, join.num.of_a.data(), b, join.num.of_b.data(), scale, pool, hooks);
    const DenseSet& set = *dp.set;
    const std::int64_t d = dp.d, blocks = dp.col_blocks() + dp.row_blocks();
    const double inf = std::numeric_limits<double>::infinity();
    Buffer<double> least_core(blocks, inf);
    for (std::int64_t B = 0; B < blocks; ++B)
        for (std::int64_t i = dp.begin(B); i < dp.end(B); ++i)
            least_core[B] = std::min(least_core[B], join.core2[dp.number(i)]);
    const auto pairs = dp.block_pairs();
    struct Scratch
    {
        Buffer<double> thr, a, an;
        Buffer<index_t> live;
    };
    auto scratch = per_thread(pool, Scratch());
    for (auto& sc : scratch) {
        sc.value.thr.resize(kBruteBlock);
        sc.value.a.resize(kBruteBlock * d);
        sc.value.an.resize(kBruteBlock);
        sc.value.live.reserve(kBruteBlock);
    }
    Buffer<index_t> lo, hi;
    auto spans = [&] {
        group_spans(join, blocks, [&](std::int64_t B) { return dp.begin(B); },
                    [&](std::int64_t B) { return dp.end(B); },
                    [&](std::int64_t i) { return dp.number(i); }, lo, hi);
    };
    seed_dense(dp, pairs, join, pool, hooks);
    spans();
    std::size_t done = 0;
    std::size_t chunk = std::max<std::size_t>(1, pairs.size() / kFirstBlockShare);
    while (done < pairs.size()) {
        const std::size_t to = std::min(pairs.size(), done + chunk);
        pool.run((std::int64_t)(to - done), 1, kBruteBlock * kBruteBlock * d, hooks,
                 [&](std::int64_t b0, std::int64_t e0, int slot) {
            Scratch& s = scratch[slot].value;
            for (std::int64_t t = b0; t < e0; ++t) {
                const DensePair::BlockPair& bp = pairs[done + t];
                const std::int64_t R = bp.R, C = bp.C;
                const Edge whole = join.span_edge(std::min(lo[R], lo[C]), std::max(hi[R], hi[C]));
                if (bp.low > whole.w || std::max(least_core[R], least_core[C]) > whole.w) continue;
                /* the rows that may have an edge to C worth finding: not
                 * heavier than the heaviest on every path to C's points,
                 * by their core distances and by C's ball */
                const double* centre = &dp.centre[C * d];
                s.live.clear();
                for (std::int64_t i = dp.begin(R); i < dp.end(R); ++i) {
                    const index_t u = dp.number(i);
                    const Edge top = join.span_edge(u, lo[C], hi[C]);
                    if (std::max(join.core2[u], least_core[C]) > top.w) continue;
                    if (top.w < inf && balls_key(&set.rows[i * d], 0.0, centre, dp.radius[C], d) > top.w)
                        continue;
                    s.thr[s.live.size()] = set.value_ceiling(top.w, set.norm[i], set.max_norm);
                    s.an[s.live.size()] = set.norm[i];
                    std::copy(&set.rows[i * d], &set.rows[i * d] + d, &s.a[s.live.size() * d]);
                    s.live.push_back((index_t)i);
                }
                if (s.live.empty()) continue;
                auto visit = [&](std::int64_t r, std::int64_t j, double q) {
                    const std::int64_t i = s.live[r];
                    const index_t u = dp.number(i), v = dp.number(j);
                    const Edge top = join.paths.path_edge(u, v);
                    if (set.key_floor(q, set.norm[i], set.norm[j]) > top.w) return;
                    const double c = std::max(join.core2[u], join.core2[v]);
                    if (c > top.w) return;
                    const Edge e = make_edge(std::max(c, dp.key(i, j)), u, v);
                    if (e < top) join.offer(slot, e);
                };
                scan_rows(s.a.data(), (std::int64_t)s.live.size(), s.an.data(), s.thr.data(), set,
                          dp.begin(C), dp.end(C), nullptr, visit);
            }
        }, LoopProgress{(std::int64_t)done, (std::int64_t)pairs.size()});
        if ((to == pairs.size() || join.pending() >= kUpdateFrom) && join.update()) spans();
        done = to;
        chunk *= 2;
    }
}

template <class Metric>
void dense_part_edges(const Part&, const Part&, PartJoin&, double, const Metric&, ThreadPool&,
                      Hooks&)
{
    KORVANE_ASSERT(!"blocked products in the Euclidean metric only");
}

/* The search from one point u of part a through the tree of part b for
 * the edges that precede the heaviest edge on their path in F. */
template <class Tree>
class AcrossRule
{
public:
    AcrossRule(const Tree& tree, PartJoin& join, const Buffer<index_t>& number,
               const Buffer<double>& node_core2, const Buffer<index_t>& node_first,
               const Buffer<index_t>& lo, const Buffer<index_t>& hi)
        : t_(tree), join_(join), number_(number), node_core2_(node_core2),
          node_first_(node_first), lo_(lo), hi_(hi)
    {
    }

    void start(const double* x, index_t u, int slot)
    {
        x_ = x;
        u_ = u;
        cu_ = join_.core2[u];
        slot_ = slot;
    }

    bool excluded(index_t) const { return false; }

    double bound(index_t v, double lb) const
    {
        return std::max(std::max(cu_, node_core2_[v]), lb);
    }

    /* At an equal weight only an edge of smaller numbers precedes, and the
     * smallest the node can give joins u to its smallest number. */
    bool may_improve(index_t v, double b) const
    {
        const Edge top = join_.span_edge(u_, lo_[v], hi_[v]);
        if (b != top.w) return b < top.w;
        return make_edge(b, u_, node_first_[v]) < top;
    }

    void leaf(index_t lo, index_t hi)
    {
        for (index_t q = lo; q < hi; ++q) {
            const index_t v = number_[q];
            const Edge top = join_.paths.path_edge(u_, v);
            const double c = std::max(cu_, join_.core2[v]);
            if (c > top.w) continue;
            const double k = metric_key_within(t_.metric, x_, t_.point(q), t_.d, top.w);
            if (k > top.w) continue;
            const Edge e = make_edge(std::max(c, k), u_, v);
            if (e < top) join_.offer(slot_, e);
        }
    }

private:
    const Tree& t_;
    PartJoin& join_;
    const Buffer<index_t>& number_;     /* by position of the tree */
    const Buffer<double>& node_core2_;  /* least core key per node */
    const Buffer<index_t>& node_first_; /* smallest number per node */
    const Buffer<index_t>& lo_;         /* places spanned per node */
    const Buffer<index_t>& hi_;
    const double* x_ = nullptr;
    index_t u_ = 0;
    double cu_ = 0.0;
    int slot_ = 0;
};

/* The rounds of searches: from each point of a through the tree of b,
 * nearest to b's root first, so that the edges found early tighten the
 * tests of the searches after them. */
template <class Tree>
void searched_part_edges(const Part& a, const Part& b, PartJoin& join, double scale,
                         const typename Tree::Metric& metric, ThreadPool& pool, Hooks& hooks)
{
    const Tree tb(b.X, b.n, b.d, scale, metric, pool, hooks);
    const std::int64_t nodes = (std::int64_t)tb.nodes.size();
    Buffer<index_t> number(b.n), node_first(nodes);
    Buffer<double> core_b(b.n);
    for (std::int64_t p = 0; p < b.n; ++p) {
        number[p] = join.num.of_b[tb.orig[p]];
        core_b[p] = join.core2[number[p]];
    }
    const Buffer<double> node_core2 = tb.node_minimum(core_b);
    for (std::int64_t v = 0; v < nodes; ++v) node_first[v] = join.num.of_b[tb.node_min_orig[v]];
    Buffer<index_t> lo(nodes), hi(nodes);
    auto rules = per_thread(pool, AcrossRule<Tree>(tb, join, number, node_core2, node_first,
                                                   lo, hi));
    auto stacks = per_thread(pool, Frames());
    auto xs = per_thread(pool, Buffer<double>(a.d));
    Buffer<std::pair<double, index_t>> order(a.n);
    {
        Buffer<double>& x = xs[0].value;
        for (std::int64_t q = 0; q < a.n; ++q) {
            for (std::int64_t k = 0; k < a.d; ++k) x[k] = a.at(q, k, scale);
            order[q] = {tb.lower_bound(0, x.data()), (index_t)q};
        }
    }
    std::sort(order.begin(), order.end());
    /* the places each node spans, leaves first (nodes are in preorder) */
    auto spans = [&] {
        for (std::int64_t v = nodes - 1; v >= 0; --v) {
            const TreeNode& nd = tb.nodes[v];
            if (nd.left == kNoIndex) {
                index_t l = kMaxIndex, h = 0;
                for (index_t p = nd.lo; p < nd.hi; ++p) {
                    const index_t at = join.paths.place(number[p]);
                    l = std::min(l, at);
                    h = std::max(h, at);
                }
                lo[v] = l;
                hi[v] = h;
            } else {
                lo[v] = std::min(lo[nd.left], lo[nd.right]);
                hi[v] = std::max(hi[nd.left], hi[nd.right]);
            }
        }
    };
    spans();
    std::int64_t done = 0, chunk = kFirstQueries;
    while (done < a.n) {
        const std::int64_t to = std::min(a.n, done + chunk);
        pool.run(to - done, kPointGrain, 0, hooks, [&](std::int64_t b0, std::int64_t e0, int slot) {
            AcrossRule<Tree>& rule = rules[slot].value;
            WorkCounter work(pool);
            Buffer<double>& x = xs[slot].value;
            for (std::int64_t i = done + b0; i < done + e0; ++i) {
                const index_t q = order[i].second;
                for (std::int64_t k = 0; k < a.d; ++k) x[k] = a.at(q, k, scale);
                rule.start(x.data(), join.num.of_a[q], slot);
                work.add(traverse(tb, rule, x.data(), stacks[slot].value));
            }
            work.flush();
        }, LoopProgress{done, a.n});
        if ((to == a.n || join.pending() >= kUpdateFrom) && join.update()) spans();
        done = to;
        chunk *= 2;
    }
}

/* The edges across parts a and b of the tree of their points (by the
 * caller's numbers, keys as weights), from the parts' points, core
 * distances and trees (see Part), the points scaled by the whole set's
 * `scale`, pairs gone over as `how` says. */
template <class Metric>
Buffer<Edge> part_edges(const Part& a, const Part& b, double scale, const Metric& metric,
                        PartSearch how, int n_threads, Hooks& hooks)
{
    KORVANE_ASSERT(a.d == b.d && a.n >= 1 && b.n >= 1);
    KORVANE_ASSERT(a.m == a.n - 1 && b.m == b.n - 1);
    KORVANE_ASSERT(a.n + b.n < kMaxIndex);
    ThreadPool pool(n_threads);
    PartJoin join(a, b, pool);
    join.start(bridge_edge(a, b, join, scale, metric));
    switch (how) {
    case PartSearch::dense: dense_part_edges(a, b, join, scale, metric, pool, hooks); break;
    case PartSearch::balltree:
        searched_part_edges<BallTreeOf<Metric>>(a, b, join, scale, metric, pool, hooks);
        break;
    default: searched_part_edges<KdTreeOf<Metric>>(a, b, join, scale, metric, pool, hooks);
    }
    KORVANE_ASSERT((std::int64_t)join.forest.size() == join.n - 1);
    Buffer<Edge> out = join.across();
    /* an edge of weight 0 between points that differ: their distance was
     * lost in the scaling */
    for (const Edge& e : join.forest) {
        if (e.w != 0.0 || join.num.in_b[e.a] == join.num.in_b[e.b]) continue;
        const bool a_first = !join.num.in_b[e.a];
        const index_t i = join.num.row[a_first ? e.a : e.b], j = join.num.row[a_first ? e.b : e.a];
        for (std::int64_t k = 0; k < a.d; ++k)
            if (a.X[i + k * a.n] != b.X[j + k * b.n]) distance_lost();
    }
    return out;
}

} /* namespace korvane */

#endif
