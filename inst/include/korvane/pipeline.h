/*  The clustering of points from their spanning tree, in one call: the
 *  tree cut once for every k considered, the choice of k, the refinement
 *  of the chosen cut, outlier scores and noise labels.
 *
 *  Plain C++ (no R headers).  A binding reads its arguments into the
 *  library's settings (settings.h) and calls cluster_points(), which
 *  checks them, builds the tree (tree_builder.h) or takes the one given,
 *  and calls cluster_tree(); everything it reports comes back in a
 *  Clustering.  Labels are 0-based, noise is kNoiseLabel (-1), and edges
 *  are numbered as the caller numbered them.
 */

#ifndef KORVANE_PIPELINE_H
#define KORVANE_PIPELINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/mst/tree_result.h"
#include "korvane/cut/cutter.h"
#include "korvane/cut/gap_cut.h"
#include "korvane/cut/refine.h"
#include "korvane/score/outliers.h"
#include "korvane/choose/choose_k.h"
#include "korvane/choose/k_range.h"
#include "korvane/settings.h"
#include "korvane/tree_builder.h"

namespace korvane {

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
    Shortfall shortfall = Shortfall::none; /* what stopped the cutting short of k */
};

/* Everything a clustering reports. */
struct Clustering
{
    std::int64_t n = 0;
    std::vector<KSummary> ks;        /* one per k asked (the chosen one, when none is) */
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
    /* the tree of the result when it is not the one given (the chosen k's
     * default M differs from the given tree's), and its M */
    bool rebuilt = false;
    TreeResult tree;
    std::int64_t tree_M = 0;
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
                           const Buffer<double>& level, const Buffer<index_t>& place, bool noise,
                           const std::uint8_t* counted, std::int64_t threshold,
                           std::int64_t* n_noise, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = (std::int64_t)labels.size();
    OutlierScores sc =
        outlier_scores(labels.data(), n, k, level.data(), place.data(), pool, hooks);
    std::int64_t nn = 0;
    if (noise) nn = label_noise(labels.data(), n, k, sc.score.data(), counted, threshold);
    if (n_noise) *n_noise = nn;
    return sc;
}

/* The settings of the choice of k among `ks` for the clustering
 * settings s. */
inline ChoiceSettings choice_settings(const ClusterSettings& s, std::vector<std::int64_t> ks)
{
    ChoiceSettings cs;
    cs.ks = std::move(ks);
    cs.cut = s.cut;
    cs.M = s.M;
    cs.unit_rows = s.unit_rows;
    cs.seed = s.seed;
    cs.n_threads = s.n_threads;
    cs.grow = s.k.empty();
    return cs;
}

} /* namespace pipeline_detail */

/* The clustering of the tree `tree` on the points `pts` (coordinates in
 * the tree's geometry, or none: then nothing is refined and k is chosen
 * without reference draws), with `build` (may be empty) building trees of
 * other points in the same metric: the sample and the reference draws of
 * the choice of k, and the tree of M = 1 that explains why fewer clusters
 * than asked were formed.
 *
 * With one k, the tree is cut for it.  With several, it is cut for each
 * and one of them (or 1) is chosen; with none, k is chosen from 1 ..
 * k_range() and only the chosen k is cut from the whole tree.  The chosen
 * k always forms on the whole tree: where the best candidate does not,
 * the next is taken, and 1 when none does. */
