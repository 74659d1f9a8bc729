/*  Spatial trees over a PointSet: a k-d tree (median splits of the widest
 *  coordinate, bounding boxes) and a ball tree (median splits along the
 *  line through two far apart points, bounding balls).
 *
 *  Plain C++ (no R headers).  The points are reordered so that every node
 *  holds the positions lo..hi-1; nodes are stored in preorder.  Both trees
 *  give lower_bound(v, x): at most the squared distance from x to any
 *  point of node v, rounding included, and pair_bound(u, v), the same for
 *  the points of two nodes.  The traversal in spatial/search.h
 *  takes either.
 */

#ifndef KORVANE_SPATIAL_SPACE_TREE_H
#define KORVANE_SPATIAL_SPACE_TREE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/point_set.h"
#include "korvane/spatial/balls.h"

namespace korvane {

/* Points per leaf, at most. */
constexpr std::int64_t kLeafSize = 16;

/* Subtrees that the parallel part of a build hands out, at least (per
 * thread), and the points below which a node is not split further for it. */
constexpr std::int64_t kBuildTasksPerThread = 8;
constexpr std::int64_t kBuildTaskPoints = 4096;

struct TreeNode
{
    index_t lo, hi;
    index_t left, right; /* kNoIndex at a leaf; left is always the next node */
};

/* Nodes of the tree over m points: m <= kLeafSize is a leaf, larger nodes
 * split at m / 2.  The sizes one level down are two consecutive numbers,
 * so a table of a few entries holds every count the build asks for. */
class SubtreeSizes
{
public:
    explicit SubtreeSizes(std::int64_t n)
    {
        /* sizes at depth t lie in {a, a + 1} with a = floor(n / 2^t) */
        Buffer<std::int64_t> a;
        for (std::int64_t m = n; ; m /= 2) {
            a.push_back(m);
            if (m <= kLeafSize) break;
        }
        for (std::int64_t t = (std::int64_t)a.size() - 1; t >= 0; --t) {
            add(a[t]);
            add(a[t] + 1);
        }
    }

    index_t nodes(std::int64_t m) const
    {
        for (const Entry& e : table_)
            if (e.m == m) return e.count;
        return count_of(m);
    }

private:
    struct Entry
    {
        std::int64_t m;
        index_t count;
    };
    Buffer<Entry> table_;

    index_t count_of(std::int64_t m) const
    {
        if (m <= kLeafSize) return 1;
        return 1 + nodes(m / 2) + nodes(m - m / 2);
    }

    void add(std::int64_t m)
    {
        for (const Entry& e : table_)
            if (e.m == m) return;
        table_.push_back(Entry{m, count_of(m)});
    }
};

class SpaceTree : public PointSet
{
public:
    Buffer<TreeNode> nodes;
    Buffer<index_t> node_min_orig; /* smallest point number in a node */

    /* The leaf nodes, in order of their positions (the nodes are in
     * preorder). */
    Buffer<index_t> leaf_nodes() const
    {
        Buffer<index_t> leaves;
        for (index_t v = 0; v < (index_t)nodes.size(); ++v)
            if (nodes[v].left == kNoIndex) leaves.push_back(v);
        return leaves;
    }

    /* Smallest value of `value` (by position) in each node. */
    template <class T>
    Buffer<T> node_minimum(const Buffer<T>& value) const
    {
        Buffer<T> m(nodes.size());
        for (std::int64_t v = (std::int64_t)nodes.size() - 1; v >= 0; --v) {
            const TreeNode& nd = nodes[v];
            if (nd.left == kNoIndex) {
                T x = value[nd.lo];
                for (index_t p = nd.lo + 1; p < nd.hi; ++p) x = std::min(x, value[p]);
                m[v] = x;
            } else {
                m[v] = std::min(m[nd.left], m[nd.right]);
            }
        }
        return m;
    }

    /* Nodes of a tree over n points. */
    static std::int64_t node_count(std::int64_t n)
    {
        return n > 0 ? SubtreeSizes(n).nodes(n) : 0;
    }

protected:
    SpaceTree(const double* X, std::int64_t n_, std::int64_t d_, double scale_)
        : PointSet(X, n_, d_, scale_)
    {
    }

