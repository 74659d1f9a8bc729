/*  Trees of tie-heavy points built again and again on several threads and
 *  compared, edge for edge, with the tree of one thread: the driver of
 *  bench/trees/stress_ties.R and of `make tsan-stress`.
 *
 *  Inputs, generated from fixed seeds: integer grids in 2 and 3
 *  dimensions (numbered along their rows, so that Boruvka's components
 *  hook to each other in long chains), walks on the integer lattice
 *  (paths that cross and revisit points), points on curves at equal steps
 *  rounded to a grid of 1/16, few distinct rows each repeated up to 15
 *  times, and rows of 8 coordinates in {1, 2, 3}.  Every weight ties with
 *  many others.  For each input, builder (and the tree of 4 parts as
 *  korvane.distributed builds it, by each way of searching across parts),
 *  metric it takes and M, the tree of one thread is built first, then
 *  `builds` trees (ten times as many for the k-d tree) on `threads`
 *  threads; a tree that differs in any endpoint, weight or core distance,
 *  or a build that throws, counts as differing.  Each case prints a hash of its one-thread tree,
 *  by which the wrapper compares the exact builders' trees on the same
 *  points (one tree, the minimum under the edge order).
 *
 *      stress_ties stress <part> <parts> <builds> <threads> [scale]
 *          the cases c with c % parts == part; one line per case:
 *          "case <input> <builder> <metric> M=<M> n=<n> builds=<b> differing=<k>
 *          tree=<hash> seconds=<s>"
 *      stress_ties cost <runs>
 *          a 10^6 x 2 build (uniform points, default builder, 2 threads)
 *          against the check that its edges form a spanning tree, run on
 *          them as the builder hands them over:
 *          "cost build=<s> check=<s> ratio=<r>" (medians)
 *
 *  `scale` (default 1) shrinks every input, for the slow sanitizer build.
 */

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <korvane/distributed/edges.h>
#include <korvane/distributed/lists.h>
#include <korvane/mst/forest_paths.h>
#include <korvane/mst/points.h>
#include <korvane/mst/tree_check.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>

#include "../../tests/cpp/parts_build.h"

namespace kv = korvane;

namespace {

constexpr double kTwoPi = 6.283185307179586;

/* n x d points, column-major. */
struct Input
{
    std::string name;
    std::int64_t n = 0, d = 0;
    std::vector<double> X;

    void add(const std::vector<double>& row) { rows.push_back(row); }
    void finish()
    {
        n = (std::int64_t)rows.size();
        d = (std::int64_t)rows[0].size();
        X.assign(n * d, 0.0);
        for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t k = 0; k < d; ++k) X[i + k * n] = rows[i][k];
        rows.clear();
    }
    /* the first m points */
    Input head(std::int64_t m) const
    {
        Input h;
        h.name = name;
        h.n = std::min(m, n);
        h.d = d;
        h.X.resize(h.n * d);
        for (std::int64_t k = 0; k < d; ++k)
            std::copy(&X[k * n], &X[k * n] + h.n, &h.X[k * h.n]);
        return h;
    }

private:
    std::vector<std::vector<double>> rows;
};

/* The inputs, about 32000 points each times `scale`; coordinates from 1
 * on, so that every row has a direction (the cosine metric). */
