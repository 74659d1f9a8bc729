/*  The names by which a caller chooses a metric and a tree builder, in the
 *  order in which they are shown to users.  The R package reads these
 *  lists once, when it is loaded; its checks and messages take them from
 *  there.
 *
 *  The enums by which the library takes them follow the same order, and
 *  metric_named() and algorithm_named() turn a name into one: the one
 *  place where a binding's names meet the library's.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_NAMES_H
#define KORVANE_NAMES_H

#include <string>

#include "assert.h"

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

/* The exact builders, in the order of kBuilderNames ("approx" is a
 * setting of its own, TreeSettings::approx in tree_builder.h). */
enum class Algorithm { automatic, kdtree, balltree, prim, brute };

/* The metric of a name of kMetricNames (a caller checks the name). */
inline MetricKind metric_named(const std::string& name)
{
    for (int i = 0; i < kMetricCount; ++i)
        if (name == kMetricNames[i]) return static_cast<MetricKind>(i);
    KORVANE_ASSERT(!"a metric of kMetricNames");
    return MetricKind::euclidean;
}

/* The exact builder of a name of kBuilderNames other than "approx". */
inline Algorithm algorithm_named(const std::string& name)
{
    for (int i = 0; i < kBuilderCount - 1; ++i)
        if (name == kBuilderNames[i]) return static_cast<Algorithm>(i);
    KORVANE_ASSERT(!"an exact builder of kBuilderNames");
    return Algorithm::automatic;
}

} /* namespace korvane */

#endif
