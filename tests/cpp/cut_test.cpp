/*  Checks of the library's cut/: the cutting engine's labelling entry
 *  points on trees small enough to follow by hand, the cut for each k
 *  against the engine, k-means and the refinement's re-splits against
 *  plain models on random data.
 *  Plain C++, built and run by `make test`; prints "cut_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/cut_test.cpp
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

#include <korvane/cut/cutter.h>
#include <korvane/cut/kmeans.h>
#include <korvane/cut/refine.h>
#include <korvane/mst/tree_edges.h>

#include "c_korvane.h"
#include "check.h"
#include "models.h"

/* A tree of m edges (0-based endpoints, two per edge) with its incidence
 * index, laid out as the engine borrows them. */
struct Tree
{
    std::vector<std::int64_t> ends, cumdeg, inc;
    std::int64_t m, n;

    explicit Tree(const std::vector<std::int64_t>& e)
        : ends(e), m((std::int64_t)e.size() / 2), n((std::int64_t)e.size() / 2 + 1)
    {
        cumdeg.assign(n + 1, 0);
        for (std::int64_t v : ends) ++cumdeg[v + 1];
        for (std::int64_t v = 0; v < n; ++v) cumdeg[v + 1] += cumdeg[v];
        inc.assign(2 * m, 0);
        std::vector<std::int64_t> pos(cumdeg.begin(), cumdeg.end() - 1);
        for (std::int64_t i = 0; i < m; ++i) {
            inc[pos[ends[2 * i]]++] = i;
            inc[pos[ends[2 * i + 1]]++] = i;
        }
    }

    CKorvane<double> engine(bool skip_leaves, const double* weights = nullptr) const
    {
        return CKorvane<double>(weights, ends.data(), m, n, skip_leaves, cumdeg.data(),
                                inc.data());
    }
};


/* The engine on trees small enough to follow by hand: the labelling
 * entry points init_labels() and visit(), which R cannot reach. */
static void test_engine()
{
    /* the path 0 - 1 - 2 */
    const Tree path({0, 1, 1, 2});
    {
        CKorvane<double> e = path.engine(false);
        e.init_labels();
        for (std::int64_t v = 0; v < 3; ++v) CHECK(e.get_labels()[v] == 0);
        /* beyond edge 0 seen from vertex 0 lie vertices 1 and 2, beyond
         * edge 1 seen from vertex 1 vertex 2 alone */
        CHECK(e.visit(0, 0) == 2);
        CHECK(e.visit(1, 1) == 1);
        CHECK(e.visit(2, 1) == 2);
    }
    {
        /* leaves do not count: only vertex 1 lies beyond edge 0 */
        CKorvane<double> e = path.engine(true);
        e.init_labels();
        CHECK(e.visit(0, 0) == 1);
        CHECK(e.visit(1, 1) == 0);
    }

    /* nine vertices: two paths of four joined by edge 6, vertex 8 hanging
     * off the second by the heaviest edge */
    const Tree nine({0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 3, 4, 7, 8});
    const double w[] = {1, 1, 1, 1, 1, 1, 5, 10};
    {
        CKorvane<double> e = nine.engine(false, w);
        /* two clusters: edge 6 is cut; nothing lies beyond a cut edge, and
         * visit() gives the far side the label of the vertex it starts from */
        CHECK(e.compute(2, 2, 0.25, false) == 2);
        CHECK(e.get_cut_edges().size() == 1 && e.get_cut_edges()[0] == 6);
        CHECK(e.visit(3, 6) == 0);
        CHECK(e.visit(5, 4) == 3);
        for (std::int64_t v = 4; v < 9; ++v) CHECK(e.get_labels()[v] == e.get_labels()[4]);
        CHECK(e.get_labels()[0] != e.get_labels()[4]);
        CHECK(e.get_threshold() == 2);
        CHECK(e.get_n_counted() == 9);
        /* a fresh labelling after cutting: one cluster again */
        e.init_labels();
        for (std::int64_t v = 0; v < 9; ++v) CHECK(e.get_labels()[v] == 0);
    }
    {
        /* weights out of order fail the constructor's invariant */
        const double bad[] = {1, 1, 1, 1, 1, 1, 10, 5};
        bool thrown = false;
        try {
            nine.engine(false, bad);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        CHECK(thrown);
    }
    {
        /* a cycle is not a tree: the labelling says so */
        const Tree cycle({0, 1, 1, 2, 2, 0});
        CKorvane<double> e = cycle.engine(false);
        bool thrown = false;
        try {
            e.init_labels();
        } catch (const korvane::EdgeListError&) {
            thrown = true;
        }
        CHECK(thrown);
    }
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

/* Lloyd's iterations against plain ones (every row to its nearest
 * centroid, ties to the lower number, then the means, for the same
 * number of rounds or until no row moves), on 1 and 2 threads, on more
 * rows than one chunk of the parallel loops. */
static void test_lloyd(std::mt19937_64& rng)
{
    korvane::Hooks hooks;
    for (int rep = 0; rep < 6; ++rep) {
        const std::int64_t d = 1 + rep % 3, k = 2 + rep, m = 9000 + 7000 * rep;
        const int rounds = 1 + rep * 2;
        std::vector<double> Y((std::size_t)(m * d));
        std::normal_distribution<double> z;
        for (double& v : Y) v = z(rng);
        std::vector<double> c0((std::size_t)(k * d));
        for (double& v : c0) v = z(rng);
        /* the plain iterations */
        std::vector<double> c = c0;
        Labels want((std::size_t)m, -1);
        for (int r = 0; r < rounds; ++r) {
            std::int64_t moved = 0;
            for (std::int64_t i = 0; i < m; ++i) {
                std::int32_t best = 0;
                double bd = std::numeric_limits<double>::infinity();
                for (std::int64_t a = 0; a < k; ++a) {
                    double s2 = 0.0;
                    for (std::int64_t j = 0; j < d; ++j)
                        s2 += (Y[i * d + j] - c[a * d + j]) * (Y[i * d + j] - c[a * d + j]);
                    if (s2 < bd) {
                        bd = s2;
                        best = (std::int32_t)a;
                    }
                }
                moved += want[i] != best;
                want[i] = best;
            }
            if (moved == 0) break;
            std::vector<double> sum((std::size_t)(k * d), 0.0);
            std::vector<std::int64_t> cnt((std::size_t)k, 0);
            for (std::int64_t i = 0; i < m; ++i) {
                ++cnt[want[i]];
                for (std::int64_t j = 0; j < d; ++j) sum[want[i] * d + j] += Y[i * d + j];
            }
            for (std::int64_t a = 0; a < k; ++a)
                for (std::int64_t j = 0; j < d; ++j)
                    if (cnt[a]) c[a * d + j] = sum[a * d + j] / (double)cnt[a];
        }
        for (int threads : {1, 2}) {
            korvane::ThreadPool pool(threads);
            std::vector<double> got = c0;
            Labels lab((std::size_t)m, 0);
            const bool ok = korvane::lloyd_from(Y.data(), m, d, got, lab.data(), k, rounds, pool,
                                                hooks);
            double far = 0.0;
            for (std::size_t q = 0; q < got.size(); ++q) far = std::max(far, std::fabs(got[q] - c[q]));
            CHECK(!ok || (lab == want && far <= 1e-9), "Lloyd on %lld rows, %d threads",
                  (long long)m, threads);
        }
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

int main()
{
    std::mt19937_64 rng(20261217);
    test_engine();
    test_resplit_cases();
    test_kmeans(rng);
    test_lloyd(rng);
    test_cutter(rng);
    return finish("cut_test");
}
