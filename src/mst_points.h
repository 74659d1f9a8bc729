/*  Exact minimum spanning trees of points and nearest points in a tree's
 *  metric: the choice of algorithm.
 *
 *  Plain C++ (no R headers).  Algorithms:
 *
 *    kdtree     Boruvka's algorithm on a k-d tree
 *    balltree   Boruvka's algorithm on a ball tree
 *    prim       Prim's algorithm, O(n^2) distances
 *    automatic  measured on the data: both trees are built on a sample of
 *               the points and compared by sample searches (see
 *               kBallPreference); the one chosen is built on all points,
 *               and sample searches on it estimate the work of Boruvka's
 *               algorithm, which runs when that is less than Prim's
 *               n^2 / 2 distances would cost.
 *
 *  Weights are Euclidean distances or mutual reachability distances
 *  max(core(a), core(b), d(a, b)), where core(a) is the distance from a
 *  to its M-th nearest point, a itself being the first.  All algorithms
 *  return the same tree (see mst_edge.h).  Points whose squared distances
 *  could overflow or underflow are scaled by a power of two first, and the
 *  weights scaled back.
 */

#ifndef KORVANE_MST_POINTS_H
#define KORVANE_MST_POINTS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hooks.h"
#include "mst_boruvka.h"
#include "mst_edge.h"
#include "mst_prim.h"
#include "parallel.h"
#include "point_set.h"
#include "space_tree.h"
#include "tree_search.h"

