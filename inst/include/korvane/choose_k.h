/*  The choice of the number of clusters, with the evidence for each k.
 *
 *  Plain C++ (no R headers).  The statistics of the data are measured on a
 *  sample of at most kChoicePoints points and compared with the same
 *  statistics of data without clusters shaped like the data (reference.h):
 *  kReferenceDraws draws from a Gaussian with the data's mean and
 *  covariance, and as many uniform in the box of the data's principal
 *  axes, each of the sample's size and clustered exactly as the sample is
 *  (its tree, the cut for every k, the refinement).  Comparing at one size
 *  makes the comparison fair whatever the number of points; a real gap
 *  keeps its width while typical edges shrink with more points, so the
 *  sample errs toward "no clear structure".  The reference that looks the
 *  most like the data decides (the smaller z of the two): a Gaussian
 *  reference alone takes a uniform cloud for clusters, a uniform box alone
 *  a Gaussian or elongated one.
 *
 *  Two statistics per k (k clusters formed under the size rule):
 *
 *    separation  the weakest cut: over the k - 1 cut edges, the smallest
 *                ratio of the edge's weight to the larger median weight of
 *                the edges inside the two clusters it separates (the
 *                refinement's own measure of a gap);
 *    sums        log W(k) - log W(1), W(k) the within-cluster sum of
 *                squares of the refined k clusters.
 *
 *  The decision, in two tiers:
 *
 *    1. the k whose cut edges are all gaps (ratio >= kGapRatio) and whose
 *       weakest separation is kSeparationZ spreads above both references;
 *       among them, the one whose weakest separation falls most at k + 1;
 *    2. else (overlapping, roughly convex clusters) the k whose sums fall
 *       kSumsZ spreads below both references; the first whose gap to the
 *       references is within one spread of that of k + 1, as the gap
 *       statistic chooses (the largest such k when none is);
 *    3. else k = 1, "no clear structure".
 *
 *  The sums are measured only when the first tier finds no k.  The chosen
 *  k must form on the whole tree; the pipeline takes the next candidate
 *  when it does not.  Draws are independent, run on the threads with one
 *  seeded stream each, so the choice does not depend on the number of
 *  threads.
 */

#ifndef KORVANE_CHOOSE_K_H
#define KORVANE_CHOOSE_K_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "assert.h"
#include "hooks.h"
#include "parallel.h"
#include "reference.h"
#include "refine.h"
#include "tree_cut.h"
#include "tree_edges.h"

