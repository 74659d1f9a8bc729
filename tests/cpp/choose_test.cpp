/*  Checks of the library's choose/: the k range the default considers,
 *  the stability of a partition against a plain count of its best
 *  matches, and the choice of k itself on data whose answer is plain
 *  (well separated groups, a cloud without clusters, a range without 1),
 *  the same for one thread and two and on every run.
 *  Plain C++, built and run by `make test`; prints "choose_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/choose_test.cpp
 */

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <korvane/choose/choose_k.h>
#include <korvane/choose/k_range.h>
#include <korvane/choose/stability.h>
#include <korvane/mst/tree_edges.h>
#include <korvane/settings.h>
#include <korvane/tree_builder.h>

#include "check.h"
#include "models.h"

/* The default range: 1 .. top_k(), increasing, never more clusters than
 * the size rule allows, growing with the points. */
static void check_range()
{
    std::int64_t last_top = 0;
    for (std::int64_t n : {3, 10, 60, 500, 1000, 5000, 100000, 10000000}) {
        for (std::int64_t size : {1, 3, 10}) {
            kv::CutSettings s;
            s.min_cluster_size = size;
            const std::vector<std::int64_t> ks = kv::k_range(n, s);
            const std::int64_t top = kv::top_k(n, size);
            CHECK(!ks.empty() && ks.front() == 1 && ks.back() == top, "n %lld", (long long)n);
            CHECK(std::is_sorted(ks.begin(), ks.end()) &&
                  std::adjacent_find(ks.begin(), ks.end()) == ks.end());
            CHECK(top >= 1 && top <= kv::kMostTopK && (top == 1 || top <= n / size));
            if (size == 1) {
                CHECK(top >= last_top, "the range shrinks at n = %lld", (long long)n);
                last_top = top;
            }
        }
    }
    CHECK(kv::top_k(100000, 3) >= 100, "the range at 10^5 points stops at %lld",
          (long long)kv::top_k(100000, 3));
}

/* add_best_jaccard() against the plain definition: for each cluster of a,
 * the largest Jaccard index with a cluster of b over the points `rows`. */
static void check_jaccard(std::mt19937& gen)
{
    for (int rep = 0; rep < 50; ++rep) {
        const std::int64_t n = 5 + rep * 3, ka = 1 + rep % 5, kb = 1 + (rep / 5) % 4;
        std::vector<std::int32_t> a((std::size_t)n);
        for (auto& x : a) x = (std::int32_t)std::uniform_int_distribution<int>(0, (int)ka - 1)(gen);
        std::vector<std::int64_t> rows;
        for (std::int64_t i = 0; i < n; ++i)
            if (gen() % 4 != 0) rows.push_back(i);
        std::vector<std::int32_t> b(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            b[i] = rep % 3 == 0 ? (std::int32_t)((a[rows[i]] + 1) % ka) /* the same partition */
                                : (std::int32_t)std::uniform_int_distribution<int>(0, (int)kb - 1)(gen);
        const std::int64_t kbb = rep % 3 == 0 ? ka : kb;
        std::vector<double> got((std::size_t)ka, 0.0);
        kv::choose_detail::add_best_jaccard(a.data(), ka, rows, b.data(), kbb, got);
        bool same = true;
        for (std::int64_t x = 0; x < ka; ++x) {
            double best = 0.0;
            for (std::int64_t y = 0; y < kbb; ++y) {
                std::int64_t both = 0, either = 0;
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const bool in_a = a[rows[i]] == x, in_b = b[i] == y;
                    both += in_a && in_b;
                    either += in_a || in_b;
                }
                if (both > 0) best = std::max(best, (double)both / (double)either);
            }
            same = same && std::abs(got[x] - best) < 1e-12;
            if (rep % 3 == 0 && best > 0.0) same = same && got[x] == 1.0;
        }
        CHECK(same, "rep %d", rep);
    }
}

/* n points in 2 columns: `groups` round groups far apart, or (groups = 0)
 * one uniform square. */
static std::vector<double> plane(std::int64_t n, int groups, std::mt19937& gen)
{
    std::normal_distribution<double> z;
    std::uniform_real_distribution<double> u;
    std::vector<double> X((std::size_t)(2 * n));
    for (std::int64_t i = 0; i < n; ++i) {
        if (groups == 0) {
            X[i] = u(gen);
            X[i + n] = u(gen);
        } else {
            X[i] = z(gen) + 40.0 * (double)(i % groups);
            X[i + n] = z(gen) + 25.0 * (double)((i % groups) % 2);
        }
    }
    return X;
}

/* The choice on the points X with the range ks, on `threads` threads. */
static kv::KChoice choice_on(const std::vector<double>& X, std::int64_t n,
                             std::vector<std::int64_t> ks, bool grow, int threads)
{
    kv::Hooks hooks;
    kv::TreeSettings ts;
    ts.n_threads = threads;
    const kv::TreeBuilder build = kv::points_builder(ts);
    const kv::Points pts{X.data(), n, 2};
    kv::ChoiceSettings cs;
    cs.ks = std::move(ks);
    cs.M = 5;
    cs.grow = grow;
    cs.n_threads = threads;
    const kv::TreeEdges tree = kv::tree_edges(build(pts, cs.M, threads, hooks));
    return kv::choose_k(tree, pts, cs, build, hooks);
}

static bool same_choice(const kv::KChoice& x, const kv::KChoice& y)
{
    if (x.chosen != y.chosen || x.strength != y.strength || x.rule != y.rule ||
        x.order != y.order || x.evidence.size() != y.evidence.size())
        return false;
    for (std::size_t i = 0; i < x.evidence.size(); ++i) {
        const kv::KEvidence &a = x.evidence[i], &b = y.evidence[i];
        const auto eq = [](double u, double v) { return u == v || (u != u && v != v); };
        if (a.k != b.k || !eq(a.gap_ratio_z, b.gap_ratio_z) || !eq(a.stability, b.stability) ||
            !eq(a.sums_z, b.sums_z))
            return false;
    }
    return true;
}

static void check_choice(std::mt19937& gen)
{
    const std::int64_t n = 600;
    for (int groups : {2, 3, 5}) {
        const std::vector<double> X = plane(n, groups, gen);
        const kv::KChoice one = choice_on(X, n, kv::k_range(n, kv::CutSettings()), true, 1);
        CHECK(one.chosen == groups && one.strength == kv::KChoice::kClear,
              "%d groups far apart: k = %lld, strength %d", groups, (long long)one.chosen,
              (int)one.strength);
        CHECK(same_choice(one, choice_on(X, n, kv::k_range(n, kv::CutSettings()), true, 2)),
              "%d groups: another choice on two threads", groups);
        CHECK(same_choice(one, choice_on(X, n, kv::k_range(n, kv::CutSettings()), true, 1)),
              "%d groups: another choice on a second run", groups);
    }
    const std::vector<double> cloud = plane(n, 0, gen);
    const kv::KChoice none = choice_on(cloud, n, kv::k_range(n, kv::CutSettings()), true, 1);
    CHECK(none.chosen == 1 && none.strength != kv::KChoice::kClear,
          "a uniform square: k = %lld", (long long)none.chosen);
    /* a range without 1 answers one of its own k, even without clusters */
    const kv::KChoice ranged = choice_on(cloud, n, {2, 3, 4, 5, 6}, false, 1);
    CHECK(ranged.chosen >= 2 && ranged.chosen <= 6, "k = 2:6 answered %lld",
          (long long)ranged.chosen);
}

int main()
{
    std::mt19937 gen(20270105);
    check_range();
    check_jaccard(gen);
    check_choice(gen);
    return finish("choose_test");
}
