/*  The choice of the number of clusters, with the evidence for each k.
 *
 *  Plain C++ (no R headers).  The statistics of the data are measured on a
 *  sample of at most kChoicePoints points (fewer with many columns:
 *  choice_points()) and compared with the same
 *  statistics of data without clusters shaped like the data (choose/reference.h):
 *  kReferenceDraws draws of independent unimodal coordinates along the
 *  sample's principal axes, and as many along its columns, each coordinate
 *  fitted to the sample's own (its spread, skew and tails kept, its modes
 *  flattened).  Each draw has the sample's size and is clustered exactly
 *  as the sample is (its tree, the cut for every k, the refinement).
 *  Comparing at one size makes the comparison fair whatever the number of
 *  points; a real gap keeps its width while typical edges shrink with more
 *  points, so the sample errs toward "no clear structure".  The reference
 *  that looks the most like the data decides (the smaller z of the two):
 *  coordinates along the principal axes keep the data's correlations but
 *  not the skew of its columns, coordinates along the columns the skew
 *  but not the correlations, and data without clusters looks like one of
 *  them or the other.
 *
 *  Statistics per k (k clusters formed under the size rule):
 *
 *    gap ratio   the weakest cut: over the k - 1 cut edges, the smallest
 *                ratio of the edge's weight to the larger median weight of
 *                the edges inside the two clusters it separates (the
 *                refinement's own measure of a gap);
 *    sums        log W(k) - log W(1), W(k) the within-cluster sum of
 *                squares of the refined k clusters (k <= kMaxSumsK);
 *    silhouette  the mean simplified silhouette of the refined k clusters
 *                of the sample (k <= kMaxSumsK): for each point (b - a) /
 *                max(a, b), a its distance to its cluster's centre, b to
 *                the nearest other centre.
 *
 *  The decision, in two tiers:
 *
 *    1. strong evidence: the k whose cut edges are all gaps (gap ratio >=
 *       kGapRatio) and whose weakest gap ratio is kGapRatioZ spreads above
 *       both references; among them, the one whose gap ratio falls most at
 *       k + 1;
 *    2. moderate evidence (overlapping, roughly convex clusters): the
 *       sums of squares fall kSumsZ spreads below both references at some
 *       k, or kBestZ spreads at the k of the best silhouette (2 ..
 *       kMaxSumsK); then the k of the best silhouette is taken;
 *    3. else k = 1, "no clear structure", and the k of the best silhouette
 *       is named as the best partition seen, with the strength of its
 *       evidence: weak when some k's sums fall kWeakZ spreads below the
 *       references, none otherwise.
 *
 *  The sums are measured only when the first tier finds no k.  The chosen
 *  k must form on the whole tree; the pipeline takes the next candidate
 *  when it does not.  Draws are independent, run on the threads with one
 *  seeded stream each, so the choice does not depend on the number of
 *  threads.
 */

#ifndef KORVANE_CHOOSE_CHOOSE_K_H
#define KORVANE_CHOOSE_CHOOSE_K_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/cut/cutter.h"
#include "korvane/cut/refine.h"
#include "korvane/choose/reference.h"