    /* Builds the nodes in preorder, the points moving with them.  For
     * each node v over positions lo..hi-1, `describe(v, lo, hi, keys)`
     * records the node's bounds and, when the node is to be split, writes
     * keys[lo..hi-1]; the points are then put in order of their keys as
     * far as the middle (a selection on the points themselves), the
     * smaller half going left.  Nodes are split at m / 2, so the place of
     * every node in preorder is known beforehand: the top levels are split
     * one level at a time, then whole subtrees are built in parallel, and
     * the tree does not depend on the thread count.  No recursion. */
    template <class Describe>
    void build(Describe describe, ThreadPool& pool, Hooks& hooks)
    {
        const SubtreeSizes sizes(n);
        nodes.assign(node_count(n), TreeNode{0, 0, kNoIndex, kNoIndex});
        if (n == 0) {
            node_min_orig.assign(nodes.size(), 0);
            return;
        }
        Buffer<double> keys(n);
        Buffer<Task> level{Task{0, 0, (index_t)n}}, next;
        const std::int64_t want = kBuildTasksPerThread * pool.size();
        /* one level at a time while the subtrees are few and large */
        while ((std::int64_t)level.size() < want && pool.size() > 1) {
            bool large = false;
            for (const Task& t : level) large = large || t.hi - t.lo > kBuildTaskPoints;
            if (!large) break;
            next.assign(2 * level.size(), Task{kNoIndex, 0, 0});
            pool.run((std::int64_t)level.size(), 1, 0, hooks,
                     [&](std::int64_t b, std::int64_t e, int) {
                for (std::int64_t i = b; i < e; ++i) {
                    const Task t = level[i];
                    if (split_node(t, describe, sizes, keys)) {
                        const TreeNode& nd = nodes[t.v];
                        next[2 * i] = Task{nd.left, nodes[nd.left].lo, nodes[nd.left].hi};
                        next[2 * i + 1] = Task{nd.right, nodes[nd.right].lo, nodes[nd.right].hi};
                    }
                    pool.report((t.hi - t.lo) * d);
                }
            });
            level.clear();
            for (const Task& t : next)
                if (t.v != kNoIndex) level.push_back(t);
        }
        auto stacks = per_thread(pool, Buffer<Task>());
        pool.run((std::int64_t)level.size(), 1, 0, hooks,
                 [&](std::int64_t b, std::int64_t e, int slot) {
            Buffer<Task>& stack = stacks[slot].value;
            WorkCounter work(pool);
            for (std::int64_t i = b; i < e; ++i) {
                stack.assign(1, level[i]);
                while (!stack.empty()) {
                    const Task t = stack.back();
                    stack.pop_back();
                    work.add((t.hi - t.lo) * d);
                    if (!split_node(t, describe, sizes, keys)) continue;
                    const TreeNode& nd = nodes[t.v];
                    stack.push_back(Task{nd.right, nodes[nd.right].lo, t.hi});
                    stack.push_back(Task{nd.left, t.lo, nodes[nd.left].hi});
                }
            }
            work.flush();
        });
        node_min_orig = node_minimum(orig);
    }

private:
    struct Task
    {
        index_t v, lo, hi;
    };

    /* Describes node t and, unless it is a leaf, splits it and sets up its
     * children; returns whether it split. */
    template <class Describe>
    bool split_node(const Task& t, Describe& describe, const SubtreeSizes& sizes,
                    Buffer<double>& keys)
    {
        TreeNode& nd = nodes[t.v];
        nd.lo = t.lo;
        nd.hi = t.hi;
        const bool leaf = t.hi - t.lo <= kLeafSize;
        describe(t.v, t.lo, t.hi, leaf ? nullptr : keys.data());
        if (leaf) {
            nd.left = nd.right = kNoIndex;
            return false;
        }
        const index_t mid = t.lo + (t.hi - t.lo) / 2;
        select(keys.data(), t.lo, t.hi, mid);
        const index_t l = t.v + 1, r = l + sizes.nodes(mid - t.lo);
        nd.left = l;
        nd.right = r;
        nodes[l].lo = t.lo;
        nodes[l].hi = mid;
        nodes[r].lo = mid;
        nodes[r].hi = t.hi;
        return true;
    }

