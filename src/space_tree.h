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

    bool is_leaf(index_t v) const { return nodes[v].left == kNoIndex; }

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

private:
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


class KdTree : public SpaceTree
{
public:
    std::vector<double> box; /* 2*d per node: lower corner, upper corner */

    KdTree(const double* X, std::int64_t n_, std::int64_t d_, double scale_, Hooks& hooks)
        : SpaceTree(X, n_, d_, scale_)
    {
        build([this](std::vector<index_t>& perm, index_t lo, index_t hi) {
            return split_widest(perm, lo, hi);
        }, hooks);
        box.resize(2 * d * nodes.size());
        for (std::int64_t v = (std::int64_t)nodes.size() - 1; v >= 0; --v) set_box(v);
    }

    double lower_bound(index_t v, const double* x) const
    {
        const double* lo = &box[2 * d * v];
        return box_sq_dist(x, lo, lo + d, d);
    }

private:
    /* median split of the coordinate along which the points spread most */
    index_t split_widest(std::vector<index_t>& perm, index_t lo, index_t hi) const
    {
        std::int64_t best_k = 0;
        double best_extent = -1.0;
        for (std::int64_t k = 0; k < d; ++k) {
            double mn = pts[perm[lo] * d + k], mx = mn;
            for (index_t i = lo + 1; i < hi; ++i) {
                const double x = pts[perm[i] * d + k];
                mn = std::min(mn, x);
                mx = std::max(mx, x);
            }
            if (mx - mn > best_extent) {
                best_extent = mx - mn;
                best_k = k;
            }
        }
        const index_t mid = lo + (hi - lo) / 2;
        const double* base = pts.data() + best_k;
        const std::int64_t dd = d;
        std::nth_element(perm.begin() + lo, perm.begin() + mid, perm.begin() + hi,
                         [base, dd](index_t a, index_t b) { return base[a * dd] < base[b * dd]; });
        return mid;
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
    std::vector<double> centre; /* d per node */
    std::vector<double> radius; /* per node, rounded up */

    BallTree(const double* X, std::int64_t n_, std::int64_t d_, double scale_, Hooks& hooks)
        : SpaceTree(X, n_, d_, scale_), proj_(n_)
    {
        build([this](std::vector<index_t>& perm, index_t lo, index_t hi) {
            return split_far_pair(perm, lo, hi);
        }, hooks);
        proj_ = std::vector<double>();
        centre.resize(d * nodes.size());
        radius.resize(nodes.size());
        slack_ = 8.0 * (double)(d + 4) * std::numeric_limits<double>::epsilon();
        for (std::int64_t v = 0; v < (std::int64_t)nodes.size(); ++v) set_ball(v);
    }

    /* (|x - centre| - radius)^2, lowered by more than the rounding errors
     * of the three distances involved. */
    double lower_bound(index_t v, const double* x) const
    {
        const double dc = std::sqrt(sq_dist(x, &centre[v * d], d));
        const double gap = dc - radius[v] - slack_ * (dc + radius[v]);
        if (!(gap > 0.0)) return 0.0;
        return gap * gap * (1.0 - slack_);
    }

private:
    std::vector<double> proj_; /* scratch of the build: projections by position */
    double slack_ = 0.0;

    /* median split along the line from a point far from the first one to
     * the point farthest from that */
    index_t split_far_pair(std::vector<index_t>& perm, index_t lo, index_t hi)
    {
        const index_t a = farthest(perm, lo, hi, point(perm[lo]));
        const index_t b = farthest(perm, lo, hi, point(a));
        const double* pa = point(a);
        const double* pb = point(b);
        for (index_t i = lo; i < hi; ++i) {
            const double* x = point(perm[i]);
            double s = 0.0;
            for (std::int64_t k = 0; k < d; ++k) s += (x[k] - pa[k]) * (pb[k] - pa[k]);
            proj_[perm[i]] = s;
        }
        const index_t mid = lo + (hi - lo) / 2;
        const double* pr = proj_.data();
        std::nth_element(perm.begin() + lo, perm.begin() + mid, perm.begin() + hi,
                         [pr](index_t x, index_t y) { return pr[x] < pr[y]; });
        return mid;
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

    void set_ball(std::int64_t v)
    {
        const TreeNode& nd = nodes[v];
        double* c = &centre[v * d];
        std::fill(c, c + d, 0.0);
        for (index_t p = nd.lo; p < nd.hi; ++p) {
            const double* x = point(p);
            for (std::int64_t k = 0; k < d; ++k) c[k] += x[k];
        }
        const double m = (double)(nd.hi - nd.lo);
        for (std::int64_t k = 0; k < d; ++k) c[k] /= m;
        double r2 = 0.0;
        for (index_t p = nd.lo; p < nd.hi; ++p) r2 = std::max(r2, sq_dist(c, point(p), d));
        radius[v] = std::sqrt(r2) * (1.0 + slack_);
    }
};

} /* namespace korvane */

#endif