namespace korvane {

/* The most clusters considered when no k is given. */
constexpr std::int64_t kMaxChosenK = 20;

/* The largest k whose sums of squares and silhouette are measured: the
 * second tier's range (k-means with the silhouette and mixtures are
 * commonly run over 2 .. 10; each k costs a refinement of the sample and
 * of every draw). */
constexpr std::int64_t kMaxSumsK = 10;

/* Points of the sample of the data and of every reference draw: at most
 * kChoicePoints, and with many columns at most kChoiceCells / d but not
 * fewer than kChoiceFewest (the trees of the draws cost m^2 d, their
 * refinements m d k: on the shared machine, scikit-learn's 1797
 * handwritten digits, 61 columns once scaled, took 1.3 s to choose with
 * all their points and 0.7 s with 1000, while k-means with the best
 * silhouette over k = 2 .. 10 took 1.5 to 1.9 s). */
constexpr std::int64_t kChoicePoints = 2000;
constexpr std::int64_t kChoiceCells = 32000;
constexpr std::int64_t kChoiceFewest = 1000;

/* The points of the sample for n points in d columns. */
inline std::int64_t choice_points(std::int64_t n, std::int64_t d)
{
    const std::int64_t cap =
        std::max(kChoiceFewest, std::min(kChoicePoints, kChoiceCells / std::max<std::int64_t>(1, d)));
    return std::min(n, cap);
}

/* Draws of each reference: kFirstDraws first, and kReferenceDraws in all
 * where those leave the decision unclear (a z within a factor of two of
 * its threshold).  With four draws the spread is known to within a
 * factor of about two, so a z twice the threshold, or under half of it,
 * stays on its side of the threshold with all the draws; the first round
 * costs a third of the second. */
constexpr int kReferenceDraws = 12;
constexpr int kFirstDraws = 4;

/* Spreads above the references the weakest gap ratio must reach (strong
 * evidence).  Up to 19 k are tested against 12 draws: a one-sided
 * Bonferroni bound of Student's t at 5% is about 3.6, and a weaker bound
 * let one uniform cloud of 200 points in 27 pass at k = 12 (z 3.5). */
constexpr double kGapRatioZ = 4.0;

/* Spreads below the references the sums of squares must reach for
 * moderate evidence: at some k (kSumsZ), or at the k of the best
 * silhouette (kBestZ); and at some k for weak evidence (kWeakZ).  On 177
 * clouds without clusters of the development part of bench/choose_k/choose_k.R
 * (uniform, Gaussian, elongated, log-normal, exponential, gamma, Student
 * t3 and a Gaussian with 5% outliers; 111 to 5000 points, 2 to 50
 * columns) the largest z over k = 2 .. 10 had its 95th percentile at 1.4,
 * its 99th at 2.2 and its maximum at 3.5 (uniform clouds, whose sums vary
 * little between draws; the skewed and heavy-tailed families stayed under
 * 1.6), and the z at the k of the best silhouette its 99th percentile at
 * 1.8.  A threshold of 2.5 on the largest z would have taken 7 of the 20
 * measured sets of that part, against 6 with these two thresholds, but
 * let one uniform cloud in 5 columns of the test suite (z 3.55 at k = 6,
 * 0.44 at the best silhouette's k) through. */
constexpr double kSumsZ = 4.0;
constexpr double kBestZ = 2.5;
constexpr double kWeakZ = 2.0;

/* What the choice saw at one k. */
struct KEvidence
{
    std::int64_t k = 1;
    std::int64_t found = 1;     /* clusters formed on the sample */
    double gap_ratio = std::numeric_limits<double>::quiet_NaN();        /* weakest */
    double gap_ratio_ref = std::numeric_limits<double>::quiet_NaN();    /* geometric mean of the draws */
    double gap_ratio_spread = std::numeric_limits<double>::quiet_NaN(); /* of its log */
    double gap_ratio_z = std::numeric_limits<double>::quiet_NaN();
    int gap_ratio_against = -1; /* the reference deciding: 0 axes, 1 columns */
    double sums_gap = std::numeric_limits<double>::quiet_NaN();   /* reference minus data */
    double sums_spread = std::numeric_limits<double>::quiet_NaN();
    double sums_z = std::numeric_limits<double>::quiet_NaN();
    int sums_against = -1;
    double silhouette = std::numeric_limits<double>::quiet_NaN(); /* of the sample */
    bool gap_ok = false;        /* passes the first tier */
    bool sums_ok = false;       /* its sums pass the second tier's z (kSumsZ, or
                                   kBestZ at the k of the best silhouette) */
};

/* The choice and what it rests on. */
struct KChoice
{
    enum Rule { kNone, kGap, kSums };
    enum Strength { kNoEvidence, kWeak, kModerate, kStrong };
    std::int64_t chosen = 1;
    Rule rule = kNone;
    Strength strength = kNoEvidence;
    /* the best partition seen: the chosen k, or, when 1 is chosen, the k
     * of the best silhouette (0 when none was measured) */
    std::int64_t best_k = 0;
    std::vector<KEvidence> evidence;    /* one per k considered, increasing */
    std::vector<std::int64_t> order;    /* candidates, best first */
    std::int64_t sample_points = 0;
    int draws = 0;                      /* of each reference; 0 without coordinates */
    std::int64_t M = 0;                 /* of the sample's and the draws' trees */
    bool sums_measured = false;
};

/* The names of the rules, strengths and references above, as the
 * bindings report them. */
constexpr const char* rule_names[] = {"none", "gap", "sums"};
constexpr const char* strength_names[] = {"none", "weak", "moderate", "strong"};
constexpr const char* reference_names[] = {"axes", "columns"};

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

namespace choose_detail {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* The statistics of one set of points (the sample or a draw) for each k
 * of a list: the clusters formed, the log of the weakest separation, and
 * the log of the refined sum of squares (measured on demand). */
struct Profile
{
    std::vector<std::int64_t> found;
    std::vector<double> log_ratio, log_sums, sil;
    /* kept for the sums: the points, their tree and the cuts */
    Buffer<double> Y;
    std::int64_t m = 0, d = 0;
    TreeEdges tree;
    std::vector<TreeCut> cuts;
};

/* The centres (k x d, row-major) of the k clusters of the points Y
 * (column-major m x d). */
inline std::vector<double> cluster_centres(const double* Y, std::int64_t m, std::int64_t d,
                                           const std::int32_t* labels, std::int64_t k)
{
    std::vector<double> centre((std::size_t)(k * d), 0.0), count((std::size_t)k, 0.0);
    for (std::int64_t i = 0; i < m; ++i) count[labels[i]] += 1.0;
    for (std::int64_t j = 0; j < d; ++j)
        for (std::int64_t i = 0; i < m; ++i) centre[labels[i] * d + j] += Y[i + j * m];
    for (std::int64_t c = 0; c < k; ++c)
        for (std::int64_t j = 0; j < d; ++j) centre[c * d + j] /= count[c];
    return centre;
}

inline double sum_of_squares(const double* Y, std::int64_t m, std::int64_t d,
                             const std::int32_t* labels, std::int64_t k)
{
    const std::vector<double> centre = cluster_centres(Y, m, d, labels, k);
    double s = 0.0;
    for (std::int64_t j = 0; j < d; ++j)
        for (std::int64_t i = 0; i < m; ++i) {
            const double t = Y[i + j * m] - centre[labels[i] * d + j];
            s += t * t;
        }
    return s;
}

/* The mean simplified silhouette: for each point, (b - a) / max(a, b), a
 * its distance to its cluster's centroid and b to the nearest other. */
inline double simple_silhouette(const double* Y, std::int64_t m, std::int64_t d,
                                const std::int32_t* labels, std::int64_t k)
{
    const std::vector<double> centre = cluster_centres(Y, m, d, labels, k);
    double total = 0.0;
    std::vector<double> dist((std::size_t)k);
    for (std::int64_t i = 0; i < m; ++i) {
        std::fill(dist.begin(), dist.end(), 0.0);
        for (std::int64_t j = 0; j < d; ++j) {
            const double y = Y[i + j * m];
            for (std::int64_t c = 0; c < k; ++c) {
                const double t = y - centre[c * d + j];
                dist[c] += t * t;
            }
        }
        const std::int32_t own = labels[i];
        const double a = std::sqrt(dist[own]);
        double b = std::numeric_limits<double>::infinity();
        for (std::int64_t c = 0; c < k; ++c)
            if (c != own) b = std::min(b, std::sqrt(dist[c]));
        const double top = std::max(a, b);
        total += top > 0.0 ? (b - a) / top : 0.0;
    }
    return total / (double)m;
}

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

/* The tree, the cuts and the gap ratios of the points Y (column-major
 * m x d; with `keep`, held in the profile for the sums). */
inline void separations(Profile& p, const std::vector<std::int64_t>& ks, std::int64_t M,
                        const CutSettings& cut, const TreeBuilder& build, Hooks& hooks)
{
    const std::int64_t m = p.m;
    const Points pts{p.Y.data(), m, p.d};
    p.tree = tree_edges(build(pts, std::min(M, m), 1, hooks));
    const TreeCutter cutter(p.tree.ends.data(), p.tree.m, cut.skip_leaves);
    const std::size_t nk = ks.size();
    p.found.assign(nk, 0);
    p.log_ratio.assign(nk, kNaN);
    p.log_sums.assign(nk, kNaN);
    p.sil.assign(nk, kNaN);
    p.cuts.clear();
    p.cuts.reserve(nk);
    for (std::size_t i = 0; i < nk; ++i) {
        const std::int64_t k = ks[i];
        p.cuts.push_back(k <= m ? cutter.cut(k, cut.min_cluster_size, cut.min_cluster_factor,
                                             cut.adaptive, hooks)
                                : TreeCut());
        const TreeCut& c = p.cuts.back();
        p.found[i] = k <= m ? c.found : 0;
        if (k < 2 || c.found < k) continue;
        p.log_ratio[i] = std::log(weakest_gap_ratio(p.tree, c));
    }
}

/* The refined sums of squares of the cuts kept in the profile, for k up
 * to kMaxSumsK, and (`silhouettes`) their simplified silhouettes. */
inline void sums(Profile& p, const std::vector<std::int64_t>& ks, bool skip_leaves,
                 bool silhouettes, Hooks& hooks)
{
    const TreeCutter cutter(p.tree.ends.data(), p.tree.m, skip_leaves);
    ThreadPool solo(1);
    for (std::size_t i = 0; i < ks.size(); ++i) {
        const std::int64_t k = ks[i];
        if (k > kMaxSumsK) break;
        if (k == 1) {
            std::vector<std::int32_t> one((std::size_t)p.m, 0);
            p.log_sums[i] = std::log(sum_of_squares(p.Y.data(), p.m, p.d, one.data(), 1));
            continue;
        }
        if (p.found[i] < k) continue;
        TreeCut c = p.cuts[i];
        refine_cut(p.Y.data(), p.m, p.d, p.tree.ends.data(), p.tree.w.data(), c,
                   cutter.counted().data(), solo, hooks);
        p.log_sums[i] = std::log(sum_of_squares(p.Y.data(), p.m, p.d, c.labels.data(), k));
        if (silhouettes) p.sil[i] = simple_silhouette(p.Y.data(), p.m, p.d, c.labels.data(), k);
    }
}

/* Mean and spread (the standard deviation times sqrt(1 + 1/B): the spread
 * of the data's value about the reference mean) of the defined values. */
inline void spread(const std::vector<double>& v, double& mean, double& sd)
{
    double s = 0.0;
    int b = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            s += x;
            ++b;
        }
    mean = b ? s / b : kNaN;
    if (b < 2) {
        sd = kNaN;
        return;
    }
    double ss = 0.0;
    for (double x : v)
        if (!std::isnan(x)) ss += (x - mean) * (x - mean);
    sd = std::sqrt(ss / (b - 1)) * std::sqrt(1.0 + 1.0 / b);
}

/* The smaller of two z values, NaN counting as the larger; index of the
 * one taken (0 when both are NaN). */
inline int smaller_z(double z0, double z1)
{
    if (std::isnan(z1)) return 0;
    if (std::isnan(z0)) return 1;
    return z1 < z0 ? 1 : 0;
}

inline Buffer<double> scaled_to_unit(Buffer<double> Y, std::int64_t m, std::int64_t d)
{
    for (std::int64_t i = 0; i < m; ++i) {
        double s = 0.0;
        for (std::int64_t j = 0; j < d; ++j) s += Y[i + j * m] * Y[i + j * m];
        const double len = std::sqrt(s);
        if (len > 0.0)
            for (std::int64_t j = 0; j < d; ++j) Y[i + j * m] /= len;
    }
    return Y;
}

} /* namespace choose_detail */