    void swap_points(double* keys, index_t i, index_t j)
    {
        std::swap(keys[i], keys[j]);
        std::swap(orig[i], orig[j]);
        double* a = &pts[(std::int64_t)i * d];
        double* b = &pts[(std::int64_t)j * d];
        for (std::int64_t k = 0; k < d; ++k) std::swap(a[k], b[k]);
    }

    /* Moves the points of positions lo..hi-1 (and their keys and numbers)
     * so that keys before `mid` are at most keys[mid] and keys after it at
     * least: quickselect with a median-of-three pivot, and after too many
     * rounds a selection on (key, position) pairs whose result is then
     * applied to the points. */
    void select(double* keys, index_t lo, index_t hi, index_t mid)
    {
        index_t l = lo, r = hi - 1;
        int rounds = 0;
        while (r - l > 8) {
            if (++rounds > 64) {
                select_by_pairs(keys, l, r + 1, mid);
                return;
            }
            const index_t m = l + (r - l) / 2;
            if (keys[m] < keys[l]) swap_points(keys, m, l);
            if (keys[r] < keys[l]) swap_points(keys, r, l);
            if (keys[r] < keys[m]) swap_points(keys, r, m);
            const double pivot = keys[m];
            index_t i = l, j = r;
            while (i <= j) {
                while (keys[i] < pivot) ++i;
                while (keys[j] > pivot) --j;
                if (i <= j) {
                    if (i < j) swap_points(keys, i, j);
                    ++i;
                    --j;
                }
            }
            if (mid <= j) r = j;
            else if (mid >= i) l = i;
            else return;
        }
        /* insertion sort of the few left */
        for (index_t i = l + 1; i <= r; ++i)
            for (index_t j = i; j > l && keys[j] < keys[j - 1]; --j) swap_points(keys, j, j - 1);
    }

    void select_by_pairs(double* keys, index_t lo, index_t hi, index_t mid)
    {
        struct Keyed
        {
            double key;
            index_t pos;
        };
        Buffer<Keyed> kp(hi - lo);
        for (index_t i = lo; i < hi; ++i) kp[i - lo] = Keyed{keys[i], i};
        std::nth_element(kp.begin(), kp.begin() + (mid - lo), kp.end(),
                         [](const Keyed& a, const Keyed& b) {
            return a.key != b.key ? a.key < b.key : a.pos < b.pos;
        });
        Buffer<double> rows((std::int64_t)(hi - lo) * d), ks(hi - lo);
        Buffer<index_t> os(hi - lo);
        for (index_t i = lo; i < hi; ++i) {
            const index_t p = kp[i - lo].pos;
            std::copy(point(p), point(p) + d, &rows[(std::int64_t)(i - lo) * d]);
            ks[i - lo] = keys[p];
            os[i - lo] = orig[p];
        }
        std::copy(rows.begin(), rows.end(), &pts[(std::int64_t)lo * d]);
        std::copy(ks.begin(), ks.end(), keys + lo);
        std::copy(os.begin(), os.end(), &orig[lo]);
    }
};

/* In kBlockedDims dimensions and more the k-d tree bounds its nodes by
 * balls too, and takes the larger of the two bounds.  Its keys are those
 * of `Metric` (the boxes bound every Minkowski distance). */
template <class MetricType>
class KdTreeOf : public SpaceTree
{
public:
    typedef MetricType Metric;
    Metric metric;
    Buffer<double> box; /* 2*d per node: lower corner, upper corner */

    KdTreeOf(const double* X, std::int64_t n_, std::int64_t d_, double scale_,
             const Metric& metric_, ThreadPool& pool, Hooks& hooks)
        : SpaceTree(X, n_, d_, scale_), metric(metric_), with_balls_(d_ >= kBlockedDims)
    {
        const std::int64_t m = node_count(n);
        box.resize(2 * d * m);
        if (with_balls_) balls_.allocate(d, m, metric);
        build([this](index_t v, index_t lo, index_t hi, double* keys) {
            describe(v, lo, hi, keys);
        }, pool, hooks);
    }

    KORVANE_INLINE double lower_bound(index_t v, const double* x) const
    {
        const double* lo = &box[2 * d * v];
        const double b = metric_box_key(metric, x, lo, lo + d, d);
        return with_balls_ ? std::max(b, balls_.lower_bound(v, x)) : b;
    }

