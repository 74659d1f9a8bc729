/*  The choice of algorithm = "auto": which exact builder of a minimum
 *  spanning tree of points (mst/points.h) is predicted to cost the least.
 *
 *  Plain C++ (no R headers).  The choice is a fixed function of the points,
 *  M and the metric: it rests on the work the builders count (Hooks::tick()
 *  on one thread: distances, tree nodes and points looked at, pairs
 *  scanned), never on a clock, so a busy machine makes the same choice as
 *  a quiet one, and every run the same, whatever the threads: the trials
 *  run side by side, each on one thread.  Each builder runs on evenly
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
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
 * c; without a smaller trial e is 1, the least it can be, so that a
 * budget without `small` (or with a larger `best` or `rival`) is never
 * over before the full one is. */
struct TrialBudget
{
    double small;    /* cost of the smaller trial, or 0 */
    double scale_up; /* n / m */
    double best;     /* predicted cost of the best builder so far */
    double rival;    /* cost of the other tree on the same sample, or infinity */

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

/* The watch over one running trial: its cost so far (per_unit times the
 * work its own hooks counted) against the budget that `budget()` gives
 * at that moment, and the caller's interrupt (on the caller's thread) or
 * the abandonment of the loop (on a worker of `pool`). */
struct TrialWatch
{
    const Hooks* outer;
    const Hooks* own;
    ThreadPool* pool;
    std::thread::id caller;
    double per_unit;
    std::function<TrialBudget()> budget;

