/*  Spatial trees over a PointSet: a k-d tree (median splits of the widest
 *  coordinate, bounding boxes) and a ball tree (median splits along the
 *  line through two far apart points, bounding balls).
 *
 *  Plain C++ (no R headers).  The points are reordered so that every node
 *  holds the positions lo..hi-1; nodes are stored in preorder.  Both trees
 *  give lower_bound(v, x): at most the squared distance from x to any
 *  point of node v, rounding included.  The traversal in tree_search.h
 *  takes either.
 */

#ifndef KORVANE_SPACE_TREE_H
#define KORVANE_SPACE_TREE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "distance.h"
#include "hooks.h"
#include "point_set.h"

namespace korvane {

/* Points per leaf, at most. */
constexpr std::int64_t kLeafSize = 16;

struct TreeNode
{
    index_t lo, hi;
    index_t left, right; /* kNoIndex at a leaf */
};

class SpaceTree : public PointSet
{
public:
    std::vector<TreeNode> nodes;
    std::vector<index_t> node_min_orig; /* smallest point number in a node */

    /* Smallest value of `value` (by position) in each node. */
    std::vector<double> node_minimum(const std::vector<double>& value) const
    {
        std::vector<double> m(nodes.size());
        for (std::int64_t v = (std::int64_t)nodes.size() - 1; v >= 0; --v) {
            const TreeNode& nd = nodes[v];
            if (nd.left == kNoIndex) {
                double x = value[nd.lo];
                for (index_t p = nd.lo + 1; p < nd.hi; ++p) x = std::min(x, value[p]);
                m[v] = x;
            } else {
                m[v] = std::min(m[nd.left], m[nd.right]);
            }
        }
        return m;
    }

protected:
    SpaceTree(const double* X, std::int64_t n_, std::int64_t d_, double scale_)
        : PointSet(X, n_, d_, scale_)
    {
    }

    /* Splits positions perm[lo..hi) (points at their current positions)
     * with `split(perm, lo, hi)`, which reorders them and returns the
     * middle, until nodes have at most kLeafSize points; then moves the
     * points into that order.  Explicit stack: no recursion. */
    template <class Split>
    void build(Split split, Hooks& hooks)
    {
        std::vector<index_t> perm(n);
        for (std::int64_t i = 0; i < n; ++i) perm[i] = (index_t)i;
        nodes.reserve(2 * (n / kLeafSize + 1));
        struct Pending { index_t node; };
        std::vector<Pending> stack;
        if (n > 0) {
            nodes.push_back(TreeNode{0, (index_t)n, kNoIndex, kNoIndex});
            stack.push_back(Pending{0});
        }
        /* children are pushed right first, so nodes come out in preorder */
        std::vector<index_t> order;
        order.reserve(2 * (n / kLeafSize + 1));
        while (!stack.empty()) {
            const index_t v = stack.back().node;
            stack.pop_back();
            order.push_back(v);
            const index_t lo = nodes[v].lo, hi = nodes[v].hi;
            if (hi - lo <= kLeafSize) continue;
            const index_t mid = split(perm, lo, hi);
            hooks.tick((std::int64_t)(hi - lo) * d);
            const index_t l = (index_t)nodes.size();
            nodes.push_back(TreeNode{lo, mid, kNoIndex, kNoIndex});
            nodes.push_back(TreeNode{mid, hi, kNoIndex, kNoIndex});
            nodes[v].left = l;
            nodes[v].right = l + 1;
            stack.push_back(Pending{(index_t)(l + 1)});
            stack.push_back(Pending{l});
        }
        renumber_preorder(order);
        keyed_ = std::vector<Keyed>();
        permute(perm);
        node_min_orig.resize(nodes.size());
        for (std::int64_t v = (std::int64_t)nodes.size() - 1; v >= 0; --v) {
            const TreeNode& nd = nodes[v];
            if (nd.left == kNoIndex) {
                index_t o = orig[nd.lo];
                for (index_t p = nd.lo + 1; p < nd.hi; ++p) o = std::min(o, orig[p]);
                node_min_orig[v] = o;
            } else {
                node_min_orig[v] = std::min(node_min_orig[nd.left], node_min_orig[nd.right]);
            }
        }
    }

