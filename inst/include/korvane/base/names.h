/*  The names by which a caller chooses a metric and a tree builder, in the
 *  order in which they are shown to users, and which builder works in
 *  which metric and on distances.  The bindings read these lists from
 *  here (R once, when it is loaded; Python from its extension module);
 *  their checks and messages take them from there.
 *
 *  The enums by which the library takes them follow the same order, and
 *  metric_named() and algorithm_named() turn a name into one: the one
 *  place where a binding's names meet the library's.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_BASE_NAMES_H
#define KORVANE_BASE_NAMES_H

#include <string>

#include "korvane/base/input_error.h"

namespace korvane {

/* The metrics of trees of points: Minkowski's family (p = 2, p = 1,
 * p = infinity and any order p >= 1) and 1 - cos between rows. */
constexpr int kMetricCount = 5;
constexpr const char* kMetricNames[kMetricCount] = {"euclidean", "manhattan", "maximum",
                                                    "minkowski", "cosine"};

/* The tree builders: the automatic choice, the exact builders (Boruvka's
 * algorithm on a k-d tree, on a ball tree or on blocked brute-force
 * distances, and Prim's algorithm) and the approximate one. */
constexpr int kBuilderCount = 6;
constexpr const char* kBuilderNames[kBuilderCount] = {"auto", "kdtree", "balltree",
                                                      "prim", "brute", "approx"};

/* The metrics, in the order of kMetricNames. */
enum class MetricKind { euclidean, manhattan, maximum, minkowski, cosine };

/* The builders, in the order of kBuilderNames. */
enum class Algorithm { automatic, kdtree, balltree, prim, brute, approx };

/* Whether the builder works in the metric: the blocked brute force and
 * the approximate builder measure Euclidean distances (of rows of length
 * 1 for the cosine metric); the others work in every metric. */
constexpr bool builder_takes(Algorithm a, MetricKind m)
{
    return (a != Algorithm::brute && a != Algorithm::approx) || m == MetricKind::euclidean ||
           m == MetricKind::cosine;
}

/* Whether the builder builds trees of distances (a `dist` object): the
 * automatic choice, which takes Prim's algorithm, and Prim's. */
constexpr bool builder_takes_distances(Algorithm a)
{
    return a == Algorithm::automatic || a == Algorithm::prim;
}

/* The metric of a tree of distances, which hold their own: only the
 * default is accepted. */
constexpr MetricKind kDistancesMetric = MetricKind::euclidean;

/* The metric of a name of kMetricNames; InputError (kName) for others. */
inline MetricKind metric_named(const std::string& name)
{
    for (int i = 0; i < kMetricCount; ++i)
        if (name == kMetricNames[i]) return static_cast<MetricKind>(i);
    throw InputError("metric", InputError::kName, 0, 0, 0, -1, name);
}

/* The builder of a name of kBuilderNames; InputError (kName) for others. */
inline Algorithm algorithm_named(const std::string& name)
{
    for (int i = 0; i < kBuilderCount; ++i)
        if (name == kBuilderNames[i]) return static_cast<Algorithm>(i);
    throw InputError("algorithm", InputError::kName, 0, 0, 0, -1, name);
}

inline const char* metric_name(MetricKind m) { return kMetricNames[static_cast<int>(m)]; }
inline const char* builder_name(Algorithm a) { return kBuilderNames[static_cast<int>(a)]; }

} /* namespace korvane */

#endif
