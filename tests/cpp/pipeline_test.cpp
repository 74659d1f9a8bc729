/*  Checks of the library's clustering steps after the tree (cutting for
 *  each k, k-means and the refinement, levels, scores and noise, the whole
 *  pipeline), each against a plain model on random data.  Plain C++, built
 *  and run by `make cxx-tests`; prints "N passed, N failed" and exits
 *  non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include tests/cpp/pipeline_test.cpp
 */

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include <korvane/cut/c_korvane.h>
#include <korvane/cut/kmeans.h>
#include <korvane/score/outliers.h>
#include <korvane/pipeline.h>
#include <korvane/cut/refine.h>
#include <korvane/tree_builder.h>
#include <korvane/cut/cutter.h>

#include "check.h"


typedef std::vector<std::int32_t> Labels;

/* Gaussian groups in d columns, column-major. */
static std::vector<double> blobs(std::int64_t n, std::int64_t d, int groups, double spread,
                                 std::mt19937_64& rng)
{
    std::normal_distribution<double> z;
    std::vector<double> X((std::size_t)(n * d));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < d; ++j)
            X[i + j * n] = z(rng) + spread * (double)((i % groups) * (j == 0 ? 1 : (j % 2 ? -1 : 0)));
    return X;
}

/* Within-cluster sum of squares of rows of Y (row-major). */
static double wss(const std::vector<double>& Y, std::int64_t d, const Labels& lab, std::int64_t k)
{
    std::vector<double> c((std::size_t)(k * d), 0.0);
    std::vector<double> n((std::size_t)k, 0.0);
    const std::int64_t m = (std::int64_t)lab.size();
    for (std::int64_t i = 0; i < m; ++i) {
        n[lab[i]] += 1.0;
        for (std::int64_t j = 0; j < d; ++j) c[lab[i] * d + j] += Y[i * d + j];
    }
    for (std::int64_t a = 0; a < k; ++a)
        for (std::int64_t j = 0; j < d; ++j) c[a * d + j] /= n[a];
    double s = 0.0;
    for (std::int64_t i = 0; i < m; ++i)
        for (std::int64_t j = 0; j < d; ++j) {
            const double t = Y[i * d + j] - c[lab[i] * d + j];
            s += t * t;
        }
    return s;
}

/* Whether moving any one point to another cluster would lower the sum of
 * squares by more than rounding (the end of Hartigan's transfers). */
static bool no_improving_transfer(const std::vector<double>& Y, std::int64_t d, const Labels& lab,
                                  std::int64_t k)
{
    const std::int64_t m = (std::int64_t)lab.size();
    std::vector<double> c((std::size_t)(k * d), 0.0), n((std::size_t)k, 0.0);
    for (std::int64_t i = 0; i < m; ++i) {
        n[lab[i]] += 1.0;
        for (std::int64_t j = 0; j < d; ++j) c[lab[i] * d + j] += Y[i * d + j];
    }
    for (std::int64_t a = 0; a < k; ++a)
        for (std::int64_t j = 0; j < d; ++j) c[a * d + j] /= n[a];
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int32_t a = lab[i];
        if (n[a] <= 1.0) continue;
        double da = 0.0;
        for (std::int64_t j = 0; j < d; ++j) da += std::pow(Y[i * d + j] - c[a * d + j], 2);
        const double stay = n[a] / (n[a] - 1.0) * da;
        for (std::int64_t b = 0; b < k; ++b) {
            if (b == a) continue;
            double db = 0.0;
            for (std::int64_t j = 0; j < d; ++j) db += std::pow(Y[i * d + j] - c[b * d + j], 2);
            if (n[b] / (n[b] + 1.0) * db < stay * (1.0 - 1e-9)) return false;
        }
    }
    return true;
}

/* A random tree on n vertices with sorted weights (some tied, some 0). */
static korvane::TreeEdges random_tree(std::int64_t n, std::mt19937_64& rng)
{
    std::vector<std::int64_t> ends;
    std::vector<double> w;
    for (std::int64_t v = 1; v < n; ++v) {
        ends.push_back(std::uniform_int_distribution<std::int64_t>(0, v - 1)(rng));
        ends.push_back(v);
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        w.push_back(kind == 0 ? 0.0 : kind == 1 ? 1.0 : std::uniform_real_distribution<double>(0, 5)(rng));
    }
    return korvane::tree_edges_by_weight(ends.data(), w.data(), n - 1);
}

/* The level of every vertex by its definition: groups of vertices joined
 * by weight-0 edges, each taking the lightest positive edge that leaves
 * the group. */
