/*  The edges across two parts of a point set that the minimum spanning
 *  tree of their union takes, from the trees of the two parts alone: the
 *  step that joins trees of parts built apart into the tree of the whole
 *  set (korvane.distributed in Python).
 *
 *  Plain C++ (no R headers).  Why the whole set's tree comes out exactly.
 *  Weights are mutual reachability keys with the whole set's core
 *  distances, ordered by the edge order of base/edge.h on the whole set's
 *  point numbers (distributed/part.h numbers two parts in that order), so
 *  every graph below has a single minimum spanning tree or forest, and an
 *  edge is outside it exactly when it is the heaviest edge of a cycle of
 *  the graph (the cycle property).
 *
 *    1. An edge of the whole tree T joining points of parts P and Q (P = Q
 *       allowed) is an edge of the tree T_PQ of the points of P and Q
 *       alone: a cycle of that graph is a cycle of the whole graph.
 *    2. By 1, the edges of T_PQ inside P are edges of the tree T_P of P
 *       alone; so T_PQ is the tree of T_P, T_Q and all edges across P and
 *       Q, and a pair of parts only has to find the edges of T_PQ across.
 *    3. The trees of the parts and any edges of the whole graph that hold
 *       the edges of T across parts hold every edge of T (by 1), so their
 *       minimum spanning tree (Kruskal's algorithm over them, in any
 *       grouping: distributed/assemble.h) is T.
 *    4. Only the points of P that may take an edge of T to a point of Q
 *       matter, a layer of P (distributed/layers.h), and of T_P only the
 *       heaviest edges of its paths between them: T_P compressed onto the
 *       layer.  The graph of two layers, their compressed trees and all
 *       edges across them is smaller than that of P and Q and holds T's
 *       edges across them, so the edges across of its tree hold those of
 *       T (an edge of T is the heaviest of no cycle), which 3 needs.
 *
 *  union_edges_across() finds the edges across of one pair by the
 *  library's own builder on the two layers' points alone, with the whole
 *  set's core distances: an edge of T is one of the tree of any points
 *  that hold its ends, so the edges across of that tree hold T's.
 *
 *  In many dimensions, where the layers are the parts and the blocked
 *  products of the Euclidean metric go over every pair of points,
 *  dense_edges_across() goes over the pairs across only: it keeps a forest
 *  F of edges of the pair's graph, at first the layers' compressed trees
 *  and one edge across (the lightest from a point of P near Q's middle),
 *  and goes over the pairs of blocks across, nearest first.  A pair is
 *  kept as a candidate only when its edge precedes the heaviest edge on
 *  the path between its points in F (distributed/join.h): any other is the
 *  heaviest edge of a cycle.  Whole blocks of pairs are skipped when their
 *  lower bound exceeds the heaviest edge on every path between their
 *  points.  After each round of pairs (each round twice the one before) F
 *  becomes the tree of F and the candidates, which tightens the test; a
 *  thread with many candidates thins them the same way, against the F of
 *  the round, so memory stays linear in the points.  At the end F is the
 *  tree of the pair's graph.
 */

#ifndef KORVANE_DISTRIBUTED_EDGES_H
#define KORVANE_DISTRIBUTED_EDGES_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute/blocks.h"
#include "korvane/mst/brute/pass.h"
#include "korvane/mst/points.h"
#include "korvane/distributed/join.h"
#include "korvane/distributed/pair.h"
#include "korvane/distributed/part.h"

namespace korvane {

/* Pairs of blocks as a share of all in the first round of blocked
 * products; each round after takes twice the one before. */
constexpr std::int64_t kFirstBlockShare = 64;

/* Candidates from which a round ends with F updated: fewer barely tighten
 * it, and an update costs a pass over all points. */
constexpr std::int64_t kUpdateFrom = 64;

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
inline void seed_dense(const DensePair& dp, const std::vector<BlockPair>& pairs,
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
        const bool row_new = nearest[bp.I] < 0, col_new = nearest[bp.J] < 0;
        if (row_new) nearest[bp.I] = bp.J;
        if (col_new) nearest[bp.J] = bp.I;
        if (row_new || col_new) seeds.emplace_back(bp.I, bp.J);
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
                const BlockPair& bp = pairs[done + t];
                const std::int64_t R = bp.I, C = bp.J;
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
                    const Edge top = join.path_edge(u, v);
                    if (set.key_floor(q, set.norm[i], set.norm[j]) > top.w) return;
                    const double c = std::max(join.core2[u], join.core2[v]);
                    if (c > top.w) return;
                    const Edge e = make_edge(std::max(c, dp.key(i, j)), u, v);
                    if (join.precedes(e, top)) join.offer(slot, e);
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

/* The edges across layers a and b of the tree of their graph (by
 * whole-set numbers, keys as weights), from the layers' points, core keys
 * and compressed trees (see Part), the points scaled by the whole set's
 * `scale`, by blocked products (Euclidean metric). */
template <class Metric>
Buffer<Edge> dense_edges_across(const Part& a, const Part& b, double scale, const Metric& metric,
                                int n_threads, Hooks& hooks)
{
    KORVANE_ASSERT(a.d == b.d && a.n >= 1 && b.n >= 1);
    KORVANE_ASSERT(a.m == a.n - 1 && b.m == b.n - 1);
    KORVANE_ASSERT(a.n + b.n < kMaxIndex);
    ThreadPool pool(n_threads);
    PartJoin join(a, b, pool);
    join.start(bridge_edge(a, b, join, scale, metric));
    dense_part_edges(a, b, join, scale, metric, pool, hooks);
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

/* The edges across layers a and b (points and core keys; trees not
 * needed) of the tree of their points alone, by whole-set numbers, keys as
 * weights: a superset of the whole tree's edges across them, since an edge
 * of that tree is the heaviest of no cycle, so of no cycle of these
 * points.  Built by the library's builder `algorithm` (not automatic) on
 * the two layers' points together, numbered in the order of the whole
 * set's numbers (so that ties fall as there), with their core keys. */
template <class Metric>
Buffer<Edge> union_edges_across(const Part& a, const Part& b, double scale, const Metric& metric,
                                std::int64_t M, Algorithm algorithm, int n_threads, Hooks& hooks)
{
    KORVANE_ASSERT(a.d == b.d && a.n >= 1 && b.n >= 1 && a.n + b.n < kMaxIndex);
    KORVANE_ASSERT(algorithm != Algorithm::automatic && algorithm != Algorithm::approx);
    const JointNumbers num(a, b);
    const std::int64_t n = a.n + b.n, d = a.d;
    Buffer<double> X(n * d), core2(n);
    for (std::int64_t v = 0; v < n; ++v) {
        const Part& p = num.in_b[v] ? b : a;
        const index_t r = num.row[v];
        core2[v] = p.core2[r];
        for (std::int64_t k = 0; k < d; ++k) X[v + k * n] = p.X[r + k * p.n];
    }
    ThreadPool pool(n_threads);
    const KeyTree t = build_keys(algorithm, X.data(), n, d, scale, metric, M,
                                 M > 1 ? core2.data() : nullptr, pool, hooks);
    check_distances_kept(t.edges, X.data(), n, d);
    Buffer<Edge> out;
    for (const Edge& e : t.edges)
        if (num.in_b[e.a] != num.in_b[e.b]) out.push_back(num.identity(e));
    return out;
}

} /* namespace korvane */

#endif
