/*  The choice of the number of clusters, with the evidence for each k.
 *
 *  Plain C++ (no R headers).  The statistics of the data are measured on a
 *  sample of its points (choice_points(), k_range.h) and compared with the
 *  same statistics of data without clusters shaped like the data
 *  (reference.h): kFirstDraws, or where that leaves the decision unclear
 *  kReferenceDraws, draws of independent unimodal coordinates along the
 *  sample's principal axes, and as many along its columns, each
 *  coordinate fitted to the sample's own (its spread, skew and tails
 *  kept, its modes flattened).  Each draw has the sample's size and is
 *  clustered exactly as the sample is.  The reference that looks the most
 *  like the data decides (the smaller z of the two).
 *
 *  Statistics per k (k clusters formed under the size rule):
 *
 *    gap ratio   the weakest cut: over the k - 1 cut edges, the smallest
 *                ratio of the edge's weight to the larger median weight of
 *                the edges inside the two clusters it separates;
 *    stability   how well the clusters come back on copies of the points
 *                (stability.h): the smallest over the clusters of their
 *                mean best Jaccard index; kSampleCopies copies of the
 *                sample, one of each draw;
 *    sums        log W(k) - log W(1), W(k) the within-cluster sum of
 *                squares of the refined k clusters (k <= kMaxSumsK);
 *    silhouette  the mean simplified silhouette of the refined k clusters.
 *
 *  A k is stable when its stability reaches kStable and it loses at most
 *  kInstability times the share of points the draws lose.  The decision:
 *
 *    levels     the stable k whose weakest gap ratio, at least
 *               kLevelGapRatio, lies kGapRatioZ spreads above the
 *               references: the most stable, and of those within
 *               kStableTie of it the largest.  Clear when every cut edge
 *               is a gap (kGapRatio) and k + 1 is not stable, moderate
 *               otherwise;
 *    loose      else, moderate: the largest k whose cut edges are all gaps
 *               kLooseGapRatioZ spreads above the references and whose
 *               stability reaches kLooseStable;
 *    sums       else, moderate: the sums of squares fall kSumsZ spreads
 *               below both references at some k, or kBestZ spreads at the
 *               k of the best silhouette: the k of the best silhouette;
 *    weak/none  else "no clear structure": k = 1 when the k considered
 *               hold 1, with the best partition seen named (gaps that
 *               pass on unstable clusters, else the best silhouette); weak
 *               when there are such gaps or some k's sums fall kWeakZ
 *               spreads below the references, none otherwise.  When the k
 *               considered do not hold 1, the best partition among them
 *               is the answer, with that strength.
 *
 *  The chosen k must form on the whole tree; the pipeline takes the next
 *  candidate when it does not.  Draws and copies are independent, run on
 *  the threads with one seeded stream each, so the choice does not depend
 *  on the number of threads.
 */

#ifndef KORVANE_CHOOSE_CHOOSE_K_H
#define KORVANE_CHOOSE_CHOOSE_K_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/mst/tree_edges.h"
#include "korvane/cut/refine.h"
#include "korvane/choose/choice.h"
#include "korvane/choose/choose_stats.h"
#include "korvane/choose/k_range.h"
#include "korvane/choose/reference.h"
#include "korvane/choose/stability.h"