    double cost() const { return per_unit * (double)own->work_done(); }
};

inline void trial_interrupt(void* data)
{
    const TrialWatch* w = static_cast<const TrialWatch*>(data);
    if (std::this_thread::get_id() == w->caller) w->outer->interrupt();
    else w->pool->report(0);
    if (w->budget && w->budget().over(w->cost())) throw TrialOver();
}

/* Cost of `build(hooks)` for a sample of m of the n points: per_unit
 * times the work it counts, or infinity when the budget of the moment
 * (`budget`, none: no limit) was over before it ended.  Runs on any
 * thread of `pool`, the caller's among them. */
template <class Build>
double trial_cost(double per_unit, const std::function<TrialBudget()>& budget, ThreadPool& pool,
                  std::thread::id caller, Hooks& hooks, Build&& build)
{
    TrialWatch watch{&hooks, nullptr, &pool, caller, per_unit, budget};
    Hooks quiet = Hooks::interrupt_only(trial_interrupt, &watch, kTrialCheckEvery);
    watch.own = &quiet;
    try {
        build(quiet);
    } catch (const TrialOver&) {
        return std::numeric_limits<double>::infinity();
    }
    return watch.cost();
}

/* The work `algorithm` counts building the tree of a sample of m of the
 * n points on one thread (blocked brute force: the pairs it scans), times
 * per_unit; infinity when `budget` stops it. */
template <class Metric>
double trial(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
             std::int64_t m, double scale, const Metric& metric, std::int64_t M,
             double per_unit, const std::function<TrialBudget()>& budget, ThreadPool& pool,
             std::thread::id caller, Hooks& hooks)
{
    const Buffer<double> sample = spread_sample(X, n, d, m);
    ThreadPool solo(1); /* the work counted is the same on every run */
    double pairs = 0.0;
    const double c = trial_cost(per_unit, budget, pool, caller, hooks, [&](Hooks& quiet) {
        if (algorithm == Algorithm::brute) {
            const PointSet pts(sample.data(), m, d, scale);
            BruteBoruvka brute(pts, std::min(M, m), solo, quiet);
            Buffer<double> core2;
            brute.compute(core2);
            pairs = brute.pairs_scanned();
        } else {
            build_with(algorithm, sample.data(), m, d, scale, metric, std::min(M, m), solo,
                       quiet);
        }
    });
    return algorithm == Algorithm::brute ? pairs : c;
}

/* The sizes of the samples of `algorithm`'s trials on n points: m2 / 16,
 * m2 / 4 and m2 (Prim's algorithm and brute force: the last two, or the
 * last one), at least 2 each. */
struct TrialSizes
{
    std::int64_t m[3];
    int first; /* the first trial run */
};

inline TrialSizes trial_sizes(Algorithm algorithm, std::int64_t n)
{
    const bool square = algorithm == Algorithm::prim || algorithm == Algorithm::brute;
    const std::int64_t m2 =
        square ? std::min(n, kSquareTrial)
               : std::min(n, std::max(kTreeTrialMin, std::min(kTreeTrialMax, n / 16)));
    TrialSizes t{{m2 / (kTrialGrowth * kTrialGrowth), m2 / kTrialGrowth, m2},
                 algorithm == Algorithm::brute ? 2 : square ? 1 : 0};
    for (std::int64_t& x : t.m) x = std::max<std::int64_t>(x, 2);
    return t;
}

/* Predicted cost on all n points of blocked brute force, from the pairs
 * it scans on a sample of m, which grow as n^2 (the rest of its work is
 * far smaller and grows as n log n): those of its first pass, over all
 * pairs of distinct points, and those of the later passes, each at
 * kBruteLaterPair the cost of the first. */
inline double brute_prediction(double pairs, std::int64_t n, std::int64_t m, double per_unit)
{
    const double first = std::min(pairs, (double)m * (double)(m - 1) / 2.0);
    const double r = (double)n / (double)m;
    return per_unit * (first + kBruteLaterPair * (pairs - first)) * r * r;
}

/* Predicted cost on all n points from the costs c1, c2 of the last two
 * trials (samples m1, m2): of Prim's algorithm, a m^2 + b m through both;
 * of a tree, c2 (n / m2)^e with e from the growth between them. */
inline double trial_prediction(Algorithm algorithm, double c1, double c2, std::int64_t m1,
                               std::int64_t m2, std::int64_t n)
{
    const double r = (double)n / (double)m2;
    if (algorithm == Algorithm::prim) {
        const double x1 = (double)m1, x2 = (double)m2;
        const double a = (c2 / x2 - c1 / x1) / (x2 - x1);
        const double b = c1 / x1 - a * x1;
        const double nn = (double)n;
        return a > 0.0 ? std::max(a * nn * nn + b * nn, c2 * r) : c2 * r * r;
    }
    const double e = std::max(1.0, std::min(2.0, std::log(std::max(c2, 1.0) / std::max(c1, 1.0)) /
                                                     std::log((double)kTrialGrowth) +
                                                     kGrowthDoubt));
    return c2 * std::pow(r, e);
}

/* The trials' verdict on one algorithm, from the costs of its trials
 * (infinity: stopped) as the budgets of a run of one trial after another
 * would have judged them: each trial under a budget with the best
 * prediction so far, the rival's costs and the trial before. */
inline double judge_trials(Algorithm algorithm, const TrialSizes& t, double* c, std::int64_t n,
                           double per_unit, double best, const double* rivals, Hooks& hooks)
{
    const double inf = std::numeric_limits<double>::infinity();
    if (algorithm == Algorithm::brute) {
        const double pred = brute_prediction(c[2], n, t.m[2], per_unit);
        hooks.say("Trial of %s: %.3g pairs scanned on %lld points: cost %.3g predicted on %lld",
                  algorithm_name(algorithm), c[2], (long long)t.m[2], pred, (long long)n);
        return pred;
    }
    const bool square = algorithm == Algorithm::prim;
    for (int i = t.first; i < 3; ++i) {
        const TrialBudget b{(square || i == 0) ? 0.0 : c[i - 1], (double)n / (double)t.m[i],
                            best, rivals ? rivals[i] : inf};
        if (!(c[i] < inf) || b.over(c[i])) {
            hooks.say("Trial of %s: stopped on %lld points, costlier than the best so far",
                      algorithm_name(algorithm), (long long)t.m[i]);
            return inf;
        }
    }
    const double pred = trial_prediction(algorithm, c[1], c[2], t.m[1], t.m[2], n);
    hooks.say("Trial of %s: cost %.3g on %lld points, %.3g on %lld: %.3g predicted on %lld",
              algorithm_name(algorithm), c[1], (long long)t.m[1], c[2], (long long)t.m[2], pred,
              (long long)n);
    return pred;
}

/* Predicted cost of `algorithm` on all n points, from its trials one
 * after another on the calling thread, each unit of its work costing
 * per_unit; `best` is the best prediction so far, and `rivals` the costs
 * of the other tree on the same samples. */
template <class Metric>
double predict_cost(Algorithm algorithm, const double* X, std::int64_t n, std::int64_t d,
                    double scale, const Metric& metric, std::int64_t M, double per_unit,
                    double best, ThreadPool& pool, Hooks& hooks, const double* rivals = nullptr)
{
    const TrialSizes t = trial_sizes(algorithm, n);
    const double inf = std::numeric_limits<double>::infinity();
    double c[3] = {inf, inf, inf};
    const bool square = algorithm == Algorithm::prim;
    for (int i = t.first; i < 3; ++i) {
        const TrialBudget b{(square || i == 0) ? 0.0 : c[i - 1], (double)n / (double)t.m[i],
                            algorithm == Algorithm::brute ? inf : best,
                            rivals ? rivals[i] : inf};
        c[i] = trial(algorithm, X, n, d, t.m[i], scale, metric, M, per_unit,
                     [b] { return b; }, pool, std::this_thread::get_id(), hooks);
        if (!(c[i] < inf)) break;
    }
    return judge_trials(algorithm, t, c, n, per_unit, best, rivals, hooks);
}

/* The algorithm "auto" takes for these points.  The trials run side by
 * side on the threads of `pool`, each on one thread, where the work
 * counted is the same on every run; a trial stops once the budgets known
 * so far show that it cannot win (they tighten as other trials end, and
 * are never tighter than those of one trial after another), or once a
 * smaller trial of its algorithm has ruled it out; the choice is made
 * from the costs as one trial after another would have judged them, so
 * that it is the same whatever the threads and their timing. */
template <class Metric>
Algorithm choose_algorithm(const double* X, std::int64_t n, std::int64_t d, double scale,
                           const Metric& metric, std::int64_t M, ThreadPool& pool, Hooks& hooks)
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
    const Algorithm algs[3] = {square, Algorithm::kdtree, Algorithm::balltree};
    TrialSizes sizes[3];
    double per_unit[3];
    double c[3][3];
    for (int a = 0; a < 3; ++a) {
        sizes[a] = trial_sizes(algs[a], n);
        per_unit[a] = unit_cost(algs[a], d, euclidean);
        std::fill(c[a], c[a] + 3, inf);
    }
    /* every trial at once, in the order of one after another; what the
     * ended ones show, under a lock: the square builder's prediction, the
     * first tree's verdict, each trial's cost, and which algorithms a
     * trial over its budget ruled out (their trials still running stop) */
    std::mutex lock;
    bool ended[3][3] = {};
    bool out[3] = {};
    double best_square = inf, best_second = inf, rivals[3] = {inf, inf, inf};
    Hooks none;
    auto learn = [&]() {
        /* with the lock held */
        bool all = true;
        for (int i = sizes[0].first; i < 3; ++i) all = all && ended[0][i];
        if (!all) return;
        best_square = judge_trials(algs[0], sizes[0], c[0], n, per_unit[0], inf, nullptr, none);
        best_second = best_square;
        for (int i = 0; i < 3; ++i) all = all && ended[1][i];
        if (!all) return;
        double k[3] = {c[1][0], c[1][1], c[1][2]};
        const double p = judge_trials(algs[1], sizes[1], k, n, per_unit[1], best_square, nullptr,
                                      none);
        best_second = std::min(best_square, p);
        if (p < inf) std::copy(k, k + 3, rivals);
    };
    /* the budget of trial i of algs[a] from what is known (lock held) */
    auto budget_now = [&](int a, int i) {
        const double small = (i == 0 || !ended[a][i - 1]) ? 0.0 : c[a][i - 1];
        return TrialBudget{small, (double)n / (double)sizes[a].m[i],
                           a == 1 ? best_square : best_second, a == 2 ? rivals[i] : inf};
    };
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<int, int>> tasks;
    for (int a = 0; a < 3; ++a)
        for (int i = sizes[a].first; i < 3; ++i) tasks.emplace_back(a, i);
    pool.run((std::int64_t)tasks.size(), 1, 0, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t q = b; q < e; ++q) {
            const int a = tasks[q].first, i = tasks[q].second;
            {
                std::lock_guard<std::mutex> g(lock);
                if (out[a]) {
                    ended[a][i] = true;
                    learn();
                    continue;
                }
            }
            const bool sq = a == 0;
            std::function<TrialBudget()> budget;
            if (!sq) budget = [&, a, i]() {
                std::lock_guard<std::mutex> g(lock);
                if (out[a]) return TrialBudget{0.0, 1.0, -inf, -inf}; /* ruled out: stop */
                return budget_now(a, i);
            };
            const double cost = trial(algs[a], X, n, d, sizes[a].m[i], scale, metric, M,
                                      per_unit[a], budget, pool, caller, hooks);
            std::lock_guard<std::mutex> g(lock);
            c[a][i] = cost;
            ended[a][i] = true;
            if (!sq && (!(cost < inf) || budget_now(a, i).over(cost))) out[a] = true;
            learn();
        }
    });
    /* the verdicts, as one trial after another gives them */
    const double square_cost = judge_trials(algs[0], sizes[0], c[0], n, per_unit[0], inf,
                                            nullptr, hooks);
    double best = square_cost, tree_cost = inf;
    double tree_rivals[3] = {inf, inf, inf};
    Algorithm tree = Algorithm::kdtree;
    for (int a = 1; a < 3; ++a) {
        double k[3] = {c[a][0], c[a][1], c[a][2]};
        const double p = judge_trials(algs[a], sizes[a], k, n, per_unit[a], best, tree_rivals,
                                      hooks);
        if (p < tree_cost) {
            /* the second tree got here only by costing no more than the
             * first on every sample */
            tree_cost = p;
            tree = algs[a];
            std::copy(k, k + 3, tree_rivals);
        }
        best = std::min(best, p);
    }
    const Algorithm pick = tree_cost < square_cost ? tree : square;
    hooks.say("Taking %s: the least predicted cost", algorithm_name(pick));
    return pick;
}

/* The same choice with the trials on the calling thread, one after
 * another. */
template <class Metric>
Algorithm choose_algorithm(const double* X, std::int64_t n, std::int64_t d, double scale,
                           const Metric& metric, std::int64_t M, Hooks& hooks)
{
    ThreadPool solo(1);
    return choose_algorithm(X, n, d, scale, metric, M, solo, hooks);
}

} /* namespace korvane */

#endif
