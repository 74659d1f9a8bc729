/*  Exact minimum spanning trees of points and of distance matrices: the
 *  choice of algorithm.
 *
 *  Plain C++ (no R headers).  Algorithms:
 *
 *    kdtree     Boruvka's algorithm on a k-d tree
 *    balltree   Boruvka's algorithm on a ball tree
 *    prim       Prim's algorithm, O(n^2) distances
 *    brute      Boruvka's algorithm on blocked brute-force distances
 *               (mst/brute.h; Euclidean metric)
 *    automatic  the builder predicted to cost the least from the work of
 *               trial builds on samples of the points (mst/builder_choice.h)
 *
 *  Weights are distances in the metric or mutual reachability distances
 *  max(core(a), core(b), d(a, b)), where core(a) is the distance from a
 *  to its M-th nearest point, a itself being the first.  All algorithms
 *  return the same tree (see base/edge.h).  Points whose keys could
 *  overflow or underflow are scaled by a power of two first, and the
 *  weights scaled back.
 */

#ifndef KORVANE_MST_POINTS_H
#define KORVANE_MST_POINTS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/names.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/point_set.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"
#include "korvane/mst/boruvka.h"
#include "korvane/mst/brute.h"
#include "korvane/mst/builder_choice.h"
#include "korvane/mst/prim.h"
#include "korvane/mst/tree_check.h"
#include "korvane/mst/tree_result.h"