    /* Puts the positions perm[lo..hi) in order of key(position) as far as
     * the median: returns mid, with smaller keys before it and larger ones
     * after.  The keys are gathered next to their positions first, so
     * that the selection runs over contiguous memory. */
    template <class Key>
    index_t split_at_median(std::vector<index_t>& perm, index_t lo, index_t hi, Key key)
    {
        keyed_.resize(hi - lo);
        for (index_t i = lo; i < hi; ++i) keyed_[i - lo] = Keyed{key(perm[i]), perm[i]};
        const index_t mid = lo + (hi - lo) / 2;
        std::nth_element(keyed_.begin(), keyed_.begin() + (mid - lo), keyed_.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (index_t i = lo; i < hi; ++i) perm[i] = keyed_[i - lo].pos;
        return mid;
    }

private:
    struct Keyed
    {
        double key;
        index_t pos;
    };
    std::vector<Keyed> keyed_; /* scratch of the build */

    /* Stores the nodes in the order `order` (old numbers). */
    void renumber_preorder(const std::vector<index_t>& order)
    {
        std::vector<index_t> renum(nodes.size());
        for (std::size_t i = 0; i < order.size(); ++i) renum[order[i]] = (index_t)i;
        std::vector<TreeNode> out(nodes.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            TreeNode nd = nodes[order[i]];
            if (nd.left != kNoIndex) {
                nd.left = renum[nd.left];
                nd.right = renum[nd.right];
            }
            out[i] = nd;
        }
        nodes.swap(out);
    }
};


/* Bounding balls of the nodes of a tree: centres (the mean of a node's
 * points) and radii rounded up, for lower bounds that stay meaningful in
 * many dimensions. */
class Balls
{
public:
    void set(const SpaceTree& t)
    {
        d_ = t.d;
        slack_ = 8.0 * (double)(t.d + 4) * std::numeric_limits<double>::epsilon();
        centre_.assign(t.d * t.nodes.size(), 0.0);
        radius_.assign(t.nodes.size(), 0.0);
        for (std::int64_t v = 0; v < (std::int64_t)t.nodes.size(); ++v) set_ball(t, v);
    }

    /* (|x - centre| - radius)^2, lowered by more than the rounding errors
     * of the three distances involved. */
    KORVANE_INLINE double lower_bound(index_t v, const double* x) const
    {
        const double dc = std::sqrt(sq_dist(x, &centre_[v * d_], d_));
        const double gap = dc - radius_[v] - slack_ * (dc + radius_[v]);
        if (!(gap > 0.0)) return 0.0;
        return gap * gap * (1.0 - slack_);
    }

private:
    std::int64_t d_ = 0;
    double slack_ = 0.0;
    std::vector<double> centre_; /* d per node */
    std::vector<double> radius_;

    void set_ball(const SpaceTree& t, std::int64_t v)
    {
        const TreeNode& nd = t.nodes[v];
        double* c = &centre_[v * d_];
        for (index_t p = nd.lo; p < nd.hi; ++p) {
            const double* x = t.point(p);
            for (std::int64_t k = 0; k < d_; ++k) c[k] += x[k];
        }
        const double m = (double)(nd.hi - nd.lo);
        for (std::int64_t k = 0; k < d_; ++k) c[k] /= m;
        double r2 = 0.0;
        for (index_t p = nd.lo; p < nd.hi; ++p) r2 = std::max(r2, sq_dist(c, t.point(p), d_));
        radius_[v] = std::sqrt(r2) * (1.0 + slack_);
    }
};


/* In kBlockedDims dimensions and more the k-d tree bounds its nodes by
 * balls too, and takes the larger of the two bounds. */
class KdTree : public SpaceTree
{
public:
    std::vector<double> box; /* 2*d per node: lower corner, upper corner */

    KdTree(const double* X, std::int64_t n_, std::int64_t d_, double scale_, Hooks& hooks)
        : SpaceTree(X, n_, d_, scale_), with_balls_(d_ >= kBlockedDims)
    {
        build([this](std::vector<index_t>& perm, index_t lo, index_t hi) {
            return split_widest(perm, lo, hi);
        }, hooks);
        box.resize(2 * d * nodes.size());
        for (std::int64_t v = (std::int64_t)nodes.size() - 1; v >= 0; --v) set_box(v);
        if (with_balls_) balls_.set(*this);
    }

