/*  The k nearest points of every point of a spatial tree: the candidate
 *  lists of Boruvka's algorithm (mst/boruvka.h) and the core distances of
 *  every tree builder (Prim's too, mst/prim.h).
 *
 *  Plain C++ (no R headers).  The searches are the rules of spatial/knn_rules.h,
 *  one traversal per point or, in few dimensions, one per leaf for all
 *  its points (nearest_lists_fast() picks).  Lists are in the order of
 *  geometry/neighbour_order.h, so they do not depend on the threads.
 */

#ifndef KORVANE_SPATIAL_NEAREST_LISTS_H
#define KORVANE_SPATIAL_NEAREST_LISTS_H

#include <algorithm>
#include <cstdint>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/spatial/knn_rules.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"

namespace korvane {

/* Candidates per point kept from the first search, when M is smaller:
 * leaf-by-leaf searches (see kBatchedDims) find ten about as fast as six,
 * and the longer lists settle more edges without a search; point by
 * point, six nearest were found and used faster than ten (1.4 times at
 * 10^5 uniform points in 10 dimensions, 1.2 in 5) and take less memory. */
constexpr std::int64_t kCandidates = 10;
constexpr std::int64_t kPointCandidates = 6;

/* k-nearest lists of every position of `tree`: list[p * n_nearest + j] is the
 * position of the j-th nearest (by distance, then point number), p itself
 * among them (no lists when `list` is null).  Also returns the squared
 * distance to the M-th. */
template <class Tree>
void nearest_lists(const Tree& tree, std::int64_t n_nearest, std::int64_t M, ThreadPool& pool,
                   Hooks& hooks, RawBuffer<index_t>* list, Buffer<double>& core2)
{
    const std::int64_t n = tree.n;
    if (list) list->resize(n * n_nearest);
    core2.assign(n, 0.0);
    auto stacks = per_thread(pool, Frames());
    auto rules = per_thread(pool, KnnRule<Tree>(tree, n_nearest));
    pool.run(n, kPointGrain, n_nearest, hooks, [&](std::int64_t b, std::int64_t e, int slot) {
        KnnRule<Tree>& rule = rules[slot].value;
        WorkCounter work(pool);
        for (std::int64_t p = b; p < e; ++p) {
            rule.start(tree.point(p));
            work.add(traverse(tree, rule, tree.point(p), stacks[slot].value));
            const Buffer<Neighbour>& nb = rule.sorted();
            if (list)
                for (std::int64_t j = 0; j < n_nearest; ++j) (*list)[p * n_nearest + j] = nb[j].pos;
            core2[p] = M > 1 ? nb[M - 1].w : 0.0;
        }
        work.flush();
    }, LoopProgress{0, n});
}


/* nearest_lists() with one traversal per leaf for all its points; D is
 * the number of dimensions when fixed at compile time, else 0. */
template <class Tree, int D>
void nearest_lists_batched(const Tree& tree, std::int64_t n_nearest, std::int64_t M, ThreadPool& pool,
                           Hooks& hooks, RawBuffer<index_t>* list, Buffer<double>& core2)
{
    if (list) list->resize(tree.n * n_nearest);
    core2.assign(tree.n, 0.0);
    const Buffer<index_t> leaves = tree.leaf_nodes();
    auto stacks = per_thread(pool, Frames());
    auto rules = per_thread(pool, KnnBatch<Tree, D>(tree, n_nearest));
    pool.run((std::int64_t)leaves.size(), kPointGrain / kLeafSize, 0, hooks,
             [&](std::int64_t b, std::int64_t e, int slot) {
        KnnBatch<Tree, D>& rule = rules[slot].value;
        WorkCounter work(pool);
        for (std::int64_t l = b; l < e; ++l) {
            work.add(rule.start(leaves[l]) * tree.d);
            work.add(traverse_batch(tree, rule, leaves[l], stacks[slot].value) * tree.d);
            const index_t lo = tree.nodes[leaves[l]].lo;
            for (index_t i = 0; i < rule.queries(); ++i) {
                const index_t* pos = rule.positions(i);
                const std::int64_t p = lo + i;
                if (list) std::copy(pos, pos + n_nearest, &(*list)[p * n_nearest]);
                core2[p] = M > 1 ? rule.distances(i)[M - 1] : 0.0;
            }
        }
        work.flush();
    }, LoopProgress{0, (std::int64_t)leaves.size()});
}

/* Dimensions below which searches go leaf by leaf.  In more, a leaf's box
 * is too far from its points' own neighbourhoods to prune the traversal:
 * at 10^5 uniform points the leaf-by-leaf k-nearest searches took as long
 * as the searches point by point in 4 dimensions, 1.3 times as long in 5,
 * 2.3 in 8 and 3.3 in 10. */
constexpr std::int64_t kBatchedDims = 5;

/* Whether searches go leaf by leaf (traverse_batch) on this tree. */
template <class Tree>
bool batched_searches(const Tree& tree)
{
    return tree.d < kBatchedDims && tree.n > 0;
}

/* Candidates per point on this tree, when M is smaller. */
template <class Tree>
std::int64_t candidates(const Tree& tree)
{
    return batched_searches(tree) ? kCandidates : kPointCandidates;
}

template <class Tree>
void nearest_lists_fast(const Tree& tree, std::int64_t n_nearest, std::int64_t M, ThreadPool& pool,
                        Hooks& hooks, RawBuffer<index_t>* list, Buffer<double>& core2)
{
    if (!batched_searches(tree)) {
        nearest_lists(tree, n_nearest, M, pool, hooks, list, core2);
        return;
    }
    switch (tree.d) {
    case 2: nearest_lists_batched<Tree, 2>(tree, n_nearest, M, pool, hooks, list, core2); break;
    case 3: nearest_lists_batched<Tree, 3>(tree, n_nearest, M, pool, hooks, list, core2); break;
    default: nearest_lists_batched<Tree, 0>(tree, n_nearest, M, pool, hooks, list, core2); break;
    }
}


/* Squared core distances of the positions of `tree` (zeros for M = 1):
 * the key of each point's M-th nearest point, itself the first. */
template <class Tree>
Buffer<double> tree_core_distances(const Tree& tree, std::int64_t M, ThreadPool& pool,
                                   Hooks& hooks)
{
    Buffer<double> core2(tree.n, 0.0);
    if (M > 1) nearest_lists_fast(tree, M, M, pool, hooks, nullptr, core2);
    return core2;
}

} /* namespace korvane */

#endif
