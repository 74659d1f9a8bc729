/*  The names by which a caller chooses a metric and a tree builder, in the
 *  order in which they are shown to users.  The R package reads these
 *  lists once, when it is loaded; its checks and messages take them from
 *  there.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_NAMES_H
#define KORVANE_NAMES_H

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

} /* namespace korvane */

#endif
