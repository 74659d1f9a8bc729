/*  Checks of the library's base/: the sorts of edges against std::sort,
 *  and the thread pool (its tasks, errors and interrupts).
 *  Plain C++, built and run by `make test`; prints "base_test: N passed,
 *  N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include -I src tests/cpp/base_test.cpp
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

#include <korvane/base/edge.h>
#include <korvane/base/grouped.h>
#include <korvane/base/hooks.h>
#include <korvane/base/parallel.h>

#include "check.h"
#include "models.h"

/* ---- the sorts of edges --------------------------------------------------------- */

static void check_sorts(std::mt19937& gen)
{
    std::uniform_int_distribution<int> pt(0, 999), tie(0, 20);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t m : {std::size_t(0), std::size_t(1), std::size_t(500), std::size_t(5000),
                          std::size_t(200000)}) {
        kv::Buffer<kv::Edge> edges(m);
        for (std::size_t i = 0; i < m; ++i) {
            const double w = (i % 2) ? tie(gen) / 4.0 : unit(gen) * 1e6;
            edges[i] = kv::make_edge(w, pt(gen), pt(gen) + 1000);
        }
        std::vector<kv::Edge> want(edges.begin(), edges.end());
        std::sort(want.begin(), want.end());
        kv::Buffer<kv::Edge> one = edges;
        kv::sort_edges(one);
        CHECK(std::equal(one.begin(), one.end(), want.begin(), [](const kv::Edge& x, const kv::Edge& y) {
                  return !(x < y) && !(y < x);
              }),
              "sort_edges() of %zu edges", m);
        for (int threads : {1, 2, 3}) {
            kv::ThreadPool pool(threads);
            kv::Hooks hooks;
            kv::Buffer<kv::Edge> par = edges;
            kv::sort_edges_parallel(par, pool, hooks);
            CHECK(std::equal(par.begin(), par.end(), want.begin(), [](const kv::Edge& x, const kv::Edge& y) {
                      return !(x < y) && !(y < x);
                  }),
                  "sort_edges_parallel() of %zu edges on %d threads", m, threads);
        }
    }
    /* weight_order(): stable, any sign, -0 as 0, infinities, integers */
    const double inf = std::numeric_limits<double>::infinity();
    for (int m : {0, 1, 7, 3000}) {
        std::vector<double> w(m);
        std::vector<int> wi(m);
        const double pool_of[] = {-inf, -2.5, -1e-300, -0.0, 0.0, 1e-300, 3.0, 3.0, 1e300, inf};
        std::uniform_int_distribution<int> pick(0, 9), ints(-50, 50);
        for (int i = 0; i < m; ++i) {
            w[i] = (i % 3) ? pool_of[pick(gen)] : unit(gen) * 10.0 - 5.0;
            wi[i] = ints(gen);
        }
        std::vector<kv::index_t> want(m);
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](kv::index_t a, kv::index_t b) { return w[a] < w[b]; });
        const kv::RawBuffer<kv::index_t> got = kv::weight_order(w.data(), m);
        CHECK(std::equal(got.begin(), got.end(), want.begin()), "weight_order() of %d doubles", m);
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(), [&](kv::index_t a, kv::index_t b) { return wi[a] < wi[b]; });
        const kv::RawBuffer<kv::index_t> goti = kv::weight_order(wi.data(), m);
        CHECK(std::equal(goti.begin(), goti.end(), want.begin()), "weight_order() of %d integers", m);
    }
}

/* ---- the thread pool -------------------------------------------------------------- */

struct Watch
{
    std::atomic<int> looks{0};
    int throw_at = -1; /* the first look that may throw; -1: none */
    /* and only once this many chunks have started (so that the threads'
     * start, which a busy machine delays, decides nothing) */
    std::atomic<int> started{0};
    int chunks = 0;
};

static void watch_interrupt(void* data)
{
    Watch* w = static_cast<Watch*>(data);
    if (++w->looks >= w->throw_at && w->throw_at > 0 && w->started.load() >= w->chunks)
        throw std::runtime_error("interrupted");
}