    /* At most the squared distance between a point of node u and a point
     * of node v. */
    KORVANE_INLINE double pair_bound(index_t u, index_t v) const
    {
        const double b = box_gap(u, v);
        return with_balls_ ? std::max(b, balls_.pair_bound(u, v)) : b;
    }

    /* The same from the boxes: coordinates of points in the boxes differ
     * at least by the gaps between the boxes, and rounding keeps that
     * order. */
    KORVANE_INLINE double box_gap(index_t u, index_t v) const
    {
        const double* a = &box[2 * d * u];
        const double* b = &box[2 * d * v];
        const std::int64_t dd = d;
        auto gap = [a, b, dd](std::int64_t k) {
            if (a[k] > b[k + dd]) return a[k] - b[k + dd];
            if (b[k] > a[k + dd]) return b[k] - a[k + dd];
            return 0.0;
        };
        return bound_key(metric, gap, d);
    }

private:
    bool with_balls_;
    Balls<Metric> balls_;

    /* the bounding box; keys: the coordinate along which the points spread
     * most */
    void describe(index_t v, index_t lo, index_t hi, double* keys)
    {
        double* mn = &box[2 * d * v];
        double* mx = mn + d;
        std::copy(point(lo), point(lo) + d, mn);
        std::copy(point(lo), point(lo) + d, mx);
        for (index_t i = lo + 1; i < hi; ++i) {
            const double* x = point(i);
            for (std::int64_t k = 0; k < d; ++k) {
                mn[k] = std::min(mn[k], x[k]);
                mx[k] = std::max(mx[k], x[k]);
            }
        }
        if (with_balls_) balls_.set(v, pts.data(), lo, hi);
        if (!keys) return;
        std::int64_t best_k = 0;
        for (std::int64_t k = 1; k < d; ++k)
            if (mx[k] - mn[k] > mx[best_k] - mn[best_k]) best_k = k;
        for (index_t i = lo; i < hi; ++i) keys[i] = pts[(std::int64_t)i * d + best_k];
    }
};

template <class MetricType>
class BallTreeOf : public SpaceTree
{
public:
    typedef MetricType Metric;
    Metric metric;

    BallTreeOf(const double* X, std::int64_t n_, std::int64_t d_, double scale_,
               const Metric& metric_, ThreadPool& pool, Hooks& hooks)
        : SpaceTree(X, n_, d_, scale_), metric(metric_)
    {
        balls_.allocate(d, node_count(n), metric);
        build([this](index_t v, index_t lo, index_t hi, double* keys) {
            describe(v, lo, hi, keys);
        }, pool, hooks);
    }

    KORVANE_INLINE double lower_bound(index_t v, const double* x) const
    {
        return balls_.lower_bound(v, x);
    }

    KORVANE_INLINE double pair_bound(index_t u, index_t v) const
    {
        return balls_.pair_bound(u, v);
    }

private:
    Balls<Metric> balls_;

    /* the bounding ball; keys: positions along the line from a point far
     * from the first one to the point farthest from that (Euclidean: any
     * split leaves the bounds valid) */
    void describe(index_t v, index_t lo, index_t hi, double* keys)
    {
        balls_.set(v, pts.data(), lo, hi);
        if (!keys) return;
        const double* pa = point(farthest(lo, hi, point(lo)));
        const double* pb = point(farthest(lo, hi, pa));
        for (index_t i = lo; i < hi; ++i) {
            const double* x = point(i);
            double s = 0.0;
            for (std::int64_t k = 0; k < d; ++k) s += (x[k] - pa[k]) * (pb[k] - pa[k]);
            keys[i] = s;
        }
    }

    index_t farthest(index_t lo, index_t hi, const double* from) const
    {
        index_t best = lo;
        double bd = -1.0;
        for (index_t i = lo; i < hi; ++i) {
            const double s = sq_dist(from, point(i), d);
            if (s > bd) {
                bd = s;
                best = i;
            }
        }
        return best;
    }
};

typedef KdTreeOf<Euclidean> KdTree;
typedef BallTreeOf<Euclidean> BallTree;

} /* namespace korvane */

#endif
