/*  Exact minimum spanning trees of points and of distance matrices: the
 *  choice of algorithm.
 *
 *  Plain C++ (no R headers).  Algorithms:
 *
 *    kdtree     Boruvka's algorithm on a k-d tree
 *    balltree   Boruvka's algorithm on a ball tree
 *    prim       Prim's algorithm, O(n^2) distances
 *    brute      Boruvka's algorithm on blocked brute-force distances
 *               (mst_brute.h; Euclidean metric)
 *    automatic  the builder predicted to be the fastest from trial builds
 *               on samples of the points (choose_algorithm() below)
 *
 *  Weights are distances in the metric or mutual reachability distances
 *  max(core(a), core(b), d(a, b)), where core(a) is the distance from a
 *  to its M-th nearest point, a itself being the first.  All algorithms
 *  return the same tree (see mst_edge.h).  Points whose keys could
 *  overflow or underflow are scaled by a power of two first, and the
 *  weights scaled back.
 */

#ifndef KORVANE_MST_POINTS_H
#define KORVANE_MST_POINTS_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdint>
#include <vector>

#include "assert.h"
#include "hooks.h"
#include "mst_boruvka.h"
#include "mst_brute.h"
#include "mst_edge.h"
#include "mst_prim.h"
#include "parallel.h"
#include "point_set.h"
#include "space_tree.h"
#include "tree_search.h"
#include "tree_result.h"

namespace korvane {

enum class Algorithm { automatic, kdtree, balltree, prim, brute };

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
    hooks.stage(kTreeShare, 2 * kTreeShare);
    core2 = tree_core_distances(tree, M, pool, hooks);
    hooks.say("Running Prim's algorithm on %lld points in %lld dimensions", (long long)tree.n,
              (long long)tree.d);
    hooks.stage(2 * kTreeShare, 1.0);
    return prim_points(tree, core2, pool, hooks);
}

template <class Tree>
TreeResult finish(const Tree& tree, Buffer<Edge>& edges, const Buffer<double>& core2,
                  ThreadPool& pool, Hooks& hooks)
{
    return finish_tree(edges, core2, tree.orig.data(), tree.scale, tree.metric, pool, hooks);
}

template <class Tree>
TreeResult tree_mst(const double* X, std::int64_t n, std::int64_t d, double scale,
                    const typename Tree::Metric& metric, std::int64_t M, const char* what,
                    ThreadPool& pool, Hooks& hooks)
{
    hooks.say("Building a %s of %lld points in %lld dimensions", what, (long long)n,
              (long long)d);
    const Tree tree(X, n, d, scale, metric, pool, hooks);
    Buffer<double> core2;
    Buffer<Edge> edges = run_boruvka(tree, M, pool, hooks, core2);
    return finish(tree, edges, core2, pool, hooks);
}

/* Boruvka's algorithm on blocked brute-force distances: Euclidean only. */
inline TreeResult brute_tree(const double* X, std::int64_t n, std::int64_t d, double scale,
                             const Euclidean& metric, std::int64_t M, ThreadPool& pool,
                             Hooks& hooks)
{
    const PointSet pts(X, n, d, scale);
    BruteBoruvka b(pts, M, pool, hooks);
    Buffer<double> core2;
    Buffer<Edge> edges = b.compute(core2);
    return finish_tree(edges, core2, pts.orig.data(), scale, metric, pool, hooks);
}

template <class Metric>
TreeResult brute_tree(const double*, std::int64_t, std::int64_t, double, const Metric&,
                      std::int64_t, ThreadPool&, Hooks&)
{
    KORVANE_ASSERT(!"blocked brute force in the Euclidean metric only");
    return TreeResult();
}

/* Prim's algorithm; the ball tree finds the core distances and orders the
 * points. */