static std::vector<double> model_levels(const korvane::TreeEdges& t)
{
    const std::int64_t n = t.m + 1;
    std::vector<std::int64_t> group(n);
    std::iota(group.begin(), group.end(), 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::int64_t e = 0; e < t.m; ++e) {
            if (t.w[e] != 0.0) continue;
            std::int64_t& a = group[t.ends[2 * e]];
            std::int64_t& b = group[t.ends[2 * e + 1]];
            if (a != b) {
                const std::int64_t g = std::min(a, b), h = std::max(a, b);
                for (std::int64_t& x : group)
                    if (x == h) x = g;
                changed = true;
            }
        }
    }
    std::vector<double> level(n);
    for (std::int64_t v = 0; v < n; ++v) {
        double best = std::numeric_limits<double>::infinity();
        for (std::int64_t e = 0; e < t.m; ++e) {
            const std::int64_t a = group[t.ends[2 * e]], b = group[t.ends[2 * e + 1]];
            if (a != b && (a == group[v] || b == group[v])) best = std::min(best, t.w[e]);
        }
        level[v] = best == std::numeric_limits<double>::infinity() ? 0.0 : best;
    }
    return level;
}

static void test_resplit_cases()
{
    korvane::ThreadPool pool(1);
    korvane::Hooks hooks;
    auto run = [&](std::vector<double> Y, std::int64_t d, Labels sub, std::vector<std::uint8_t> cnt,
                   std::int64_t thr) {
        const std::int64_t k = *std::max_element(sub.begin(), sub.end()) + 1;
        korvane::resplit(Y, (std::int64_t)sub.size(), d, sub.data(), cnt.data(), thr, k, pool,
                         hooks);
        return sub;
    };
    const std::vector<std::uint8_t> all6(6, 1), all8(8, 1);
    /* identical points: k-means cannot start from two equal centroids */
    CHECK(run(std::vector<double>(12, 1.0), 2, {0, 0, 0, 1, 1, 1}, all6, 1) == Labels({0, 0, 0, 1, 1, 1}));
    /* one centroid between two tight groups would be left empty */
    CHECK(run({0, 0, 0, 10, 10, 10}, 1, {0, 0, 1, 1, 2, 2}, all6, 1) == Labels({0, 0, 1, 1, 2, 2}));
    /* a working re-split moves points */
    CHECK(run({0, 1, 2, 10, 11, 12}, 1, {0, 0, 1, 1, 1, 1}, all6, 1) == Labels({0, 0, 0, 1, 1, 1}));
    /* the size rule: a cluster below it takes back the point that costs
     * least (10, the nearest to its centroid) */
    const std::vector<double> y = {0, 0.1, 0.2, 10, 10.1, 10.2, 10.3, 10.4};
    CHECK(run(y, 1, {0, 0, 0, 0, 1, 1, 1, 1}, all8, 3) == Labels({0, 0, 0, 1, 1, 1, 1, 1}));
    CHECK(run(y, 1, {0, 0, 0, 0, 1, 1, 1, 1}, all8, 4) == Labels({0, 0, 0, 0, 1, 1, 1, 1}));
    /* a point that does not count (a leaf) moves where a counted one is held */
    CHECK(run(y, 1, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 1}, 3) ==
          Labels({0, 0, 0, 1, 1, 1, 1, 1}));
}

static void test_kmeans(std::mt19937_64& rng)
{
    korvane::Hooks hooks;
    for (int rep = 0; rep < 30; ++rep) {
        const std::int64_t d = 1 + rep % 4, k = 2 + rep % 5;
        const std::int64_t m = 20 + 37 * rep;
        std::vector<double> Y((std::size_t)(m * d));
        std::normal_distribution<double> z;
        for (double& v : Y) v = z(rng);
        Labels start((std::size_t)m);
        for (std::int64_t i = 0; i < m; ++i) start[i] = (std::int32_t)(i % k);
        Labels one = start, two = start;
        korvane::ThreadPool p1(1), p2(2);
        const korvane::KMeansFit f1 = korvane::kmeans_from(Y.data(), m, d, one.data(), k, p1, hooks);
        const korvane::KMeansFit f2 = korvane::kmeans_from(Y.data(), m, d, two.data(), k, p2, hooks);
        CHECK(f1.ok == f2.ok && one == two);
        if (!f1.ok) continue;
        CHECK(wss(Y, d, one, k) <= wss(Y, d, start, k));
        CHECK(no_improving_transfer(Y, d, one, k));

        /* Lloyd's iterations from the result's centroids move nothing */
        std::vector<double> c;
        std::vector<std::int64_t> size;
        korvane::kmeans_detail::centroids(Y.data(), m, d, one.data(), k, p1, hooks, c, size);
        Labels again((std::size_t)m, 0);
        CHECK(korvane::lloyd_from(Y.data(), m, d, c, again.data(), k, 5, p2, hooks));
        CHECK(wss(Y, d, again, k) <= wss(Y, d, one, k) * (1 + 1e-12));
    }
}