    KORVANE_INLINE double lower_bound(index_t v, const double* x) const
    {
        const double* lo = &box[2 * d * v];
        const double b = box_sq_dist(x, lo, lo + d, d);
        return with_balls_ ? std::max(b, balls_.lower_bound(v, x)) : b;
    }

private:
    bool with_balls_;
    Balls balls_;

    /* median split of the coordinate along which the points spread most */
    index_t split_widest(std::vector<index_t>& perm, index_t lo, index_t hi)
    {
        std::vector<double> mn(point(perm[lo]), point(perm[lo]) + d);
        std::vector<double> mx(mn);
        for (index_t i = lo + 1; i < hi; ++i) {
            const double* x = point(perm[i]);
            for (std::int64_t k = 0; k < d; ++k) {
                mn[k] = std::min(mn[k], x[k]);
                mx[k] = std::max(mx[k], x[k]);
            }
        }
        std::int64_t best_k = 0;
        for (std::int64_t k = 1; k < d; ++k)
            if (mx[k] - mn[k] > mx[best_k] - mn[best_k]) best_k = k;
        return split_at_median(perm, lo, hi, [this, best_k](index_t p) {
            return pts[p * d + best_k];
        });
    }

    void set_box(std::int64_t v)
    {
        double* lo = &box[2 * d * v];
        double* hi = lo + d;
        const TreeNode& nd = nodes[v];
        if (nd.left == kNoIndex) {
            std::copy(point(nd.lo), point(nd.lo) + d, lo);
            std::copy(point(nd.lo), point(nd.lo) + d, hi);
            for (index_t p = nd.lo + 1; p < nd.hi; ++p) {
                const double* x = point(p);
                for (std::int64_t k = 0; k < d; ++k) {
                    lo[k] = std::min(lo[k], x[k]);
                    hi[k] = std::max(hi[k], x[k]);
                }
            }
        } else {
            const double* l = &box[2 * d * nd.left];
            const double* r = &box[2 * d * nd.right];
            for (std::int64_t k = 0; k < d; ++k) {
                lo[k] = std::min(l[k], r[k]);
                hi[k] = std::max(l[k + d], r[k + d]);
            }
        }
    }
};


class BallTree : public SpaceTree
{
public:
    BallTree(const double* X, std::int64_t n_, std::int64_t d_, double scale_, Hooks& hooks)
        : SpaceTree(X, n_, d_, scale_)
    {
        build([this](std::vector<index_t>& perm, index_t lo, index_t hi) {
            return split_far_pair(perm, lo, hi);
        }, hooks);
        balls_.set(*this);
    }

    KORVANE_INLINE double lower_bound(index_t v, const double* x) const
    {
        return balls_.lower_bound(v, x);
    }

private:
    Balls balls_;

    /* median split along the line from a point far from the first one to
     * the point farthest from that */
    index_t split_far_pair(std::vector<index_t>& perm, index_t lo, index_t hi)
    {
        const index_t a = farthest(perm, lo, hi, point(perm[lo]));
        const index_t b = farthest(perm, lo, hi, point(a));
        const double* pa = point(a);
        const double* pb = point(b);
        return split_at_median(perm, lo, hi, [this, pa, pb](index_t p) {
            const double* x = point(p);
            double s = 0.0;
            for (std::int64_t k = 0; k < d; ++k) s += (x[k] - pa[k]) * (pb[k] - pa[k]);
            return s;
        });
    }

    index_t farthest(const std::vector<index_t>& perm, index_t lo, index_t hi,
                     const double* from) const
    {
        index_t best = perm[lo];
        double bd = -1.0;
        for (index_t i = lo; i < hi; ++i) {
            const double s = sq_dist(from, point(perm[i]), d);
            if (s > bd) {
                bd = s;
                best = perm[i];
            }
        }
        return best;
    }
};

} /* namespace korvane */

#endif
