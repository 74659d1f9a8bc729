/*  A part's tree and its mending for the whole set's core distances: the
 *  tree of a part of a split point set is built once, with the core
 *  distances of the part alone (own_part_tree()), and mended where points
 *  of other parts come nearer to a point than its M-th nearest in the part
 *  (distributed/lists.h finds them).
 *
 *  Plain C++ (no R headers).  Weights are mutual reachability keys
 *  max(c(u), c(v), key(u, v)) in the edge order of base/edge.h.  Going
 *  from the part's core keys c to the whole set's c' only lowers some of
 *  them, so no weight grows; an edge outside the part's tree T was the
 *  heaviest of a cycle, and stays so unless its own weight fell.  The
 *  part's tree with c' is therefore the tree of T (weighed with c') and
 *  of the edges whose weight fell.  An edge (u, v) falls only when its
 *  weight was c(u) or c(v) and the key of the pair is below that: v is
 *  one of the fewer than M points of the part nearer to u than its M-th
 *  (or the other way round), found by a search below c(u) from each point
 *  whose core key changed, among the points of the part near enough to
 *  them (a layer of the part, distributed/layers.h).
 */

#ifndef KORVANE_DISTRIBUTED_CORES_H
#define KORVANE_DISTRIBUTED_CORES_H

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
#include "korvane/spatial/knn_rules.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"
#include "korvane/mst/brute/blocks.h"
#include "korvane/mst/brute/pass.h"
#include "korvane/mst/builder_choice.h"
#include "korvane/mst/points.h"
#include "korvane/distributed/layers.h"
#include "korvane/distributed/pair.h"
#include "korvane/distributed/part.h"

