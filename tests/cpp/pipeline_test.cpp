/*  Checks of the library's public face: every bad setting and input
 *  refused by build_tree(), cluster_points() and the prediction before
 *  any work, and the whole pipeline (results independent of the threads,
 *  every cluster keeping its threshold after refinement and noise).
 *  Plain C++, built and run by `make test`; prints "pipeline_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/pipeline_test.cpp
 */

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <korvane/pipeline.h>
#include <korvane/predict.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>
#include <korvane/cut/cutter.h>

#include "check.h"
#include "models.h"

/* ---- the checks of the settings and inputs ------------------------------------- */

/* Whether f() throws the InputError of `input` of kind `kind`. */
template <class F>
static bool refuses(F f, const std::string& input, kv::InputError::Kind kind)
{
    try {
        f();
    } catch (const kv::InputError& e) {
        return e.input() == input && e.kind() == kind;
    }
    return false;
}

/* Whether f() throws the EdgeListError of `problem` at `row`. */
template <class F>
static bool refuses_edges(F f, kv::EdgeListError::Problem problem, std::int64_t row)
{
    try {
        f();
    } catch (const kv::EdgeListError& e) {
        return e.problem() == problem && e.row() == row;
    }
    return false;
}

/* Tree settings changed by `change`. */
static kv::TreeSettings tree_settings(void (*change)(kv::TreeSettings&))
{
    kv::TreeSettings t;
    change(t);
    return t;
}

/* Whether two trees have the same edges. */
static bool same_edges(const kv::TreeResult& x, const kv::TreeResult& y)
{
    return x.edges.size() == y.edges.size() &&
           std::equal(x.edges.begin(), x.edges.end(), y.edges.begin(),
                      [](const kv::Edge& a, const kv::Edge& b) {
                          return a.a == b.a && a.b == b.b && a.w == b.w;
                      });
}

/* Every bad setting and input is refused by build_tree(), cluster_points(),
 * predict_points() and the edge reader before any work, naming it; the
 * one function builds the trees of points, of distances and the
 * approximate one; threads are capped at the machine's cores. */
