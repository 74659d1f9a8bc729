/*  The searches of Boruvka's algorithm over a spatial tree, as rules of
 *  the traversal (spatial/search.h): from a point, the lightest edge to a
 *  point of another component (OutsideRule), and the same for several
 *  points of one leaf at once (OutsideBatch).  Weights are squared mutual
 *  reachability distances max(core2(p), core2(q), d2(p, q)) (keys of the
 *  tree's metric), compared under the total edge order (base/edge.h).
 *
 *  Plain C++ (no R headers).  The driver that runs them is mst/boruvka.h.
 */

#ifndef KORVANE_MST_BORUVKA_RULES_H
#define KORVANE_MST_BORUVKA_RULES_H

#include <algorithm>
#include <cstdint>

#include "korvane/base/edge.h"
#include "korvane/geometry/metric.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"

namespace korvane {

/* Boruvka's search from one point: the lightest edge, in the total edge
 * order, to a point of another component, weights being squared mutual
 * reachability distances max(core2(p), core2(q), d2(p, q)). */
template <class Tree>
class OutsideRule
{
public:
    OutsideRule(const Tree& tree, const Buffer<double>& core2,
                const Buffer<double>& node_core2, const Buffer<index_t>& comp,
                const Buffer<index_t>& node_comp)
        : t_(tree), core2_(core2), node_core2_(node_core2), comp_(comp),
          node_comp_(node_comp)
    {
    }

    /* A search from position p for an edge preceding `best`. */
    void start(index_t p, const Edge& best)
    {
        qc_ = comp_[p];
        qcore_ = core2_[p];
        qorig_ = t_.orig[p];
        x_ = t_.point(p);
        best_ = best;
        found_ = kNoIndex;
    }

    bool excluded(index_t v) const { return node_comp_[v] == qc_; }

    double bound(index_t v, double lb) const
    {
        return std::max(std::max(qcore_, node_core2_[v]), lb);
    }

    /* At an equal weight only a smaller pair of point numbers wins, and
     * the smallest pair a node can give joins the query to the node's
     * smallest point number; without this, many duplicate points would
     * make every search visit the whole tree. */
    bool may_improve(index_t v, double b) const
    {
        if (b != best_.w) return b < best_.w;
        const Edge e = make_edge(b, qorig_, t_.node_min_orig[v]);
        return e < best_;
    }

    void leaf(index_t lo, index_t hi)
    {
        for (index_t j = lo; j < hi; ++j) {
            if (comp_[j] == qc_) continue;
            const double c = std::max(qcore_, core2_[j]);
            if (c > best_.w) continue;
            const double w = std::max(c, metric_key_within(t_.metric, x_, t_.point(j), t_.d, best_.w));
            if (w > best_.w) continue;
            const Edge e = make_edge(w, qorig_, t_.orig[j]);
            if (e < best_) {
                best_ = e;
                found_ = j;
            }
        }
    }

    const double* query() const { return x_; }
    index_t found() const { return found_; }
    const Edge& best() const { return best_; }

private:
    const Tree& t_;
    const Buffer<double>& core2_;
    const Buffer<double>& node_core2_;
    const Buffer<index_t>& comp_;
    const Buffer<index_t>& node_comp_;
    index_t qc_ = 0;
    double qcore_ = 0.0;
    index_t qorig_ = 0;
    const double* x_ = nullptr;
    Edge best_ = no_edge();
    index_t found_ = kNoIndex;
};


/* OutsideRule for several points of one leaf at once (traverse_batch),
 * each with its own component and its own edge to beat. */
template <class Tree, int D>
class OutsideBatch
{
public:
    OutsideBatch(const Tree& tree, const Buffer<double>& core2,
                 const Buffer<double>& node_core2, const Buffer<index_t>& comp,
                 const Buffer<index_t>& node_comp)
        : t_(tree), core2_(core2), node_core2_(node_core2), comp_(comp), node_comp_(node_comp)
    {
    }

    /* Starts searches from the positions p[0..m-1] of one leaf, each for
     * an edge preceding best[i]. */
    void start(const index_t* p, const Edge* best, index_t m)
    {
        m_ = m;
        common_ = comp_[p[0]];
        min_core_ = core2_[p[0]];
        for (index_t i = 0; i < m; ++i) {
            Query& y = y_[i];
            y.p = p[i];
            y.c = comp_[p[i]];
            y.core = core2_[p[i]];
            y.orig = t_.orig[p[i]];
            y.x = t_.point(p[i]);
            y.best = best[i];
            y.found = kNoIndex;
            if (y.c != common_) common_ = kNoIndex;
            min_core_ = std::min(min_core_, y.core);
        }
        set_limit();
    }

    bool excluded(index_t v) const { return node_comp_[v] != kNoIndex && node_comp_[v] == common_; }

    double bound(index_t v, double lb) const
    {
        return std::max(std::max(min_core_, node_core2_[v]), lb);
    }

    bool may_improve(index_t v, double b) const
    {
        if (b != limit_) return b < limit_;
        for (index_t i = 0; i < m_; ++i) {
            const Query& y = y_[i];
            if (y.best.w == b && make_edge(b, y.orig, t_.node_min_orig[v]) < y.best) return true;
        }
        return false;
    }

    std::int64_t leaf(index_t v)
    {
        const TreeNode& nd = t_.nodes[v];
        const index_t nc = node_comp_[v];
        std::int64_t work = 0;
        for (index_t i = 0; i < m_; ++i) {
            Query& y = y_[i];
            if (nc == y.c) continue;
            const double b = std::max(std::max(y.core, node_core2_[v]), t_.lower_bound(v, y.x));
            if (b > y.best.w ||
                (b == y.best.w && !(make_edge(b, y.orig, t_.node_min_orig[v]) < y.best)))
                continue;
            work += nd.hi - nd.lo;
            for (index_t j = nd.lo; j < nd.hi; ++j) {
                if (comp_[j] == y.c) continue;
                const double c = std::max(y.core, core2_[j]);
                if (c > y.best.w) continue;
                const double w = std::max(c, metric_key_fixed<D>(t_.metric, y.x, t_.point(j), t_.d));
                if (w > y.best.w) continue;
                const Edge e = make_edge(w, y.orig, t_.orig[j]);
                if (e < y.best) {
                    y.best = e;
                    y.found = j;
                }
            }
        }
        set_limit();
        return work;
    }

    index_t found(index_t i) const { return y_[i].found; }
    const Edge& best(index_t i) const { return y_[i].best; }

private:
    struct Query
    {
        index_t p, c, orig, found;
        double core;
        const double* x;
        Edge best;
    };
    const Tree& t_;
    const Buffer<double>& core2_;
    const Buffer<double>& node_core2_;
    const Buffer<index_t>& comp_;
    const Buffer<index_t>& node_comp_;
    Query y_[kLeafSize];
    index_t m_ = 0;
    index_t common_ = kNoIndex; /* the queries' component when they share one */
    double min_core_ = 0.0;
    double limit_ = 0.0; /* the heaviest edge to beat */

    void set_limit()
    {
        double l = y_[0].best.w;
        for (index_t i = 1; i < m_; ++i) l = std::max(l, y_[i].best.w);
        limit_ = l;
    }
};

} /* namespace korvane */

#endif
