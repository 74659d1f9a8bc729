/*  The nearest points of the points of one part of a point set among the
 *  points of another part: the core distances of a set split into parts
 *  (each point's M-th nearest point, itself the first, over all parts).
 *
 *  Plain C++ (no R headers).  Every point keeps a list of the M smallest
 *  keys found so far, increasing, infinity where fewer are known; its last
 *  entry is the ceiling below which another part's points still matter.
 *  part_lists() merges into the lists of the points of part a the keys of
 *  part b's points below their ceilings (and, when asked, the other way
 *  round in the same pass): by blocked products in the Euclidean metric
 *  (pairs of blocks whose balls lie beyond every ceiling are skipped),
 *  else by k-nearest searches with a ceiling through a spatial tree of the
 *  other part.  Starting from the lists of each part alone
 *  (own_part_lists(), by the builders' own passes), the lists of all pairs
 *  of parts near enough to matter give every point its M smallest keys in
 *  the whole set, whatever the order in which the pairs come.
 */

#ifndef KORVANE_DISTRIBUTED_LISTS_H
#define KORVANE_DISTRIBUTED_LISTS_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/metric.h"
#include "korvane/spatial/knn_rules.h"
#include "korvane/spatial/nearest_lists.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"
#include "korvane/mst/brute/lists.h"
#include "korvane/distributed/pair.h"