static void check_settings()
{
    typedef kv::InputError E;
    const std::vector<double> X = {0, 1, 3, 7, 0, 2, 1, 5}; /* 4 points, 2 columns */
    const std::vector<double> dv = {1, 3, 7, 2, 6, 4};     /* 6 distances of 4 points */
    const std::vector<double> nan = {0, NAN, 3, 7, 0, 2, 1, 5}, far = {-1e308, 1e308};
    const std::vector<double> negative = {1, -3, 7, 2, 6, 4};
    kv::Hooks hooks;
    kv::Buffer<double> unit;
    const kv::MetricKind euclidean = kv::MetricKind::euclidean;
    const kv::Points pts = kv::point_input(X.data(), 4, 2, euclidean, unit);
    const kv::Points dist = kv::distance_input(dv.data(), 4);
    const kv::TreeSettings plain;
    const kv::TreeSettings approx_manhattan = tree_settings([](kv::TreeSettings& t) {
        t.algorithm = kv::Algorithm::approx;
        t.metric = kv::MetricKind::manhattan;
    });
    const kv::TreeSettings no_neighbours = tree_settings([](kv::TreeSettings& t) {
        t.algorithm = kv::Algorithm::approx;
        t.n_neighbors = 0;
    });
    const kv::TreeSettings kdtree =
        tree_settings([](kv::TreeSettings& t) { t.algorithm = kv::Algorithm::kdtree; });
    const kv::TreeSettings low_p = tree_settings([](kv::TreeSettings& t) {
        t.metric = kv::MetricKind::minkowski;
        t.p = 0.5;
    });
    const kv::TreeSettings many =
        tree_settings([](kv::TreeSettings& t) { t.n_threads = kv::kMaxThreads + 1; });
    kv::ClusterSettings bad_k, bad_factor;
    bad_k.k = {2, 5};
    bad_factor.cut.min_cluster_factor = 1.0;
    const kv::TreeEdges tree = kv::tree_edges(kv::build_tree(pts, 1, plain, hooks));
    const std::int32_t labels[] = {0, 1, 2, 0};
    const double reference[] = {1.0, 1.0};
    std::int32_t out[4];

    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* input;
        E::Kind kind;
    };
    const Case cases[] = {
        {"no columns", [&] { kv::point_input(X.data(), 25, 0, euclidean, unit); }, "points",
         E::kEmpty},
        {"NaN", [&] { kv::point_input(nan.data(), 4, 2, euclidean, unit); }, "points",
         E::kNotFinite},
        {"a row of length 0", [&] { kv::point_input(X.data(), 4, 2, kv::MetricKind::cosine, unit); },
         "points", E::kNoDirection},
        {"a negative distance", [&] { kv::distance_input(negative.data(), 4); }, "distances",
         E::kNegative},
        {"approx in the manhattan metric", [&] { kv::build_tree(pts, 1, approx_manhattan, hooks); },
         "algorithm", E::kMetric},
        {"no neighbours", [&] { kv::build_tree(pts, 1, no_neighbours, hooks); }, "n_neighbors",
         E::kRange},
        {"M beyond the points", [&] { kv::build_tree(pts, 5, plain, hooks); }, "M", E::kRange},
        {"p below 1", [&] { kv::build_tree(pts, 1, low_p, hooks); }, "p", E::kRange},
        {"too many threads", [&] { kv::build_tree(pts, 1, many, hooks); }, "n_threads",
         E::kRange},
        {"a k-d tree of distances", [&] { kv::build_tree(dist, 1, kdtree, hooks); }, "algorithm",
         E::kDistances},
        {"a metric of distances", [&] { kv::build_tree(dist, 1, approx_manhattan, hooks); },
         "metric", E::kDistances},
        {"a distance beyond doubles",
         [&] { kv::build_tree(kv::point_input(far.data(), 2, 1, euclidean, unit), 1, plain, hooks); },
         "points", E::kDistanceOverflow},
        {"an unknown metric", [] { kv::metric_named("hamming"); }, "metric", E::kName},
        {"an unknown builder", [] { kv::algorithm_named("fast"); }, "algorithm", E::kName},
        {"k beyond the points", [&] { kv::cluster_points(pts, plain, bad_k, nullptr, hooks, hooks); },
         "k", E::kRange},
        {"factor 1", [&] { kv::cluster_points(pts, plain, bad_factor, nullptr, hooks, hooks); },
         "min_cluster_factor", E::kOpenRange},
        {"a tree of other points",
         [&] {
             const kv::Points three = kv::point_input(X.data(), 3, 2, euclidean, unit);
             kv::cluster_points(three, plain, kv::ClusterSettings(), &tree, hooks, hooks);
         },
         "tree", E::kSize},
        {"a label of no cluster",
         [&] { kv::predict_points(X.data(), 4, 2, labels, reference, 2, false, X.data(), 4, 2, plain, hooks, out); },
         "labels", E::kRange},
        {"new points of other columns",
         [&] { kv::predict_points(X.data(), 4, 2, labels, reference, 3, false, X.data(), 4, 1, plain, hooks, out); },
         "new_points", E::kSize},
    };
    for (const Case& c : cases) CHECK(refuses(c.call, c.input, c.kind), "%s", c.what);

    /* the one function: trees of distances and approximate trees as their
     * builders give them */
    CHECK(same_edges(kv::build_tree(dist, 2, plain, hooks), kv::mst_of_dist(dv.data(), 4, 2, 1, hooks)),
          "a tree of distances");
    kv::TreeSettings approx;
    approx.algorithm = kv::Algorithm::approx;
    approx.seed = 7;
    kv::KnnSettings knn;
    knn.seed = 7;
    CHECK(same_edges(kv::build_tree(pts, 2, approx, hooks), kv::mst_approx(X.data(), 4, 2, 2, knn, hooks)),
          "an approximate tree");

    /* threads: no more than the cores */
    const int cores = (int)std::thread::hardware_concurrency();
    const int top = cores > 0 ? std::min(cores, kv::kMaxThreads) : kv::kMaxThreads;
    CHECK(kv::usable_threads(0) == 1 && kv::usable_threads(1) == 1, "one thread");
    CHECK(kv::usable_threads(kv::kMaxThreads) == top, "%d threads for %d asked on %d cores",
          kv::usable_threads(kv::kMaxThreads), kv::kMaxThreads, cores);

    /* edge lists: 1-based and 0-based numbers, each complaint at its row */
    const double a[] = {1, 2, 3}, b[] = {2, 3, 4}, w[] = {1, 2, NAN}, loop[] = {2, 2, 4};
    const double big[] = {2, 3, 5}, a0[] = {0, 1, 2};
    std::int64_t ends[6];
    double ws[3];
    auto read = [&](const double* x, const double* y, const double* z, int base) {
        kv::read_edge_list(
            3, base, [&](int j, auto f) { f(j == 0 ? x : j == 1 ? y : z, std::int64_t(1)); },
            [](double v) { return std::isnan(v); }, ends, ws);
    };
    read(a, b, a, 1);
    CHECK(ends[0] == 0 && ends[1] == 1 && ends[5] == 3 && ws[2] == 3.0, "a 1-based edge list");
    read(a0, a, b, 0);
    CHECK(ends[0] == 0 && ends[1] == 1 && ends[5] == 3 && ws[2] == 4.0, "a 0-based edge list");
    CHECK(refuses_edges([&] { read(a, big, a, 1); }, kv::EdgeListError::kVertexNumber, 3),
          "vertex 5 of 4");
    CHECK(refuses_edges([&] { read(a, loop, a, 1); }, kv::EdgeListError::kSelfLoop, 2),
          "a self-loop");
    CHECK(refuses_edges([&] { read(a, b, w, 1); }, kv::EdgeListError::kMissingWeight, 3),
          "a missing weight");
}