namespace korvane {

/* The choice of k for the points `pts` (coordinates in the tree's
 * geometry) whose trees `build` builds; `tree` is the data's whole tree,
 * used when there are no coordinates (a tree of distances alone: no
 * references exist, and k is chosen by the first tier's rule without
 * them). */
inline KChoice choose_among(const TreeEdges& tree, const Points& pts, const ChoiceSettings& s,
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
    std::int64_t top_k = 1;
    for (std::int64_t k : s.ks) top_k = std::max(top_k, k);
    const std::int64_t m = coordinates ? choice_points(n, pts.d, top_k) : n;
    while (!ks.empty() && ks.back() > m) ks.pop_back();
    const std::size_t nk = ks.size();
    out.sample_points = m;
    const bool has_one = std::binary_search(s.ks.begin(), s.ks.end(), std::int64_t(1));
    /* the sample's trees: the default smoothing for its size and k, at
     * most the data tree's */
    out.M = coordinates ? std::min(std::max<std::int64_t>(1, s.M),
                                   default_smoothing(m, top_k, s.cut))
                        : s.M;

    /* the profiles: the sample, then the draws of each reference (draw b
     * of reference r is profile 1 + r * kReferenceDraws + b) */
    const int max_draws = coordinates ? kReferenceDraws : 0;
    std::vector<Profile> prof((std::size_t)(1 + 2 * max_draws));
    if (coordinates) sample_profile(prof[0], pts, m, s.seed, s.unit_rows);
    const ReferenceShape shape =
        coordinates ? reference_shape(prof[0].Y.data(), m, pts.d) : ReferenceShape();
    hooks.say("Choosing k: %lld points, first %d then up to %d draws of each reference",
              (long long)m, coordinates ? kFirstDraws : 0, max_draws);

    /* the profiles of a list, each on its own thread with a seeded stream
     * per draw; the calling thread watches for interrupts while the
     * workers run them, or, running them itself, looks after each one (a
     * profile counts as a full period of the hooks' work) */
    enum Step { kSeparations, kStability, kSums };
    std::vector<char> want(nk, 0); /* the k whose stability is measured */
    auto run = [&](const std::vector<std::int64_t>& which, Step step) {
        ThreadPool pool(s.n_threads);
        pool.run((std::int64_t)which.size(), 1, kInterruptEvery, hooks,
                 [&](std::int64_t b, std::int64_t e, int) {
            Hooks quiet;
            for (std::int64_t w = b; w < e; ++w) {
                const std::int64_t t = which[w];
                Profile& p = prof[t];
                if (step == kSeparations) {
                    if (t > 0) {
                        const Reference kind =
                            t <= max_draws ? Reference::axes : Reference::columns;
                        Random rng(s.seed + 1000003ULL * (std::uint64_t)t);
                        p.m = m;
                        p.d = pts.d;
                        p.Y = draw_reference(shape, kind, m, rng);
                        if (s.unit_rows) p.Y = scaled_to_unit(std::move(p.Y), m, pts.d);
                    }
                    separations(p, ks, out.M, s.cut, build, quiet);
                } else if (step == kStability) {
                    stability(p, ks, want, t == 0 ? kSampleCopies : 1, out.M, s.cut, build,
                              s.seed + 7919ULL * (std::uint64_t)(t + 1), quiet);
                } else {
                    sums(p, ks, s.cut.skip_leaves, t == 0, quiet);
                }
            }
        });
    };
    /* the sample and draws first .. last - 1 of each reference */
    auto profiles = [&](int first, int last, bool with_sample) {
        std::vector<std::int64_t> which;
        if (with_sample) which.push_back(0);
        for (int r = 0; r < 2; ++r)
            for (int b = first; b < last; ++b) which.push_back(1 + r * max_draws + b);
        return which;
    };

    auto at = [&](std::int64_t k) -> std::int64_t {
        const auto it = std::lower_bound(ks.begin(), ks.end(), k);
        return (it != ks.end() && *it == k) ? it - ks.begin() : -1;
    };
    auto considered = [&](std::int64_t k) {
        return std::binary_search(s.ks.begin(), s.ks.end(), k);
    };
    std::vector<KEvidence> ev(nk);

    /* the mean and spread of the statistic `of` a profile over the first
     * `draws` draws of each reference (v: room for `draws` values) */
    auto over_draws = [&](int draws, std::vector<double>& v, auto of, double mean[2],
                          double sd[2]) {
        for (int r = 0; r < 2; ++r) {
            for (int b = 0; b < draws; ++b) v[b] = of(prof[1 + r * max_draws + b]);
            spread(v, mean[r], sd[r]);
        }
    };

    /* the evidence of the gap ratios against the first `draws` draws of
     * each reference; whether it is clear: every k that could pass (all
     * its cut edges gaps) lies at least twice the threshold above the
     * references or under half of it */
    auto gap_evidence = [&](int draws) {
        std::vector<double> v((std::size_t)draws);
        bool clear = true;
        for (std::size_t i = 0; i < nk; ++i) {
            KEvidence& e = ev[i];
            e = KEvidence();
            e.k = ks[i];
            e.found = prof[0].found[i];
            e.gap_ratio = std::exp(prof[0].log_ratio[i]);
            if (draws > 0) {
                double mean[2], sd[2], z[2];
                over_draws(draws, v, [i](const Profile& p) { return p.log_ratio[i]; }, mean, sd);
                for (int r = 0; r < 2; ++r) z[r] = (prof[0].log_ratio[i] - mean[r]) / sd[r];
                const int r = smaller_z(z[0], z[1]);
                e.gap_ratio_against = r;
                e.gap_ratio_ref = std::exp(mean[r]);
                e.gap_ratio_spread = sd[r];
                e.gap_ratio_z = z[r];
            }
            const bool formed = e.k >= 2 && e.found == e.k;
            const bool gaps = formed && !std::isnan(e.gap_ratio) && e.gap_ratio >= kGapRatio;
            e.gap_ok = gaps && (draws == 0 ||
                                (!std::isnan(e.gap_ratio_z) && e.gap_ratio_z >= kGapRatioZ));
            if (formed && e.gap_ratio >= kLevelGapRatio && considered(e.k) && draws > 0 &&
                !(e.gap_ratio_z >= 2.0 * kGapRatioZ || e.gap_ratio_z < 0.5 * kGapRatioZ))
                clear = false;
        }
        return clear;
    };

    /* the stability of the sample and of the first `draws` draws, at the
     * k it can decide (a weakest gap ratio kLooseGapRatioZ spreads above
     * the references) and the k after each; measured once per profile,
     * and again for all when more k are wanted */
    int stab_draws = 0;
    auto stability_evidence = [&](int draws) {
        if (!coordinates) return;
        bool more = false;
        for (std::size_t i = 0; i < nk; ++i) {
            if (!(ev[i].gap_ratio_z >= kLooseGapRatioZ) || ev[i].found != ev[i].k) continue;
            if (!want[i]) more = true;
            want[i] = 1;
            if (i + 1 < nk && !want[i + 1]) {
                want[i + 1] = 1;
                more = true;
            }
        }
        if (more) stab_draws = -1;
        if (stab_draws < draws) {
            run(profiles(std::max(0, stab_draws), draws, stab_draws < 0), kStability);
            stab_draws = draws;
        }
        std::vector<double> v((std::size_t)draws);
        for (std::size_t i = 0; i < nk; ++i) {
            KEvidence& e = ev[i];
            e.stability = prof[0].stab.empty() ? kNaN : prof[0].stab[i];
            if (draws > 0) {
                double mean[2], sd[2];
                over_draws(draws, v, [i](const Profile& p) { return p.stab[i]; }, mean, sd);
                e.stability_ref = std::isnan(mean[0]) ? mean[1]
                                  : std::isnan(mean[1]) ? mean[0] : 0.5 * (mean[0] + mean[1]);
            }
            e.stable = e.stability >= kStable &&
                       !(1.0 - e.stability > kInstability * (1.0 - e.stability_ref));
        }
    };

    /* the k of the best silhouette among those considered that formed,
     * best first (the sample's alone: it does not depend on the draws) */
    auto by_silhouette = [&]() {
        std::vector<std::pair<double, std::int64_t>> by;
        for (std::size_t i = 0; i < nk; ++i) {
            if (ks[i] < 2 || ks[i] > kMaxSumsK || prof[0].found[i] != ks[i] ||
                !considered(ks[i]) || std::isnan(prof[0].sil[i]))
                continue;
            by.push_back({prof[0].sil[i], ks[i]});
        }
        std::sort(by.begin(), by.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<std::int64_t> order;
        for (const auto& x : by) order.push_back(x.second);
        return order;
    };

    /* the evidence of the sums of squares against the first `draws`
     * draws; the largest z among the k considered, NaN when none */
    auto sums_evidence = [&](int draws) {
        std::vector<double> v((std::size_t)draws);
        const std::int64_t one = at(1);
        double top_z = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = 0; i < nk; ++i) {
            KEvidence& e = ev[i];
            if (e.k > kMaxSumsK) break;
            if (e.k == 1) continue;
            const double t = prof[0].log_sums[i] - prof[0].log_sums[one];
            double mean[2], gap[2], sd[2], z[2];
            over_draws(draws, v,
                       [i, one](const Profile& p) { return p.log_sums[i] - p.log_sums[one]; },
                       mean, sd);
            for (int r = 0; r < 2; ++r) {
                gap[r] = mean[r] - t;
                z[r] = gap[r] / sd[r];
            }
            const int r = smaller_z(z[0], z[1]);
            e.sums_against = r;
            e.sums_gap = gap[r];
            e.sums_spread = sd[r];
            e.sums_z = z[r];
            e.silhouette = prof[0].sil[i];
            const bool formed = e.found == e.k;
            e.sums_ok = formed && !std::isnan(e.sums_z) && e.sums_z >= kSumsZ;
            if (formed && considered(e.k) && !std::isnan(e.sums_z) &&
                !(e.sums_z <= top_z))
                top_z = e.sums_z;
        }
        return top_z;
    };

    /* the first tier: the stable k whose weakest gap ratio, at least
     * kLevelGapRatio, lies kGapRatioZ spreads above the references (each
     * a level of clusters
     * that come back), the most stable first and, among those as stable
     * within kStableTie, the largest (a finer level that comes back as
     * well is more of the structure) */
    auto levels = [&]() {
        std::vector<std::int64_t> order, rest;
        double top = 0.0;
        for (std::size_t i = nk; i-- > 0;)
            if (ev[i].stable && ev[i].k >= 2 && ev[i].found == ev[i].k && considered(ev[i].k) &&
                ev[i].gap_ratio >= kLevelGapRatio && ev[i].gap_ratio_z >= kGapRatioZ) {
                order.push_back(ev[i].k);
                top = std::max(top, ev[i].stability);
            }
        /* the most stable first, the finer of those within kStableTie */
        std::stable_partition(order.begin(), order.end(), [&](std::int64_t k) {
            return ev[at(k)].stability >= top - kStableTie;
        });
        return order;
    };
    /* whether a level is clear: its cut edges are all gaps and the next
     * finer cut does not come back as well */
    auto clear_level = [&](std::int64_t k) {
        const std::int64_t j = at(k + 1);
        return ev[at(k)].gap_ok && !(j >= 0 && ev[j].stable);
    };
    /* the second tier's gaps: the k whose cut edges are all gaps, lying
     * kLooseGapRatioZ spreads above the references, whose clusters come
     * back at kLooseStable; the largest first */
    auto loose_levels = [&]() {
        std::vector<std::int64_t> order;
        for (std::size_t i = nk; i-- > 0;) {
            const KEvidence& e = ev[i];
            if (e.k >= 2 && e.found == e.k && considered(e.k) && e.gap_ratio >= kGapRatio &&
                e.gap_ratio_z >= kLooseGapRatioZ && e.stability >= kLooseStable &&
                !(1.0 - e.stability > kInstability * (1.0 - e.stability_ref)))
                order.push_back(e.k);
        }
        return order;
    };
    /* the k whose gaps pass but whose clusters do not all come back, best
     * by the fall of the weakest gap ratio at k + 1 */
    auto unstable_gaps = [&]() {
        const bool stable = false;
        std::vector<std::pair<double, std::int64_t>> by_drop;
        for (std::size_t i = 0; i < nk; ++i) {
            if (!ev[i].gap_ok || ev[i].stable != stable || !considered(ev[i].k)) continue;
            const std::int64_t j = at(ev[i].k + 1);
            double next = ev[i].gap_ratio_ref;
            if (j >= 0 && ev[j].found == ev[j].k && !std::isnan(ev[j].gap_ratio))
                next = ev[j].gap_ratio;
            /* without references, a k beyond the last formed falls to a ratio of 1 */
            if (std::isnan(next)) next = 1.0;
            by_drop.push_back({std::log(ev[i].gap_ratio) - std::log(next), ev[i].k});
        }
        std::sort(by_drop.begin(), by_drop.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<std::int64_t> order;
        for (const auto& x : by_drop) order.push_back(x.second);
        return order;
    };

    /* the draws in two rounds: kFirstDraws of each reference, and the
     * others only where the first leave the decision unclear (a
     * deterministic rule: the same data and seed give the same draws) */
    int draws = 0;
    bool gap_clear = true;
    if (coordinates) {
        run(profiles(0, kFirstDraws, true), kSeparations);
        draws = kFirstDraws;
        gap_clear = gap_evidence(draws);
        if (!gap_clear) {
            run(profiles(kFirstDraws, max_draws, false), kSeparations);
            draws = max_draws;
            gap_evidence(draws);
        }
        stability_evidence(draws);
    } else {
        /* the whole tree's own cuts */
        tree_profile(prof[0], tree, ks, s.cut, hooks);
        gap_evidence(0);
    }
    out.order = levels();
    std::vector<std::int64_t> unstable = unstable_gaps();
    std::vector<std::int64_t> best; /* by silhouette */
    double top_z = kNaN;
    if (out.order.empty() && coordinates) {
        /* second tier: sums of squares against the references, and the
         * silhouette of the sample; the other draws too where the first
         * leave the strength of the evidence unclear */
        run(profiles(0, draws, true), kSums);
        best = by_silhouette();
        auto best_z = [&]() {
            return best.empty() ? kNaN : ev[at(best[0])].sums_z;
        };
        top_z = sums_evidence(draws);
        const bool clear = top_z >= 2.0 * kSumsZ || best_z() >= 2.0 * kBestZ ||
                           (top_z < 0.5 * kWeakZ && !(best_z() >= 0.5 * kBestZ));
        if (draws < max_draws && !clear) {
            run(profiles(draws, max_draws, false), kSeparations);
            run(profiles(draws, max_draws, false), kSums);
            draws = max_draws;
            gap_evidence(draws);
            stability_evidence(draws);
            out.order = levels();
            unstable = unstable_gaps();
            top_z = sums_evidence(draws);
        }
        out.sums_measured = true;
        if (!best.empty() && ev[at(best[0])].sums_z >= kBestZ) ev[at(best[0])].sums_ok = true;
        const std::vector<std::int64_t> loose = loose_levels();
        if (out.order.empty() && !loose.empty()) {
            out.rule = KChoice::kGap;
            out.strength = KChoice::kModerate;
            out.order = loose;
        } else if (out.order.empty()) {
            if (top_z >= kSumsZ || best_z() >= kBestZ) {
                out.rule = KChoice::kSums;
                out.strength = KChoice::kModerate;
                out.order = best;
            } else if (top_z >= kWeakZ || !unstable.empty()) {
                out.strength = KChoice::kWeak;
            }
        }
    }
    if (!out.order.empty() && out.rule == KChoice::kNone) {
        out.rule = KChoice::kGap;
        out.strength = clear_level(out.order[0]) ? KChoice::kClear : KChoice::kModerate;
    } else if (out.order.empty() && !coordinates && !unstable.empty()) {
        /* without coordinates there are no copies: gaps alone */
        out.rule = KChoice::kGap;
        out.strength = KChoice::kModerate;
        out.order = unstable;
    }
    /* the best partition seen where none is supported: gaps that pass,
     * then the best silhouettes, then every k considered that formed */
    if (out.order.empty()) {
        std::vector<std::int64_t> near = unstable;
        for (std::int64_t k : best) near.push_back(k);
        for (std::size_t i = 0; i < nk; ++i)
            if (ks[i] >= 2 && considered(ks[i]) && ev[i].found == ks[i]) near.push_back(ks[i]);
        std::vector<std::int64_t> seen;
        for (std::int64_t k : near)
            if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
        out.best_k = seen.empty() ? 0 : seen[0];
        if (!has_one) {
            out.order = seen;
            out.rule = unstable.empty() ? KChoice::kNone : KChoice::kGap;
        }
    }
    out.draws = draws;
    out.copies = coordinates ? kSampleCopies : 0;
    out.chosen = out.order.empty() ? 1 : out.order[0];
    if (out.chosen > 1) out.best_k = out.chosen;
    for (std::size_t i = 0; i < nk; ++i)
        if (considered(ev[i].k) || ev[i].k == 1) out.evidence.push_back(ev[i]);
    return out;
}

/* The choice of k among s.ks.  A range that grows (s.grow, the default
 * range) is considered in stages: up to kFewestTopK, then twice as far
 * while the chosen k lies in the upper half of the stage or a k in its
 * upper quarter cuts gaps alone (every cut edge a gap, kGapRatioZ spreads
 * above the references), up to its end; data with few clusters cost the first
 * stage only. */
inline KChoice choose_k(const TreeEdges& tree, const Points& pts, const ChoiceSettings& s,
                        const TreeBuilder& build, Hooks& hooks)
{
    if (!s.grow || s.ks.empty() || s.ks.back() <= kFewestTopK)
        return choose_among(tree, pts, s, build, hooks);
    ChoiceSettings stage = s;
    for (std::int64_t top = kFewestTopK;; top *= 2) {
        stage.ks.clear();
        for (std::int64_t k : s.ks)
            if (k <= top) stage.ks.push_back(k);
        KChoice c = choose_among(tree, pts, stage, build, hooks);
        /* the structure goes on: the chosen k in the upper half, or a k
         * in the upper quarter still cutting gaps alone */
        bool on = 2 * c.chosen > top;
        for (const KEvidence& e : c.evidence)
            if (4 * e.k > 3 * top && e.gap_ok) on = true;
        if (top >= s.ks.back() || !on) return c;
    }
}

} /* namespace korvane */

#endif
