/*  The cut the clustering takes at k: the size rule's, or one with a
 *  lower threshold where that splits clusters off at clear gaps.
 *
 *  The size rule's threshold follows n / k, so a cluster much smaller
 *  than the others (100 points beside 2000) cannot form however wide its
 *  gap.  The tree is cut a second time with the threshold kSmallShare
 *  times as low; that cut is taken when it forms k clusters, every one of
 *  its cut edges is a gap (kGapRatio times as heavy as the median edge
 *  inside each of the two clusters it separates) and its weakest gap
 *  ratio beats the size rule's cut.  Where both cuts remove the same
 *  edges, or the small pieces are not set apart by gaps, the size rule's
 *  cut stands.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_CUT_GAP_CUT_H
#define KORVANE_CUT_GAP_CUT_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/hooks.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/cut/cutter.h"
#include "korvane/cut/refine.h"

namespace korvane {

/* How much lower the threshold of the second cut is. */
constexpr double kSmallShare = 0.125;

/* The weakest gap ratio of a cut of k >= 2 clusters: over its cut edges,
 * the smallest ratio of the edge's weight to the larger median weight of
 * the edges inside the two clusters it separates. */
inline double weakest_gap_ratio(const TreeEdges& tree, const TreeCut& c)
{
    const std::vector<double> med = inside_medians(tree.ends.data(), tree.w.data(), tree.m,
                                                   c.labels.data(), c.found);
    double r = std::numeric_limits<double>::infinity();
    for (std::int64_t e : c.cut_edges) {
        const std::int32_t a = c.labels[tree.ends[2 * e]], b = c.labels[tree.ends[2 * e + 1]];
        r = std::min(r, tree.w[e] / std::max(std::max(med[a], med[b]), 1e-300));
    }
    return r;
}

/* The cut of the tree (its cutter and edges) at k with the settings s. */
inline TreeCut cut_clusters(const TreeCutter& cutter, const TreeEdges& tree, std::int64_t k,
                            const CutSettings& s, Hooks& hooks)
{
    TreeCut c = cutter.cut(k, s.min_cluster_size, s.min_cluster_factor, s.adaptive, hooks);
    if (k < 2) return c;
    TreeCut low = cutter.cut(k, s.min_cluster_size, s.min_cluster_factor * kSmallShare,
                             s.adaptive, hooks);
    if (low.found < k) return c;
    std::vector<std::int64_t> a(c.cut_edges.begin(), c.cut_edges.end()),
        b(low.cut_edges.begin(), low.cut_edges.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a == b) return c;
    const double r = weakest_gap_ratio(tree, low);
    if (!(r >= kGapRatio)) return c;
    if (c.found == k && weakest_gap_ratio(tree, c) >= r) return c;
    return low;
}

} /* namespace korvane */

#endif