std::vector<Input> inputs(double scale)
{
    std::vector<Input> all;
    std::mt19937_64 gen(20270104);
    const auto count = [scale](double n) { return std::max<std::int64_t>(64, (std::int64_t)(n * scale)); };
    {
        Input g;
        g.name = "grid2";
        const std::int64_t side = (std::int64_t)std::sqrt((double)count(32400));
        for (std::int64_t i = 0; i < side; ++i)
            for (std::int64_t j = 0; j < side; ++j) g.add({1.0 + (double)i, 1.0 + (double)j});
        g.finish();
        all.push_back(g);
    }
    {
        Input g;
        g.name = "grid3";
        const std::int64_t side = (std::int64_t)std::cbrt((double)count(32768));
        for (std::int64_t i = 0; i < side; ++i)
            for (std::int64_t j = 0; j < side; ++j)
                for (std::int64_t k = 0; k < side; ++k)
                    g.add({1.0 + (double)i, 1.0 + (double)j, 1.0 + (double)k});
        g.finish();
        all.push_back(g);
    }
    {
        Input w;
        w.name = "walks";
        std::uniform_int_distribution<int> step(-1, 1);
        const std::int64_t walks = 8, length = count(32000) / walks;
        for (std::int64_t t = 0; t < walks; ++t) {
            double x = 200.0 + 40.0 * (double)(t % 4), y = 200.0 + 40.0 * (double)(t / 4);
            for (std::int64_t s = 0; s < length; ++s) {
                w.add({x, y});
                x += step(gen);
                y += step(gen);
            }
        }
        w.finish();
        all.push_back(w);
    }
    {
        Input c;
        c.name = "curves";
        const std::int64_t per = count(32000) / 4;
        const auto grid = [](double v) { return std::round(v * 16.0) / 16.0; };
        for (std::int64_t i = 0; i < per; ++i) {
            const double t = kTwoPi * (double)i / (double)per;
            c.add({grid(100.0 + 40.0 * std::cos(t)), grid(100.0 + 40.0 * std::sin(t))});
            c.add({grid(100.0 + 20.0 * std::cos(t)), grid(100.0 + 20.0 * std::sin(t))});
            c.add({grid(10.0 + 200.0 * (double)i / (double)per), grid(160.0 + 8.0 * std::sin(6.0 * t))});
            const double r = 5.0 + 30.0 * (double)i / (double)per;
            c.add({grid(220.0 + r * std::cos(3.0 * t)), grid(100.0 + r * std::sin(3.0 * t))});
        }
        c.finish();
        all.push_back(c);
    }
    {
        Input u;
        u.name = "copies";
        std::uniform_int_distribution<int> coord(1, 100), times(1, 15);
        std::vector<std::vector<double>> rows;
        while ((std::int64_t)rows.size() < count(32000)) {
            const std::vector<double> r{(double)coord(gen), (double)coord(gen)};
            for (int k = times(gen); k > 0; --k) rows.push_back(r);
        }
        std::shuffle(rows.begin(), rows.end(), gen);
        for (const auto& r : rows) u.add(r);
        u.finish();
        all.push_back(u);
    }
    {
        Input h;
        h.name = "cube8";
        std::uniform_int_distribution<int> coord(1, 3);
        for (std::int64_t i = 0; i < count(16000); ++i) {
            std::vector<double> r(8);
            for (double& v : r) v = coord(gen);
            h.add(r);
        }
        h.finish();
        all.push_back(h);
    }
    return all;
}

/* A builder, or (parts >= 0) the tree of parts by that way of searching
 * across them. */
struct Case
{
    std::size_t input;
    kv::Algorithm builder;
    kv::MetricKind metric;
    std::int64_t M;
    int parts = -1; /* a kv::PartSearch */
};

const char* case_builder(const Case& c)
{
    static const char* const ways[] = {"parts-dense", "parts-kdtree", "parts-balltree"};
    return c.parts >= 0 ? ways[c.parts] : kv::builder_name(c.builder);
}

/* Points per input that a builder takes: the first 6000 for those that
 * cost about n^2 (Prim's algorithm, blocked brute force, the ball tree on
 * rows repeated many times outside the Euclidean metric) and for the trees
 * of parts, so that their trees can be compared with each other; they
 * still split their loops into several chunks. */
std::int64_t points_for(const Case& c, double scale)
{
    const kv::Algorithm a = c.builder;
    if (c.parts >= 0 || a == kv::Algorithm::balltree || a == kv::Algorithm::prim ||
        a == kv::Algorithm::brute)
        return std::max<std::int64_t>(64, (std::int64_t)(6000 * scale));
    return kv::kMaxIndex;
}

