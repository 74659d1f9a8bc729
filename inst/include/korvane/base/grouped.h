/*  Values grouped by a label, and the median of each group, on the
 *  threads of a pool, with the results of the plain loops: the values of
 *  a group stay in the order of their indices, and a median is the one
 *  of median_of() (base/median.h), found without moving the values when
 *  the group is large.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_BASE_GROUPED_H
#define KORVANE_BASE_GROUPED_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "korvane/base/buffer.h"
#include "korvane/base/hooks.h"
#include "korvane/base/median.h"
#include "korvane/base/parallel.h"

namespace korvane {

/* Indices per chunk of the grouping and the selection loops. */
constexpr std::int64_t kLabelGrain = 1 << 15;

/* A group of more than this many values, and more than a thread's share
 * of all of them, finds its median by a selection on all threads; the
 * other groups take one thread each. */
constexpr std::int64_t kParallelMedianFrom = 1 << 16;

/* The values value(i) of the indices i = 0 .. count-1 whose group(i) is
 * not negative, side by side by group (0 .. k-1) and within a group in the
 * order of i: group c holds out[start[c] .. start[c+1] - 1]. */
template <class Group, class Value>
void group_values(std::int64_t count, std::int64_t k, const Group& group, const Value& value,
                  ThreadPool& pool, Hooks& hooks, Buffer<std::int64_t>& start,
                  Buffer<double>& out)
{
    /* chunks of indices, no more of them than the table of their counts
     * (chunks x k) has room for within `count` entries */
    std::int64_t chunks = (count + kLabelGrain - 1) / kLabelGrain;
    chunks = std::max<std::int64_t>(1, std::min(chunks, count / std::max<std::int64_t>(1, k)));
    const std::int64_t per = (count + chunks - 1) / chunks;
    Buffer<std::int64_t> at((std::size_t)(chunks * k), 0);
    /* each chunk counts and places with its own copy of its row of the
     * table: chunks side by side on other threads would share the cache
     * lines at the ends of their rows */
    pool.run(chunks, 1, per, hooks, [&](std::int64_t b, std::int64_t e, int) {
        std::vector<std::int64_t> c((std::size_t)k);
        for (std::int64_t ch = b; ch < e; ++ch) {
            std::fill(c.begin(), c.end(), 0);
            const std::int64_t hi = std::min(count, (ch + 1) * per);
            for (std::int64_t i = ch * per; i < hi; ++i) {
                const std::int64_t g = group(i);
                if (g >= 0) ++c[g];
            }
            std::copy(c.begin(), c.end(), &at[ch * k]);
        }
    });
    /* each chunk's first place in each group, groups in order and chunks
     * in order within them */
    start.assign((std::size_t)k + 1, 0);
    std::int64_t total = 0;
    for (std::int64_t g = 0; g < k; ++g) {
        start[g] = total;
        for (std::int64_t ch = 0; ch < chunks; ++ch) {
            const std::int64_t c = at[ch * k + g];
            at[ch * k + g] = total;
            total += c;
        }
    }
    start[k] = total;
    out.resize((std::size_t)total);
    pool.run(chunks, 1, per, hooks, [&](std::int64_t b, std::int64_t e, int) {
        std::vector<std::int64_t> c((std::size_t)k);
        for (std::int64_t ch = b; ch < e; ++ch) {
            std::copy(&at[ch * k], &at[ch * k] + k, c.begin());
            const std::int64_t hi = std::min(count, (ch + 1) * per);
            for (std::int64_t i = ch * per; i < hi; ++i) {
                const std::int64_t g = group(i);
                if (g >= 0) out[c[g]++] = value(i);
            }
        }
    });
}

namespace grouped_detail {

/* An unsigned number in the order of the doubles (not NaN; 0 and -0 are
 * one number), and back. */
inline std::uint64_t order_bits(double x)
{
    if (x == 0.0) x = 0.0;
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b >> 63) ? ~b : (b | (std::uint64_t(1) << 63));
}

inline double from_order_bits(std::uint64_t k)
{
    const std::uint64_t b = (k >> 63) ? (k & ~(std::uint64_t(1) << 63)) : ~k;
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

/* The r-th smallest (from 0) of the len values x (none NaN), by their
 * bits, a byte at a time from the highest, each byte's counts taken on
 * the threads of `pool`. */
inline double select_value(const double* x, std::int64_t len, std::int64_t r, ThreadPool& pool,
                           Hooks& hooks)
{
    const std::int64_t chunks = (len + kLabelGrain - 1) / kLabelGrain;
    std::vector<std::int64_t> count((std::size_t)(chunks * 256));
    std::uint64_t prefix = 0, mask = 0;
    for (int shift = 56; shift >= 0; shift -= 8) {
        std::fill(count.begin(), count.end(), 0);
        pool.run(chunks, 1, kLabelGrain, hooks, [&](std::int64_t b, std::int64_t e, int) {
            std::int64_t c[256];
            for (std::int64_t ch = b; ch < e; ++ch) {
                std::fill(c, c + 256, 0);
                const std::int64_t hi = std::min(len, (ch + 1) * kLabelGrain);
                for (std::int64_t i = ch * kLabelGrain; i < hi; ++i) {
                    const std::uint64_t k = order_bits(x[i]);
                    if ((k & mask) == prefix) ++c[(k >> shift) & 255];
                }
                std::copy(c, c + 256, &count[(std::size_t)(ch * 256)]);
            }
        });
        std::int64_t byte = 0;
        for (; byte < 256; ++byte) {
            std::int64_t c = 0;
            for (std::int64_t ch = 0; ch < chunks; ++ch) c += count[(std::size_t)(ch * 256 + byte)];
            if (r < c) break;
            r -= c;
        }
        prefix |= (std::uint64_t)byte << shift;
        mask |= std::uint64_t(255) << shift;
    }
    return from_order_bits(prefix);
}

} /* namespace grouped_detail */

/* median_of() of each group of group_values() (the values may be
 * reordered): the small groups one per thread, the large ones each on
 * all threads. */
inline std::vector<double> group_medians(const Buffer<std::int64_t>& start, Buffer<double>& values,
                                         ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t k = (std::int64_t)start.size() - 1;
    std::vector<double> med((std::size_t)std::max<std::int64_t>(k, 0));
    /* a group is large when it holds more than a thread's share of all
     * values: the others keep the threads busy side by side */
    const std::int64_t total = k > 0 ? start[k] : 0;
    const std::int64_t from = std::max(kParallelMedianFrom, total / pool.size());
    auto large_group = [&](std::int64_t g) {
        return pool.size() > 1 && start[g + 1] - start[g] > from;
    };
    std::vector<std::int64_t> large;
    for (std::int64_t g = 0; g < k; ++g)
        if (large_group(g)) large.push_back(g);
    pool.run(k, 1, 0, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t g = b; g < e; ++g)
            if (!large_group(g)) med[g] = median_of(values.data() + start[g], start[g + 1] - start[g]);
    });
    for (std::int64_t g : large) {
        const double* x = values.data() + start[g];
        const std::int64_t len = start[g + 1] - start[g], h = len / 2;
        const double upper = grouped_detail::select_value(x, len, h, pool, hooks);
        if (len % 2 == 1) {
            med[g] = upper;
            continue;
        }
        const double lower = grouped_detail::select_value(x, len, h - 1, pool, hooks);
        med[g] = (double)(((long double)lower + (long double)upper) / 2.0L);
    }
    return med;
}

} /* namespace korvane */

#endif
