/*  Cutting one spanning tree into clusters under the size rule, for as
 *  many values of k as a caller asks: the incidence index is built once,
 *  and each cut runs the engine of cut/c_korvane.h over it.
 *
 *  Plain C++ (no R headers).  The size rule: an edge is removed, heaviest
 *  first, only when both pieces it leaves hold at least the threshold
 *  max(min_cluster_size, trunc(n_counted * min_cluster_factor / q))
 *  counted vertices, where q is k (or, adaptively, one more than the
 *  clusters formed so far); see CKorvane::threshold().
 */

#ifndef KORVANE_CUT_CUTTER_H
#define KORVANE_CUT_CUTTER_H

#include <algorithm>
#include <cstdint>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/setting_limits.h"
#include "korvane/base/types.h"
#include "korvane/cut/c_korvane.h"
#include "korvane/cut/graph.h"

namespace korvane {

/* How a tree is cut, besides the number of clusters. */
struct CutSettings
{
    std::int64_t min_cluster_size = 3;
    double min_cluster_factor = 0.25;
    bool skip_leaves = false; /* leaves count 0 and their edges are never cut */
    bool adaptive = false;    /* the threshold divides by one more than the clusters so far */
};

/* What stopped the cutting short of the k clusters asked for: nothing
 * (k formed), the size rule (no further edge leaves two pieces of at
 * least the threshold), or the smoothing M of the tree (the tree of plain
 * distances, M = 1, would have given more clusters; see cluster_tree()).
 * kShortfallNames, in the same order, are the names the bindings see. */
enum class Shortfall { none, size_rule, smoothing };
constexpr const char* kShortfallNames[] = {"none", "size_rule", "smoothing"};

/* The clusters of one cut. */
struct TreeCut
{
    std::int64_t k = 1;                /* clusters asked for */
    std::int64_t found = 1;            /* clusters formed, 1 .. k */
    RawBuffer<std::int32_t> labels;    /* cluster of each vertex, 0 .. found - 1 */
    RawBuffer<std::int64_t> cut_edges; /* edges removed, in order of removal */
    std::int64_t threshold = 0;        /* threshold in force when the cutting stopped */
    std::int64_t n_counted = 0;        /* vertices that count toward sizes */
    double quotient = 0.0;             /* n_counted * min_cluster_factor / q, q as when the
                                          cutting stopped short (k, or found + 1) */

    Shortfall shortfall() const { return found < k ? Shortfall::size_rule : Shortfall::none; }
};

/* The size threshold of the rule above for the counted vertices times the
 * factor, d, and the divisor q. */
inline std::int64_t size_threshold(std::int64_t min_cluster_size, double d, std::int64_t q)
{
    return CKorvane<double>::threshold(min_cluster_size, d, q);
}

/* Cuts of one tree.  The endpoints are borrowed and must outlive the
 * cutter; the edges must be in order of nondecreasing weight (the order
 * in which the engine examines them, heaviest and, among equal weights,
 * latest first). */
class TreeCutter
{
public:
    TreeCutter(const std::int64_t* ends, std::int64_t m, bool skip_leaves)
        : ends_(ends), m_(m), n_(m + 1), skip_leaves_(skip_leaves)
    {
        KORVANE_ASSERT(m >= 0);
        cumdeg_.resize(n_ + 1);
        inc_.resize(2 * m_);
        vertex_incidences(ends_, m_, n_, cumdeg_.data(), inc_.data());
        counted_.assign(n_, 1);
        n_counted_ = n_;
        if (skip_leaves_) {
            for (std::int64_t v = 0; v < n_; ++v) {
                if (cumdeg_[v + 1] - cumdeg_[v] < 2) {
                    counted_[v] = 0;
                    --n_counted_;
                }
            }
        }
    }

    /* The settings of a cut of a tree of n vertices for k clusters
     * (InputError). */
    static void check_cut(std::int64_t k, std::int64_t n, std::int64_t min_cluster_size,
                          double min_cluster_factor)
    {
        check_setting(Setting::k, (double)k, n);
        check_setting(Setting::min_cluster_size, (double)min_cluster_size);
        check_setting(Setting::min_cluster_factor, min_cluster_factor);
    }

    std::int64_t n_vertices() const { return n_; }
    std::int64_t n_edges() const { return m_; }
    std::int64_t n_counted() const { return n_counted_; }
    bool skip_leaves() const { return skip_leaves_; }

    /* Whether each vertex counts toward cluster sizes (all of them, or the
     * non-leaves when leaves are skipped). */
    const Buffer<std::uint8_t>& counted() const { return counted_; }

    /* The clusters of at most k of the tree's vertices' clusters under the
     * size rule, its settings checked first (InputError).  Edges that do
     * not form a tree are reported as EdgeListError (kNotATree). */
    TreeCut cut(std::int64_t k, std::int64_t min_cluster_size, double min_cluster_factor,
                bool adaptive, Hooks& hooks) const
    {
        check_cut(k, n_, min_cluster_size, min_cluster_factor);
        TreeCut out;
        out.k = k;
        out.n_counted = n_counted_;
        const double d = (double)n_counted_ * min_cluster_factor;
        if (m_ < 2) {
            /* one or two vertices: the engine's trees are larger.  Both
             * pieces of a two-vertex tree hold one vertex, and every vertex
             * of such a tree is a leaf. */
            const std::int64_t q = adaptive ? std::min<std::int64_t>(2, k) : k;
            out.threshold = size_threshold(min_cluster_size, d, q);
            out.quotient = d / (double)q;
            out.labels.assign(n_, 0);
            if (n_ == 2 && k == 2 && !skip_leaves_ && min_cluster_size <= 1) {
                out.labels[ends_[1]] = 1;
                out.cut_edges.assign(1, 0);
                out.found = 2;
            }
            return out;
        }
        CKorvane<double> engine(nullptr, ends_, m_, n_, skip_leaves_, cumdeg_.data(),
                                inc_.data());
        engine.set_hooks(&hooks);
        out.found = engine.compute(k, min_cluster_size, min_cluster_factor, adaptive);
        KORVANE_ASSERT(out.found >= 1 && out.found <= k);
        out.threshold = engine.get_threshold();
        out.quotient = d / (double)(adaptive ? out.found + 1 : k);
        const auto& lab = engine.get_labels();
        out.labels.resize(n_);
        for (std::int64_t v = 0; v < n_; ++v) out.labels[v] = (std::int32_t)lab[v];
        const auto& cut = engine.get_cut_edges();
        out.cut_edges.assign(cut.begin(), cut.end());
        return out;
    }

private:
    const std::int64_t* ends_;
    std::int64_t m_, n_;
    bool skip_leaves_;
    RawBuffer<std::int64_t> cumdeg_, inc_;
    Buffer<std::uint8_t> counted_;
    std::int64_t n_counted_ = 0;
};

} /* namespace korvane */

#endif
