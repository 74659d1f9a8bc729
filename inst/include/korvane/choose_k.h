/*  The choice of the number of clusters.  (Provisional: the largest ratio
 *  of successive separations among the k formed.)
 */

#ifndef KORVANE_CHOOSE_K_H
#define KORVANE_CHOOSE_K_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "assert.h"
#include "hooks.h"
#include "parallel.h"
#include "tree_cut.h"
#include "tree_edges.h"

namespace korvane {

/* The most clusters considered when k is chosen. */
constexpr std::int64_t kMaxChosenK = 20;

struct KEvidence
{
    std::int64_t k = 1;
    bool formed = false;
    double statistic = std::numeric_limits<double>::quiet_NaN();
};

struct KChoice
{
    std::int64_t chosen = 1;
    std::vector<KEvidence> evidence;
};

/* The k considered when none is given: 1 .. the most clusters the size
 * rule allows (n / min_cluster_size), at most kMaxChosenK. */
inline std::vector<std::int64_t> k_range(std::int64_t n, const CutSettings& s)
{
    const std::int64_t floor_size = std::max<std::int64_t>(1, s.min_cluster_size);
    const std::int64_t top = std::max<std::int64_t>(1, std::min(kMaxChosenK, n / floor_size));
    std::vector<std::int64_t> ks;
    for (std::int64_t k = 1; k <= top; ++k) ks.push_back(k);
    return ks;
}

struct ClusterSettings;

template <class Settings>
KChoice choose_k(const TreeEdges& tree, const TreeCutter& cutter, const std::vector<TreeCut>& cuts,
                 const Points&, const Settings& s, const TreeBuilder&, ThreadPool&, Hooks& hooks)
{
    KChoice out;
    double best = -1.0;
    for (const TreeCut& c : cuts) {
        KEvidence ev;
        ev.k = c.k;
        ev.formed = c.found == c.k;
        if (ev.formed && c.k >= 2 && c.k < tree.m + 1) {
            const TreeCut next = cutter.cut(c.k + 1, s.cut.min_cluster_size,
                                            s.cut.min_cluster_factor, s.cut.adaptive, hooks);
            if (next.found == c.k + 1) {
                double a = std::numeric_limits<double>::infinity(), b = a;
                for (std::int64_t e : c.cut_edges) a = std::min(a, tree.w[e]);
                for (std::int64_t e : next.cut_edges) b = std::min(b, tree.w[e]);
                ev.statistic = a / b;
                if (ev.statistic > best) {
                    best = ev.statistic;
                    out.chosen = c.k;
                }
            }
        }
        out.evidence.push_back(ev);
    }
    return out;
}

} /* namespace korvane */

#endif