template <class Metric>
TreeResult prim_tree(const double* X, std::int64_t n, std::int64_t d, double scale,
                     const Metric& metric, std::int64_t M, ThreadPool& pool, Hooks& hooks)
{
    const BallTreeOf<Metric> tree(X, n, d, scale, metric, pool, hooks);
    Buffer<double> core2;
    Buffer<Edge> edges = run_prim(tree, M, pool, hooks, core2);
    return finish(tree, edges, core2, pool, hooks);
}

/* The tree by one named algorithm (not automatic). */
template <class Metric>
TreeResult build_with(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                      double scale, const Metric& metric, std::int64_t M, ThreadPool& pool,
                      Hooks& hooks)
{
    switch (algorithm) {
    case Algorithm::brute: return brute_tree(X, n, d, scale, metric, M, pool, hooks);
    case Algorithm::prim: return prim_tree(X, n, d, scale, metric, M, pool, hooks);
    case Algorithm::balltree:
        return tree_mst<BallTreeOf<Metric>>(X, n, d, scale, metric, M, "ball tree", pool, hooks);
    default:
        return tree_mst<KdTreeOf<Metric>>(X, n, d, scale, metric, M, "k-d tree", pool, hooks);
    }
}

/* The choice of "auto": each builder runs on evenly spread samples of the
 * points, and its time on all points is predicted from them; the fastest
 * is taken (of the two trees, the faster on the same samples: the second
 * one's trials stop once slower than the first one's).  Blocked
 * brute force counts the pairs it looks at, which grow as n^2 (see
 * predict_brute()).  Boruvka's algorithm on a tree runs on three samples,
 * each kTrialGrowth times the one before, and grows as c n^e, with e
 * between 1 and 2 read off the last two times; Prim's
 * algorithm (brute force outside the Euclidean metric) on two, as
 * a n^2 + b n.  A trial stops as soon as its prediction, at the growth
 * from the trial before (less kGrowthDoubt), is over the best so far; the
 * prediction itself takes the growth plus kGrowthDoubt.
 *
 * Below kTrialFrom points the trials would cost a good part of the build
 * itself, and nothing is tried: brute force in kBruteFromDims dimensions
 * or more, the k-d tree in fewer (Euclidean metric; the others are always
 * tried).  On uniform points and Gaussian blobs of 4000 and 10^4 points in
 * 4 to 16 dimensions that pick was the fastest builder in every case, and
 * brute force was the fastest on the real data sets of
 * bench/points-trees.R below 10^4 points. */
constexpr std::int64_t kTrialFrom = 10000;
constexpr std::int64_t kBruteFromDims = 8;

/* Ratio of the two samples of a builder. */
constexpr std::int64_t kTrialGrowth = 4;

/* The larger sample of the trees: a sixteenth of the points, within these
 * bounds; of the builders whose work grows as n^2 (blocked brute force,
 * and Prim's algorithm outside the Euclidean metric), kSquareTrial
 * points. */
constexpr std::int64_t kTreeTrialMin = 1024;
constexpr std::int64_t kTreeTrialMax = 32768;
constexpr std::int64_t kSquareTrial = 1024;

/* Growth read off small samples is rough, and a tree's can steepen beyond
 * them: on far-apart Gaussian blobs in 50 columns the ball tree's time grew
 * as n^1.73 from 312 to 1250 points and as n^1.95 to n^1.97 in each
 * fourfold step from there to 20000.  So a trial is stopped only once its
 * prediction at the growth of the trial before, less this, is over the
 * best so far, and a tree's prediction takes the growth of its last two
 * trials plus this (brute force's growth is known). */
constexpr double kGrowthDoubt = 0.25;

/* Units of work between two looks at a trial's clock: a trial must stop
 * soon after it cannot win (2^14 node visits take well under a
 * millisecond), and the workers report their work in batches this large. */
constexpr std::int64_t kTrialCheckEvery = kInterruptEvery / 64;

/* Thrown by a trial's interrupt function when its time is up. */
struct TrialOver
{
};

