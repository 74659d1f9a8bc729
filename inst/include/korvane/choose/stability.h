/*  The stability of a cut: how well the clusters of a set of points at
 *  k come back when the tree is built again on copies of the points (each
 *  a subsample of kCopyShare of them) and cut at the same k.
 *
 *  Each cluster is compared with its best match among the copy's clusters
 *  by the Jaccard index over the points both hold (shared / in either);
 *  a cluster's stability is its mean over the copies, and the cut's is
 *  the smallest of its clusters': a k is stable only when every one of
 *  its clusters comes back, so a small piece split off by chance counts
 *  as much as a large one.  The copies are drawn from a seeded stream of
 *  their own, so the stability does not depend on threads.
 *
 *  Plain C++ (no R headers).  Points are column-major m x d.
 */

#ifndef KORVANE_CHOOSE_STABILITY_H
#define KORVANE_CHOOSE_STABILITY_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "korvane/base/buffer.h"
#include "korvane/base/hooks.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/cut/cutter.h"
#include "korvane/cut/gap_cut.h"
#include "korvane/choose/choose_stats.h"
#include "korvane/choose/reference.h"

namespace korvane {

/* The share of the points each copy keeps. */
constexpr double kCopyShare = 0.8;

namespace choose_detail {

/* For each of the ka clusters of the labels a (of all points), the best
 * Jaccard index with a cluster of the labels b of the points `rows` (kb
 * clusters), over those points; added to `total`. */
inline void add_best_jaccard(const std::int32_t* a, std::int64_t ka,
                             const std::vector<std::int64_t>& rows, const std::int32_t* b,
                             std::int64_t kb, std::vector<double>& total)
{
    std::vector<std::int64_t> both((std::size_t)(ka * kb), 0), na((std::size_t)ka, 0),
        nb((std::size_t)kb, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t x = a[rows[i]], y = b[i];
        ++both[(std::size_t)(x * kb + y)];
        ++na[x];
        ++nb[y];
    }
    for (std::int64_t x = 0; x < ka; ++x) {
        double best = 0.0;
        for (std::int64_t y = 0; y < kb; ++y) {
            const std::int64_t s = both[(std::size_t)(x * kb + y)];
            if (s > 0) best = std::max(best, (double)s / (double)(na[x] + nb[y] - s));
        }
        total[x] += best;
    }
}

/* The stability of the cuts of the profile p at each k of ks that is
 * wanted (NaN elsewhere, and where fewer than k clusters formed, or
 * k < 2), over `copies` copies drawn from the seed; their trees have
 * smoothing M. */
inline void stability(Profile& p, const std::vector<std::int64_t>& ks,
                      const std::vector<char>& want, int copies,
                      std::int64_t M, const CutSettings& cut, const TreeBuilder& build,
                      std::uint64_t seed, Hooks& hooks)
{
    const std::size_t nk = ks.size();
    p.stab.assign(nk, kNaN);
    const std::int64_t ms = (std::int64_t)std::floor(kCopyShare * (double)p.m);
    if (copies < 1 || ms < 2 || std::find(want.begin(), want.end(), 1) == want.end()) return;
    std::vector<std::vector<double>> total(nk);
    for (std::size_t i = 0; i < nk; ++i)
        if (want[i] && ks[i] >= 2 && p.found[i] == ks[i])
            total[i].assign((std::size_t)ks[i], 0.0);
    Random rng(seed);
    std::vector<std::int64_t> all((std::size_t)p.m), rows((std::size_t)ms);
    Buffer<double> Y((std::size_t)(ms * p.d));
    for (int c = 0; c < copies; ++c) {
        for (std::int64_t i = 0; i < p.m; ++i) all[i] = i;
        for (std::int64_t i = 0; i < ms; ++i) std::swap(all[i], all[i + rng.below(p.m - i)]);
        std::copy(all.begin(), all.begin() + ms, rows.begin());
        std::sort(rows.begin(), rows.end());
        for (std::int64_t j = 0; j < p.d; ++j)
            for (std::int64_t i = 0; i < ms; ++i) Y[i + j * ms] = p.Y[rows[i] + j * p.m];
        const TreeEdges tree = tree_edges(build(Points{Y.data(), ms, p.d}, std::min(M, ms), 1, hooks));
        const TreeCutter cutter(tree.ends.data(), tree.m, cut.skip_leaves);
        for (std::size_t i = 0; i < nk; ++i) {
            if (total[i].empty()) continue;
            if (ks[i] > ms) continue; /* counts 0 */
            const TreeCut t = cut_clusters(cutter, tree, ks[i], cut, hooks);
            add_best_jaccard(p.cuts[i].labels.data(), ks[i], rows, t.labels.data(), t.found,
                             total[i]);
        }
    }
    for (std::size_t i = 0; i < nk; ++i) {
        if (total[i].empty()) continue;
        p.stab[i] = *std::min_element(total[i].begin(), total[i].end()) / (double)copies;
    }
}

} /* namespace choose_detail */

} /* namespace korvane */

#endif
