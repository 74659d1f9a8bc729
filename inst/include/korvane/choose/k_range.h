/*  The defaults that follow the size of the data, in one place: the k
 *  the choice considers when none is given, the points of the choice's
 *  sample, and the smoothing M of the tree when none is given.
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_CHOOSE_K_RANGE_H
#define KORVANE_CHOOSE_K_RANGE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "korvane/cut/cutter.h"

namespace korvane {

/* The k considered when none is given: 1 .. K, K the most clusters the
 * size rule allows (n / min_cluster_size), at most kFewestTopK or, for
 * more points, n / kSmallestChosenCluster (a cluster of fewer points
 * among many is not told from a chance lump), and never more than
 * kMostTopK (each k costs a cut of the sample and of every draw and
 * copy): 20 up to 500 points, 40 at 1000, 200 from 5000. */
constexpr std::int64_t kFewestTopK = 20;
constexpr std::int64_t kSmallestChosenCluster = 25;
constexpr std::int64_t kMostTopK = 200;

inline std::int64_t top_k(std::int64_t n, std::int64_t min_cluster_size)
{
    const std::int64_t floor_size = std::max<std::int64_t>(1, min_cluster_size);
    const std::int64_t wide = std::max(kFewestTopK, n / kSmallestChosenCluster);
    return std::max<std::int64_t>(1, std::min({n / floor_size, wide, kMostTopK}));
}

inline std::vector<std::int64_t> k_range(std::int64_t n, const CutSettings& s)
{
    const std::int64_t top = top_k(n, s.min_cluster_size);
    std::vector<std::int64_t> ks;
    for (std::int64_t k = 1; k <= top; ++k) ks.push_back(k);
    return ks;
}

/* Points of the sample of the data and of every reference draw: at most
 * kChoicePoints, and with many columns at most kChoiceCells / d but not
 * fewer than kChoiceFewest (the trees of the draws cost m^2 d, their
 * refinements m d k: on the shared machine, scikit-learn's 1797
 * handwritten digits, 61 columns once scaled, took 1.3 s to choose with
 * all their points and 0.7 s with 1000, while k-means with the best
 * silhouette over k = 2 .. 10 took 1.5 to 1.9 s); with many k
 * considered, at least kSamplePerCluster points per k, up to
 * kChoiceMostPoints. */
constexpr std::int64_t kChoicePoints = 2000;
constexpr std::int64_t kChoiceCells = 32000;
constexpr std::int64_t kChoiceFewest = 1000;
constexpr std::int64_t kSamplePerCluster = 25;
constexpr std::int64_t kChoiceMostPoints = 4000;

inline std::int64_t choice_points(std::int64_t n, std::int64_t d, std::int64_t largest_k)
{
    const std::int64_t cap =
        std::max(kChoiceFewest, std::min(kChoicePoints, kChoiceCells / std::max<std::int64_t>(1, d)));
    const std::int64_t wide = std::min(kChoiceMostPoints, kSamplePerCluster * largest_k);
    return std::min(n, std::max(cap, wide));
}

/* The smoothing M of the tree when none is given: kDefaultM, lowered to
 * the smallest cluster the size rule allows for the largest k considered
 * (so that the core distances of a cluster of that size stay inside it)
 * and to the number of points, and at least 1. */
constexpr std::int64_t kDefaultM = 5;

inline std::int64_t default_smoothing(std::int64_t n, std::int64_t largest_k,
                                      const CutSettings& cut)
{
    std::int64_t m = std::min(kDefaultM, n);
    if (largest_k >= 2) {
        const double share = std::floor((double)n * cut.min_cluster_factor / (double)largest_k);
        m = std::min(m, std::max(cut.min_cluster_size, (std::int64_t)share));
    }
    return std::max<std::int64_t>(1, m);
}

} /* namespace korvane */

#endif
