/*  What a caller sets, and the rules the settings and the inputs follow:
 *  how trees are built (TreeSettings) and cut (ClusterSettings), and the
 *  checks that run before any work, on the limits of every numeric
 *  setting (base/setting_limits.h).  A check that fails throws an InputError
 *  naming the setting or input by the library's name, for the binding to
 *  word.
 *
 *  Plain C++ (no R headers).  The order of the checks is the order in
 *  which a binding's users see their complaints: the points first, then
 *  the settings as listed here.
 */

#ifndef KORVANE_SETTINGS_H
#define KORVANE_SETTINGS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/input_error.h"
#include "korvane/base/names.h"
#include "korvane/base/parallel.h"
#include "korvane/base/setting_limits.h"
#include "korvane/base/types.h"
#include "korvane/geometry/cosine.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/cut/cutter.h"

namespace korvane {

/* How trees of points are built. */
struct TreeSettings
{
    MetricKind metric = MetricKind::euclidean;
    double p = 2.0;                 /* order of the Minkowski metric */
    Algorithm algorithm = Algorithm::automatic;
    int n_neighbors = 30;           /* of the approximate builder's graph */
    std::uint64_t seed = 0;         /* of the approximate builder */
    int n_threads = 1;
};

/* How a tree is cut, and what is done besides. */
struct ClusterSettings
{
    /* The numbers of clusters asked for (check_cluster_settings() sorts
     * them and drops repeats); empty to choose k from k_range(). */
    std::vector<std::int64_t> k;
    CutSettings cut;
    bool refine = true;        /* re-split clusters not separated by a gap (needs points) */
    bool noise = false;        /* label outliers kNoiseLabel */
    /* The tree's smoothing: for a tree to build, 0 for the default
     * (smoothing_for() in pipeline.h); for a tree given, 0 when unknown. */
    std::int64_t M = 0;
    /* M is the default rule's (default_smoothing() for the k asked, or
     * for the largest k considered when none is; cluster_points() sets
     * this when it chooses M): then, when k is chosen from k_range(), the
     * chosen k is cut from the tree with the default M for that k, built
     * anew where it differs, so that the result is the clustering a call
     * with that k gives */
    bool M_default = false;
    bool unit_rows = false;    /* the points are rows of length 1 (the cosine metric) */
    int n_threads = 1;
    std::uint64_t seed = 20261217; /* of the reference draws of the choice of k */
};

/* The points as a tree is built on them: X column-major n x d as the
 * caller gives it, checked (at least one point and one coordinate, every
 * value finite, and for the cosine metric every row of some length; an
 * InputError names them `input`) and, for the cosine metric, scaled to
 * rows of length 1 into `unit`. */
inline Points point_input(const double* X, std::int64_t n, std::int64_t d, MetricKind metric,
                          Buffer<double>& unit, const char* input = "points")
{
    if (n < 1 || d < 1) throw InputError(input, InputError::kEmpty);
    if (n >= (std::int64_t)kMaxIndex)
        throw InputError(input, InputError::kSize, 1, (double)kMaxIndex - 1, (double)n);
    for (std::int64_t i = 0; i < n * d; ++i)
        if (!std::isfinite(X[i])) throw InputError(input, InputError::kNotFinite);
    Points pts;
    pts.X = X;
    pts.n = n;
    pts.d = d;
    if (metric == MetricKind::cosine) {
        std::int64_t row = 0;
        if (!rows_have_direction(X, n, d, &row))
            throw InputError(input, InputError::kNoDirection, 0, 0, 0, row);
        unit = unit_rows(X, n, d);
        pts.X = unit.data();
    }
    return pts;
}

/* The distances of a `dist` object on n points (the lower triangle by
 * columns, see mst_of_dist()) as a tree is built on them: at least one
 * point, every distance finite and at least 0. */
inline Points distance_input(const double* dv, std::int64_t n)
{
    if (n < 1) throw InputError("distances", InputError::kEmpty);
    if (n >= (std::int64_t)kMaxIndex)
        throw InputError("distances", InputError::kSize, 1, (double)kMaxIndex - 1, (double)n);
    const std::int64_t len = n * (n - 1) / 2;
    for (std::int64_t i = 0; i < len; ++i) {
        if (!std::isfinite(dv[i])) throw InputError("distances", InputError::kNotFinite);
        if (dv[i] < 0.0) throw InputError("distances", InputError::kNegative);
    }
    Points pts;
    pts.dist = dv;
    pts.n = n;
    return pts;
}

/* The settings of a tree with smoothing M of the input `src` (points or
 * distances, as from point_input() or distance_input()). */
inline void check_tree_settings(const TreeSettings& s, const Points& src, std::int64_t M)
{
    if (src.n < 1 || (!src.dist && src.d < 1))
        throw InputError(src.dist ? "distances" : "points", InputError::kEmpty);
    check_setting(Setting::M, (double)M, src.n);
    if (s.metric == MetricKind::minkowski) check_setting(Setting::p, s.p);
    if (src.dist) {
        if (s.metric != kDistancesMetric)
            throw InputError("metric", InputError::kDistances, 0, 0, 0, -1, metric_name(s.metric));
        if (!builder_takes_distances(s.algorithm))
            throw InputError("algorithm", InputError::kDistances, 0, 0, 0, -1,
                             builder_name(s.algorithm));
    }
    if (!builder_takes(s.algorithm, s.metric))
        throw InputError("algorithm", InputError::kMetric, 0, 0, (double)static_cast<int>(s.metric),
                         -1, builder_name(s.algorithm));
    if (s.algorithm == Algorithm::approx) check_setting(Setting::n_neighbors, s.n_neighbors);
    check_setting(Setting::n_threads, s.n_threads);
}

/* The settings of the clustering of n points, k sorted and without
 * repeats. */
inline void check_cluster_settings(ClusterSettings& s, std::int64_t n)
{
    for (std::int64_t k : s.k) check_setting(Setting::k, (double)k, n);
    std::sort(s.k.begin(), s.k.end());
    s.k.erase(std::unique(s.k.begin(), s.k.end()), s.k.end());
    check_setting(Setting::min_cluster_size, (double)s.cut.min_cluster_size);
    check_setting(Setting::min_cluster_factor, s.cut.min_cluster_factor);
    if (s.M != 0) check_setting(Setting::M, (double)s.M, n);
    check_setting(Setting::n_threads, s.n_threads);
}

/* A tree of m edges given for n points: n - 1 edges. */
inline void check_tree_size(std::int64_t m, std::int64_t n)
{
    if (m + 1 != n)
        throw InputError("tree", InputError::kSize, (double)(n - 1), (double)(n - 1), (double)m);
}

/* A tree given for n points: n - 1 edges whose weights are distances
 * (finite and at least 0; the cut alone takes any order of weights, the
 * scores and the refinement take them as distances). */
inline void check_given_tree(const TreeEdges& tree, std::int64_t n)
{
    check_tree_size(tree.m, n);
    for (std::int64_t e = 0; e < tree.m; ++e) {
        if (!std::isfinite(tree.w[e])) throw InputError("tree", InputError::kNotFinite);
        if (tree.w[e] < 0.0) throw InputError("tree", InputError::kNegative);
    }
}

} /* namespace korvane */

#endif