static void check_pool()
{
    const auto limit = std::chrono::seconds(30);
    for (int threads : {1, 2}) {
        kv::ThreadPool pool(threads);
        /* while the workers run a long chunk that reports nothing, the
         * calling thread looks at the interrupt (a machine of one core
         * runs one thread whatever is asked) */
        if (pool.size() > 1) {
            Watch w;
            kv::Hooks hooks = kv::Hooks::interrupt_only(watch_interrupt, &w);
            pool.run(4, 1, 0, hooks, [&](std::int64_t, std::int64_t, int) {
                const auto start = std::chrono::steady_clock::now();
                while (w.looks.load() < 2 && std::chrono::steady_clock::now() - start < limit)
                    std::this_thread::yield();
            });
            CHECK(w.looks.load() >= 2, "%d threads: %d looks while a chunk ran", threads, w.looks.load());
        }
        /* an interrupt abandons the loop: workers stop at their next report
         * (one thread: its report runs the interrupt) */
        {
            Watch w;
            w.throw_at = 1;
            w.chunks = pool.size();
            kv::Hooks hooks = kv::Hooks::interrupt_only(watch_interrupt, &w, 1);
            std::atomic<int> stopped{0};
            bool thrown = false;
            try {
                pool.run(64, 1, 0, hooks, [&](std::int64_t, std::int64_t, int) {
                    ++w.started;
                    const auto start = std::chrono::steady_clock::now();
                    try {
                        while (std::chrono::steady_clock::now() - start < limit) pool.report(1);
                    } catch (...) {
                        ++stopped;
                        throw;
                    }
                });
            } catch (const std::runtime_error&) {
                thrown = true;
            }
            CHECK(thrown && stopped.load() == pool.size(), "%d threads: interrupt thrown %d, %d workers stopped",
                  threads, (int)thrown, stopped.load());
        }
        /* an error in the body leaves run(); the pool then runs again */
        {
            kv::Hooks hooks;
            bool thrown = false;
            try {
                pool.run(100, 1, 1, hooks, [&](std::int64_t b, std::int64_t, int) {
                    if (b == 37) throw std::logic_error("body");
                });
            } catch (const std::logic_error&) {
                thrown = true;
            }
            std::vector<int> hit(1000, 0);
            pool.run(1000, 7, 1, hooks, [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t i = b; i < e; ++i) ++hit[i];
            });
            CHECK(thrown && std::all_of(hit.begin(), hit.end(), [](int h) { return h == 1; }),
                  "%d threads: error, then every index once", threads);
        }
    }
}

/* ---- values grouped by label, and their medians ---------------------------------- */

/* group_values() and group_medians() on 1 and 2 threads against a plain
 * grouping in index order and median_of() of each group: few and many
 * groups, one group large enough for the selection on all threads, ties,
 * zeros of both signs, negative values and indices left out. */
static void check_grouped(std::mt19937& gen)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> tie(-3, 3);
    struct Case { std::int64_t count, k; bool one_large; };
    for (const Case& cs : {Case{0, 1, false}, Case{1000, 7, false}, Case{5000, 5000, false},
                           Case{300000, 3, true}, Case{300000, 50, false}}) {
        std::vector<std::int64_t> group(cs.count);
        std::vector<double> value(cs.count);
        std::uniform_int_distribution<std::int64_t> g(-1, cs.k - 1);
        for (std::int64_t i = 0; i < cs.count; ++i) {
            group[i] = cs.one_large && i % 5 != 0 ? 0 : g(gen);
            const int kind = i % 4;
            value[i] = kind == 0 ? unit(gen) : kind == 1 ? tie(gen) / 2.0 : kind == 2 ? -0.0 : 0.0;
        }
        std::vector<std::vector<double>> want(cs.k);
        for (std::int64_t i = 0; i < cs.count; ++i)
            if (group[i] >= 0) want[group[i]].push_back(value[i]);
        for (int threads : {1, 2}) {
            kv::ThreadPool pool(threads);
            kv::Hooks hooks;
            kv::Buffer<std::int64_t> start;
            kv::Buffer<double> out;
            kv::group_values(cs.count, cs.k, [&](std::int64_t i) { return group[i]; },
                             [&](std::int64_t i) { return value[i]; }, pool, hooks, start, out);
            bool same = (std::int64_t)start.size() == cs.k + 1;
            for (std::int64_t c = 0; same && c < cs.k; ++c)
                same = std::equal(want[c].begin(), want[c].end(), out.begin() + start[c]) &&
                       start[c + 1] - start[c] == (std::int64_t)want[c].size();
            CHECK(same, "group_values() of %lld indices in %lld groups on %d threads",
                  (long long)cs.count, (long long)cs.k, threads);
            const std::vector<double> med = kv::group_medians(start, out, pool, hooks);
            bool equal = true;
            for (std::int64_t c = 0; c < cs.k; ++c) {
                std::vector<double> w = want[c];
                const double m = kv::median_of(w.data(), (std::int64_t)w.size());
                equal = equal && ((std::isnan(m) && std::isnan(med[c])) || m == med[c]);
            }
            CHECK(equal, "group_medians() of %lld indices in %lld groups on %d threads",
                  (long long)cs.count, (long long)cs.k, threads);
        }
    }
}

int main()
{
    std::mt19937 gen(20240611);
    check_sorts(gen);
    check_pool();
    check_grouped(gen);
    return finish("base_test");
}
