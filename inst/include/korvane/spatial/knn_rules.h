/*  The k-nearest searches over a spatial tree, as rules of the traversal
 *  (spatial/search.h): KnnRule for one query point, KnnBatch for all points
 *  of one leaf at once.  Both find the k smallest (key, point number)
 *  pairs (geometry/neighbour_order.h), the query's own point included; core
 *  distances and Boruvka's candidate lists come from them
 *  (spatial/nearest_lists.h).
 *
 *  Plain C++ (no R headers).
 */

#ifndef KORVANE_SPATIAL_KNN_RULES_H
#define KORVANE_SPATIAL_KNN_RULES_H

#include <algorithm>
#include <cstdint>
#include <limits>

#include "korvane/geometry/metric.h"
#include "korvane/geometry/neighbour_order.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"

namespace korvane {

/* Neighbour of a k-nearest search: squared distance, point number and
 * position; ordered by (distance, point number). */
struct Neighbour
{
    double w;
    index_t orig, pos;
};

inline bool operator<(const Neighbour& x, const Neighbour& y)
{
    return nearer(x.w, x.orig, y.w, y.orig);
}


/* The k nearest positions to a query among the points of a tree, the
 * query's own point included when it is one of them; ties of
 * distance go to the smaller point number, so the result is the k
 * smallest (distance, number) pairs.  They are kept sorted: k is small,
 * and an insertion moves a few entries where a heap would sift. */
template <class Tree>
class KnnRule
{
public:
    KnnRule(const Tree& tree, std::int64_t n_nearest)
        : tree_(tree), n_nearest_(n_nearest), nb_(n_nearest)
    {
    }

    /* A search from x; with a ceiling, only for points at keys below it
     * (fewer than k of them may be found). */
    void start(const double* x, double ceiling = std::numeric_limits<double>::infinity())
    {
        x_ = x;
        count_ = 0;
        ceiling_ = ceiling;
    }

    bool excluded(index_t) const { return false; }
    double bound(index_t, double lb) const { return lb; }

    bool may_improve(index_t v, double b) const
    {
        if (!(b < ceiling_)) return false;
        if (count_ < n_nearest_) return true;
        const Neighbour& top = nb_[n_nearest_ - 1];
        return nearer(b, tree_.node_min_orig[v], top.w, top.orig);
    }

    void leaf(index_t lo, index_t hi)
    {
        const std::int64_t d = tree_.d;
        for (index_t q = lo; q < hi; ++q) {
            if (count_ < n_nearest_) {
                const double s = metric_key(tree_.metric, x_, tree_.point(q), d);
                if (s < ceiling_) insert(Neighbour{s, tree_.orig[q], q});
                continue;
            }
            const double top = nb_[n_nearest_ - 1].w;
            const double s = metric_key_within(tree_.metric, x_, tree_.point(q), d, top);
            if (s > top) continue;
            const Neighbour nb{s, tree_.orig[q], q};
            if (nb < nb_[n_nearest_ - 1]) insert(nb);
        }
    }

    /* The neighbours found, nearest first (the first found() of them). */
    const Buffer<Neighbour>& sorted() const { return nb_; }
    std::int64_t found() const { return count_; }

private:
    const Tree& tree_;
    std::int64_t n_nearest_;
    std::int64_t count_ = 0;
    double ceiling_ = std::numeric_limits<double>::infinity();
    const double* x_ = nullptr;
    Buffer<Neighbour> nb_; /* the first count_ are the nearest so far */

    void insert(const Neighbour& nb)
    {
        std::int64_t i = count_ < n_nearest_ ? count_++ : n_nearest_ - 1;
        while (i > 0 && nb < nb_[i - 1]) {
            nb_[i] = nb_[i - 1];
            --i;
        }
        nb_[i] = nb;
    }
};


/* KnnRule for all points of one leaf at once (traverse_batch): the k
 * nearest (distance, number) pairs of each, the leaf's own points first.
 * D is the number of dimensions when fixed at compile time, else 0. */
template <class Tree, int D>
class KnnBatch
{
public:
    KnnBatch(const Tree& tree, std::int64_t n_nearest)
        : t_(tree), n_nearest_(n_nearest), w_(kLeafSize * n_nearest),
          orig_(kLeafSize * n_nearest), pos_(kLeafSize * n_nearest)
    {
    }

