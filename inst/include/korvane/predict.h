/*  Clusters for new points, from the nearest clustered point.
 *
 *  Plain C++ (no R headers).  A new point takes the cluster of its nearest
 *  clustered point by plain distance in the tree's metric (the search is
 *  score/nearest.h's, without core distances): continuous, since a point equal
 *  to a clustered one is at distance 0 from it, and so is a point a hair
 *  away.  A new point whose nearest point is noise is noise; with noise
 *  labels asked for, so is one whose distance to its nearest point, taken
 *  as its level, would score above kNoiseCutoff against the reference
 *  level of that point's cluster (score/outliers.h): the rule that labelled the
 *  clustered points.  A reference level of 0 (a cluster of copies of one
 *  point) gives no scale, and then only the first rule applies.
 *
 *  predict_points() is the whole of it for every binding: the inputs
 *  checked, the points put in the tree's geometry, the search and the
 *  labels.
 */

#ifndef KORVANE_PREDICT_H
#define KORVANE_PREDICT_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/input_error.h"
#include "korvane/base/types.h"
#include "korvane/geometry/cosine.h"
#include "korvane/score/outliers.h"
#include "korvane/settings.h"
#include "korvane/tree_builder.h"

namespace korvane {

/* The labels of nq new points from the index of each one's nearest
 * clustered point and the distance to it (for the cosine metric, the
 * Euclidean distance between rows of length 1, turned into a cosine
 * distance here); `labels` are the clustered points' (0-based,
 * kNoiseLabel for noise), `reference` the clusters' reference levels. */
inline void label_new_points(const index_t* index, const double* dist, std::int64_t nq,
                             const std::int32_t* labels, std::int64_t n,
                             const double* reference, std::int64_t k, bool noise, bool cosine,
                             std::int32_t* out)
{
    for (std::int64_t i = 0; i < nq; ++i) {
        KORVANE_ASSERT(index[i] >= 0 && index[i] < n);
        std::int32_t label = labels[index[i]];
        if (noise && label != kNoiseLabel) {
            KORVANE_ASSERT(label >= 0 && label < k);
            const double level = cosine ? cosine_of_euclidean(dist[i]) : dist[i];
            const double ref = reference[label];
            if (ref > 0.0 && outlier_score(level, ref) > kNoiseCutoff) label = kNoiseLabel;
        }
        out[i] = label;
    }
}

/* For each of the nq points Q (column-major nq x dq), the clustered point
 * of X (column-major n x d) nearest to it in the metric of `s` with the
 * core distances `core` (n values, zeros for plain distances): its index,
 * the distance (for the cosine metric, the Euclidean distance between
 * rows of length 1) and, in `same`, a point of X equal to it (kNoIndex
 * for none).  The inputs are checked first: X as point_input() checks
 * points, Q as "new_points" of d columns, the core distances finite and
 * at least 0, and the metric's order and the threads. */
template <class Builders = AllBuilders>
void nearest_to(const double* X, std::int64_t n, std::int64_t d, const double* core,
                const double* Q, std::int64_t nq, std::int64_t dq, const TreeSettings& s,
                Hooks& hooks, index_t* index, double* weight, index_t* same,
                const Builders& builders = Builders())
{
    Buffer<double> ux, uq;
    const Points px = point_input(X, n, d, s.metric, ux);
    if (dq != d) throw InputError("new_points", InputError::kSize, (double)d, (double)d, (double)dq);
    const Points pq = nq > 0 ? point_input(Q, nq, d, s.metric, uq, "new_points") : Points();
    for (std::int64_t i = 0; i < n; ++i) {
        if (!std::isfinite(core[i])) throw InputError("core", InputError::kNotFinite);
        if (core[i] < 0.0) throw InputError("core", InputError::kNegative);
    }
    if (s.metric == MetricKind::minkowski) check_setting(Setting::p, s.p);
    check_setting(Setting::n_threads, s.n_threads);
    if (nq == 0) return;
    with_metric(s, [&](const auto& m) {
        builders.nearest(px.X, n, d, core, pq.X, nq, m, s.n_threads, hooks, index, weight, same);
        return 0;
    });
}

/* The labels (into `out`) of the nq new points Q (column-major, dq
 * columns) from the clustering of the n points X (column-major n x d) in
 * the metric of `s`: `labels` (0-based, kNoiseLabel for noise) of its k
 * clusters, whose reference levels are `reference` (NaN: none), with
 * the noise rule when `noise`.  The distance of each to its nearest
 * point, in the metric, goes into `dist` when it is not null.  The
 * inputs are checked first (nearest_to(), and every label a cluster's or
 * noise). */
template <class Builders = AllBuilders>
void predict_points(const double* X, std::int64_t n, std::int64_t d, const std::int32_t* labels,
                    const double* reference, std::int64_t k, bool noise, const double* Q,
                    std::int64_t nq, std::int64_t dq, const TreeSettings& s, Hooks& hooks,
                    std::int32_t* out, double* dist = nullptr,
                    const Builders& builders = Builders())
{
    for (std::int64_t i = 0; i < n; ++i)
        if (labels[i] != kNoiseLabel && !(labels[i] >= 0 && labels[i] < k))
            throw InputError("labels", InputError::kRange, -1.0, (double)(k - 1), labels[i]);
    const std::vector<double> no_core((std::size_t)n, 0.0);
    std::vector<index_t> index((std::size_t)nq), same((std::size_t)nq);
    std::vector<double> d_near((std::size_t)nq);
    nearest_to(X, n, d, no_core.data(), Q, nq, dq, s, hooks, index.data(), d_near.data(),
               same.data(), builders);
    std::vector<double> ref(reference, reference + k);
    for (double& x : ref)
        if (std::isnan(x)) x = 0.0;
    const bool cosine = s.metric == MetricKind::cosine;
    label_new_points(index.data(), d_near.data(), nq, labels, n, ref.data(), k, noise, cosine,
                     out);
    if (dist)
        for (std::int64_t i = 0; i < nq; ++i)
            dist[i] = cosine ? cosine_of_euclidean(d_near[i]) : d_near[i];
}

} /* namespace korvane */

#endif
