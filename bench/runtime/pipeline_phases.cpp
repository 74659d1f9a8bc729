/*  Seconds of each phase of korvane(X, k) on uniform points, thread by
 *  thread: the tree, its edges in the order the cut reads them, the cut,
 *  the refinement, the places and levels of the scores, the scores, and
 *  the whole clustering of the tree (cluster_tree(), which runs the phases
 *  after the tree once more, as korvane() does).  Built and run by
 *  bench/runtime/pipeline_threads.R; by hand, from the package root:
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include bench/runtime/pipeline_phases.cpp
 *      ./a.out 1000000 2 10 1 2 4 8
 *
 *  (points, columns, k, then the thread counts).  One line per thread
 *  count: the threads, then the seconds of each phase, then the labels'
 *  checksum, the same for every thread count.  With k = 0, only the
 *  trials, on points in 10 Gaussian blobs (one line per thread count:
 *  the threads, the seconds, the algorithm taken).
 */

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <korvane/mst/points.h>
#include <korvane/pipeline.h>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* The default builder's trials on the points (Euclidean, M = 5). */
korvane::Algorithm builder_trials(const std::vector<double>& X, std::int64_t n, std::int64_t d,
                                  korvane::ThreadPool& pool, korvane::Hooks& hooks)
{
    const double scale = korvane::point_scale(korvane::max_abs_value(X.data(), n * d), d,
                                              korvane::Euclidean().power());
    return korvane::choose_algorithm(X.data(), n, d, scale, korvane::Euclidean(), 5, pool, hooks);
}

} /* namespace */

int main(int argc, char** argv)
{
    if (argc < 5) return 1;
    const std::int64_t n = std::atoll(argv[1]), d = std::atoll(argv[2]), k = std::atoll(argv[3]);
    std::vector<double> X((std::size_t)(n * d));
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double& x : X) x = u(rng);
    if (k == 0) {
        std::normal_distribution<double> z(0.0, 1.0);
        std::vector<double> centre((std::size_t)(10 * d));
        for (double& c : centre) c = 2.0 * z(rng);
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j < d; ++j) X[i + j * n] = centre[(i % 10) * d + j] + z(rng);
        std::printf("threads trials algorithm\n");
        for (int a = 4; a < argc; ++a) {
            const int t = std::atoi(argv[a]);
            korvane::Hooks hooks;
            korvane::ThreadPool pool(t);
            const double s0 = now();
            const korvane::Algorithm alg = builder_trials(X, n, d, pool, hooks);
            std::printf("%d %.4f %s\n", t, now() - s0,
                        alg == korvane::Algorithm::kdtree ? "kd" : alg == korvane::Algorithm::brute
                                                                      ? "brute" : "other");
            std::fflush(stdout);
        }
        return 0;
    }
    std::printf("threads trials tree edges cutter cut refine places levels scores "
                "cluster_tree checksum\n");
    for (int a = 4; a < argc; ++a) {
        const int t = std::atoi(argv[a]);
        korvane::Hooks hooks;
        korvane::ThreadPool pool(t);
        const double s0 = now();
        builder_trials(X, n, d, pool, hooks);
        const double trials = now() - s0;
        double t0 = now();
        const korvane::Points pts{X.data(), n, d, nullptr};
        korvane::TreeSettings ts;
        ts.n_threads = t;
        const korvane::TreeResult tree =
            korvane::build_tree(pts, 5, ts, hooks, korvane::EuclideanBuilders());
        double t1 = now();
        const korvane::TreeEdges te = korvane::tree_edges(tree);
        double t2 = now();
        const korvane::TreeCutter cutter(te.ends.data(), te.m, false);
        double t3 = now();
        korvane::TreeCut cut = cutter.cut(k, 3, 0.25, false, hooks);
        double t4 = now();
        korvane::refine_cut(X.data(), n, d, te.ends.data(), te.w.data(), cut,
                            cutter.counted().data(), pool, hooks);
        double t5 = now();
        const korvane::Buffer<korvane::index_t> place =
            korvane::point_places(te.ends.data(), te.w.data(), te.m, pool, hooks);
        double t6 = now();
        const korvane::Buffer<double> level =
            korvane::point_levels(te.ends.data(), te.w.data(), te.m, place.data(), pool, hooks);
        double t7 = now();
        const korvane::OutlierScores sc = korvane::outlier_scores(
            cut.labels.data(), n, cut.found, level.data(), place.data(), pool, hooks);
        double t8 = now();
        korvane::ClusterSettings s;
        s.k = {k};
        s.M = 5;
        s.n_threads = t;
        const korvane::Clustering c =
            korvane::cluster_tree(te, pts, s, korvane::TreeBuilder(), hooks);
        double t9 = now();
        unsigned long long sum = 0;
        for (std::int64_t i = 0; i < n; ++i)
            sum = sum * 31 + (unsigned long long)(c.labels[i] + 1) +
                  (unsigned long long)(sc.score[i] * 1e6);
        std::printf("%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %llu\n", t, trials,
                    t1 - t0,
                    t2 - t1, t3 - t2, t4 - t3, t5 - t4, t6 - t5, t7 - t6, t8 - t7, t9 - t8, sum);
        std::fflush(stdout);
    }
    return 0;
}