    /* Starts the queries of leaf q with each other's distances; returns
     * the points looked at. */
    std::int64_t start(index_t q)
    {
        q_ = q;
        lo_ = t_.nodes[q].lo;
        m_ = t_.nodes[q].hi - lo_;
        const std::int64_t d = t_.d;
        double dist[kLeafSize * kLeafSize];
        for (index_t i = 0; i < m_; ++i) {
            dist[i * m_ + i] = 0.0;
            const double* x = t_.point(lo_ + i);
            for (index_t j = i + 1; j < m_; ++j)
                dist[i * m_ + j] = dist[j * m_ + i] = metric_key_fixed<D>(t_.metric, x, t_.point(lo_ + j), d);
        }
        const index_t* orig = &t_.orig[lo_];
        for (index_t i = 0; i < m_; ++i) {
            count_[i] = 0;
            top_[i] = std::numeric_limits<double>::infinity();
            for (index_t j = 0; j < m_; ++j) offer(i, dist[i * m_ + j], orig[j], lo_ + j);
        }
        set_limit();
        return (std::int64_t)m_ * m_;
    }

    bool excluded(index_t v) const { return v == q_; }
    double bound(index_t, double lb) const { return lb; }

    bool may_improve(index_t v, double b) const
    {
        if (b != limit_) return b < limit_;
        for (index_t i = 0; i < m_; ++i) {
            if (count_[i] == n_nearest_ && top_[i] == b && t_.node_min_orig[v] < orig_[i * n_nearest_ + n_nearest_ - 1])
                return true;
        }
        return false;
    }

    std::int64_t leaf(index_t v)
    {
        const TreeNode& nd = t_.nodes[v];
        const std::int64_t d = t_.d;
        const index_t lo = nd.lo, hi = nd.hi;
        const double* pts = t_.point(0);
        const index_t* orig = t_.orig.data();
        const index_t min_orig = t_.node_min_orig[v];
        std::int64_t work = 0;
        for (index_t i = 0; i < m_; ++i) {
            const double* x = t_.point(lo_ + i);
            const double lb = t_.lower_bound(v, x);
            if (lb > top_[i]) continue;
            if (lb == top_[i] && min_orig >= orig_[i * n_nearest_ + n_nearest_ - 1]) continue;
            work += hi - lo;
            for (index_t p = lo; p < hi; ++p) {
                const double s = metric_key_fixed<D>(t_.metric, x, pts + (std::int64_t)p * d, d);
                if (s <= top_[i]) offer(i, s, orig[p], p);
            }
        }
        set_limit();
        return work;
    }

    index_t queries() const { return m_; }

    /* The positions of the neighbours of the leaf's i-th point, nearest
     * first, and their squared distances. */
    const index_t* positions(index_t i) const { return &pos_[i * n_nearest_]; }
    const double* distances(index_t i) const { return &w_[i * n_nearest_]; }

private:
    const Tree& t_;
    std::int64_t n_nearest_;
    /* k neighbours per query, the first count_ sorted by (distance,
     * number): kept in three arrays, so that an insertion moves numbers
     * of one size */
    Buffer<double> w_;
    Buffer<index_t> orig_, pos_;
    std::int64_t count_[kLeafSize];
    double top_[kLeafSize]; /* the k-th distance of a full list, else infinity */
    index_t q_ = 0, lo_ = 0, m_ = 0;
    double limit_ = 0.0; /* the largest of top_ */

    KORVANE_INLINE void offer(index_t i, double w, index_t o, index_t pos)
    {
        double* nw = &w_[i * n_nearest_];
        index_t* no = &orig_[i * n_nearest_];
        index_t* np = &pos_[i * n_nearest_];
        std::int64_t c = count_[i];
        if (c == n_nearest_ && !nearer(w, o, nw[n_nearest_ - 1], no[n_nearest_ - 1])) return;
        insert_nearer(nw, no, np, c < n_nearest_ ? c++ : n_nearest_ - 1, w, o, pos);
        count_[i] = c;
        if (c == n_nearest_) top_[i] = nw[n_nearest_ - 1];
    }

    void set_limit()
    {
        double l = 0.0;
        for (index_t i = 0; i < m_; ++i) l = std::max(l, top_[i]);
        limit_ = l;
    }
};

} /* namespace korvane */

#endif
