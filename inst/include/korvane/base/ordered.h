/*  Parallel passes over indices that keep their order: the indices split
 *  into nearly equal blocks, each block looked at by one task, the
 *  results joined in the order of the blocks, so that what a pass gives
 *  does not depend on the threads.  Plain C++.
 */

#ifndef KORVANE_BASE_ORDERED_H
#define KORVANE_BASE_ORDERED_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"

namespace korvane {

/* Blocks per thread of the passes: more than one, so that threads
 * finishing early take more. */
constexpr std::int64_t kOrderedBlocksPerThread = 8;

/* Start of block b of `blocks` nearly equal blocks of 0 .. m-1 (block b
 * ends where block b + 1 starts). */
inline std::int64_t block_start(std::int64_t m, std::int64_t blocks, std::int64_t b)
{
    return m / blocks * b + std::min(b, m % blocks);
}

/* Blocks for a pass over m indices on the threads of `pool`. */
inline std::int64_t ordered_blocks(const ThreadPool& pool, std::int64_t m)
{
    return std::max<std::int64_t>(1, std::min<std::int64_t>(
        (m + kPointGrain - 1) / kPointGrain, kOrderedBlocksPerThread * (std::int64_t)pool.size()));
}

/* Appends value(i) for the indices i = 0 .. m-1 where keep(i) holds to
 * out, in the order of i: blocks of indices count them, then write them,
 * in parallel (keep(i) runs twice: for cheap tests; collect_in_order()
 * runs its test once). */
template <class Keep, class Value, class Out>
void compact_in_order(ThreadPool& pool, Hooks& hooks, std::int64_t m, Keep keep, Value value,
                      Out& out)
{
    const std::int64_t blocks = ordered_blocks(pool, m);
    Buffer<std::int64_t> at(blocks + 1, 0);
    pool.run(blocks, 1, 0, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t blk = b; blk < e; ++blk) {
            std::int64_t count = 0;
            for (std::int64_t i = block_start(m, blocks, blk); i < block_start(m, blocks, blk + 1); ++i)
                count += keep(i);
            at[blk + 1] = count;
        }
    });
    at[0] = (std::int64_t)out.size();
    for (std::int64_t blk = 0; blk < blocks; ++blk) at[blk + 1] += at[blk];
    out.resize(at[blocks]);
    pool.run(blocks, 1, 0, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t blk = b; blk < e; ++blk) {
            std::int64_t k = at[blk];
            for (std::int64_t i = block_start(m, blocks, blk); i < block_start(m, blocks, blk + 1); ++i)
                if (keep(i)) out[k++] = value(i);
        }
    });
}

/* The indices p = 0 .. n-1, in increasing order, for which keep(p) holds,
 * into out (replacing what it held); `found` is the blocks' work space,
 * kept by the caller from one pass to the next. */
template <class Keep>
void collect_in_order(ThreadPool& pool, Hooks& hooks, std::int64_t n, Keep keep,
                      std::vector<Buffer<index_t>>& found, Buffer<index_t>& out)
{
    const std::int64_t blocks = ordered_blocks(pool, n);
    found.resize(blocks);
    pool.run(blocks, 1, 0, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t blk = b; blk < e; ++blk) {
            Buffer<index_t>& f = found[blk];
            f.clear();
            const std::int64_t lo = block_start(n, blocks, blk), hi = block_start(n, blocks, blk + 1);
            for (std::int64_t p = lo; p < hi; ++p)
                if (keep((index_t)p)) f.push_back((index_t)p);
            pool.report(hi - lo);
        }
    });
    out.clear();
    for (const Buffer<index_t>& f : found) out.insert(out.end(), f.begin(), f.end());
}

} /* namespace korvane */

#endif
