// The measurements behind the cost per unit of work of each exact builder
// (unit_cost() in inst/include/korvane/mst/builder_choice.h): for one data set
// and one builder, the work that algorithm = "auto" predicts for all points
// from its samples (at one cost per unit), the work the builder then counts
// on all points, and its processor time on one thread.  Bench-only; built
// and run by bench/trees/auto_cost.R.
//
// usage: auto_cost FILE N D M METRIC BUILDER RUNS
//   FILE holds the N x D points as doubles, column-major (as R writes
//   them); METRIC is euclidean or manhattan; BUILDER kdtree, balltree,
//   brute or prim.  Prints "predicted pairs work seconds": the predicted
//   units, the pairs blocked brute force scans on its sample (0 for the
//   other builders), the units counted on all points, and the least
//   processor seconds of the thread over up to RUNS builds (fewer once
//   they add up to 2 s).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include <korvane/mst/points.h>
#include <korvane/base/names.h>

#include "points_file.h"

namespace {

double thread_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

template <class Metric>
int measure(const std::vector<double>& X, std::int64_t n, std::int64_t d, std::int64_t M,
            korvane::Algorithm a, int runs)
{
    const Metric metric;
    const double scale = korvane::point_scale(korvane::max_abs_value(X.data(), n * d), d,
                                              metric.power());
    korvane::ThreadPool solo(1);
    korvane::Hooks none;
    const double inf = std::numeric_limits<double>::infinity();
    const double predicted = korvane::predict_cost(a, X.data(), n, d, scale, metric, M, 1.0, inf,
                                                   solo, none);
    /* brute force: the pairs scanned on its sample, as predict_brute() counts them */
    double sample_pairs = 0.0;
    if (a == korvane::Algorithm::brute) {
        const std::int64_t m = std::min(n, korvane::kSquareTrial);
        const korvane::Buffer<double> s = korvane::spread_sample(X.data(), n, d, m);
        const korvane::PointSet pts(s.data(), m, d, scale);
        korvane::BruteBoruvka brute(pts, std::min(M, m), solo, none);
        korvane::Buffer<double> core2;
        brute.compute(core2);
        sample_pairs = brute.pairs_scanned();
    }
    std::printf("%.6g %.6g ", predicted, sample_pairs);
    std::fflush(stdout);
    double best = inf, total = 0.0;
    std::int64_t work = 0;
    for (int r = 0; r < runs && total < 2.0; ++r) {
        korvane::Hooks count;
        const double t0 = thread_seconds();
        korvane::build_with(a, X.data(), n, d, scale, metric, M, solo, count);
        const double t = thread_seconds() - t0;
        best = std::min(best, t);
        total += t;
        work = count.work_done();
    }
    std::printf("%lld %.6f\n", (long long)work, best);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: auto_cost FILE N D M METRIC BUILDER RUNS\n");
        return 2;
    }
    const std::int64_t n = std::atoll(argv[2]), d = std::atoll(argv[3]), M = std::atoll(argv[4]);
    const int runs = std::atoi(argv[7]);
    const std::vector<double> X = read_points(argv[1], n * d);
    if (X.empty()) return 1;
    const korvane::Algorithm a = korvane::algorithm_named(argv[6]);
    if (!std::strcmp(argv[5], "manhattan"))
        return measure<korvane::Manhattan>(X, n, d, M, a, runs);
    return measure<korvane::Euclidean>(X, n, d, M, a, runs);
}
