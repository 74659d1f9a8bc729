/*  The choice of algorithm = "auto": which exact builder of a minimum
 *  spanning tree of points (mst/points.h) is predicted to cost the least.
 *
 *  Plain C++ (no R headers).  The choice is a fixed function of the points,
 *  M and the metric: it rests on the work the builders count (Hooks::tick()
 *  on one thread: distances, tree nodes and points looked at, pairs
 *  scanned), never on a clock, so a busy machine makes the same choice as
 *  a quiet one, and every run the same.  Each builder runs on evenly
 *  spread samples of the points; the work it counts there is carried over
 *  to all points (by how it grows between the samples) and weighed by a
 *  cost per unit of work of that builder (unit_cost(), measured once by
 *  bench/trees/auto_cost.R).
 */

#ifndef KORVANE_MST_BUILDER_CHOICE_H
#define KORVANE_MST_BUILDER_CHOICE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "korvane/base/buffer.h"
#include "korvane/base/hooks.h"
#include "korvane/base/names.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/distance.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute.h"
#include "korvane/mst/tree_result.h"

namespace korvane {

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

/* The tree by one named algorithm (not automatic); mst/points.h. */
template <class Metric>
TreeResult build_with(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                      double scale, const Metric& metric, std::int64_t M, ThreadPool& pool,
                      Hooks& hooks);

/* Below kTrialFrom points the trials would cost a good part of the build
 * itself, and nothing is tried: brute force in kBruteFromDims dimensions
 * or more, the k-d tree in fewer (Euclidean metric; the others are always
 * tried).  On uniform points and Gaussian blobs of 4000 and 10^4 points in
 * 4 to 16 dimensions that pick was the fastest builder in every case, and
 * brute force was the fastest on the real data sets of
 * bench/trees/points_trees.R below 10^4 points. */
constexpr std::int64_t kTrialFrom = 10000;
constexpr std::int64_t kBruteFromDims = 8;

/* Ratio of two successive samples of a builder. */
constexpr std::int64_t kTrialGrowth = 4;

/* The largest sample of the trees: a sixteenth of the points, within these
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

/* Units of work between two looks at a trial's budget: a trial must stop
 * soon after it cannot win, and the workers report their work in batches
 * this large. */
constexpr std::int64_t kTrialCheckEvery = kInterruptEvery / 64;

/* Cost of one unit of work of each builder, in nanoseconds of one core of
 * the machine they were measured on (only their ratios matter), a + b d^p
 * in d dimensions.  A unit is what the builder's hooks count on one
 * thread, except for blocked brute force, whose unit is one pair of points
 * of its first pass (see predict_brute()).
 *
 * Measured by bench/trees/auto_cost.R (results in bench/results/trees/auto_cost.txt):
 * every builder built whole trees on one thread, of uniform points,
 * far-apart and moderately separated Gaussian blobs and a 5-dimensional
 * mixture mapped into more columns, in 2 to 200 columns, 10^4 to 10^5
 * points, M = 5, timed by the thread's processor time (the least of up to
 * three builds; the machine's two cores were shared with other work, which
 * processor time feels less than elapsed time does), and its work on all points was predicted from the
 * samples as choose_algorithm() takes them.  The trees' (and Prim's
 * algorithm's) b d^p were fitted to the nanoseconds per predicted unit by
 * least squares on logarithms; brute force's a + b d and
 * kBruteLaterPair by least squares of the relative error.  The trees
 * were measured in the Euclidean metric, where they compete with brute
 * force, and again in the Manhattan metric for the other metrics, where
 * they compete with Prim's algorithm. */
struct UnitCost
{
    double a, b, p;
    double at(std::int64_t d) const { return a + b * std::pow((double)d, p); }
};
constexpr UnitCost kKdTreeCost = {0.0, 2.308, 0.709};
constexpr UnitCost kBallTreeCost = {0.0, 3.057, 0.450};
constexpr UnitCost kBruteCost = {0.759, 0.07069, 1.0};
constexpr UnitCost kKdTreeOtherCost = {0.0, 1.168, 0.950};
constexpr UnitCost kBallTreeOtherCost = {0.0, 0.5352, 0.999};
constexpr UnitCost kPrimCost = {0.0, 0.9286, 0.846};

/* Cost of a pair of blocked brute force's later passes (between the
 * components its nearest lists leave) over one of its first pass: on a
 * sample of 1024 points, only 8 blocks of points, the last pass skips few
 * pairs of blocks, which it mostly does on all points. */
constexpr double kBruteLaterPair = 0.25;

/* Predicted cost of one unit of `algorithm`'s work in d dimensions, in the
 * Euclidean metric or in another one. */
inline double unit_cost(Algorithm algorithm, std::int64_t d, bool euclidean)
{
    switch (algorithm) {
    case Algorithm::kdtree: return (euclidean ? kKdTreeCost : kKdTreeOtherCost).at(d);
    case Algorithm::balltree: return (euclidean ? kBallTreeCost : kBallTreeOtherCost).at(d);
    case Algorithm::brute: return kBruteCost.at(d);
    default: return kPrimCost.at(d);
    }
}

/* Thrown by a trial's interrupt function when its budget is spent. */
struct TrialOver
{
};

/* What a trial may cost: it is over once the prediction it would give if
 * it ended now is over the best so far, or once it costs more than the
 * rival on the same sample.  A tree's prediction c (n / m)^e, where e
 * comes from c and the cost `small` of the smaller trial, only grows with
 * c; without a smaller trial e is 1. */
struct TrialBudget
{
    const Hooks* outer; /* the caller's, for its interrupt function */
    const Hooks* own;   /* the trial's, which count its work */
    double per_unit;    /* cost of one unit of the trial's work */
    double small;       /* cost of the smaller trial, or 0 */
    double scale_up;    /* n / m */
    double best;        /* predicted cost of the best builder so far */
    double rival;       /* cost of the other tree on the same sample, or infinity */

