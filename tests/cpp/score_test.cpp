/*  Checks of the library's score/: levels, outlier scores and noise
 *  labels against their definitions on random trees.
 *  Plain C++, built and run by `make test`; prints "score_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/score_test.cpp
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

#include <korvane/score/outliers.h>
#include <korvane/cut/cutter.h>
#include <korvane/mst/tree_edges.h>

#include "check.h"
#include "models.h"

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

/* The places, levels and scores on 2 threads are those of 1, bit for bit,
 * on trees large enough to be split among the threads: weights with
 * many ties and many copies (weight 0), and clusters of very different
 * sizes (one large enough for the medians' selection on all threads). */
static void test_scores_threads(std::mt19937_64& rng)
{
    korvane::Hooks hooks;
    for (int rep = 0; rep < 3; ++rep) {
        const std::int64_t n = 150000 + rep * 20000;
        korvane::TreeEdges t = random_tree(n, rng);
        std::uniform_int_distribution<int> w(0, rep == 0 ? 3 : 1000);
        for (std::int64_t e = 0; e < t.m; ++e) t.w[e] = w(rng) / 8.0;
        std::sort(t.w.begin(), t.w.end());
        std::vector<std::int32_t> labels((std::size_t)n);
        for (std::int64_t v = 0; v < n; ++v) labels[v] = v % 10 == 0 ? (std::int32_t)(v % 7) : 0;
        korvane::ThreadPool one(1), two(2);
        const korvane::Buffer<korvane::index_t> p1 =
            korvane::point_places(t.ends.data(), t.w.data(), t.m, one, hooks);
        const korvane::Buffer<korvane::index_t> p2 =
            korvane::point_places(t.ends.data(), t.w.data(), t.m, two, hooks);
        CHECK(p1 == p2);
        CHECK(p1 == korvane::point_places(t.ends.data(), t.w.data(), t.m));
        const korvane::Buffer<double> l1 =
            korvane::point_levels(t.ends.data(), t.w.data(), t.m, p1.data(), one, hooks);
        const korvane::Buffer<double> l2 =
            korvane::point_levels(t.ends.data(), t.w.data(), t.m, p2.data(), two, hooks);
        CHECK(l1 == l2);
        CHECK(l1 == korvane::point_levels(t.ends.data(), t.w.data(), t.m, hooks));
        const korvane::OutlierScores s1 =
            korvane::outlier_scores(labels.data(), n, 7, l1.data(), p1.data(), one, hooks);
        const korvane::OutlierScores s2 =
            korvane::outlier_scores(labels.data(), n, 7, l2.data(), p2.data(), two, hooks);
        CHECK(s1.score == s2.score);
        CHECK(std::equal(s1.reference.begin(), s1.reference.end(), s2.reference.begin()));
    }
}

int main()
{
    std::mt19937_64 rng(20261217);
    test_scores(rng);
    test_scores_threads(rng);
    return finish("score_test");
}
