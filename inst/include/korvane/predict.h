/*  Clusters for new points, from the nearest clustered point.
 *
 *  Plain C++ (no R headers).  A new point takes the cluster of its nearest
 *  clustered point by plain distance in the tree's metric (the search is
 *  nearest.h's, without core distances): continuous, since a point equal
 *  to a clustered one is at distance 0 from it, and so is a point a hair
 *  away.  A new point whose nearest point is noise is noise; with noise
 *  labels asked for, so is one whose distance to its nearest point, taken
 *  as its level, would score above kNoiseCutoff against the reference
 *  level of that point's cluster (outliers.h): the rule that labelled the
 *  clustered points.  A reference level of 0 (a cluster of copies of one
 *  point) gives no scale, and then only the first rule applies.
 */

#ifndef KORVANE_PREDICT_H
#define KORVANE_PREDICT_H

#include <cstdint>

#include "assert.h"
#include "cosine.h"
#include "outliers.h"
#include "types.h"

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

} /* namespace korvane */

#endif