namespace korvane {


/* A tree as the builders leave it: edges weighing keys of the points
 * scaled by a power of two (squared distances in the Euclidean metric)
 * between the caller's point numbers, in no order yet, and the keys of the
 * core distances by point number. */
struct KeyTree
{
    Buffer<Edge> edges;
    Buffer<double> core2;
};

/* Keys by position, position p holding point orig[p], put by point
 * number. */
inline Buffer<double> by_number(const Buffer<double>& core2, const index_t* orig)
{
    Buffer<double> out(core2.size());
    for (std::size_t p = 0; p < core2.size(); ++p) out[orig[p]] = core2[p];
    return out;
}

template <class Tree>
Buffer<Edge> run_boruvka(const Tree& tree, std::int64_t M, const double* core_keys,
                         ThreadPool& pool, Hooks& hooks, Buffer<double>& core2)
{
    hooks.say("Running Boruvka's algorithm");
    Boruvka<Tree> b(tree, M, pool, hooks, core_keys);
    return b.compute(core2);
}

/* Prim's algorithm on the tree's copy of the points, after their squared
 * core distances (zeros for M = 1, or core_keys by point number), which
 * the tree finds, into core2. */
template <class Tree>
Buffer<Edge> run_prim(const Tree& tree, std::int64_t M, const double* core_keys,
                      ThreadPool& pool, Hooks& hooks, Buffer<double>& core2)
{
    hooks.stage(kTreeShare, 2 * kTreeShare);
    if (core_keys) {
        core2.resize(tree.n);
        for (std::int64_t p = 0; p < tree.n; ++p) core2[p] = core_keys[tree.orig[p]];
    } else {
        hooks.say("Computing core distances (M = %lld)", (long long)M);
        core2 = tree_core_distances(tree, M, pool, hooks);
    }
    hooks.say("Running Prim's algorithm on %lld points in %lld dimensions", (long long)tree.n,
              (long long)tree.d);
    hooks.stage(2 * kTreeShare, 1.0);
    return prim_points(tree, core2, pool, hooks);
}

template <class Tree>
KeyTree tree_keys(const double* X, std::int64_t n, std::int64_t d, double scale,
                  const typename Tree::Metric& metric, std::int64_t M, const double* core_keys,
                  const char* what, ThreadPool& pool, Hooks& hooks)
{
    hooks.say("Building a %s of %lld points in %lld dimensions", what, (long long)n,
              (long long)d);
    const Tree tree(X, n, d, scale, metric, pool, hooks);
    KeyTree t;
    Buffer<double> core2;
    t.edges = run_boruvka(tree, M, core_keys, pool, hooks, core2);
    t.core2 = by_number(core2, tree.orig.data());
    return t;
}

/* Boruvka's algorithm on blocked brute-force distances: Euclidean only. */
inline KeyTree brute_keys(const double* X, std::int64_t n, std::int64_t d, double scale,
                          const Euclidean&, std::int64_t M, const double* core_keys,
                          ThreadPool& pool, Hooks& hooks)
{
    const PointSet pts(X, n, d, scale);
    BruteBoruvka b(pts, M, pool, hooks, core_keys);
    KeyTree t;
    t.edges = b.compute(t.core2); /* positions are point numbers */
    return t;
}

template <class Metric>
KeyTree brute_keys(const double*, std::int64_t, std::int64_t, double, const Metric&,
                   std::int64_t, const double*, ThreadPool&, Hooks&)
{
    KORVANE_ASSERT(!"blocked brute force in the Euclidean metric only");
    return KeyTree();
}

/* Prim's algorithm; the ball tree finds the core distances and orders the
 * points. */
template <class Metric>
KeyTree prim_keys(const double* X, std::int64_t n, std::int64_t d, double scale,
                  const Metric& metric, std::int64_t M, const double* core_keys,
                  ThreadPool& pool, Hooks& hooks)
{
    const BallTreeOf<Metric> tree(X, n, d, scale, metric, pool, hooks);
    KeyTree t;
    Buffer<double> core2;
    t.edges = run_prim(tree, M, core_keys, pool, hooks, core2);
    t.core2 = by_number(core2, tree.orig.data());
    return t;
}

/* The tree of the n points X (column-major n x d) scaled by `scale`, by
 * one named algorithm (not automatic), weighing keys.  The core distances'
 * keys come from M, or are core_keys (by point number) when given: those
 * of the M-th nearest point in a larger set that holds these points, as
 * the trees of the parts of a set split apart need (never above the ones M
 * gives on these points alone, so that copies of a row repeated M times
 * keep 0). */
template <class Metric>
KeyTree build_keys(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                   double scale, const Metric& metric, std::int64_t M, const double* core_keys,
                   ThreadPool& pool, Hooks& hooks)
{
    KeyTree t;
    switch (algorithm) {
    case Algorithm::brute: t = brute_keys(X, n, d, scale, metric, M, core_keys, pool, hooks); break;
    case Algorithm::prim: t = prim_keys(X, n, d, scale, metric, M, core_keys, pool, hooks); break;
    case Algorithm::balltree:
        t = tree_keys<BallTreeOf<Metric>>(X, n, d, scale, metric, M, core_keys, "ball tree", pool,
                                          hooks);
        break;
    default:
        algorithm = Algorithm::kdtree;
        t = tree_keys<KdTreeOf<Metric>>(X, n, d, scale, metric, M, core_keys, "k-d tree", pool,
                                        hooks);
        break;
    }
    check_spanning_tree(t.edges, n, builder_name(algorithm));
    return t;
}

/* The tree by one named algorithm (not automatic). */
template <class Metric>
TreeResult build_with(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                      double scale, const Metric& metric, std::int64_t M, ThreadPool& pool,
                      Hooks& hooks)
{
    KeyTree t = build_keys(algorithm, X, n, d, scale, metric, M, nullptr, pool, hooks);
    return finish_tree(t.edges, t.core2, nullptr, scale, metric, pool, hooks);
}

/* Minimum spanning tree of the n points given column-major (n x d) in
 * `metric`. */
template <class Metric>
TreeResult build_points(const double* X, std::int64_t n, std::int64_t d, const Metric& metric,
                        std::int64_t M, Algorithm algorithm, int n_threads, Hooks& hooks)
{
    KORVANE_ASSERT(algorithm != Algorithm::approx); /* mst/approx.h */
    ThreadPool pool(n_threads);
    const double scale = point_scale(max_abs_value(X, n * d, pool, hooks), d, metric.power());
    hooks.stage(0.0, kTreeShare);
    if (algorithm == Algorithm::automatic)
        algorithm = choose_algorithm(X, n, d, scale, metric, M, pool, hooks);
    return build_with(algorithm, X, n, d, scale, metric, M, pool, hooks);
}

/* Minimum spanning tree of the n points given column-major (n x d), in
 * `metric` (Euclidean by default). */
template <class Metric = Euclidean>
TreeResult mst_of_points(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                         Algorithm algorithm, int n_threads, Hooks& hooks,
                         const Metric& metric = Metric())
{
    TreeResult res = build_points(X, n, d, metric, M, algorithm, n_threads, hooks);
    hooks.stage(1.0, 1.0);
    check_distances_kept(res.edges, X, n, d);
    return res;
}

/* Minimum spanning tree from the lower triangle of a distance matrix
 * stored by columns, as R's `dist` objects are: the distance between
 * points i < j (0-based) is at n*i - i*(i+1)/2 + j - i - 1. */
inline TreeResult mst_of_dist(const double* dv, std::int64_t n, std::int64_t M, int n_threads,
                              Hooks& hooks)
{
    /* distances are scaled as coordinates are, so that their squares
     * neither overflow nor underflow */
    const double scale = point_scale(max_abs_value(dv, n * (n - 1) / 2), 1);
    auto d2 = [dv, n, scale](std::int64_t i, std::int64_t j) {
        if (i > j) std::swap(i, j);
        const double x = dv[n * i - i * (i + 1) / 2 + j - i - 1] * scale;
        return x * x;
    };
    ThreadPool pool(n_threads);
    if (M > 1) hooks.say("Computing core distances (M = %lld)", (long long)M);
    hooks.stage(0.0, M > 1 ? 0.5 : 0.0);
    const Buffer<double> core2 = brute_core_distances(n, M, d2, pool, hooks);
    hooks.stage(M > 1 ? 0.5 : 0.0, 1.0);
    hooks.say("Running Prim's algorithm on %lld points", (long long)n);
    Buffer<index_t> ident(n);
    for (std::int64_t i = 0; i < n; ++i) ident[i] = (index_t)i;
    const double* c2 = core2.data();
    Buffer<Edge> edges = prim(n, ident.data(), [d2, c2](index_t v, index_t u, double) {
        return std::max(std::max(c2[v], c2[u]), d2(v, u));
    }, pool, hooks);
    hooks.stage(1.0, 1.0);
    check_spanning_tree(edges, n, builder_name(Algorithm::prim));
    return finish_tree(edges, core2, nullptr, scale, Euclidean(), pool, hooks);
}

} /* namespace korvane */

#endif