/* When a trial is over: once the prediction it would give if it ended now
 * is over the best so far.  A tree's prediction t (n / m)^e, where e
 * comes from t and the time `t_small` of the smaller trial, only grows
 * with t; without a smaller trial e is 1. */
struct TrialClock
{
    const Hooks* outer;
    std::chrono::steady_clock::time_point start;
    double t_small;  /* seconds of the smaller trial, or 0 */
    double scale_up; /* n / m */
    double best;     /* seconds predicted for the best builder so far */
    double rival;    /* seconds of the other tree on the same sample, or infinity */

    double predicted(double t) const
    {
        double e = 1.0;
        if (t_small > 0.0 && t > t_small)
            e = std::min(2.0, std::max(1.0, std::log(t / t_small) / std::log((double)kTrialGrowth) -
                                                kGrowthDoubt));
        return t * std::pow(scale_up, e);
    }

    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

inline void trial_interrupt(void* data)
{
    const TrialClock* clock = static_cast<const TrialClock*>(data);
    clock->outer->interrupt();
    const double t = clock->elapsed();
    if (t > clock->rival || clock->predicted(t) > clock->best) throw TrialOver();
}

/* The caller's interrupt function alone (data: its Hooks). */
inline void forward_interrupt(void* data)
{
    static_cast<const Hooks*>(data)->interrupt();
}

/* Seconds `build(hooks)` takes under a TrialClock (t_small, best, rival
 * as there) for a sample of m of the n points, or infinity when the
 * trial is over before. */
template <class Build>
double timed_trial(std::int64_t n, std::int64_t m, double t_small, double best, double rival,
                   Hooks& hooks, Build&& build)
{
    TrialClock clock{&hooks, std::chrono::steady_clock::now(), t_small, (double)n / (double)m,
                     best, rival};
    Hooks quiet = Hooks::interrupt_only(trial_interrupt, &clock, kTrialCheckEvery);
    try {
        build(quiet);
    } catch (const TrialOver&) {
        return std::numeric_limits<double>::infinity();
    }
    return clock.elapsed();
}

inline const char* algorithm_name(Algorithm a)
{
    switch (a) {
    case Algorithm::kdtree: return "k-d tree";
    case Algorithm::balltree: return "ball tree";
    case Algorithm::prim: return "Prim's algorithm";
    case Algorithm::brute: return "blocked brute force";
    default: return "auto";
    }
}

template <class Metric>
TreeResult build_with(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                      double scale, const Metric& metric, std::int64_t M, ThreadPool& pool,
                      Hooks& hooks);

/* Seconds `algorithm` takes on a sample of m points, or infinity when the
 * trial is over before (see TrialClock). */
template <class Metric>
double trial_seconds(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                     std::int64_t m, double scale, const Metric& metric, std::int64_t M,
                     double t_small, double best, double rival, ThreadPool& pool, Hooks& hooks)
{
    const Buffer<double> sample = spread_sample(X, n, d, m);
    return timed_trial(n, m, t_small, best, rival, hooks, [&](Hooks& quiet) {
        build_with(algorithm, sample.data(), m, d, scale, metric, std::min(M, m), pool, quiet);
    });
}

/* Predicted seconds of blocked brute force on all n points, from the
 * work counted on a sample of m: the pairs its passes looked at, whose
 * number grows as n^2, at the speed of a bare pass over pairs timed on the
 * sample, and the rest of its time, which grows as n log n. */
inline double predict_brute(const double* X, std::int64_t n, std::int64_t d, std::int64_t m,
                            double scale, std::int64_t M, double best, ThreadPool& pool,
                            Hooks& hooks)
{
    const Buffer<double> sample = spread_sample(X, n, d, m);
    const PointSet pts(sample.data(), m, d, scale);
    const double inf = std::numeric_limits<double>::infinity();
    double pairs = 0.0;
    const double t = timed_trial(n, m, 0.0, best, inf, hooks, [&](Hooks& quiet) {
        BruteBoruvka brute(pts, std::min(M, m), pool, quiet);
        Buffer<double> core2;
        brute.compute(core2);
        pairs = brute.pairs_scanned();
    });
    if (t == inf) return inf;
    /* a bare pass, on the threads the builder had: a quarter of the
     * sample's rows against all of it (not stopped by the trial's clock) */
    Hooks quiet = Hooks::interrupt_only(forward_interrupt, &hooks);
    const DenseSet set(pts, nullptr, pool, quiet);
    const std::int64_t rows = std::max<std::int64_t>(1, m / 4);
    const Buffer<double> never(rows, -std::numeric_limits<double>::infinity());
    auto hits = per_thread(pool, std::int64_t(0)); /* none, but the scan must not be
                                                      optimised away */
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t tasks = (rows + kSearchRows - 1) / kSearchRows;
    pool.run(tasks, 1, 0, quiet, [&](std::int64_t b, std::int64_t e, int slot) {
        std::int64_t& mine = hits[slot].value;
        auto none = [&mine](std::int64_t, std::int64_t, double) { ++mine; };
        for (std::int64_t t = b; t < e; ++t) {
            const std::int64_t r0 = t * kSearchRows, r1 = std::min(rows, r0 + kSearchRows);
            scan_rows(&set.rows[r0 * d], r1 - r0, &set.norm[r0], &never[r0], set, 0, m, nullptr,
                      none);
        }
    });
    const double per_pair = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                .count() / ((double)rows * (double)m);
    for (const auto& h : hits) KORVANE_ASSERT(h.value == 0);
    const double r = (double)n / (double)m;
    const double rest = std::max(0.0, t - per_pair * pairs) * r *
                        std::log((double)n) / std::log((double)std::max<std::int64_t>(m, 2));
    const double pred = per_pair * pairs * r * r + rest;
    hooks.say("Trial of %s: %.3g s on %lld points (%.3g pairs at %.3g ns): %.3g s predicted on "
              "%lld", algorithm_name(Algorithm::brute), t, (long long)m, pairs, per_pair * 1e9,
              pred, (long long)n);
    return pred;
}

/* Predicted seconds of `algorithm` on all n points, from trials; `best` is
 * the best prediction so far. */
template <class Metric>
double predict_seconds(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                       double scale, const Metric& metric, std::int64_t M, double best,
                       ThreadPool& pool, Hooks& hooks, double* trials = nullptr,
                       const double* rivals = nullptr)
{
    if (algorithm == Algorithm::brute)
        return predict_brute(X, n, d, std::min(n, kSquareTrial), scale, M, best, pool, hooks);
    const bool square = algorithm == Algorithm::prim;
    const std::int64_t m2 = square ? std::min(n, kSquareTrial)
                                   : std::min(n, std::max(kTreeTrialMin, std::min(kTreeTrialMax, n / 16)));
    const double inf = std::numeric_limits<double>::infinity();
    /* trials on m2 / 16, m2 / 4 and m2 points (Prim's algorithm: the last two),
     * each stopped by the growth from the one before */
    std::int64_t m[3] = {m2 / (kTrialGrowth * kTrialGrowth), m2 / kTrialGrowth, m2};
    double t[3] = {0.0, 0.0, 0.0};
    for (int i = square ? 1 : 0; i < 3; ++i) {
        t[i] = trial_seconds(algorithm, X, n, d, std::max<std::int64_t>(m[i], 2), scale, metric,
                             M, (square || i == 0) ? 0.0 : t[i - 1], best,
                             rivals ? rivals[i] : inf, pool, hooks);
        if (t[i] == inf) {
            hooks.say("Trial of %s: stopped on %lld points, slower than the best so far",
                      algorithm_name(algorithm), (long long)m[i]);
            return inf;
        }
    }
    const double t1 = t[1], t2 = t[2];
    if (trials) std::copy(t, t + 3, trials);
    const double r = (double)n / (double)m2;
    double pred;
    if (square) {
        /* t = a m^2 + b m through both trials */
        const double x1 = (double)m[1], x2 = (double)m2;
        const double a = (t2 / x2 - t1 / x1) / (x2 - x1);
        const double b = t1 / x1 - a * x1;
        const double nn = (double)n;
        pred = a > 0.0 ? std::max(a * nn * nn + b * nn, t2 * r) : t2 * r * r;
    } else {
        const double e = std::max(1.0, std::min(2.0, std::log(std::max(t2, 1e-9) / std::max(t1, 1e-9)) /
                                                         std::log((double)kTrialGrowth) +
                                                         kGrowthDoubt));
        pred = t2 * std::pow(r, e);
    }
    hooks.say("Trial of %s: %.3g s on %lld points, %.3g s on %lld: %.3g s predicted on %lld",
              algorithm_name(algorithm), t1, (long long)m[1], t2, (long long)m2, pred,
              (long long)n);
    return pred;
}

/* The algorithm "auto" takes for these points. */
template <class Metric>
Algorithm choose_algorithm(const double* X, std::int64_t n, std::int64_t d, double scale,
                           const Metric& metric, std::int64_t M, Hooks& hooks)
{
    const bool euclidean = std::is_same<Metric, Euclidean>::value;
    const Algorithm square = euclidean ? Algorithm::brute : Algorithm::prim;
    if (euclidean && n < kTrialFrom) {
        const Algorithm a = d >= kBruteFromDims ? Algorithm::brute : Algorithm::kdtree;
        hooks.say("Taking %s: %lld points in %lld dimensions (below %lld points nothing is "
                  "tried)", algorithm_name(a), (long long)n, (long long)d, (long long)kTrialFrom);
        return a;
    }
    const double inf = std::numeric_limits<double>::infinity();
    /* trials run on one thread: on samples of a few hundred points the
     * threads' overhead would bend the growth read off them */
    ThreadPool solo(1);
    const double square_time = predict_seconds(square, X, n, d, scale, metric, M, inf, solo,
                                               hooks);
    /* the two trees are compared on the same sample, the faster of them
     * with brute force by the predictions */
    double best = square_time, tree_time = inf;
    double rivals[3] = {inf, inf, inf}; /* the first tree's trial times */
    Algorithm tree = Algorithm::kdtree;
    for (Algorithm a : {Algorithm::kdtree, Algorithm::balltree}) {
        double trials[3] = {inf, inf, inf};
        const double t = predict_seconds(a, X, n, d, scale, metric, M, best, solo, hooks, trials,
                                         rivals);
        if (t < inf) {
            /* the second tree got here only by beating the first on every sample */
            tree_time = t;
            tree = a;
            std::copy(trials, trials + 3, rivals);
        }
        best = std::min(best, t);
    }
    const Algorithm pick = tree_time < square_time ? tree : square;
    hooks.say("Taking %s: predicted the fastest", algorithm_name(pick));
    return pick;
}

/* Minimum spanning tree of the n points given column-major (n x d) in
 * `metric`. */
template <class Metric>
TreeResult build_points(const double* X, std::int64_t n, std::int64_t d, const Metric& metric,
                        std::int64_t M, Algorithm algorithm, int n_threads, Hooks& hooks)
{
    const double scale = point_scale(max_abs_value(X, n * d), d, metric.power());
    ThreadPool pool(n_threads);
    hooks.stage(0.0, kTreeShare);
    if (algorithm == Algorithm::automatic)
        algorithm = choose_algorithm(X, n, d, scale, metric, M, hooks);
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
    return finish_tree(edges, core2, nullptr, scale, Euclidean(), pool, hooks);
}

} /* namespace korvane */

#endif