namespace korvane {

/* The most clusters considered when no k is given. */
constexpr std::int64_t kMaxChosenK = 20;

/* Points of the sample of the data and of every reference draw. */
constexpr std::int64_t kChoicePoints = 2000;

/* Draws of each reference. */
constexpr int kReferenceDraws = 12;

/* Spreads above the references the weakest separation must reach, and
 * below them the sums of squares.  Up to 19 k are tested against 12
 * draws: a one-sided Bonferroni bound of Student's t at 5% is about 3.6,
 * and a weaker bound for the separations let one uniform cloud of 200
 * points in 27 pass at k = 12 (z 3.5); the sums, which vary less between
 * neighbouring k, take a wider margin still. */
constexpr double kSeparationZ = 4.0;
constexpr double kSumsZ = 5.0;

/* What the choice saw at one k. */
struct KEvidence
{
    std::int64_t k = 1;
    std::int64_t found = 1;     /* clusters formed on the sample */
    double ratio = std::numeric_limits<double>::quiet_NaN();      /* weakest separation */
    double ratio_ref = std::numeric_limits<double>::quiet_NaN();  /* its reference (geometric mean) */
    double ratio_sd = std::numeric_limits<double>::quiet_NaN();   /* spread of its log */
    double z_sep = std::numeric_limits<double>::quiet_NaN();
    int sep_ref = -1;           /* the reference deciding: 0 Gaussian, 1 box */
    double sums_gap = std::numeric_limits<double>::quiet_NaN();   /* reference minus data */
    double sums_sd = std::numeric_limits<double>::quiet_NaN();
    double z_sums = std::numeric_limits<double>::quiet_NaN();
    int sums_ref = -1;
    bool gap_ok = false;        /* passes the first tier */
    bool sums_ok = false;       /* passes the second tier */
};

/* The choice and what it rests on. */
struct KChoice
{
    enum Rule { kNone, kGap, kSums };
    std::int64_t chosen = 1;
    Rule rule = kNone;
    std::vector<KEvidence> evidence;    /* one per k considered, increasing */
    std::vector<std::int64_t> order;    /* candidates, best first */
    std::int64_t sample_points = 0;
    int draws = 0;                      /* of each reference; 0 without coordinates */
    std::int64_t M = 0;                 /* of the sample's and the draws' trees */
    bool sums_measured = false;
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

namespace choose_detail {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* The statistics of one set of points (the sample or a draw) for each k
 * of a list: the clusters formed, the log of the weakest separation, and
 * the log of the refined sum of squares (measured on demand). */
struct Profile
{
    std::vector<std::int64_t> found;
    std::vector<double> log_ratio, log_sums;
    /* kept for the sums: the points, their tree and the cuts */
    Buffer<double> Y;
    std::int64_t m = 0, d = 0;
    TreeEdges tree;
    std::vector<TreeCut> cuts;
};

inline double sum_of_squares(const double* Y, std::int64_t m, std::int64_t d,
                             const std::int32_t* labels, std::int64_t k)
{
    std::vector<double> centre((std::size_t)(k * d), 0.0), count((std::size_t)k, 0.0);
    for (std::int64_t i = 0; i < m; ++i) count[labels[i]] += 1.0;
    for (std::int64_t j = 0; j < d; ++j)
        for (std::int64_t i = 0; i < m; ++i) centre[labels[i] * d + j] += Y[i + j * m];
    for (std::int64_t c = 0; c < k; ++c)
        for (std::int64_t j = 0; j < d; ++j) centre[c * d + j] /= count[c];
    double s = 0.0;
    for (std::int64_t j = 0; j < d; ++j)
        for (std::int64_t i = 0; i < m; ++i) {
            const double t = Y[i + j * m] - centre[labels[i] * d + j];
            s += t * t;
        }
    return s;
}

/* The tree, the cuts and the separations of the points Y (column-major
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
        const std::vector<double> med = inside_medians(p.tree.ends.data(), p.tree.w.data(),
                                                       p.tree.m, c.labels.data(), c.found);
        double r = std::numeric_limits<double>::infinity();
        for (std::int64_t e : c.cut_edges) {
            const std::int32_t a = c.labels[p.tree.ends[2 * e]], b = c.labels[p.tree.ends[2 * e + 1]];
            r = std::min(r, p.tree.w[e] / std::max(std::max(med[a], med[b]), 1e-300));
        }
        p.log_ratio[i] = std::log(r);
    }
}

/* The refined sums of squares of the cuts kept in the profile. */
inline void sums(Profile& p, const std::vector<std::int64_t>& ks, bool skip_leaves, Hooks& hooks)
{
    const TreeCutter cutter(p.tree.ends.data(), p.tree.m, skip_leaves);
    ThreadPool solo(1);
    for (std::size_t i = 0; i < ks.size(); ++i) {
        const std::int64_t k = ks[i];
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
    const std::int64_t m = coordinates ? std::min(n, kChoicePoints) : n;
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

    /* the profiles: the sample, then the draws of each reference */
    const int draws = coordinates ? kReferenceDraws : 0;
    out.draws = draws;
    std::vector<Profile> prof((std::size_t)(1 + 2 * draws));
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
    const PrincipalAxes axes =
        coordinates ? principal_axes(prof[0].Y.data(), m, pts.d) : PrincipalAxes();
    hooks.say("Choosing k: %lld points and %d draws of each reference", (long long)m, draws);

    /* every profile on its own thread, with a seeded stream per draw; the
     * calling thread watches for interrupts while the workers run them,
     * or, running them itself, looks after each one (a profile counts as
     * a full period of the hooks' work) */
    auto run_all = [&](bool with_sums) {
        ThreadPool pool(s.n_threads);
        pool.run((std::int64_t)prof.size(), 1, kInterruptEvery, hooks,
                 [&](std::int64_t b, std::int64_t e, int) {
            Hooks quiet;
            for (std::int64_t t = b; t < e; ++t) {
                Profile& p = prof[t];
                if (!with_sums) {
                    if (t > 0) {
                        const Reference kind = t <= draws ? Reference::gaussian : Reference::box;
                        Random rng(s.seed + 1000003ULL * (std::uint64_t)t);
                        p.m = m;
                        p.d = pts.d;
                        p.Y = draw_reference(axes, kind, m, rng);
                        if (s.unit_rows) p.Y = scaled_to_unit(std::move(p.Y), m, pts.d);
                    }
                    separations(p, ks, out.M, s.cut, build, quiet);
                } else {
                    sums(p, ks, s.cut.skip_leaves, quiet);
                }
            }
        });
    };
    if (coordinates) {
        run_all(false);
    } else {
        /* the whole tree's own cuts */
        Profile& p = prof[0];
        p.m = n;
        p.tree = tree;
        const TreeCutter cutter(tree.ends.data(), tree.m, s.cut.skip_leaves);
        p.found.assign(nk, 0);
        p.log_ratio.assign(nk, kNaN);
        p.log_sums.assign(nk, kNaN);
        for (std::size_t i = 0; i < nk; ++i) {
            const TreeCut c = cutter.cut(ks[i], s.cut.min_cluster_size, s.cut.min_cluster_factor,
                                         s.cut.adaptive, hooks);
            p.found[i] = c.found;
            if (ks[i] < 2 || c.found < ks[i]) continue;
            const std::vector<double> med = inside_medians(tree.ends.data(), tree.w.data(),
                                                           tree.m, c.labels.data(), c.found);
            double r = std::numeric_limits<double>::infinity();
            for (std::int64_t e : c.cut_edges) {
                const std::int32_t a = c.labels[tree.ends[2 * e]], b = c.labels[tree.ends[2 * e + 1]];
                r = std::min(r, tree.w[e] / std::max(std::max(med[a], med[b]), 1e-300));
            }
            p.log_ratio[i] = std::log(r);
        }
    }

    /* the evidence of the separations */
    auto at = [&](std::int64_t k) -> std::int64_t {
        const auto it = std::lower_bound(ks.begin(), ks.end(), k);
        return (it != ks.end() && *it == k) ? it - ks.begin() : -1;
    };
    std::vector<KEvidence> ev(nk);
    std::vector<double> v((std::size_t)draws);
    for (std::size_t i = 0; i < nk; ++i) {
        KEvidence& e = ev[i];
        e.k = ks[i];
        e.found = prof[0].found[i];
        e.ratio = std::exp(prof[0].log_ratio[i]);
        if (draws > 0) {
            double mean[2], sd[2], z[2];
            for (int r = 0; r < 2; ++r) {
                for (int b = 0; b < draws; ++b) v[b] = prof[1 + r * draws + b].log_ratio[i];
                spread(v, mean[r], sd[r]);
                z[r] = (prof[0].log_ratio[i] - mean[r]) / sd[r];
            }
            const int r = smaller_z(z[0], z[1]);
            e.sep_ref = r;
            e.ratio_ref = std::exp(mean[r]);
            e.ratio_sd = sd[r];
            e.z_sep = z[r];
        }
        const bool formed = e.k >= 2 && e.found == e.k;
        e.gap_ok = formed && !std::isnan(e.ratio) && e.ratio >= kGapRatio &&
                   (draws == 0 || (!std::isnan(e.z_sep) && e.z_sep >= kSeparationZ));
    }
    auto considered = [&](std::int64_t k) {
        return std::binary_search(s.ks.begin(), s.ks.end(), k);
    };

    /* first tier: gaps, best by the fall of the weakest separation at k + 1 */
    std::vector<std::pair<double, std::int64_t>> by_drop;
    for (std::size_t i = 0; i < nk; ++i) {
        if (!ev[i].gap_ok || !considered(ev[i].k)) continue;
        const std::int64_t j = at(ev[i].k + 1);
        double next = ev[i].ratio_ref;
        if (j >= 0 && ev[j].found == ev[j].k && !std::isnan(ev[j].ratio)) next = ev[j].ratio;
        /* without references, a k beyond the last formed falls to a ratio of 1 */
        if (std::isnan(next)) next = 1.0;
        by_drop.push_back({std::log(ev[i].ratio) - std::log(next), ev[i].k});
    }
    if (!by_drop.empty()) {
        std::sort(by_drop.begin(), by_drop.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        out.rule = KChoice::kGap;
        for (const auto& x : by_drop) out.order.push_back(x.second);
    } else if (coordinates) {
        /* second tier: sums of squares against the references */
        run_all(true);
        out.sums_measured = true;
        const std::int64_t one = at(1);
        for (std::size_t i = 0; i < nk; ++i) {
            KEvidence& e = ev[i];
            const double t = prof[0].log_sums[i] - prof[0].log_sums[one];
            double gap[2], sd[2], z[2];
            for (int r = 0; r < 2; ++r) {
                for (int b = 0; b < draws; ++b) {
                    const Profile& p = prof[1 + r * draws + b];
                    v[b] = p.log_sums[i] - p.log_sums[one];
                }
                double mean;
                spread(v, mean, sd[r]);
                gap[r] = mean - t;
                z[r] = gap[r] / sd[r];
            }
            const int r = smaller_z(z[0], z[1]);
            e.sums_ref = r;
            e.sums_gap = gap[r];
            e.sums_sd = sd[r];
            e.z_sums = z[r];
            const bool formed = e.k >= 2 && e.found == e.k;
            e.sums_ok = formed && !std::isnan(e.z_sums) && e.z_sums >= kSumsZ;
        }
        std::vector<std::int64_t> ok;
        for (std::size_t i = 0; i < nk; ++i)
            if (ev[i].sums_ok && considered(ev[i].k)) ok.push_back(ev[i].k);
        if (!ok.empty()) {
            std::int64_t first = -1;
            for (std::int64_t k : ok) {
                const std::int64_t i = at(k), j = at(k + 1);
                if (j < 0 || std::isnan(ev[j].sums_gap) || std::isnan(ev[j].sums_sd) ||
                    ev[i].sums_gap >= ev[j].sums_gap - ev[j].sums_sd) {
                    first = k;
                    break;
                }
            }
            if (first < 0) first = ok.back();
            out.rule = KChoice::kSums;
            out.order.push_back(first);
            for (std::int64_t k : ok)
                if (k != first) out.order.push_back(k);
        }
    }
    out.chosen = out.order.empty() ? 1 : out.order[0];
    for (std::size_t i = 0; i < nk; ++i)
        if (considered(ev[i].k) || ev[i].k == 1) out.evidence.push_back(ev[i]);
    return out;
}

} /* namespace korvane */

#endif