inline Clustering cluster_tree(const TreeEdges& tree, const Points& pts,
                               const ClusterSettings& settings, const TreeBuilder& build,
                               Hooks& hooks)
{
    using namespace pipeline_detail;
    const std::int64_t n = tree.m + 1;
    KORVANE_ASSERT(!pts.X || pts.n == n);
    ClusterSettings s = settings;
    check_cluster_settings(s, n);
    Clustering out;
    out.n = n;
    ThreadPool pool(s.n_threads);
    const TreeCutter cutter(tree.ends.data(), tree.m, s.cut.skip_leaves);
    const std::uint8_t* counted = cutter.counted().data();
    /* whether k forms on the tree of cutter `c` (k = 1 always does) */
    auto forms_on = [&](const TreeCutter& c, const TreeEdges& t, std::int64_t k) {
        return k == 1 || cut_clusters(c, t, k, s.cut, hooks).found >= k;
    };
    auto cut_k = [&](std::int64_t k) { return cut_clusters(cutter, tree, k, s.cut, hooks); };

    /* 1. a cut for every k asked */
    hooks.say("Determining clusters.");
    std::vector<TreeCut> cuts;
    cuts.reserve(s.k.size());
    for (std::int64_t k : s.k) {
        cuts.push_back(cut_k(k));
        out.ks.push_back(summary_of(tree, cuts.back()));
    }

    /* why fewer clusters than asked: the tree of plain distances (M = 1)
     * with the same settings, where it gives more */
    bool short_any = false;
    for (const KSummary& ksum : out.ks) short_any = short_any || ksum.found < ksum.k;
    if (short_any && s.M > 1 && build) {
        hooks.say("Building the tree of M = 1 to see what stopped the cutting.");
        const TreeEdges plain = tree_edges(build(pts, 1, s.n_threads, hooks));
        const TreeCutter plain_cutter(plain.ends.data(), plain.m, s.cut.skip_leaves);
        for (KSummary& ksum : out.ks) {
            if (ksum.found == ksum.k) continue;
            ksum.plain_found = cut_clusters(plain_cutter, plain, ksum.k, s.cut, hooks).found;
        }
    }
    for (KSummary& ksum : out.ks)
        if (ksum.found < ksum.k)
            ksum.shortfall = ksum.plain_found > ksum.found ? Shortfall::smoothing
                                                           : Shortfall::size_rule;

    /* 2. the k of the result: the one asked, or the best candidate that
     * forms on the whole tree */
    std::int64_t best = -1; /* index into cuts */
    TreeCut chosen;
    if (s.k.empty() && s.M_default && build && s.M >= 1) {
        /* one M rule: the chosen k's own default M, its tree built anew
         * where that differs from the given tree's (only for few points,
         * where the rule lowers M), then the clustering of that k */
        KChoice choice = choose_k(tree, pts, choice_settings(s, k_range(n, s.cut)), build, hooks);
        std::vector<std::int64_t> candidates = choice.order;
        candidates.push_back(1);
        ClusterSettings one = s;
        one.M_default = false;
        for (std::int64_t k : candidates) {
            const std::int64_t Mk = default_smoothing(n, k, s.cut);
            one.k = {k};
            one.M = Mk;
            if (Mk == s.M) {
                if (!forms_on(cutter, tree, k)) continue;
                out = cluster_tree(tree, pts, one, build, hooks);
            } else {
                hooks.say("Building the tree of M = %lld for k = %lld.", (long long)Mk,
                          (long long)k);
                TreeResult t = build(pts, Mk, s.n_threads, hooks);
                const TreeEdges tk = tree_edges(t);
                if (k > 1 && !forms_on(TreeCutter(tk.ends.data(), tk.m, s.cut.skip_leaves), tk, k))
                    continue;
                out = cluster_tree(tk, pts, one, build, hooks);
                out.rebuilt = true;
                out.tree = std::move(t);
                out.tree_M = Mk;
            }
            choice.chosen = k;
            out.choice = std::move(choice);
            return out;
        }
        KORVANE_ASSERT(false); /* k = 1 always forms */
    }
    if (s.k.size() == 1) {
        out.chosen_k = s.k[0];
        best = 0;
        chosen = cuts[0];
    } else {
        out.choice = choose_k(tree, pts, choice_settings(s, s.k.empty() ? k_range(n, s.cut) : s.k),
                              build, hooks);
        /* the candidates, then (a range without 1: the user said there
         * are clusters) the other k of the range, then 1 */
        std::vector<std::int64_t> candidates = out.choice.order;
        if (!s.k.empty() && std::find(s.k.begin(), s.k.end(), 1) == s.k.end())
            for (std::int64_t k : s.k)
                if (std::find(candidates.begin(), candidates.end(), k) == candidates.end())
                    candidates.push_back(k);
        candidates.push_back(1);
        for (std::int64_t k : candidates) {
            std::int64_t at = -1;
            for (std::size_t i = 0; i < cuts.size(); ++i)
                if (cuts[i].k == k) at = (std::int64_t)i;
            TreeCut c = at >= 0 ? cuts[at] : cut_k(k);
            if (c.found == k) {
                out.chosen_k = k;
                best = at;
                chosen = std::move(c);
                break;
            }
        }
        out.choice.chosen = out.chosen_k;
        if (s.k.empty()) out.ks.push_back(summary_of(tree, chosen)); /* it formed */
    }

    /* 3. refinement, where there are coordinates */
    if (s.refine && pts.X) refine_cut(pts.X, n, pts.d, tree.ends.data(), tree.w.data(), chosen,
                                      counted, pool, hooks);

    /* 4. scores and noise */
    const Buffer<index_t> place =
        point_places(tree.ends.data(), tree.w.data(), tree.m, pool, hooks);
    const Buffer<double> level =
        point_levels(tree.ends.data(), tree.w.data(), tree.m, place.data(), pool, hooks);
    out.scores = score(chosen.labels, chosen.found, level, place, s.noise, counted,
                       chosen.threshold, &out.n_noise, pool, hooks);
    if (s.k.size() > 1) {
        out.clusterings.reserve(cuts.size());
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            if ((std::int64_t)i == best) {
                out.clusterings.push_back(chosen.labels);
                continue;
            }
            out.clusterings.push_back(std::move(cuts[i].labels));
            if (s.noise)
                score(out.clusterings.back(), cuts[i].found, level, place, true, counted,
                      cuts[i].threshold, nullptr, pool, hooks);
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

/* The smoothing M of a tree built for the clustering of n points when
 * none is given: default_smoothing() for the largest k asked or, when
 * none is, for the largest k the choice considers (k_range()). */
inline std::int64_t smoothing_for(std::int64_t n, const ClusterSettings& s)
{
    const std::int64_t top = s.k.empty() ? k_range(n, s.cut).back()
                                         : *std::max_element(s.k.begin(), s.k.end());
    return default_smoothing(n, top, s.cut);
}

/* A clustering of points and the tree it cut. */
struct PointsClustering
{
    TreeResult tree;       /* the tree built (empty when one was given) */
    std::int64_t M = 0;    /* its smoothing (a tree given: as given, 0 when unknown) */
    Clustering clustering;
};

/* The clustering of `src`, points in the tree's geometry (from
 * point_input()) or distances (from distance_input()): of the tree built
 * with the tree settings `ts` and M = s.M (0: smoothing_for()), on the
 * hooks `tree_hooks`, or of the tree `given` (edges by weight, from
 * tree_edges_by_weight(); M = s.M, 0 when unknown).  Every setting is
 * checked before any work.  The trees of the choice of k and of M = 1
 * are built with `ts` and `builders` (for a tree given, only when its M
 * is known). */
template <class Builders = AllBuilders>
PointsClustering cluster_points(const Points& src, const TreeSettings& ts, ClusterSettings s,
                                const TreeEdges* given, Hooks& tree_hooks, Hooks& hooks,
                                const Builders& builders = Builders())
{
    check_cluster_settings(s, src.n);
    if (s.M == 0 && !given) {
        s.M = smoothing_for(src.n, s);
        s.M_default = true;
    }
    check_tree_settings(ts, src, std::max<std::int64_t>(1, s.M));
    s.unit_rows = ts.metric == MetricKind::cosine;
    PointsClustering out;
    out.M = s.M;
    TreeEdges built;
    if (given) {
        check_given_tree(*given, src.n);
    } else {
        out.tree = build_tree(src, s.M, ts, tree_hooks, builders);
        built = tree_edges(out.tree);
    }
    const TreeBuilder build = s.M >= 1 ? points_builder(ts, builders) : TreeBuilder();
    out.clustering = cluster_tree(given ? *given : built, src, s, build, hooks);
    if (out.clustering.rebuilt) {
        /* the chosen k's own tree (see ClusterSettings::M_default) */
        out.tree = std::move(out.clustering.tree);
        out.M = out.clustering.tree_M;
    }
    return out;
}

} /* namespace korvane */

#endif