namespace korvane {

/* Puts the key k into the increasing list l of M keys when it is below
 * the last one. */
inline void offer_key(double* l, std::int64_t M, double k)
{
    if (!(k < l[M - 1])) return;
    std::int64_t i = M - 1;
    while (i > 0 && k < l[i - 1]) {
        l[i] = l[i - 1];
        --i;
    }
    l[i] = k;
}

/* Keys of part b's points below the ceilings of part a's points by
 * blocked products, the rows being a's points and the columns b's; with
 * list_b, b's lists gain a's points in the same pass (each thread keeps
 * its own copy of them, merged at the end). */
inline void dense_part_lists(const Part& a, double* list_a, const Part& b, double* list_b,
                             std::int64_t M, double scale, const Euclidean&, ThreadPool& pool,
                             Hooks& hooks)
{
    const DensePair dp(a, nullptr, b, nullptr, scale, pool, hooks);
    const DenseSet& set = *dp.set;
    const std::int64_t nc = dp.col_blocks(), nr = dp.row_blocks(), d = dp.d;
    const double inf = std::numeric_limits<double>::infinity();
    /* the list of entry i: a's rows come after b's in the dense copy */
    auto a_list = [&](std::int64_t i) { return list_a + (set.pos[i] - dp.n_cols) * M; };
    struct Scratch
    {
        Buffer<double> found;  /* b's points' keys found by this thread, M each */
        Buffer<double> thr_c;  /* their value ceilings */
        Buffer<double> thr_r, a, an;
        Buffer<std::int64_t> live;
        std::vector<std::pair<double, std::int64_t>> order;
    };
    auto scratch = per_thread(pool, Scratch());
    for (auto& sc : scratch) {
        Scratch& s = sc.value;
        if (list_b) {
            s.found.assign(b.n * M, inf);
            s.thr_c.assign(set.norm.size(), -inf);
            for (std::int64_t j = 0; j < b.n; ++j)
                s.thr_c[j] = set.value_ceiling(list_b[set.pos[j] * M + M - 1], set.norm[j],
                                               set.max_norm);
        }
        s.thr_r.resize(kBruteBlock);
        s.a.resize(kBruteBlock * dp.d);
        s.an.resize(kBruteBlock);
        s.live.reserve(kBruteBlock);
    }
    /* the ceiling of b's entry j in this thread: the lower of its list's
     * and of what the thread found */
    auto col_top = [&](const Scratch& s, std::int64_t j) {
        const std::int64_t q = set.pos[j];
        return std::min(list_b[q * M + M - 1], s.found[q * M + M - 1]);
    };
    pool.run(nr, 1, nc * kBruteBlock * kBruteBlock * d / 4, hooks,
             [&](std::int64_t b0, std::int64_t e0, int slot) {
        Scratch& s = scratch[slot].value;
        for (std::int64_t t = b0; t < e0; ++t) {
            const std::int64_t R = nc + t, r0 = dp.begin(R), r1 = dp.end(R);
            /* the column blocks nearest first */
            s.order.clear();
            for (std::int64_t C = 0; C < nc; ++C)
                s.order.emplace_back(balls_key(&dp.centre[R * d], dp.radius[R],
                                               &dp.centre[C * d], dp.radius[C], d), C);
            std::sort(s.order.begin(), s.order.end());
            for (const auto& oc : s.order) {
                const std::int64_t C = oc.second, c0 = dp.begin(C), c1 = dp.end(C);
                double cols = -inf, rows = -inf;
                if (list_b)
                    for (std::int64_t j = c0; j < c1; ++j) cols = std::max(cols, col_top(s, j));
                for (std::int64_t i = r0; i < r1; ++i) rows = std::max(rows, a_list(i)[M - 1]);
                if (!(oc.first < std::max(rows, cols))) continue;
                /* the rows whose keys to C's points may be below their
                 * ceiling or below one of C's, by C's ball */
                s.live.clear();
                for (std::int64_t i = r0; i < r1; ++i) {
                    const double c = a_list(i)[M - 1];
                    const double low = balls_key(&set.rows[i * d], 0.0, &dp.centre[C * d],
                                                 dp.radius[C], d);
                    if (!(low < std::max(c, cols))) continue;
                    s.thr_r[s.live.size()] = set.value_ceiling(c, set.norm[i], set.max_norm);
                    s.an[s.live.size()] = set.norm[i];
                    std::copy(&set.rows[i * d], &set.rows[i * d] + d, &s.a[s.live.size() * d]);
                    s.live.push_back(i);
                }
                if (s.live.empty()) continue;
                auto visit = [&](std::int64_t r, std::int64_t j, double) {
                    const std::int64_t i = s.live[r];
                    const double k = dp.key(i, j);
                    double* la = a_list(i);
                    if (k < la[M - 1]) {
                        offer_key(la, M, k);
                        s.thr_r[r] = set.value_ceiling(la[M - 1], set.norm[i], set.max_norm);
                    }
                    if (list_b && k < col_top(s, j)) {
                        offer_key(&s.found[set.pos[j] * M], M, k);
                        s.thr_c[j] = set.value_ceiling(col_top(s, j), set.norm[j], set.max_norm);
                    }
                };
                scan_rows(s.a.data(), (std::int64_t)s.live.size(), s.an.data(), s.thr_r.data(), set,
                          c0, c1, list_b ? s.thr_c.data() : nullptr, visit);
            }
        }
    });
    if (list_b)
        for (const auto& sc : scratch)
            for (std::int64_t q = 0; q < b.n * M; ++q)
                if (sc.value.found[q] < inf) offer_key(&list_b[(q / M) * M], M, sc.value.found[q]);
}

template <class Metric>
void dense_part_lists(const Part&, double*, const Part&, double*, std::int64_t, double,
                      const Metric&, ThreadPool&, Hooks&)
{
    KORVANE_ASSERT(!"blocked products in the Euclidean metric only");
}

/* Keys of the points of tree b below the ceilings of part a's points, by
 * one k-nearest search with a ceiling per point. */
template <class Tree>
void tree_part_lists(const Part& a, double* list_a, const Tree& tree, std::int64_t M,
                     double scale, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t d = a.d;
    auto rules = per_thread(pool, KnnRule<Tree>(tree, M));
    auto stacks = per_thread(pool, Frames());
    auto xs = per_thread(pool, Buffer<double>(d));
    pool.run(a.n, kPointGrain, 0, hooks, [&](std::int64_t b0, std::int64_t e0, int slot) {
        KnnRule<Tree>& rule = rules[slot].value;
        Buffer<double>& x = xs[slot].value;
        WorkCounter work(pool);
        for (std::int64_t i = b0; i < e0; ++i) {
            double* l = list_a + i * M;
            for (std::int64_t k = 0; k < d; ++k) x[k] = a.at(i, k, scale);
            rule.start(x.data(), l[M - 1]);
            work.add(traverse(tree, rule, x.data(), stacks[slot].value));
            for (std::int64_t t = 0; t < rule.found(); ++t) offer_key(l, M, rule.sorted()[t].w);
        }
        work.flush();
    });
}

/* tree_part_lists() through a tree of b of the kind Tree. */
template <class Tree>
void searched_part_lists(const Part& a, double* list_a, const Part& b, std::int64_t M,
                         double scale, const typename Tree::Metric& metric, ThreadPool& pool,
                         Hooks& hooks)
{
    const Tree tree(b.X, b.n, b.d, scale, metric, pool, hooks);
    tree_part_lists(a, list_a, tree, M, scale, pool, hooks);
}

/* The lists of the points of part a among its own points by the
 * brute-force builder's pass of blocked products (mst/brute/lists.h): each
 * point itself, then the keys of its nearest other points. */
inline void dense_own_lists(const Part& a, double* list, std::int64_t M, double scale,
                            const Euclidean&, ThreadPool& pool, Hooks& hooks)
{
    for (std::int64_t u = 0; u < a.n; ++u) list[u * M] = 0.0;
    if (a.n < 2 || M < 2) return;
    const PointSet pts(a.X, a.n, a.d, scale);
    const DenseSet set(pts, nullptr, pool, hooks);
    const BruteLists near = list_neighbours(pts, set, M, kBruteNeighbors, pool, hooks);
    const std::int64_t K = near.K, m = std::min(M - 1, K);
    for (std::int64_t u = 0; u < a.n; ++u)
        for (std::int64_t t = 0; t < m; ++t) list[u * M + 1 + t] = near.key[u * K + t];
}

template <class Metric>
void dense_own_lists(const Part&, double*, std::int64_t, double, const Metric&, ThreadPool&,
                     Hooks&)
{
    KORVANE_ASSERT(!"blocked products in the Euclidean metric only");
}

/* The same by the k-nearest searches of the trees' builders
 * (spatial/nearest_lists.h) through a tree of a's points of the kind Tree. */
template <class Tree>
void searched_own_lists(const Part& a, double* list, std::int64_t M, double scale,
                        const typename Tree::Metric& metric, ThreadPool& pool, Hooks& hooks)
{
    const Tree tree(a.X, a.n, a.d, scale, metric, pool, hooks);
    const std::int64_t m = std::min(M, a.n);
    RawBuffer<index_t> near;
    Buffer<double> unused;
    nearest_lists_fast(tree, m, 1, pool, hooks, &near, unused);
    for (std::int64_t p = 0; p < a.n; ++p) {
        double* l = list + (std::int64_t)tree.orig[p] * M;
        for (std::int64_t t = 0; t < m; ++t)
            l[t] = metric_key(metric, tree.point(p), tree.point(near[p * m + t]), a.d);
    }
}

/* The lists of the points of part a among its own points: each point's M
 * smallest keys, itself (0) first, infinity where the part has fewer
 * points; pairs gone over as `how` says. */
template <class Metric>
void own_part_lists(const Part& a, double* list, std::int64_t M, double scale,
                    const Metric& metric, PartSearch how, int n_threads, Hooks& hooks)
{
    KORVANE_ASSERT(M >= 1);
    std::fill(list, list + a.n * M, std::numeric_limits<double>::infinity());
    if (a.n == 0) return;
    ThreadPool pool(n_threads);
    switch (how) {
    case PartSearch::dense: dense_own_lists(a, list, M, scale, metric, pool, hooks); break;
    case PartSearch::balltree:
        searched_own_lists<BallTreeOf<Metric>>(a, list, M, scale, metric, pool, hooks);
        break;
    default: searched_own_lists<KdTreeOf<Metric>>(a, list, M, scale, metric, pool, hooks);
    }
}

/* Merges into the lists of part a's points (list_a: M keys per point,
 * increasing, as above) the keys of part b's points below them, and, with
 * list_b, the other way round; points scaled by the whole set's `scale`,
 * pairs gone over as `how` says. */
template <class Metric>
void part_lists(const Part& a, double* list_a, const Part& b, double* list_b, std::int64_t M,
                double scale, const Metric& metric, PartSearch how, int n_threads, Hooks& hooks)
{
    KORVANE_ASSERT(M >= 1 && a.d == b.d);
    if (a.n == 0 || b.n == 0) return;
    ThreadPool pool(n_threads);
    switch (how) {
    case PartSearch::dense:
        dense_part_lists(a, list_a, b, list_b, M, scale, metric, pool, hooks);
        break;
    case PartSearch::balltree:
        searched_part_lists<BallTreeOf<Metric>>(a, list_a, b, M, scale, metric, pool, hooks);
        if (list_b)
            searched_part_lists<BallTreeOf<Metric>>(b, list_b, a, M, scale, metric, pool, hooks);
        break;
    default:
        searched_part_lists<KdTreeOf<Metric>>(a, list_a, b, M, scale, metric, pool, hooks);
        if (list_b)
            searched_part_lists<KdTreeOf<Metric>>(b, list_b, a, M, scale, metric, pool, hooks);
    }
}

} /* namespace korvane */

#endif
