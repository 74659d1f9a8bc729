/*  What the choice of k reports, per k and in all, and the thresholds its
 *  decision uses (choose_k.h describes the decision).
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_CHOOSE_CHOICE_H
#define KORVANE_CHOOSE_CHOICE_H

#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/cut/cutter.h"

namespace korvane {

/* Draws of each reference: kFirstDraws first, and kReferenceDraws in all
 * where those leave the decision unclear (a z within a factor of two of
 * its threshold).  With four draws the spread is known to within a
 * factor of about two, so a z twice the threshold, or under half of it,
 * stays on its side of the threshold with all the draws. */
constexpr int kReferenceDraws = 12;
constexpr int kFirstDraws = 4;

/* Spreads above the references the weakest gap ratio must reach.  Up to
 * 19 k were tested against 12 draws when this was set: a one-sided
 * Bonferroni bound of Student's t at 5% is about 3.6, and a weaker bound
 * let one uniform cloud of 200 points in 27 pass at k = 12 (z 3.5). */
constexpr double kGapRatioZ = 4.0;

/* Spreads below the references the sums of squares must reach for
 * moderate evidence: at some k (kSumsZ), or at the k of the best
 * silhouette (kBestZ); and at some k for weak evidence (kWeakZ).  On 177
 * clouds without clusters of the development part of bench/choose_k.R the
 * largest z over k = 2 .. 10 had its 99th percentile at 2.2 and its
 * maximum at 3.5, and the z at the k of the best silhouette its 99th
 * percentile at 1.8. */
constexpr double kSumsZ = 4.0;
constexpr double kBestZ = 2.5;
constexpr double kWeakZ = 2.0;

/* Copies of the sample whose trees measure its stability (each draw has
 * one), and the stability a k needs: kStable, and a share of points
 * lost at most kInstability times the draws' (its clusters come back far
 * better than those of data without clusters: where the draws keep 0.7
 * of their points, kStable decides; where they keep 0.86, as the halves
 * of a small cloud do, 0.93 is needed). */
constexpr int kSampleCopies = 6;
constexpr double kStable = 0.85;
constexpr double kInstability = 0.5;

/* The weakest gap ratio of a level: its cut edges at least as heavy as
 * the median edge inside the clusters they separate (a cut through the
 * middle of a long cloud, lighter than that, comes back on copies too). */
constexpr double kLevelGapRatio = 1.0;

/* Stabilities this close count as a tie between levels. */
constexpr double kStableTie = 0.05;

/* The second tier's gaps: every cut edge a gap, the weakest gap ratio
 * kLooseGapRatioZ spreads above the references, and the clusters come
 * back at kLooseStable (moderate evidence, taken before the sums). */
constexpr double kLooseGapRatioZ = 2.0;
constexpr double kLooseStable = 0.8;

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
    double stability = std::numeric_limits<double>::quiet_NaN();     /* of the sample */
    double stability_ref = std::numeric_limits<double>::quiet_NaN(); /* mean of the draws */
    double sums_gap = std::numeric_limits<double>::quiet_NaN();   /* reference minus data */
    double sums_spread = std::numeric_limits<double>::quiet_NaN();
    double sums_z = std::numeric_limits<double>::quiet_NaN();
    int sums_against = -1;
    double silhouette = std::numeric_limits<double>::quiet_NaN(); /* of the sample */
    bool gap_ok = false;        /* its gaps pass */
    bool stable = false;        /* its clusters come back */
    bool sums_ok = false;       /* its sums pass the second tier's z (kSumsZ, or
                                   kBestZ at the k of the best silhouette) */
};

/* The choice and what it rests on. */
struct KChoice
{
    enum Rule { kNone, kGap, kSums };
    enum Strength { kNoEvidence, kWeak, kModerate, kClear };
    std::int64_t chosen = 1;
    Rule rule = kNone;
    Strength strength = kNoEvidence;
    /* the best partition seen: the chosen k, or, when 1 is chosen, the k
     * that came nearest (0 when none was measured) */
    std::int64_t best_k = 0;
    std::vector<KEvidence> evidence;    /* one per k considered, increasing */
    std::vector<std::int64_t> order;    /* candidates, best first */
    std::int64_t sample_points = 0;
    int draws = 0;                      /* of each reference; 0 without coordinates */
    int copies = 0;                     /* of the sample, for its stability */
    std::int64_t M = 0;                 /* of the sample's and the draws' trees */
    bool sums_measured = false;
};

/* The names of the rules, strengths and references above, as the
 * bindings report them. */
constexpr const char* rule_names[] = {"none", "gap", "sums"};
constexpr const char* strength_names[] = {"none", "weak", "moderate", "clear"};
constexpr const char* reference_names[] = {"axes", "columns"};

struct ChoiceSettings
{
    std::vector<std::int64_t> ks;
    CutSettings cut;
    std::int64_t M = 1;
    bool unit_rows = false;
    std::uint64_t seed = 20261217;
    int n_threads = 1;
    bool grow = false; /* the default range: considered in stages (choose_k()) */
};

} /* namespace korvane */

#endif