static void test_cutter(std::mt19937_64& rng)
{
    korvane::Hooks hooks;
    for (int rep = 0; rep < 40; ++rep) {
        const std::int64_t n = 3 + rep * 7;
        const korvane::TreeEdges t = random_tree(n, rng);
        const bool skip = rep % 3 == 0, adaptive = rep % 2 == 0;
        const korvane::TreeCutter cutter(t.ends.data(), t.m, skip);
        /* the cutter gives what the engine gives on the same tree */
        std::vector<std::int64_t> cumdeg(n + 1), inc(2 * t.m);
        korvane::vertex_incidences(t.ends.data(), t.m, n, cumdeg.data(), inc.data());
        for (std::int64_t k : {std::int64_t(1), std::int64_t(2), std::int64_t(4), n}) {
            if (k > n) continue;
            korvane::CKorvane<double> engine(t.w.data(), t.ends.data(), t.m, n, skip, cumdeg.data(),
                                    inc.data());
            const std::int64_t found = engine.compute(k, 2, 0.2, adaptive);
            const korvane::TreeCut cut = cutter.cut(k, 2, 0.2, adaptive, hooks);
            CHECK(cut.found == found && cut.threshold == engine.get_threshold());
            bool same = true;
            for (std::int64_t v = 0; v < n; ++v) same = same && cut.labels[v] == engine.get_labels()[v];
            CHECK(same);
            /* every cluster holds at least the threshold (counted) */
            std::vector<std::int64_t> sizes((std::size_t)cut.found, 0);
            for (std::int64_t v = 0; v < n; ++v)
                if (cutter.counted()[v]) ++sizes[cut.labels[v]];
            if (cut.found > 1)
                for (std::int64_t s : sizes) CHECK(s >= cut.threshold);
        }
    }
}

static void test_scores(std::mt19937_64& rng)
{
    korvane::Hooks hooks;
    for (int rep = 0; rep < 40; ++rep) {
        const std::int64_t n = 2 + rep * 5;
        const korvane::TreeEdges t = random_tree(n, rng);
        const korvane::Buffer<double> level = korvane::point_levels(t.ends.data(), t.w.data(), t.m, hooks);
        const std::vector<double> want = model_levels(t);
        bool same = true;
        for (std::int64_t v = 0; v < n; ++v) same = same && level[v] == want[v];
        CHECK(same);

        const std::int64_t k = 1 + rep % 4;
        const korvane::TreeCutter cutter(t.ends.data(), t.m, false);
        korvane::TreeCut cut = cutter.cut(std::min(k, n), 0, 0.1, false, hooks);
        const korvane::Buffer<korvane::index_t> place =
            korvane::point_places(t.ends.data(), t.w.data(), t.m);
        const korvane::OutlierScores sc = korvane::outlier_scores(
            cut.labels.data(), n, cut.found, level.data(), place.data(), hooks);
        for (std::int64_t c = 0; c < cut.found; ++c) {
            /* the median over the cluster's places, each once */
            std::vector<double> l;
            std::vector<korvane::index_t> seen;
            for (std::int64_t v = 0; v < n; ++v) {
                if (cut.labels[v] != c) continue;
                if (std::find(seen.begin(), seen.end(), place[v]) != seen.end()) continue;
                seen.push_back(place[v]);
                l.push_back(level[v]);
            }
            std::sort(l.begin(), l.end());
            const std::size_t h = l.size() / 2;
            const double med = l.size() % 2 ? l[h] : (l[h - 1] + l[h]) / 2;
            CHECK(std::fabs(sc.reference[c] - med) <= 1e-15 * std::fabs(med));
            /* at least half of every cluster's places score 0 */
            std::int64_t zero = 0;
            for (korvane::index_t p : seen) zero += sc.score[p] == 0.0;
            CHECK(2 * zero >= (std::int64_t)seen.size());
        }
        /* noise never takes a cluster below the threshold and keeps equal
         * scores together */
        const std::int64_t thr = rep % 3;
        std::int64_t before_n = cut.found;
        std::vector<std::int64_t> before((std::size_t)before_n, 0);
        for (std::int64_t v = 0; v < n; ++v) ++before[cut.labels[v]];
        korvane::label_noise(cut.labels.data(), n, cut.found, sc.score.data(), nullptr, thr);
        std::vector<std::int64_t> after((std::size_t)before_n, 0);
        for (std::int64_t v = 0; v < n; ++v)
            if (cut.labels[v] >= 0) ++after[cut.labels[v]];
        for (std::int64_t c = 0; c < before_n; ++c) {
            CHECK(after[c] >= std::min(before[c], thr));
            CHECK(2 * after[c] >= before[c]);
        }
        for (std::int64_t a = 0; a < n; ++a)
            for (std::int64_t b = 0; b < a; ++b)
                if (sc.score[a] == sc.score[b] && sc.score[a] > korvane::kNoiseCutoff &&
                    level[a] == level[b])
                    CHECK((cut.labels[a] < 0) == (cut.labels[b] < 0));
    }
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
    test_resplit_cases();
    test_kmeans(rng);
    test_cutter(rng);
    test_scores(rng);
    test_pipeline(rng);
    return finish("pipeline_test");
}