std::vector<Case> cases(std::size_t n_inputs)
{
    const kv::Algorithm builders[] = {kv::Algorithm::kdtree, kv::Algorithm::balltree,
                                      kv::Algorithm::brute, kv::Algorithm::prim,
                                      kv::Algorithm::approx, kv::Algorithm::automatic};
    const kv::MetricKind metrics[] = {kv::MetricKind::euclidean, kv::MetricKind::manhattan,
                                      kv::MetricKind::maximum, kv::MetricKind::minkowski,
                                      kv::MetricKind::cosine};
    std::vector<Case> all;
    for (std::size_t i = 0; i < n_inputs; ++i)
        for (kv::MetricKind m : metrics)
            for (std::int64_t M : {1, 2, 5, 10})
                for (kv::Algorithm a : builders)
                    if (kv::builder_takes(a, m)) all.push_back(Case{i, a, m, M});
    for (std::size_t i = 0; i < n_inputs; ++i)
        for (kv::MetricKind m : metrics)
            for (std::int64_t M : {1, 5})
                for (int how = 0; how < 3; ++how)
                    if (how != (int)kv::PartSearch::dense || kv::builder_takes(kv::Algorithm::brute, m))
                        all.push_back(Case{i, kv::Algorithm::kdtree, m, M, how});
    /* in a fixed order that spreads the costly cases over the processes */
    std::mt19937_64 gen(7);
    for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[gen() % i]);
    return all;
}

kv::TreeSettings settings(const Case& c, int threads)
{
    kv::TreeSettings s;
    s.metric = c.metric;
    s.p = 3.0;
    s.algorithm = c.builder;
    s.n_threads = threads;
    return s;
}

/* The tree of the points split into 4 parts (every 4th point from a
 * different start), as korvane.distributed builds it (see
 * tests/cpp/parts_build.h). */
template <class Metric>
kv::TreeResult parts_tree(const kv::Points& pts, std::int64_t M, const Metric& metric,
                          kv::PartSearch how, int threads)
{
    const int n_parts = 4;
    const std::int64_t n = pts.n, d = pts.d;
    std::vector<std::vector<std::int64_t>> ids(n_parts);
    for (std::int64_t i = 0; i < n; ++i) ids[i % n_parts].push_back(i);
    const double scale = kv::point_scale(kv::max_abs_value(pts.X, n * d), d, metric.power());
    kv::Hooks hooks;
    PartsTree t = parts_build(pts.X, n, d, ids, M, scale, metric, how, threads, hooks);
    kv::check_spanning_tree(t.edges, n, "distributed");
    kv::ThreadPool pool(threads);
    return kv::finish_tree(t.edges, t.core2, nullptr, scale, metric, pool, hooks);
}

kv::TreeResult build(const Input& in, const Case& c, int threads)
{
    kv::Buffer<double> unit;
    const kv::Points pts = kv::point_input(in.X.data(), in.n, in.d, c.metric, unit);
    if (c.parts < 0) {
        kv::Hooks hooks;
        return kv::build_tree(pts, c.M, settings(c, threads), hooks);
    }
    kv::TreeResult t = kv::with_metric_object(c.metric, 3.0, [&](const auto& metric) {
        return parts_tree(pts, c.M, metric, (kv::PartSearch)c.parts, threads);
    });
    if (c.metric == kv::MetricKind::cosine) kv::to_cosine(t);
    return t;
}

/* Same endpoints and the same weights, bit for bit. */
bool same(const kv::TreeResult& x, const kv::TreeResult& y)
{
    if (x.edges.size() != y.edges.size() || x.core.size() != y.core.size()) return false;
    for (std::size_t e = 0; e < x.edges.size(); ++e)
        if (x.edges[e].a != y.edges[e].a || x.edges[e].b != y.edges[e].b ||
            std::memcmp(&x.edges[e].w, &y.edges[e].w, sizeof(double)) != 0)
            return false;
    return std::memcmp(x.core.data(), y.core.data(), x.core.size() * sizeof(double)) == 0;
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* A hash of the tree's endpoints, weights and core distances. */
std::uint64_t fingerprint(const kv::TreeResult& t)
{
    std::uint64_t h = 1469598103934665603ULL;
    const auto add = [&h](const void* p, std::size_t size) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ c[i]) * 1099511628211ULL;
    };
    for (const kv::Edge& e : t.edges) add(&e, sizeof e);
    add(t.core.data(), t.core.size() * sizeof(double));
    return h;
}

