/*  What the passes of the brute-force builder (mst/brute.h) share: blocks
 *  of kBruteBlock points and the pairs of them that a pass over all pairs
 *  takes as its tasks, the key of two points as every builder computes it,
 *  and the edge of two points in mutual reachability.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_MST_BRUTE_PASS_H
#define KORVANE_MST_BRUTE_PASS_H

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "korvane/base/edge.h"
#include "korvane/base/types.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/point_set.h"

namespace korvane {

/* Points per block of the passes over pairs: a task is a block of rows
 * against a block of columns. */
constexpr std::int64_t kBruteBlock = 128;

/* Pairs of blocks (I <= J) of kBruteBlock entries of n. */
inline std::vector<std::pair<std::int64_t, std::int64_t>> block_pairs(std::int64_t n)
{
    const std::int64_t nb = (n + kBruteBlock - 1) / kBruteBlock;
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    pairs.reserve(nb * (nb + 1) / 2);
    for (std::int64_t I = 0; I < nb; ++I)
        for (std::int64_t J = I; J < nb; ++J) pairs.emplace_back(I, J);
    return pairs;
}

/* The key of positions p and q of `pts` as every builder computes it.
 * Not inlined: the scans that call it are compiled for other instruction
 * sets (fused multiply-adds would round differently). */
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
inline double brute_key(const PointSet& pts, std::int64_t p, std::int64_t q)
{
    return metric_key(Euclidean(), pts.point(p), pts.point(q), pts.d);
}

/* The edge of positions p and q of key k, weighing the larger of k and
 * their squared core distances. */
inline Edge reach_edge(const Buffer<double>& core2, std::int64_t p, std::int64_t q, double k)
{
    const double w = std::max(std::max(core2[p], core2[q]), k);
    return make_edge(w, (index_t)p, (index_t)q);
}

} /* namespace korvane */

#endif