    double cost() const { return per_unit * (double)own->work_done(); }

    double predicted(double c) const
    {
        double e = 1.0;
        if (small > 0.0 && c > small)
            e = std::min(2.0, std::max(1.0, std::log(c / small) / std::log((double)kTrialGrowth) -
                                                kGrowthDoubt));
        return c * std::pow(scale_up, e);
    }

    bool over(double c) const { return c > rival || predicted(c) > best; }
};

inline void trial_interrupt(void* data)
{
    const TrialBudget* budget = static_cast<const TrialBudget*>(data);
    budget->outer->interrupt();
    if (budget->over(budget->cost())) throw TrialOver();
}

/* Cost of `build(hooks)` under a TrialBudget (per_unit, small, best,
 * rival as there) for a sample of m of the n points, or infinity when
 * the trial is over before it ends or ends over its budget. */
template <class Build>
double trial_cost(std::int64_t n, std::int64_t m, double per_unit, double small, double best,
                  double rival, Hooks& hooks, Build&& build)
{
    TrialBudget budget{&hooks, nullptr, per_unit, small, (double)n / (double)m, best, rival};
    Hooks quiet = Hooks::interrupt_only(trial_interrupt, &budget, kTrialCheckEvery);
    budget.own = &quiet;
    try {
        build(quiet);
    } catch (const TrialOver&) {
        return std::numeric_limits<double>::infinity();
    }
    const double c = budget.cost();
    return budget.over(c) ? std::numeric_limits<double>::infinity() : c;
}

/* Cost of `algorithm` on a sample of m of the n points, or infinity when
 * the trial is over before (see TrialBudget). */
template <class Metric>
double trial(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
             std::int64_t m, double scale, const Metric& metric, std::int64_t M,
             double per_unit, double small, double best, double rival, ThreadPool& pool,
             Hooks& hooks)
{
    const Buffer<double> sample = spread_sample(X, n, d, m);
    return trial_cost(n, m, per_unit, small, best, rival, hooks, [&](Hooks& quiet) {
        build_with(algorithm, sample.data(), m, d, scale, metric, std::min(M, m), pool, quiet);
    });
}

/* Predicted cost of blocked brute force on all n points, from the pairs
 * it scans on a sample of m, which grow as n^2 (the rest of its work is
 * far smaller and grows as n log n): those of its first pass, over all
 * pairs of distinct points, and those of the later passes, each at
 * kBruteLaterPair the cost of the first.  It runs first, so nothing
 * stops it. */
inline double predict_brute(const double* X, std::int64_t n, std::int64_t d, std::int64_t m,
                            double scale, std::int64_t M, double per_unit, ThreadPool& pool,
                            Hooks& hooks)
{
    const Buffer<double> sample = spread_sample(X, n, d, m);
    const PointSet pts(sample.data(), m, d, scale);
    const double inf = std::numeric_limits<double>::infinity();
    double pairs = 0.0;
    trial_cost(n, m, 1.0, 0.0, inf, inf, hooks, [&](Hooks& quiet) {
        BruteBoruvka brute(pts, std::min(M, m), pool, quiet);
        Buffer<double> core2;
        brute.compute(core2);
        pairs = brute.pairs_scanned();
    });
    const double first = std::min(pairs, (double)m * (double)(m - 1) / 2.0);
    const double r = (double)n / (double)m;
    const double pred = per_unit * (first + kBruteLaterPair * (pairs - first)) * r * r;
    hooks.say("Trial of %s: %.3g pairs scanned on %lld points: cost %.3g predicted on %lld",
              algorithm_name(Algorithm::brute), pairs, (long long)m, pred, (long long)n);
    return pred;
}

/* Predicted cost of `algorithm` on all n points, from trials, each unit
 * of its work costing per_unit; `best` is the best prediction so far.
 * `trials` receives the costs of the trials, `rivals` holds those of the
 * other tree on the same samples. */
template <class Metric>
double predict_cost(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                    double scale, const Metric& metric, std::int64_t M, double per_unit,
                    double best, ThreadPool& pool, Hooks& hooks, double* trials = nullptr,
                    const double* rivals = nullptr)
{
    if (algorithm == Algorithm::brute)
        return predict_brute(X, n, d, std::min(n, kSquareTrial), scale, M, per_unit, pool, hooks);
    const bool square = algorithm == Algorithm::prim;
    const std::int64_t m2 =
        square ? std::min(n, kSquareTrial)
               : std::min(n, std::max(kTreeTrialMin, std::min(kTreeTrialMax, n / 16)));
    const double inf = std::numeric_limits<double>::infinity();
    /* trials on m2 / 16, m2 / 4 and m2 points (Prim's algorithm: the last
     * two), each stopped by the growth from the one before */
    std::int64_t m[3] = {m2 / (kTrialGrowth * kTrialGrowth), m2 / kTrialGrowth, m2};
    double c[3] = {0.0, 0.0, 0.0};
    for (int i = square ? 1 : 0; i < 3; ++i) {
        m[i] = std::max<std::int64_t>(m[i], 2);
        c[i] = trial(algorithm, X, n, d, m[i], scale, metric, M, per_unit,
                     (square || i == 0) ? 0.0 : c[i - 1], best, rivals ? rivals[i] : inf, pool,
                     hooks);
        if (c[i] == inf) {
            hooks.say("Trial of %s: stopped on %lld points, costlier than the best so far",
                      algorithm_name(algorithm), (long long)m[i]);
            return inf;
        }
    }
    if (trials) std::copy(c, c + 3, trials);
    const double c1 = c[1], c2 = c[2];
    const double r = (double)n / (double)m2;
    double pred;
    if (square) {
        /* c = a m^2 + b m through both trials */
        const double x1 = (double)m[1], x2 = (double)m2;
        const double a = (c2 / x2 - c1 / x1) / (x2 - x1);
        const double b = c1 / x1 - a * x1;
        const double nn = (double)n;
        pred = a > 0.0 ? std::max(a * nn * nn + b * nn, c2 * r) : c2 * r * r;
    } else {
        const double e = std::max(1.0, std::min(2.0, std::log(std::max(c2, 1.0) / std::max(c1, 1.0)) /
                                                         std::log((double)kTrialGrowth) +
                                                         kGrowthDoubt));
        pred = c2 * std::pow(r, e);
    }
    hooks.say("Trial of %s: cost %.3g on %lld points, %.3g on %lld: %.3g predicted on %lld",
              algorithm_name(algorithm), c1, (long long)m[1], c2, (long long)m2, pred,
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
    /* trials run on one thread, where the work counted is the same on
     * every run */
    ThreadPool solo(1);
    const double square_cost = predict_cost(square, X, n, d, scale, metric, M,
                                            unit_cost(square, d, euclidean), inf, solo,
                                            hooks);
    /* the two trees are compared on the same samples, the cheaper of them
     * with the square builder by the predictions */
    double best = square_cost, tree_cost = inf;
    double rivals[3] = {inf, inf, inf}; /* the first tree's trial costs */
    Algorithm tree = Algorithm::kdtree;
    for (Algorithm a : {Algorithm::kdtree, Algorithm::balltree}) {
        double trials[3] = {inf, inf, inf};
        const double c = predict_cost(a, X, n, d, scale, metric, M, unit_cost(a, d, euclidean),
                                      best, solo, hooks, trials, rivals);
        if (c < tree_cost) {
            /* the second tree got here only by costing no more than the
             * first on every sample */
            tree_cost = c;
            tree = a;
            std::copy(trials, trials + 3, rivals);
        }
        best = std::min(best, c);
    }
    const Algorithm pick = tree_cost < square_cost ? tree : square;
    hooks.say("Taking %s: the least predicted cost", algorithm_name(pick));
    return pick;
}

} /* namespace korvane */

#endif