int stress(int part, int parts, int builds, int threads, double scale)
{
    const std::vector<Input> all = inputs(scale);
    const std::vector<Case> list = cases(all.size());
    long total = 0, bad = 0;
    for (std::size_t ci = 0; ci < list.size(); ++ci) {
        if ((int)(ci % parts) != part) continue;
        const Case& c = list[ci];
        const Input in = all[c.input].head(points_for(c, scale));
        const char* metric = kv::metric_name(c.metric);
        const char* builder = case_builder(c);
        kv::TreeResult ref;
        int differing = 0;
        const double start = seconds();
        try {
            ref = build(in, c, 1);
        } catch (const std::exception& e) {
            std::printf("error %s %s %s M=%lld one thread: %s\n", all[c.input].name.c_str(), builder,
                        metric, (long long)c.M, e.what());
            ++bad;
            continue;
        }
        /* the k-d tree, the default on such points, is cheap: more builds */
        const int case_builds = c.builder == kv::Algorithm::kdtree && c.parts < 0 ? 10 * builds : builds;
        for (int b = 0; b < case_builds; ++b) {
            try {
                if (!same(build(in, c, threads), ref)) ++differing;
            } catch (const std::exception& e) {
                std::printf("error %s %s %s M=%lld: %s\n", all[c.input].name.c_str(), builder,
                            metric, (long long)c.M, e.what());
                ++differing;
            }
        }
        std::printf("case %s %s %s M=%lld n=%lld builds=%d differing=%d tree=%016llx seconds=%.2f\n",
                    all[c.input].name.c_str(), builder, metric, (long long)c.M, (long long)in.n,
                    case_builds, differing, (unsigned long long)fingerprint(ref), seconds() - start);
        std::fflush(stdout);
        total += case_builds;
        bad += differing;
    }
    std::printf("total builds=%ld differing=%ld\n", total, bad);
    return bad == 0 ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* The build of 10^6 x 2 uniform points as mst_points() runs it (default
 * builder, M = 1, 2 threads; the check included), and the check alone on
 * the edges as the builder hands them to it. */
int cost(int runs)
{
    const std::int64_t n = 1000000, d = 2;
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    std::vector<double> X(n * d);
    for (double& x : X) x = unif(gen);
    const kv::Euclidean metric;
    const double scale = kv::point_scale(kv::max_abs_value(X.data(), n * d), d, metric.power());
    std::vector<double> build_s, check_s;
    for (int r = 0; r < runs; ++r) {
        kv::Hooks hooks;
        const double t0 = seconds();
        const kv::TreeResult t = kv::mst_of_points(X.data(), n, d, 1, kv::Algorithm::automatic, 2, hooks);
        build_s.push_back(seconds() - t0);
        kv::ThreadPool pool(2);
        const kv::KeyTree keys = kv::build_keys(kv::Algorithm::kdtree, X.data(), n, d, scale, metric,
                                                1, nullptr, pool, hooks);
        const double t1 = seconds();
        kv::check_spanning_tree(keys.edges, n, "kdtree");
        check_s.push_back(seconds() - t1);
    }
    const double b = median(build_s), c = median(check_s);
    std::printf("cost build=%.4f check=%.5f ratio=%.4f\n", b, c, c / b);
    return 0;
}

} /* namespace */

int main(int argc, char** argv)
{
    if (argc >= 6 && std::strcmp(argv[1], "stress") == 0)
        return stress(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                      argc >= 7 ? std::atof(argv[6]) : 1.0);
    if (argc >= 3 && std::strcmp(argv[1], "cost") == 0) return cost(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: stress_ties stress <part> <parts> <builds> <threads> [scale]\n"
                         "       stress_ties cost <runs>\n");
    return 2;
}
