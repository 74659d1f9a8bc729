/*  The statistics the choice of k measures on one set of points (its
 *  sample of the data, a reference draw or a copy of either): the tree
 *  and its cuts for each k, the weakest gap ratio, the refined sums of
 *  squares and the simplified silhouette; and the means and spreads over
 *  the draws that the statistics are compared with.
 *
 *  Plain C++ (no R headers).  Points are column-major m x d.
 */

#ifndef KORVANE_CHOOSE_CHOOSE_STATS_H
#define KORVANE_CHOOSE_CHOOSE_STATS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/buffer.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/cut/cutter.h"
#include "korvane/cut/gap_cut.h"
#include "korvane/cut/refine.h"
#include "korvane/choose/k_range.h"
#include "korvane/choose/reference.h"

namespace korvane {

/* The largest k whose sums of squares and silhouette are measured: the
 * second tier's range (k-means with the silhouette and mixtures are
 * commonly run over 2 .. 10; each k costs a refinement of the sample and
 * of every draw). */
constexpr std::int64_t kMaxSumsK = 10;

namespace choose_detail {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* The statistics of one set of points (the sample or a draw) for each k
 * of a list: the clusters formed, the log of the weakest separation, the
 * log of the refined sum of squares (measured on demand) and the
 * stability of the cut. */
struct Profile
{
    std::vector<std::int64_t> found;
    std::vector<double> log_ratio, log_sums, sil;
    std::vector<double> stab; /* agreement of its cut at each k with its copies' (stability.h) */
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
        p.cuts.push_back(k <= m ? cut_clusters(cutter, p.tree, k, cut, hooks) : TreeCut());
        const TreeCut& c = p.cuts.back();
        p.found[i] = k <= m ? c.found : 0;
        if (k < 2 || c.found < k) continue;
        p.log_ratio[i] = std::log(weakest_gap_ratio(p.tree, c));
    }
}

/* The sample of m of the n points pts (rows drawn from the seed, in
 * their order), held in the profile p. */
inline void sample_profile(Profile& p, const Points& pts, std::int64_t m, std::uint64_t seed,
                           bool unit_rows)
{
    const std::int64_t n = pts.n;
    Random rng(seed);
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
    p.m = m;
    p.d = pts.d;
    p.Y.resize((std::size_t)(m * pts.d));
    for (std::int64_t j = 0; j < pts.d; ++j)
        for (std::int64_t i = 0; i < m; ++i) p.Y[i + j * m] = pts.X[rows[i] + j * n];
    /* scaled by the power of two that brings the largest coordinate
     * into [0.5, 1): exact, so the statistics (ratios, and sums of
     * squares relative to k = 1) do not depend on the scale of the
     * data, and the squares of the sums and covariances neither
     * overflow nor underflow (rows of length 1 stay as they are) */
    double top = 0.0;
    for (double y : p.Y) top = std::max(top, std::fabs(y));
    if (top > 0.0 && !unit_rows) {
        int e;
        std::frexp(top, &e);
        for (double& y : p.Y) y = std::ldexp(y, -e);
    }
}

/* The profile of a whole tree without coordinates: its cuts and gap
 * ratios at each k of ks. */
inline void tree_profile(Profile& p, const TreeEdges& tree, const std::vector<std::int64_t>& ks,
                         const CutSettings& cut, Hooks& hooks)
{
    const std::size_t nk = ks.size();
    p.m = tree.m + 1;
    p.tree = tree;
    const TreeCutter cutter(tree.ends.data(), tree.m, cut.skip_leaves);
    p.found.assign(nk, 0);
    p.log_ratio.assign(nk, kNaN);
    p.log_sums.assign(nk, kNaN);
    p.sil.assign(nk, kNaN);
    for (std::size_t i = 0; i < nk; ++i) {
        const TreeCut c = cut_clusters(cutter, tree, ks[i], cut, hooks);
        p.found[i] = c.found;
        if (ks[i] < 2 || c.found < ks[i]) continue;
        p.log_ratio[i] = std::log(weakest_gap_ratio(tree, c));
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

} /* namespace korvane */

#endif