namespace korvane {

enum class Algorithm { automatic, kdtree, balltree, prim };

/* Points on which the two kinds of tree are compared, at most. */
constexpr std::int64_t kSamplePoints = 32768;

/* Sample searches that measure a tree's pruning. */
constexpr std::int64_t kSampleQueries = 64;

/* Boruvka's algorithm searches for far points, where balls prune better
 * than boxes: the ball tree is taken unless its sample k-nearest searches
 * look at this many times as many points as the k-d tree's. */
constexpr double kBallPreference = 1.5;

/* Cost of Boruvka's algorithm in points looked at by sample k-nearest
 * searches, per point, and of Prim's algorithm per pair of points, both
 * in the time of one distance.  Measured on 10 Gaussian blobs in 20, 50
 * and 100 columns: Boruvka's algorithm on a ball tree took about three
 * times the work of one sample search per point, Prim's algorithm about
 * one distance per pair. */
constexpr double kBoruvkaSearches = 3.0;
constexpr double kPrimShare = 1.0;

/* Points looked at per k-nearest search from kSampleQueries positions
 * spread over the tree. */
template <class Tree>
double sample_work(const Tree& tree, std::int64_t k)
{
    const std::int64_t q = std::min(kSampleQueries, tree.n);
    if (q == 0) return 0.0;
    KnnRule rule(tree, std::min(k, tree.n));
    Frames stack;
    std::int64_t work = 0;
    for (std::int64_t i = 0; i < q; ++i) {
        const std::int64_t p = i * tree.n / q;
        rule.start(tree.point(p));
        work += traverse(tree, rule, tree.point(p), stack);
    }
    return (double)work / (double)q;
}

/* Whether Boruvka's algorithm should run on a ball tree rather than a k-d
 * tree, judged by searches on an evenly spread sample of the points. */
inline bool ball_tree_prunes_better(const double* X, std::int64_t n, std::int64_t d,
                                    double scale, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t m = std::min(n, kSamplePoints);
    Buffer<double> sample(m * d);
    for (std::int64_t k = 0; k < d; ++k)
        for (std::int64_t i = 0; i < m; ++i) sample[i + k * m] = X[(i * n / m) + k * n];
    const KdTree kd(sample.data(), m, d, scale, pool, hooks);
    const BallTree ball(sample.data(), m, d, scale, pool, hooks);
    const double kd_work = sample_work(kd, kCandidates);
    const double ball_work = sample_work(ball, kCandidates);
    hooks.say("Searches on %lld sample points look at %.0f points each in a k-d tree, "
              "%.0f in a ball tree", (long long)m, kd_work, ball_work);
    return ball_work <= kBallPreference * kd_work;
}

template <class Tree>
Buffer<Edge> run_boruvka(const Tree& tree, std::int64_t M, ThreadPool& pool, Hooks& hooks,
                              Buffer<double>& core2)
{
    hooks.say("Running Boruvka's algorithm");
    Boruvka<Tree> b(tree, M, pool, hooks);
    return b.compute(core2);
}

/* Prim's algorithm on the tree's copy of the points, after their squared
 * core distances (zeros for M = 1), which the tree finds, into core2. */
template <class Tree>
Buffer<Edge> run_prim(const Tree& tree, std::int64_t M, ThreadPool& pool, Hooks& hooks,
                      Buffer<double>& core2)
{
    hooks.say("Computing core distances (M = %lld)", (long long)M);
    core2 = tree_core_distances(tree, M, pool, hooks);
    hooks.say("Running Prim's algorithm on %lld points in %lld dimensions", (long long)tree.n,
              (long long)tree.d);
    return prim_points(tree, core2, pool, hooks);
}

/* Boruvka's algorithm on `tree` or, when the sample searches promise less
 * work without it, Prim's algorithm on the tree's copy of the points. */
template <class Tree>
Buffer<Edge> run_measured(const Tree& tree, std::int64_t M, ThreadPool& pool,
                               Hooks& hooks, Buffer<double>& core2)
{
    const double n = (double)tree.n;
    const double per_search = sample_work(tree, std::max(M, kCandidates));
    const double boruvka = kBoruvkaSearches * per_search * n;
    const double prim_work = kPrimShare * n * n / 2.0;
    hooks.say("Sample searches look at %.0f points each: estimated work %.3g for "
              "Boruvka's algorithm, %.3g for Prim's", per_search, boruvka, prim_work);
    if (boruvka <= prim_work) return run_boruvka(tree, M, pool, hooks, core2);
    return run_prim(tree, M, pool, hooks, core2);
}

inline TreeResult finish(const PointSet& pts, Buffer<Edge>& edges,
                         const Buffer<double>& core2, ThreadPool& pool, Hooks& hooks)
{
    return finish_tree(edges, core2, pts.orig.data(), pts.scale, pool, hooks);
}

template <class Tree>
TreeResult tree_mst(const double* X, std::int64_t n, std::int64_t d, double scale,
                    std::int64_t M, bool measured, const char* what, ThreadPool& pool,
                    Hooks& hooks)
{
    hooks.say("Building a %s of %lld points in %lld dimensions", what, (long long)n,
              (long long)d);
    const Tree tree(X, n, d, scale, pool, hooks);
    Buffer<double> core2;
    Buffer<Edge> edges = measured ? run_measured(tree, M, pool, hooks, core2)
                                       : run_boruvka(tree, M, pool, hooks, core2);
    return finish(tree, edges, core2, pool, hooks);
}

/* Minimum spanning tree of the n points given column-major (n x d). */
inline TreeResult build_points(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                               Algorithm algorithm, int n_threads, Hooks& hooks)
{
    const double scale = point_scale(max_abs_value(X, n * d), d);
    ThreadPool pool(n_threads);
    if (algorithm == Algorithm::prim) {
        /* the ball tree finds the core distances and orders the points */
        const BallTree tree(X, n, d, scale, pool, hooks);
        Buffer<double> core2;
        Buffer<Edge> edges = run_prim(tree, M, pool, hooks, core2);
        return finish(tree, edges, core2, pool, hooks);
    }
    const bool measured = algorithm == Algorithm::automatic;
    const bool ball = measured ? ball_tree_prunes_better(X, n, d, scale, pool, hooks)
                               : algorithm == Algorithm::balltree;
    if (ball) return tree_mst<BallTree>(X, n, d, scale, M, measured, "ball tree", pool, hooks);
    return tree_mst<KdTree>(X, n, d, scale, M, measured, "k-d tree", pool, hooks);
}

/* Minimum spanning tree of the n points given column-major (n x d). */
inline TreeResult mst_of_points(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                                Algorithm algorithm, int n_threads, Hooks& hooks)
{
    TreeResult res = build_points(X, n, d, M, algorithm, n_threads, hooks);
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
    const Buffer<double> core2 = brute_core_distances(n, M, d2, pool, hooks);
    hooks.say("Running Prim's algorithm on %lld points", (long long)n);
    Buffer<index_t> ident(n);
    for (std::int64_t i = 0; i < n; ++i) ident[i] = (index_t)i;
    const double* c2 = core2.data();
    Buffer<Edge> edges = prim(n, ident.data(), [d2, c2](index_t v, index_t u, double) {
        return std::max(std::max(c2[v], c2[u]), d2(v, u));
    }, pool, hooks);
    return finish_tree(edges, core2, nullptr, scale, pool, hooks);
}

/* Writes, for each of nq query points given column-major (nq x d), the
 * 0-based number of the point of X nearest in the metric of a tree with
 * core distances `core`, and that distance; and into same[i] the number
 * of a point that coincides with query i (the lowest), or kNoIndex. */
template <class Tree>
void nearest_in_tree(const Tree& tree, const double* core, const double* Q, std::int64_t nq,
                     ThreadPool& pool, Hooks& hooks, index_t* index, double* weight,
                     index_t* same)
{
    const std::int64_t d = tree.d;
    const double scale = tree.scale;
    Buffer<double> core2(tree.n);
    for (std::int64_t p = 0; p < tree.n; ++p) {
        const double c = core[tree.orig[p]] * scale;
        core2[p] = c * c;
    }
    const Buffer<double> node_core2 = tree.node_minimum(core2);
    const Buffer<double> zeros(std::max(tree.n, (std::int64_t)tree.nodes.size()), 0.0);
    auto rules = per_thread(pool, NearestRule(tree, core2, node_core2));
    auto plain = per_thread(pool, NearestRule(tree, zeros, zeros));
    auto stacks = per_thread(pool, Frames());
    auto xs = per_thread(pool, Buffer<double>(d));
    pool.run(nq, 64, 128, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        Buffer<double>& x = xs[slot].value;
        NearestRule& rule = rules[slot].value;
        NearestRule& euclid = plain[slot].value;
        WorkCounter work(pool);
        for (std::int64_t i = b; i < e; ++i) {
            for (std::int64_t k = 0; k < d; ++k) x[k] = Q[i + k * nq] * scale;
            rule.start(x.data());
            work.add(traverse(tree, rule, x.data(), stacks[slot].value));
            index[i] = rule.point();
            weight[i] = std::sqrt(rule.weight()) / scale;
            euclid.start(x.data());
            work.add(traverse(tree, euclid, x.data(), stacks[slot].value));
            same[i] = euclid.weight() == 0.0 ? euclid.point() : kNoIndex;
        }
        work.flush();
    });
}

/* nearest_in_tree() on a tree of X built for the purpose, of the kind
 * that prunes better on X. */
inline void nearest_points(const double* X, std::int64_t n, std::int64_t d, const double* core,
                           const double* Q, std::int64_t nq, int n_threads, Hooks& hooks,
                           index_t* index, double* weight, index_t* same)
{
    const double scale =
        point_scale(std::max(max_abs_value(X, n * d), max_abs_value(Q, nq * d)), d);
    ThreadPool pool(n_threads);
    if (ball_tree_prunes_better(X, n, d, scale, pool, hooks)) {
        const BallTree tree(X, n, d, scale, pool, hooks);
        nearest_in_tree(tree, core, Q, nq, pool, hooks, index, weight, same);
    } else {
        const KdTree tree(X, n, d, scale, pool, hooks);
        nearest_in_tree(tree, core, Q, nq, pool, hooks, index, weight, same);
    }
}

} /* namespace korvane */

#endif