static void test_pipeline(std::mt19937_64& rng)
{
    for (int rep = 0; rep < 12; ++rep) {
        const std::int64_t n = rep < 10 ? 60 + 97 * rep : 40000, d = 1 + rep % 3;
        std::vector<double> X = blobs(n, d, 2 + rep % 3, rep % 2 ? 1.5 : 6.0, rng);
        korvane::Points pts{X.data(), n, d};
        korvane::ClusterSettings s;
        s.k = {std::int64_t(2 + rep % 4)};
        s.M = 1 + rep % 5;
        s.noise = rep % 2 == 0;
        s.cut.skip_leaves = rep % 4 == 1;
        korvane::Hooks hooks;
        std::vector<korvane::Clustering> runs;
        for (int threads : {1, 2}) {
            korvane::TreeSettings ts;
            ts.n_threads = threads;
            const korvane::TreeBuilder build = korvane::points_builder(ts);
            const korvane::TreeEdges tree = korvane::tree_edges(build(pts, s.M, threads, hooks));
            s.n_threads = threads;
            runs.push_back(korvane::cluster_tree(tree, pts, s, build, hooks));
            /* every cluster keeps the threshold after refinement and noise */
            const korvane::TreeCutter cutter(tree.ends.data(), tree.m, s.cut.skip_leaves);
            const korvane::Clustering& c = runs.back();
            std::vector<std::int64_t> counted((std::size_t)c.n_clusters, 0);
            for (std::int64_t i = 0; i < n; ++i)
                if (c.labels[i] >= 0 && cutter.counted()[i]) ++counted[c.labels[i]];
            if (c.n_clusters > 1)
                for (std::int64_t z : counted) CHECK(z >= c.threshold);
        }
        /* the result does not depend on the number of threads */
        bool same = runs[0].labels.size() == runs[1].labels.size();
        for (std::size_t i = 0; same && i < runs[0].labels.size(); ++i)
            same = runs[0].labels[i] == runs[1].labels[i];
        CHECK(same);
        CHECK(runs[0].scores.score == runs[1].scores.score);
    }
}

int main()
{
    std::mt19937_64 rng(20261217);
    check_settings();
    test_pipeline(rng);
    return finish("pipeline_test");
}