namespace korvane {

/* The builder that algorithm "auto" takes for a part's points (the
 * library's choice from trials on samples of them; the k-d tree when the
 * part has fewer points than M, whose tree is a path, own_part_tree()). */
template <class Metric>
Algorithm part_builder(const double* X, std::int64_t n, std::int64_t d, double scale,
                       const Metric& metric, std::int64_t M, Hooks& hooks)
{
    return M > n ? Algorithm::kdtree : choose_algorithm(X, n, d, scale, metric, M, hooks);
}

/* The tree of a part's points (X, n x d) with the core keys M gives on
 * them alone, by `algorithm` (not automatic): its edges between rows in
 * the edge order and the core keys by row (zeros for M = 1).  With fewer
 * points than M no point has a core distance in the part alone: all are
 * infinite, and so is every edge, and a path stands for the part's tree
 * until mend_part_tree() makes it the tree once the keys found in other
 * parts are known. */
template <class Metric>
KeyTree own_part_tree(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                      double scale, const Metric& metric, std::int64_t M, int n_threads,
                      Hooks& hooks)
{
    KORVANE_ASSERT(n >= 1 && n < kMaxIndex && M >= 1 && algorithm != Algorithm::automatic);
    KeyTree t;
    if (M > n) {
        const double inf = std::numeric_limits<double>::infinity();
        t.core2.assign(n, inf);
        for (std::int64_t i = 0; i + 1 < n; ++i)
            t.edges.push_back(make_edge(inf, (index_t)i, (index_t)(i + 1)));
        return t;
    }
    ThreadPool pool(n_threads);
    t = build_keys(algorithm, X, n, d, scale, metric, M, nullptr, pool, hooks);
    check_distances_kept(t.edges, X, n, d);
    sort_edges(t.edges);
    if (M == 1) t.core2.assign(n, 0.0);
    return t;
}

/* A point's neighbours in its part below a ceiling: (key, row), nearest
 * first by (key, row). */
typedef std::vector<std::pair<double, index_t>> NearRows;

/* Puts (k, v) into the list l of at most M entries (key, row), increasing. */
inline void offer_near(NearRows& l, std::int64_t M, double k, index_t v)
{
    const std::pair<double, index_t> x(k, v);
    if ((std::int64_t)l.size() == M && !(x < l.back())) return;
    l.insert(std::upper_bound(l.begin(), l.end(), x), x);
    if ((std::int64_t)l.size() > M) l.pop_back();
}

/* For rows `rows` of part p, the rows of p at keys below ceiling[row]
 * (fewer than M of them, each row itself included): by searches through
 * a spatial tree of p of the kind Tree. */
template <class Tree>
std::vector<NearRows> searched_near(const Part& p, const std::vector<index_t>& rows,
                                    const double* ceiling, std::int64_t M, double scale,
                                    const typename Tree::Metric& metric, ThreadPool& pool,
                                    Hooks& hooks)
{
    const Tree tree(p.X, p.n, p.d, scale, metric, pool, hooks);
    std::vector<NearRows> out(rows.size());
    auto rules = per_thread(pool, KnnRule<Tree>(tree, M));
    auto stacks = per_thread(pool, Frames());
    auto xs = per_thread(pool, Buffer<double>(p.d));
    pool.run((std::int64_t)rows.size(), kPointGrain, 0, hooks,
             [&](std::int64_t b, std::int64_t e, int slot) {
        KnnRule<Tree>& rule = rules[slot].value;
        Buffer<double>& x = xs[slot].value;
        for (std::int64_t t = b; t < e; ++t) {
            const index_t u = rows[t];
            for (std::int64_t k = 0; k < p.d; ++k) x[k] = p.at(u, k, scale);
            rule.start(x.data(), ceiling[u]);
            traverse(tree, rule, x.data(), stacks[slot].value);
            for (std::int64_t f = 0; f < rule.found(); ++f) {
                const index_t q = rule.sorted()[f].pos;
                const double key = metric_key(metric, x.data(), tree.point(q), p.d);
                if (key < ceiling[u]) offer_near(out[t], M, key, tree.orig[q]);
            }
        }
    });
    return out;
}

/* The same by blocked products (Euclidean metric): the rows against all
 * points of p. */
inline std::vector<NearRows> dense_near(const Part& p, const std::vector<index_t>& rows,
                                        const double* ceiling, std::int64_t M, double scale,
                                        const Euclidean&, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t m = (std::int64_t)rows.size(), d = p.d;
    Buffer<double> Xr(std::max<std::int64_t>(m, 1) * d);
    for (std::int64_t t = 0; t < m; ++t)
        for (std::int64_t k = 0; k < d; ++k) Xr[t + k * m] = p.X[rows[t] + k * p.n];
    Part r;
    r.X = Xr.data();
    r.n = m;
    r.d = d;
    Buffer<index_t> number(m);
    for (std::int64_t t = 0; t < m; ++t) number[t] = (index_t)t;
    const DensePair dp(r, number.data(), p, nullptr, scale, pool, hooks);
    const DenseSet& set = *dp.set;
    const std::int64_t nc = dp.col_blocks(), nr = dp.row_blocks();
    std::vector<NearRows> out(m);
    struct Scratch
    {
        Buffer<double> thr;
        std::vector<std::pair<double, std::int64_t>> order;
    };
    auto scratch = per_thread(pool, Scratch());
    for (auto& sc : scratch) sc.value.thr.resize(kBruteBlock);
    pool.run(nr, 1, nc * kBruteBlock * kBruteBlock * d / 4, hooks,
             [&](std::int64_t b0, std::int64_t e0, int slot) {
        Scratch& s = scratch[slot].value;
        for (std::int64_t t = b0; t < e0; ++t) {
            const std::int64_t R = nc + t, r0 = dp.begin(R), r1 = dp.end(R);
            double top = -std::numeric_limits<double>::infinity();
            for (std::int64_t i = r0; i < r1; ++i) {
                const double c = ceiling[rows[dp.number(i)]];
                top = std::max(top, c);
                s.thr[i - r0] = set.value_ceiling(c, set.norm[i], set.max_norm);
            }
            s.order.clear();
            for (std::int64_t C = 0; C < nc; ++C) {
                const double low = balls_key(&dp.centre[R * d], dp.radius[R], &dp.centre[C * d],
                                             dp.radius[C], d);
                if (low < top) s.order.emplace_back(low, C);
            }
            std::sort(s.order.begin(), s.order.end());
            auto visit = [&](std::int64_t i, std::int64_t j, double) {
                const std::int64_t at = dp.number(r0 + i);
                const index_t u = rows[at];
                const double k = dp.key(r0 + i, j);
                if (k < ceiling[u]) offer_near(out[at], M, k, dp.number(j));
            };
            for (const auto& oc : s.order)
                scan_rows(&set.rows[r0 * d], r1 - r0, &set.norm[r0], s.thr.data(), set,
                          dp.begin(oc.second), dp.end(oc.second), nullptr, visit);
        }
    });
    return out;
}

template <class Metric>
std::vector<NearRows> dense_near(const Part&, const std::vector<index_t>&, const double*,
                                 std::int64_t, double, const Metric&, ThreadPool&, Hooks&)
{
    KORVANE_ASSERT(!"blocked products in the Euclidean metric only");
    return std::vector<NearRows>();
}

/* The tree of part p (tree: its edges between rows, weighing keys with the
 * part's own core keys core2) mended for the whole set's core keys: the
 * rows `rows` (increasing) found the keys `found` (M each, increasing,
 * infinity padded; all below their core key) to points of other parts.
 * core2 becomes the whole set's core keys, tree its tree in the edge
 * order; pairs gone over as `how` says. */
template <class Metric>
void mend_part_tree(const Part& p, Buffer<Edge>& tree, double* core2,
                    const std::vector<index_t>& rows, const double* found, std::int64_t M,
                    double scale, const Metric& metric, PartSearch how, int n_threads,
                    Hooks& hooks)
{
    KORVANE_ASSERT(M >= 2 && (std::int64_t)tree.size() == p.n - 1);
    if (rows.empty()) return;
    ThreadPool pool(n_threads);
    /* the points that may lie below a changed row's core key: the changed
     * rows and their partners (distributed/layers.h), searched alone */
    const std::int64_t k = (std::int64_t)rows.size(), d = p.d;
    Buffer<double> Y(k * d), bound(k);
    for (std::int64_t t = 0; t < k; ++t) {
        bound[t] = core2[rows[t]];
        for (std::int64_t c = 0; c < d; ++c) Y[t + c * k] = p.X[rows[t] + c * p.n];
    }
    const std::vector<index_t> sub = layer_rows(p.X, p.n, d, nullptr, rows, Y.data(), k,
                                                bound.data(), scale, metric, true);
    const std::int64_t m = (std::int64_t)sub.size();
    Buffer<double> Xs(m * d), ceiling(m, 0.0);
    for (std::int64_t t = 0; t < m; ++t)
        for (std::int64_t c = 0; c < d; ++c) Xs[t + c * m] = p.X[sub[t] + c * p.n];
    std::vector<index_t> queries(k);
    for (std::int64_t t = 0; t < k; ++t) {
        queries[t] = (index_t)(std::lower_bound(sub.begin(), sub.end(), rows[t]) - sub.begin());
        ceiling[queries[t]] = core2[rows[t]];
    }
    Part s;
    s.X = Xs.data();
    s.n = m;
    s.d = d;
    std::vector<NearRows> near;
    switch (how) {
    case PartSearch::dense:
        near = dense_near(s, queries, ceiling.data(), M, scale, metric, pool, hooks);
        break;
    case PartSearch::balltree:
        near = searched_near<BallTreeOf<Metric>>(s, queries, ceiling.data(), M, scale, metric,
                                                 pool, hooks);
        break;
    default:
        near = searched_near<KdTreeOf<Metric>>(s, queries, ceiling.data(), M, scale, metric, pool,
                                               hooks);
    }
    for (NearRows& l : near)
        for (auto& kv : l) kv.second = sub[kv.second];
    /* the new core keys: the M-th of each row's own keys below its old
     * one (the rest of its list being the old one) and the keys found */
    Buffer<double> list;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        const index_t u = rows[t];
        list.assign(M, core2[u]);
        for (std::size_t k = 0; k < near[t].size(); ++k) list[k] = near[t][k].first;
        list.insert(list.end(), found + t * M, found + (t + 1) * M);
        std::nth_element(list.begin(), list.begin() + (M - 1), list.end());
        KORVANE_ASSERT(list[M - 1] <= core2[u]);
        core2[u] = list[M - 1];
    }
    /* the tree's edges weighed anew where a core key changed, and the
     * edges whose weight may have fallen */
    Buffer<std::uint8_t> changed(p.n, 0);
    for (index_t u : rows) changed[u] = 1;
    Buffer<double> x(p.d), y(p.d);
    auto key_of = [&](index_t u, index_t v) {
        for (std::int64_t k = 0; k < p.d; ++k) {
            x[k] = p.at(u, k, scale);
            y[k] = p.at(v, k, scale);
        }
        return metric_key(metric, x.data(), y.data(), p.d);
    };
    /* the edges weighed anew and those found, sorted, merged with the
     * others (in the edge order already) */
    Buffer<Edge> moved;
    std::size_t stay = 0;
    for (const Edge& e : tree) {
        if (changed[e.a] || changed[e.b])
            moved.push_back(make_edge(std::max(std::max(core2[e.a], core2[e.b]), key_of(e.a, e.b)),
                                      e.a, e.b));
        else
            tree[stay++] = e;
    }
    tree.resize(stay);
    for (std::size_t t = 0; t < rows.size(); ++t)
        for (const auto& kv : near[t])
            if (kv.second != rows[t])
                moved.push_back(make_edge(std::max(std::max(core2[rows[t]], core2[kv.second]),
                                                   kv.first), rows[t], kv.second));
    sort_edges(moved);
    Buffer<Edge> all(tree.size() + moved.size());
    std::merge(tree.begin(), tree.end(), moved.begin(), moved.end(), all.begin());
    Buffer<Edge>().swap(moved);
    DisjointSets sets((index_t)p.n);
    tree.clear();
    for (const Edge& e : all)
        if (sets.merge(e.a, e.b)) tree.push_back(e);
    KORVANE_ASSERT((std::int64_t)tree.size() == p.n - 1);
}

} /* namespace korvane */

#endif