/* How the choice is made: the k considered (increasing; k = 1 is always
 * an answer), the cut settings, the tree's smoothing M, whether the
 * points are rows of length 1 (cosine), the seed and the threads. */
struct ChoiceSettings
{
    std::vector<std::int64_t> ks;
    CutSettings cut;
    std::int64_t M = 1;
    bool unit_rows = false;
    std::uint64_t seed = 20261217;
    int n_threads = 1;
};

/* The choice of k for the points `pts` (coordinates in the tree's
 * geometry) whose trees `build` builds; `tree` is the data's whole tree,
 * used when there are no coordinates (a tree of distances alone: no
 * references exist, and k is chosen by the first tier's rule without
 * them). */
inline KChoice choose_k(const TreeEdges& tree, const Points& pts, const ChoiceSettings& s,
                        const TreeBuilder& build, Hooks& hooks)
{
    using namespace choose_detail;
    KChoice out;
    const std::int64_t n = tree.m + 1;

    /* the k measured: those considered, 1 (the base of the sums), and each
     * k + 1 (the next separation) */
    std::vector<std::int64_t> ks = s.ks;
    ks.push_back(1);
    for (std::int64_t k : s.ks) ks.push_back(k + 1);
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());

    const bool coordinates = pts.X != nullptr && build;
    const std::int64_t m = coordinates ? choice_points(n, pts.d) : n;
    while (!ks.empty() && ks.back() > m) ks.pop_back();
    const std::size_t nk = ks.size();
    out.sample_points = m;
    std::int64_t top_k = 1;
    for (std::int64_t k : s.ks) top_k = std::max(top_k, k);
    /* the sample's trees: the default smoothing for its size and k, at
     * most the data tree's */
    out.M = coordinates ? std::min(std::max<std::int64_t>(1, s.M),
                                   default_smoothing(m, top_k, s.cut))
                        : s.M;

    /* the profiles: the sample, then the draws of each reference (draw b
     * of reference r is profile 1 + r * kReferenceDraws + b) */
    const int max_draws = coordinates ? kReferenceDraws : 0;
    std::vector<Profile> prof((std::size_t)(1 + 2 * max_draws));
    if (coordinates) {
        Random rng(s.seed);
        std::vector<std::int64_t> rows;
        if (m < n) {
            std::vector<std::int64_t> all((std::size_t)n);
            for (std::int64_t i = 0; i < n; ++i) all[i] = i;
            for (std::int64_t i = 0; i < m; ++i) std::swap(all[i], all[i + rng.below(n - i)]);
            rows.assign(all.begin(), all.begin() + m);
            std::sort(rows.begin(), rows.end());
        } else {
            for (std::int64_t i = 0; i < n; ++i) rows.push_back(i);
        }
        Profile& sample = prof[0];
        sample.m = m;
        sample.d = pts.d;
        sample.Y.resize((std::size_t)(m * pts.d));
        for (std::int64_t j = 0; j < pts.d; ++j)
            for (std::int64_t i = 0; i < m; ++i) sample.Y[i + j * m] = pts.X[rows[i] + j * n];
        /* scaled by the power of two that brings the largest coordinate
         * into [0.5, 1): exact, so the statistics (ratios, and sums of
         * squares relative to k = 1) do not depend on the scale of the
         * data, and the squares of the sums and covariances neither
         * overflow nor underflow (rows of length 1 stay as they are) */
        double top = 0.0;
        for (double y : sample.Y) top = std::max(top, std::fabs(y));
        if (top > 0.0 && !s.unit_rows) {
            int e;
            std::frexp(top, &e);
            for (double& y : sample.Y) y = std::ldexp(y, -e);
        }
    }
    const ReferenceShape shape =
        coordinates ? reference_shape(prof[0].Y.data(), m, pts.d) : ReferenceShape();
    hooks.say("Choosing k: %lld points, first %d then up to %d draws of each reference",
              (long long)m, coordinates ? kFirstDraws : 0, max_draws);

    /* the profiles of a list, each on its own thread with a seeded stream
     * per draw; the calling thread watches for interrupts while the
     * workers run them, or, running them itself, looks after each one (a
     * profile counts as a full period of the hooks' work) */
    auto run = [&](const std::vector<std::int64_t>& which, bool with_sums) {
        ThreadPool pool(s.n_threads);
        pool.run((std::int64_t)which.size(), 1, kInterruptEvery, hooks,
                 [&](std::int64_t b, std::int64_t e, int) {
            Hooks quiet;
            for (std::int64_t w = b; w < e; ++w) {
                const std::int64_t t = which[w];
                Profile& p = prof[t];
                if (!with_sums) {
                    if (t > 0) {
                        const Reference kind =
                            t <= max_draws ? Reference::axes : Reference::columns;
                        Random rng(s.seed + 1000003ULL * (std::uint64_t)t);
                        p.m = m;
                        p.d = pts.d;
                        p.Y = draw_reference(shape, kind, m, rng);
                        if (s.unit_rows) p.Y = scaled_to_unit(std::move(p.Y), m, pts.d);
                    }
                    separations(p, ks, out.M, s.cut, build, quiet);
                } else {
                    sums(p, ks, s.cut.skip_leaves, t == 0, quiet);
                }
            }
        });
    };
    /* the sample and draws first .. last - 1 of each reference */
    auto profiles = [&](int first, int last, bool with_sample) {
        std::vector<std::int64_t> which;
        if (with_sample) which.push_back(0);
        for (int r = 0; r < 2; ++r)
            for (int b = first; b < last; ++b) which.push_back(1 + r * max_draws + b);
        return which;
    };

    auto at = [&](std::int64_t k) -> std::int64_t {
        const auto it = std::lower_bound(ks.begin(), ks.end(), k);
        return (it != ks.end() && *it == k) ? it - ks.begin() : -1;
    };
    auto considered = [&](std::int64_t k) {
        return std::binary_search(s.ks.begin(), s.ks.end(), k);
    };
    std::vector<KEvidence> ev(nk);

    /* the mean and spread of the statistic `of` a profile over the first
     * `draws` draws of each reference (v: room for `draws` values) */
    auto over_draws = [&](int draws, std::vector<double>& v, auto of, double mean[2],
                          double sd[2]) {
        for (int r = 0; r < 2; ++r) {
            for (int b = 0; b < draws; ++b) v[b] = of(prof[1 + r * max_draws + b]);
            spread(v, mean[r], sd[r]);
        }
    };

    /* the evidence of the gap ratios against the first `draws` draws of
     * each reference; whether it is clear: every k that could pass (all
     * its cut edges gaps) lies at least twice the threshold above the
     * references or under half of it */
    auto gap_evidence = [&](int draws) {
        std::vector<double> v((std::size_t)draws);
        bool clear = true;
        for (std::size_t i = 0; i < nk; ++i) {
            KEvidence& e = ev[i];
            e = KEvidence();
            e.k = ks[i];
            e.found = prof[0].found[i];
            e.gap_ratio = std::exp(prof[0].log_ratio[i]);
            if (draws > 0) {
                double mean[2], sd[2], z[2];
                over_draws(draws, v, [i](const Profile& p) { return p.log_ratio[i]; }, mean, sd);
                for (int r = 0; r < 2; ++r) z[r] = (prof[0].log_ratio[i] - mean[r]) / sd[r];
                const int r = smaller_z(z[0], z[1]);
                e.gap_ratio_against = r;
                e.gap_ratio_ref = std::exp(mean[r]);
                e.gap_ratio_spread = sd[r];
                e.gap_ratio_z = z[r];
            }
            const bool formed = e.k >= 2 && e.found == e.k;
            const bool gaps = formed && !std::isnan(e.gap_ratio) && e.gap_ratio >= kGapRatio;
            e.gap_ok = gaps && (draws == 0 ||
                                (!std::isnan(e.gap_ratio_z) && e.gap_ratio_z >= kGapRatioZ));
            if (gaps && considered(e.k) && draws > 0 &&
                !(e.gap_ratio_z >= 2.0 * kGapRatioZ || e.gap_ratio_z < 0.5 * kGapRatioZ))
                clear = false;
        }
        return clear;
    };

    /* the k of the best silhouette among those considered that formed,
     * best first (the sample's alone: it does not depend on the draws) */
    auto by_silhouette = [&]() {
        std::vector<std::pair<double, std::int64_t>> by;
        for (std::size_t i = 0; i < nk; ++i) {
            if (ks[i] < 2 || ks[i] > kMaxSumsK || prof[0].found[i] != ks[i] ||
                !considered(ks[i]) || std::isnan(prof[0].sil[i]))
                continue;
            by.push_back({prof[0].sil[i], ks[i]});
        }
        std::sort(by.begin(), by.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<std::int64_t> order;
        for (const auto& x : by) order.push_back(x.second);
        return order;
    };

    /* the evidence of the sums of squares against the first `draws`
     * draws; the largest z among the k considered, NaN when none */
    auto sums_evidence = [&](int draws) {
        std::vector<double> v((std::size_t)draws);
        const std::int64_t one = at(1);
        double top_z = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = 0; i < nk; ++i) {
            KEvidence& e = ev[i];
            if (e.k > kMaxSumsK) break;
            if (e.k == 1) continue;
            const double t = prof[0].log_sums[i] - prof[0].log_sums[one];
            double mean[2], gap[2], sd[2], z[2];
            over_draws(draws, v,
                       [i, one](const Profile& p) { return p.log_sums[i] - p.log_sums[one]; },
                       mean, sd);
            for (int r = 0; r < 2; ++r) {
                gap[r] = mean[r] - t;
                z[r] = gap[r] / sd[r];
            }
            const int r = smaller_z(z[0], z[1]);
            e.sums_against = r;
            e.sums_gap = gap[r];
            e.sums_spread = sd[r];
            e.sums_z = z[r];
            e.silhouette = prof[0].sil[i];
            const bool formed = e.found == e.k;
            e.sums_ok = formed && !std::isnan(e.sums_z) && e.sums_z >= kSumsZ;
            if (formed && considered(e.k) && !std::isnan(e.sums_z) &&
                !(e.sums_z <= top_z))
                top_z = e.sums_z;
        }
        return top_z;
    };

    /* the decision of the first tier: the k that pass, best by the fall
     * of the weakest gap ratio at k + 1 */
    auto first_tier = [&]() {
        std::vector<std::pair<double, std::int64_t>> by_drop;
        for (std::size_t i = 0; i < nk; ++i) {
            if (!ev[i].gap_ok || !considered(ev[i].k)) continue;
            const std::int64_t j = at(ev[i].k + 1);
            double next = ev[i].gap_ratio_ref;
            if (j >= 0 && ev[j].found == ev[j].k && !std::isnan(ev[j].gap_ratio))
                next = ev[j].gap_ratio;
            /* without references, a k beyond the last formed falls to a ratio of 1 */
            if (std::isnan(next)) next = 1.0;
            by_drop.push_back({std::log(ev[i].gap_ratio) - std::log(next), ev[i].k});
        }
        std::sort(by_drop.begin(), by_drop.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<std::int64_t> order;
        for (const auto& x : by_drop) order.push_back(x.second);
        return order;
    };

    /* the draws in two rounds: kFirstDraws of each reference, and the
     * others only where the first leave the decision unclear (a
     * deterministic rule: the same data and seed give the same draws) */
    int draws = 0;
    bool gap_clear = true;
    if (coordinates) {
        run(profiles(0, kFirstDraws, true), false);
        draws = kFirstDraws;
        gap_clear = gap_evidence(draws);
        if (!gap_clear) {
            run(profiles(kFirstDraws, max_draws, false), false);
            draws = max_draws;
            gap_evidence(draws);
        }
    } else {
        /* the whole tree's own cuts */
        Profile& p = prof[0];
        p.m = n;
        p.tree = tree;
        const TreeCutter cutter(tree.ends.data(), tree.m, s.cut.skip_leaves);
        p.found.assign(nk, 0);
        p.log_ratio.assign(nk, kNaN);
        p.log_sums.assign(nk, kNaN);
        p.sil.assign(nk, kNaN);
        for (std::size_t i = 0; i < nk; ++i) {
            const TreeCut c = cutter.cut(ks[i], s.cut.min_cluster_size, s.cut.min_cluster_factor,
                                         s.cut.adaptive, hooks);
            p.found[i] = c.found;
            if (ks[i] < 2 || c.found < ks[i]) continue;
            p.log_ratio[i] = std::log(weakest_gap_ratio(tree, c));
        }
        gap_evidence(0);
    }
    out.order = first_tier();
    if (!out.order.empty()) {
        out.rule = KChoice::kGap;
        out.strength = KChoice::kStrong;
    } else if (coordinates) {
        /* second tier: sums of squares against the references, and the
         * silhouette of the sample; the other draws too where the first
         * leave the strength of the evidence unclear */
        run(profiles(0, draws, true), true);
        const std::vector<std::int64_t> best = by_silhouette();
        auto best_z = [&]() {
            return best.empty() ? kNaN : ev[at(best[0])].sums_z;
        };
        double top_z = sums_evidence(draws);
        const bool clear = top_z >= 2.0 * kSumsZ || best_z() >= 2.0 * kBestZ ||
                           (top_z < 0.5 * kWeakZ && !(best_z() >= 0.5 * kBestZ));
        if (draws < max_draws && !clear) {
            run(profiles(draws, max_draws, false), false);
            run(profiles(draws, max_draws, false), true);
            draws = max_draws;
            gap_evidence(draws);
            out.order = first_tier();
            top_z = sums_evidence(draws);
        }
        out.sums_measured = true;
        if (!best.empty() && ev[at(best[0])].sums_z >= kBestZ) ev[at(best[0])].sums_ok = true;
        if (!out.order.empty()) {
            out.rule = KChoice::kGap;
            out.strength = KChoice::kStrong;
        } else {
            if (!best.empty()) out.best_k = best[0];
            if (top_z >= kSumsZ || best_z() >= kBestZ) {
                out.rule = KChoice::kSums;
                out.strength = KChoice::kModerate;
                out.order = best;
            } else if (top_z >= kWeakZ) {
                out.strength = KChoice::kWeak;
            }
        }
    }
    out.draws = draws;
    out.chosen = out.order.empty() ? 1 : out.order[0];
    if (out.chosen > 1) out.best_k = out.chosen;
    for (std::size_t i = 0; i < nk; ++i)
        if (considered(ev[i].k) || ev[i].k == 1) out.evidence.push_back(ev[i]);
    return out;
}

} /* namespace korvane */

#endif
