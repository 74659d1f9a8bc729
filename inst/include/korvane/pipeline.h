/*  The clustering of points from their spanning tree, in one call: the
 *  tree cut once for every k considered, the choice of k, the refinement
 *  of the chosen cut, outlier scores and noise labels.
 *
 *  Plain C++ (no R headers).  A binding checks its arguments, builds or
 *  reads the tree (tree_builder.h) and calls cluster_tree(); everything it
 *  reports comes back in a Clustering.  Labels are 0-based, noise is
 *  kNoiseLabel (-1), and edges are numbered as the caller numbered them.
 */

#ifndef KORVANE_PIPELINE_H
#define KORVANE_PIPELINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "assert.h"
#include "choose_k.h"
#include "hooks.h"
#include "outliers.h"
#include "parallel.h"
#include "refine.h"
#include "tree_cut.h"
#include "tree_edges.h"
#include "types.h"

namespace korvane {

/* The smoothing M of the tree when none is given: kDefaultM, lowered to
 * the smallest cluster the size rule allows for the largest k considered
 * (so that the core distances of a cluster of that size stay inside it)
 * and to the number of points, and at least 1. */
constexpr std::int64_t kDefaultM = 5;

inline std::int64_t default_smoothing(std::int64_t n, std::int64_t largest_k,
                                      const CutSettings& cut)
{
    std::int64_t m = std::min(kDefaultM, n);
    if (largest_k >= 2) {
        const double share = std::floor((double)n * cut.min_cluster_factor / (double)largest_k);
        m = std::min(m, std::max(cut.min_cluster_size, (std::int64_t)share));
    }
    return std::max<std::int64_t>(1, m);
}

/* What cluster_tree() does besides cutting the tree. */
struct ClusterSettings
{
    /* The numbers of clusters asked for, increasing; empty to choose k
     * from 1 to max_k(). */
    std::vector<std::int64_t> k;
    CutSettings cut;
    bool refine = true;        /* re-split clusters not separated by a gap (needs points) */
    bool noise = false;        /* label outliers kNoiseLabel */
    std::int64_t M = 0;        /* the tree's smoothing, 0 when unknown */
    int n_threads = 1;
    std::uint64_t seed = 20261217; /* of the reference draws of the choice of k */
};

/* One k considered. */
struct KSummary
{
    std::int64_t k = 1;
    std::int64_t found = 1;         /* clusters formed */
    std::int64_t threshold = 0;     /* size threshold when the cutting stopped */
    std::int64_t n_counted = 0;     /* points that count toward sizes */
    double quotient = 0.0;          /* see TreeCut */
    double separation = std::numeric_limits<double>::quiet_NaN(); /* lightest edge cut */
    std::int64_t plain_found = -1;  /* clusters of the tree with M = 1, when explained */
};

/* Everything a clustering reports. */
struct Clustering
{
    std::int64_t n = 0;
    std::vector<KSummary> ks;        /* one per k asked (or considered, when chosen) */
    KChoice choice;                  /* evidence per k and the k chosen */
    std::int64_t chosen_k = 1;       /* the k of `labels` */
    std::int64_t n_clusters = 1;     /* clusters in `labels`, noise not counted */
    std::int64_t threshold = 0;      /* of the chosen cut */
    RawBuffer<std::int32_t> labels;  /* 0 .. n_clusters - 1, or kNoiseLabel */
    std::vector<std::int64_t> cut_edges; /* caller's edge numbers, in order of removal */
    std::vector<std::int64_t> size;  /* points per cluster, noise not counted */
    std::int64_t n_noise = 0;
    OutlierScores scores;
    /* with several k asked: the labels of each (only the chosen one
     * refined), noise labelled when asked */
    std::vector<RawBuffer<std::int32_t>> clusterings;
};

namespace pipeline_detail {

inline double separation(const TreeEdges& tree, const TreeCut& cut)
{
    if (cut.found < cut.k || cut.k < 2) return std::numeric_limits<double>::quiet_NaN();
    double s = std::numeric_limits<double>::infinity();
    for (std::int64_t e : cut.cut_edges) s = std::min(s, tree.w[e]);
    return s;
}

inline KSummary summary_of(const TreeEdges& tree, const TreeCut& cut)
{
    KSummary s;
    s.k = cut.k;
    s.found = cut.found;
    s.threshold = cut.threshold;
    s.n_counted = cut.n_counted;
    s.quotient = cut.quotient;
    s.separation = separation(tree, cut);
    return s;
}

/* Noise labels and scores of one clustering, in place. */
inline OutlierScores score(RawBuffer<std::int32_t>& labels, std::int64_t k,
                           const Buffer<double>& level, bool noise, const std::uint8_t* counted,
                           std::int64_t threshold, std::int64_t* n_noise, Hooks& hooks)
{
    const std::int64_t n = (std::int64_t)labels.size();
    OutlierScores sc = outlier_scores(labels.data(), n, k, level.data(), hooks);
    std::int64_t nn = 0;
    if (noise) nn = label_noise(labels.data(), n, k, sc.score.data(), counted, threshold);
    if (n_noise) *n_noise = nn;
    return sc;
}

} /* namespace pipeline_detail */

/* The clustering of the tree `tree` on the points `pts` (coordinates in
 * the tree's geometry, or none: then nothing is refined and k is chosen
 * without reference draws), with `build` (may be empty) building trees of
 * other points in the same metric: the reference draws of the choice of
 * k, and the tree of M = 1 that explains why fewer clusters than asked
 * were formed. */
inline Clustering cluster_tree(const TreeEdges& tree, const Points& pts,
                               const ClusterSettings& s, const TreeBuilder& build,
                               Hooks& hooks)
{
    using namespace pipeline_detail;
    const std::int64_t n = tree.m + 1;
    KORVANE_ASSERT(!pts.X || pts.n == n);
    Clustering out;
    out.n = n;
    ThreadPool pool(s.n_threads);
    const TreeCutter cutter(tree.ends.data(), tree.m, s.cut.skip_leaves);
    const std::uint8_t* counted = cutter.counted().data();
    auto cut_k = [&](std::int64_t k) {
        return cutter.cut(k, s.cut.min_cluster_size, s.cut.min_cluster_factor, s.cut.adaptive,
                          hooks);
    };

    /* 1. a cut for every k considered */
    hooks.say("Determining clusters.");
    std::vector<std::int64_t> ks = s.k.empty() ? k_range(n, s.cut) : s.k;
    std::vector<TreeCut> cuts;
    cuts.reserve(ks.size());
    for (std::int64_t k : ks) {
        KORVANE_ASSERT(k >= 1 && k <= n);
        cuts.push_back(cut_k(k));
        out.ks.push_back(summary_of(tree, cuts.back()));
    }

    /* why fewer clusters than asked: the tree of plain distances (M = 1)
     * with the same settings, where it gives more */
    std::vector<std::int64_t> short_k;
    for (const KSummary& ksum : out.ks)
        if (ksum.found < ksum.k) short_k.push_back(ksum.k);
    if (!s.k.empty() && !short_k.empty() && s.M > 1 && build) {
        hooks.say("Building the tree of M = 1 to see what stopped the cutting.");
        const TreeEdges plain = tree_edges(build(pts, 1, hooks));
        const TreeCutter plain_cutter(plain.ends.data(), plain.m, s.cut.skip_leaves);
        for (KSummary& ksum : out.ks) {
            if (ksum.found == ksum.k) continue;
            ksum.plain_found = plain_cutter.cut(ksum.k, s.cut.min_cluster_size,
                                                s.cut.min_cluster_factor, s.cut.adaptive,
                                                hooks).found;
        }
    }

    /* 2. the k of the result */
    std::int64_t best = 0; /* index into cuts */
    if (ks.size() > 1 || s.k.empty()) {
        out.choice = choose_k(tree, cutter, cuts, pts, s, build, pool, hooks);
        out.chosen_k = out.choice.chosen;
        best = -1;
        for (std::size_t i = 0; i < cuts.size(); ++i)
            if (cuts[i].k == out.chosen_k) best = (std::int64_t)i;
    } else {
        out.chosen_k = ks[0];
    }
    TreeCut chosen = best >= 0 ? cuts[best] : cut_k(out.chosen_k);

    /* 3. refinement, where there are coordinates */
    if (s.refine && pts.X) refine_cut(pts.X, n, pts.d, tree.ends.data(), tree.w.data(), chosen,
                                      counted, pool, hooks);

    /* 4. scores and noise */
    const Buffer<double> level = point_levels(tree.ends.data(), tree.w.data(), tree.m, hooks);
    out.scores = score(chosen.labels, chosen.found, level, s.noise, counted, chosen.threshold,
                       &out.n_noise, hooks);
    if (s.k.size() > 1) {
        out.clusterings.reserve(cuts.size());
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            if ((std::int64_t)i == best) {
                out.clusterings.push_back(chosen.labels);
                continue;
            }
            out.clusterings.push_back(std::move(cuts[i].labels));
            if (s.noise)
                score(out.clusterings.back(), cuts[i].found, level, true, counted,
                      cuts[i].threshold, nullptr, hooks);
        }
    }

    /* 5. the result */
    out.n_clusters = chosen.found;
    out.threshold = chosen.threshold;
    out.labels = std::move(chosen.labels);
    out.size.assign((std::size_t)out.n_clusters, 0);
    for (std::int32_t l : out.labels)
        if (l >= 0) ++out.size[l];
    out.cut_edges.reserve(chosen.cut_edges.size());
    for (std::int64_t e : chosen.cut_edges) out.cut_edges.push_back(tree.row_of(e));
    hooks.say("Done.");
    return out;
}

} /* namespace korvane */

#endif
