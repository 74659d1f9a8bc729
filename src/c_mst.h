/*  Exact minimum spanning trees of point sets, for korvane.
 *
 *  Plain C++ (no R headers).  Two algorithms over the same edge weights:
 *
 *  - Boruvka's algorithm on a k-d tree, for points in few dimensions: in
 *    each round every component finds its lightest edge to a point outside
 *    it.  A k-d node is skipped when all its points belong to the querying
 *    point's component or when its distance bound cannot beat the best edge
 *    the component has so far.  The same tree gives the core distances.
 *  - Prim's algorithm with on-the-fly distances, O(n^2) time and O(n) extra
 *    memory, for points in many dimensions and for precomputed distances.
 *
 *  Weights are Euclidean distances or mutual reachability distances
 *  max(core(a), core(b), d(a, b)), where core(a) is the distance from a to
 *  its M-th nearest point, a itself being the first.  Edges are ordered by
 *  (weight, smaller endpoint, larger endpoint) with the caller's point
 *  numbers, a total order under which the tree is unique: both algorithms
 *  return the same edges.  Points are never compared as an n x n matrix.
 */

#ifndef KORVANE_C_MST_H
#define KORVANE_C_MST_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "hooks.h"

namespace korvane {

/* One tree edge: endpoints a < b (the caller's 0-based point numbers) and
 * the weight, squared while the algorithms run. */
struct MstEdge
{
    double w;
    std::int64_t a, b;
};

inline bool edge_less(double w1, std::int64_t a1, std::int64_t b1,
                      double w2, std::int64_t a2, std::int64_t b2)
{
    if (w1 != w2) return w1 < w2;
    if (a1 != a2) return a1 < a2;
    return b1 < b2;
}

inline bool edge_less(const MstEdge& x, const MstEdge& y)
{
    return edge_less(x.w, x.a, x.b, y.w, y.a, y.b);
}

/* Takes square roots of the weights and sorts the edges by the total
 * order above. */
inline void finish_edges(std::vector<MstEdge>& edges)
{
    for (MstEdge& e : edges) e.w = std::sqrt(e.w);
    std::sort(edges.begin(), edges.end(),
              [](const MstEdge& x, const MstEdge& y) { return edge_less(x, y); });
}

inline double sq_dist(const double* x, const double* y, std::int64_t d)
{
    double s = 0.0;
    for (std::int64_t k = 0; k < d; ++k) {
        const double t = x[k] - y[k];
        s += t * t;
    }
    return s;
}


/* Union-find with path halving and union by size. */
class DisjointSets
{
public:
    explicit DisjointSets(std::int64_t n) : parent_(n), size_(n, 1)
    {
        for (std::int64_t i = 0; i < n; ++i) parent_[i] = i;
    }

    std::int64_t find(std::int64_t x)
    {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }

    bool merge(std::int64_t x, std::int64_t y)
    {
        x = find(x);
        y = find(y);
        if (x == y) return false;
        if (size_[x] < size_[y]) std::swap(x, y);
        parent_[y] = x;
        size_[x] += size_[y];
        return true;
    }

private:
    std::vector<std::int64_t> parent_;
    std::vector<std::int64_t> size_;
};


/*  k-d tree over n points in d dimensions.  The points are copied in tree
 *  order, row by row; orig[p] is the caller's number of the point at
 *  position p.  Nodes are stored in preorder, so children follow their
 *  parent; each node holds the positions lo..hi-1 and a tight bounding box.
 */
class KdTree
{
public:
    struct Node
    {
        std::int64_t lo, hi;
        std::int64_t left, right; /* -1 at a leaf */
    };

    std::int64_t n, d;
    std::vector<double> pts;   /* n*d, row-major in tree order */
    std::vector<std::int64_t> orig;
    std::vector<Node> nodes;
    std::vector<double> box;   /* 2*d per node: lower corner, upper corner */

    /* `X` is column-major n x d (as R stores a matrix). */
    KdTree(const double* X, std::int64_t n_, std::int64_t d_,
           std::int64_t leaf_size, Hooks& hooks)
        : n(n_), d(d_), orig(n_)
    {
        for (std::int64_t i = 0; i < n; ++i) orig[i] = i;
        nodes.reserve(2 * (n / leaf_size + 1));
        if (n > 0) build(X, 0, n, leaf_size, hooks);
        pts.resize(n * d);
        for (std::int64_t p = 0; p < n; ++p)
            for (std::int64_t k = 0; k < d; ++k)
                pts[p * d + k] = X[orig[p] + k * n];
        box.resize(2 * d * nodes.size());
        for (std::int64_t v = (std::int64_t)nodes.size() - 1; v >= 0; --v)
            set_box(v);
    }

    const double* point(std::int64_t p) const { return &pts[p * d]; }

    /* Squared distance from x to the bounding box of node v. */
    double box_sq_dist(std::int64_t v, const double* x) const
    {
        const double* lo = &box[2 * d * v];
        const double* hi = lo + d;
        double s = 0.0;
        for (std::int64_t k = 0; k < d; ++k) {
            double t = 0.0;
            if (x[k] < lo[k]) t = lo[k] - x[k];
            else if (x[k] > hi[k]) t = x[k] - hi[k];
            s += t * t;
        }
        return s;
    }

private:
    std::int64_t build(const double* X, std::int64_t lo, std::int64_t hi,
                       std::int64_t leaf_size, Hooks& hooks)
    {
        const std::int64_t v = (std::int64_t)nodes.size();
        nodes.push_back(Node{lo, hi, -1, -1});
        if (hi - lo <= leaf_size) return v;

        /* split the widest side of the points' bounding box at the median */
        std::int64_t best_k = 0;
        double best_extent = -1.0;
        for (std::int64_t k = 0; k < d; ++k) {
            const double* col = X + k * n;
            double mn = col[orig[lo]], mx = mn;
            for (std::int64_t i = lo + 1; i < hi; ++i) {
                const double x = col[orig[i]];
                if (x < mn) mn = x;
                if (x > mx) mx = x;
            }
            if (mx - mn > best_extent) {
                best_extent = mx - mn;
                best_k = k;
            }
        }
        hooks.tick((hi - lo) * d);
        const double* col = X + best_k * n;
        const std::int64_t mid = lo + (hi - lo) / 2;
        std::nth_element(orig.begin() + lo, orig.begin() + mid, orig.begin() + hi,
                         [col](std::int64_t a, std::int64_t b) { return col[a] < col[b]; });
        const std::int64_t l = build(X, lo, mid, leaf_size, hooks);
        const std::int64_t r = build(X, mid, hi, leaf_size, hooks);
        nodes[v].left = l;
        nodes[v].right = r;
        return v;
    }

    void set_box(std::int64_t v)
    {
        double* lo = &box[2 * d * v];
        double* hi = lo + d;
        const Node& nd = nodes[v];
        if (nd.left < 0) {
            for (std::int64_t k = 0; k < d; ++k) lo[k] = hi[k] = pts[nd.lo * d + k];
            for (std::int64_t p = nd.lo + 1; p < nd.hi; ++p) {
                for (std::int64_t k = 0; k < d; ++k) {
                    const double x = pts[p * d + k];
                    if (x < lo[k]) lo[k] = x;
                    if (x > hi[k]) hi[k] = x;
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


/*  Squared core distances of all points of a k-d tree, by tree position:
 *  the squared distance to the M-th nearest point, the point itself
 *  counted first (M = 1 gives zeros). */
class KdCoreDistances
{
public:
    KdCoreDistances(const KdTree& tree, std::int64_t M, Hooks& hooks)
        : t_(tree), M_(M), hooks_(hooks)
    {
    }

    std::vector<double> compute()
    {
        std::vector<double> core(t_.n, 0.0);
        if (M_ <= 1) return core;
        heap_.reserve(M_);
        for (std::int64_t p = 0; p < t_.n; ++p) {
            heap_.clear();
            x_ = t_.point(p);
            visited_ = 0;
            search(0);
            core[p] = heap_.front();
            hooks_.tick(visited_);
        }
        return core;
    }

private:
    const KdTree& t_;
    std::int64_t M_;
    Hooks& hooks_;
    std::vector<double> heap_; /* max-heap of the M smallest squared distances */
    const double* x_ = nullptr;
    std::int64_t visited_ = 0;

    double bound() const
    {
        return ((std::int64_t)heap_.size() < M_) ? std::numeric_limits<double>::infinity()
                                                 : heap_.front();
    }

    void offer(double s)
    {
        if ((std::int64_t)heap_.size() < M_) {
            heap_.push_back(s);
            std::push_heap(heap_.begin(), heap_.end());
        } else if (s < heap_.front()) {
            std::pop_heap(heap_.begin(), heap_.end());
            heap_.back() = s;
            std::push_heap(heap_.begin(), heap_.end());
        }
    }

    void search(std::int64_t v)
    {
        const KdTree::Node& nd = t_.nodes[v];
        if (nd.left < 0) {
            visited_ += nd.hi - nd.lo;
            for (std::int64_t q = nd.lo; q < nd.hi; ++q)
                offer(sq_dist(x_, t_.point(q), t_.d));
            return;
        }
        const double dl = t_.box_sq_dist(nd.left, x_);
        const double dr = t_.box_sq_dist(nd.right, x_);
        visited_ += 2;
        std::int64_t first = nd.left, second = nd.right;
        double d1 = dl, d2 = dr;
        if (dr < dl) {
            std::swap(first, second);
            std::swap(d1, d2);
        }
        if (d1 < bound()) search(first);
        if (d2 < bound()) search(second);
    }
};


/*  Boruvka's algorithm over a k-d tree with mutual reachability weights
 *  (squared core distances core2 by tree position; zeros for Euclidean). */
class KdBoruvka
{
public:
    KdBoruvka(const KdTree& tree, const std::vector<double>& core2, Hooks& hooks)
        : t_(tree), core2_(core2), hooks_(hooks)
    {
    }

    std::vector<MstEdge> compute()
    {
        const std::int64_t n = t_.n;
        std::vector<MstEdge> edges;
        edges.reserve(n > 0 ? n - 1 : 0);
        if (n < 2) return edges;

        const std::int64_t n_nodes = (std::int64_t)t_.nodes.size();
        const double inf = std::numeric_limits<double>::infinity();
        DisjointSets sets(n);
        comp_.resize(n);
        for (std::int64_t p = 0; p < n; ++p) comp_[p] = p;
        node_comp_.assign(n_nodes, -1);
        node_core_.assign(n_nodes, 0.0);
        node_min_orig_.assign(n_nodes, 0);
        for (std::int64_t v = n_nodes - 1; v >= 0; --v) {
            const KdTree::Node& nd = t_.nodes[v];
            if (nd.left < 0) {
                double c = core2_[nd.lo];
                std::int64_t o = t_.orig[nd.lo];
                for (std::int64_t p = nd.lo + 1; p < nd.hi; ++p) {
                    c = std::min(c, core2_[p]);
                    o = std::min(o, t_.orig[p]);
                }
                node_core_[v] = c;
                node_min_orig_[v] = o;
                if (nd.hi - nd.lo == 1) node_comp_[v] = nd.lo;
            } else {
                node_core_[v] = std::min(node_core_[nd.left], node_core_[nd.right]);
                node_min_orig_[v] = std::min(node_min_orig_[nd.left], node_min_orig_[nd.right]);
            }
        }

        /* Nearest point outside the own component found for each point, and
         * a lower bound on the weight of that edge.  Components only grow,
         * so a nearest point still outside stays the nearest, and the bound
         * stays valid. */
        std::vector<std::int64_t> nn(n, -1);
        std::vector<double> nn_w(core2_);
        std::vector<double> best_w(n);
        std::vector<std::int64_t> best_a(n), best_b(n);

        int round = 0;
        while ((std::int64_t)edges.size() < n - 1) {
            ++round;
            std::fill(best_w.begin(), best_w.end(), inf);
            for (std::int64_t p = 0; p < n; ++p) {
                const std::int64_t c = comp_[p];
                if (nn_w[p] > best_w[c]) continue;
                const std::int64_t j = nn[p];
                if (j >= 0 && comp_[j] != c) {
                    offer_best(c, nn_w[p], p, j, best_w, best_a, best_b);
                    continue;
                }
                /* search for an edge that beats the component's best */
                q_ = p;
                qc_ = c;
                x_ = t_.point(p);
                qcore_ = core2_[p];
                qorig_ = t_.orig[p];
                cur_w_ = best_w[c];
                if (std::isinf(cur_w_)) {
                    cur_a_ = cur_b_ = std::numeric_limits<std::int64_t>::max();
                } else {
                    cur_a_ = t_.orig[best_a[c]] < t_.orig[best_b[c]] ? t_.orig[best_a[c]] : t_.orig[best_b[c]];
                    cur_b_ = t_.orig[best_a[c]] < t_.orig[best_b[c]] ? t_.orig[best_b[c]] : t_.orig[best_a[c]];
                }
                found_ = -1;
                visited_ = 0;
                search(0);
                hooks_.tick(visited_);
                if (found_ >= 0) {
                    nn[p] = found_;
                    nn_w[p] = cur_w_;
                    best_w[c] = cur_w_;
                    best_a[c] = p;
                    best_b[c] = found_;
                } else {
                    nn[p] = -1;
                }
            }

            std::int64_t added = 0;
            for (std::int64_t c = 0; c < n; ++c) {
                if (comp_[c] != c || std::isinf(best_w[c])) continue;
                if (sets.merge(best_a[c], best_b[c])) {
                    std::int64_t a = t_.orig[best_a[c]], b = t_.orig[best_b[c]];
                    if (a > b) std::swap(a, b);
                    edges.push_back(MstEdge{best_w[c], a, b});
                    ++added;
                }
            }
            if (added == 0)
                throw std::runtime_error("[korvane] Boruvka round added no edge");

            for (std::int64_t p = 0; p < n; ++p) comp_[p] = sets.find(p);
            update_node_components();
            hooks_.tick(n);
            hooks_.say("Boruvka round %d: %lld components left", round,
                       (long long)(n - (std::int64_t)edges.size()));
        }
        return edges;
    }

private:
    const KdTree& t_;
    const std::vector<double>& core2_;
    Hooks& hooks_;
    std::vector<std::int64_t> comp_;      /* component of each position */
    std::vector<std::int64_t> node_comp_; /* component of all points of a node, or -1 */
    std::vector<double> node_core_;       /* smallest squared core distance in a node */
    std::vector<std::int64_t> node_min_orig_; /* smallest point number in a node */

    /* state of the current query */
    std::int64_t q_ = 0, qc_ = 0, qorig_ = 0, found_ = -1, visited_ = 0;
    const double* x_ = nullptr;
    double qcore_ = 0.0;
    double cur_w_ = 0.0;
    std::int64_t cur_a_ = 0, cur_b_ = 0;

    void offer_best(std::int64_t c, double w, std::int64_t p, std::int64_t j,
                    std::vector<double>& best_w, std::vector<std::int64_t>& best_a,
                    std::vector<std::int64_t>& best_b) const
    {
        std::int64_t a = t_.orig[p], b = t_.orig[j];
        if (a > b) std::swap(a, b);
        bool better = std::isinf(best_w[c]);
        if (!better) {
            std::int64_t ba = t_.orig[best_a[c]], bb = t_.orig[best_b[c]];
            if (ba > bb) std::swap(ba, bb);
            better = edge_less(w, a, b, best_w[c], ba, bb);
        }
        if (better) {
            best_w[c] = w;
            best_a[c] = p;
            best_b[c] = j;
        }
    }

    void update_node_components()
    {
        for (std::int64_t v = (std::int64_t)t_.nodes.size() - 1; v >= 0; --v) {
            const KdTree::Node& nd = t_.nodes[v];
            if (nd.left < 0) {
                std::int64_t c = comp_[nd.lo];
                for (std::int64_t p = nd.lo + 1; p < nd.hi && c >= 0; ++p)
                    if (comp_[p] != c) c = -1;
                node_comp_[v] = c;
            } else {
                const std::int64_t l = node_comp_[nd.left];
                node_comp_[v] = (l >= 0 && l == node_comp_[nd.right]) ? l : -1;
            }
        }
    }

    /* Lower bound on the weight from the query to any point of node v. */
    double node_bound(std::int64_t v) const
    {
        return std::max(std::max(qcore_, node_core_[v]), t_.box_sq_dist(v, x_));
    }

    void search(std::int64_t v)
    {
        const KdTree::Node& nd = t_.nodes[v];
        if (nd.left < 0) {
            visited_ += nd.hi - nd.lo;
            for (std::int64_t j = nd.lo; j < nd.hi; ++j) {
                if (comp_[j] == qc_) continue;
                const double w = std::max(std::max(qcore_, core2_[j]),
                                          sq_dist(x_, t_.point(j), t_.d));
                if (w > cur_w_) continue;
                std::int64_t a = qorig_, b = t_.orig[j];
                if (a > b) std::swap(a, b);
                if (edge_less(w, a, b, cur_w_, cur_a_, cur_b_)) {
                    cur_w_ = w;
                    cur_a_ = a;
                    cur_b_ = b;
                    found_ = j;
                }
            }
            return;
        }
        visited_ += 2;
        std::int64_t first = nd.left, second = nd.right;
        const bool skip_l = node_comp_[first] == qc_;
        const bool skip_r = node_comp_[second] == qc_;
        double d1 = skip_l ? 0.0 : node_bound(first);
        double d2 = skip_r ? 0.0 : node_bound(second);
        bool s1 = skip_l, s2 = skip_r;
        if (!s2 && (s1 || d2 < d1)) {
            std::swap(first, second);
            std::swap(d1, d2);
            std::swap(s1, s2);
        }
        if (!s1 && may_beat(first, d1)) search(first);
        if (!s2 && may_beat(second, d2)) search(second);
    }

    /* Whether node v, whose weights from the query are at least `bound`,
     * may hold an edge that precedes the best one found.  At an equal
     * weight only a smaller pair of point numbers wins, and the smallest
     * pair the node can give is the query with its smallest point number;
     * without this, many equal weights (duplicate points) would make every
     * query visit the whole tree. */
    bool may_beat(std::int64_t v, double bound) const
    {
        if (bound < cur_w_) return true;
        if (bound > cur_w_) return false;
        std::int64_t a = qorig_, b = node_min_orig_[v];
        if (a > b) std::swap(a, b);
        return a < cur_a_ || (a == cur_a_ && b < cur_b_);
    }
};


/*  Minimum spanning tree of points given column-major (n x d) by Boruvka's
 *  algorithm on a k-d tree. */
inline std::vector<MstEdge> mst_kdtree(const double* X, std::int64_t n, std::int64_t d,
                                       std::int64_t M, Hooks& hooks,
                                       std::vector<double>& core)
{
    hooks.say("Building a k-d tree of %lld points in %lld dimensions", (long long)n,
              (long long)d);
    KdTree tree(X, n, d, 32, hooks);
    std::vector<double> core2;
    if (M > 1) {
        hooks.say("Computing core distances (M = %lld)", (long long)M);
        KdCoreDistances cd(tree, M, hooks);
        core2 = cd.compute();
    } else {
        core2.assign(n, 0.0);
    }
    hooks.say("Running Boruvka's algorithm");
    KdBoruvka b(tree, core2, hooks);
    std::vector<MstEdge> edges = b.compute();
    finish_edges(edges);
    core.assign(n, 0.0);
    for (std::int64_t p = 0; p < n; ++p) core[tree.orig[p]] = std::sqrt(core2[p]);
    return edges;
}


/*  Prim's algorithm over a complete graph whose squared weights come from
 *  `w2(i, j)` (0-based point numbers), with O(n) memory. */
template <class Weight>
std::vector<MstEdge> prim(std::int64_t n, Weight w2, Hooks& hooks)
{
    std::vector<MstEdge> edges;
    edges.reserve(n > 0 ? n - 1 : 0);
    if (n < 2) return edges;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::int64_t> rest(n - 1);     /* points not yet in the tree */
    std::vector<double> key(n, inf);
    std::vector<std::int64_t> from(n, -1);
    for (std::int64_t i = 0; i < n - 1; ++i) rest[i] = i + 1;

    std::int64_t v = 0;
    std::int64_t next_report = n / 10;
    while (!rest.empty()) {
        std::int64_t best = -1;
        double bw = inf;
        std::int64_t ba = 0, bb = 0;
        for (std::size_t r = 0; r < rest.size(); ++r) {
            const std::int64_t u = rest[r];
            const double w = w2(v, u);
            const std::int64_t a = std::min(u, v), b = std::max(u, v);
            if (from[u] < 0 ||
                edge_less(w, a, b, key[u], std::min(u, from[u]), std::max(u, from[u]))) {
                key[u] = w;
                from[u] = v;
            }
            const std::int64_t ka = std::min(u, from[u]), kb = std::max(u, from[u]);
            if (best < 0 || edge_less(key[u], ka, kb, bw, ba, bb)) {
                best = (std::int64_t)r;
                bw = key[u];
                ba = ka;
                bb = kb;
            }
        }
        hooks.tick((std::int64_t)rest.size());
        const std::int64_t u = rest[best];
        edges.push_back(MstEdge{bw, ba, bb});
        rest[best] = rest.back();
        rest.pop_back();
        v = u;
        if ((std::int64_t)edges.size() >= next_report && n >= 1000) {
            hooks.say("Prim's algorithm: %lld of %lld edges", (long long)edges.size(),
                      (long long)(n - 1));
            next_report += n / 10;
        }
    }
    return edges;
}

/* Squared core distances of n points from squared distances `d2(i, j)`:
 * for each point the M-th smallest distance to all points, itself (0)
 * included.  O(n) memory. */
template <class Dist>
std::vector<double> brute_core_distances(std::int64_t n, std::int64_t M, Dist d2,
                                         Hooks& hooks)
{
    std::vector<double> core(n, 0.0);
    if (M <= 1) return core;
    std::vector<double> row(n);
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t j = 0; j < n; ++j) row[j] = (i == j) ? 0.0 : d2(i, j);
        std::nth_element(row.begin(), row.begin() + (M - 1), row.end());
        core[i] = row[M - 1];
        hooks.tick(n);
    }
    return core;
}


/*  Prim's algorithm over squared distances d2(i, j), Euclidean (M = 1) or
 *  mutual reachability; `what` describes the input in progress messages. */
template <class Dist>
inline std::vector<MstEdge> mst_prim_weights(std::int64_t n, std::int64_t M, Dist d2,
                                             const char* what, Hooks& hooks,
                                             std::vector<double>& core)
{
    std::vector<double> core2;
    if (M > 1) {
        hooks.say("Computing core distances (M = %lld)", (long long)M);
        core2 = brute_core_distances(n, M, d2, hooks);
    }
    hooks.say("Running Prim's algorithm on %s", what);
    std::vector<MstEdge> edges;
    if (M > 1) {
        const double* pc = core2.data();
        edges = prim(n, [d2, pc](std::int64_t i, std::int64_t j) {
            return std::max(std::max(pc[i], pc[j]), d2(i, j));
        }, hooks);
    } else {
        edges = prim(n, d2, hooks);
    }
    finish_edges(edges);
    core.assign(n, 0.0);
    for (std::int64_t i = 0; i < (std::int64_t)core2.size(); ++i) core[i] = std::sqrt(core2[i]);
    return edges;
}


/*  Minimum spanning tree of points given column-major (n x d) by Prim's
 *  algorithm. */
inline std::vector<MstEdge> mst_prim_points(const double* X, std::int64_t n, std::int64_t d,
                                            std::int64_t M, Hooks& hooks,
                                            std::vector<double>& core)
{
    std::vector<double> rows(n * d);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t k = 0; k < d; ++k) rows[i * d + k] = X[i + k * n];
    const double* px = rows.data();
    auto d2 = [px, d](std::int64_t i, std::int64_t j) {
        return sq_dist(px + i * d, px + j * d, d);
    };
    char what[96];
    std::snprintf(what, sizeof what, "%lld points in %lld dimensions", (long long)n,
                  (long long)d);
    return mst_prim_weights(n, M, d2, what, hooks, core);
}


/*  Minimum spanning tree from the lower triangle of a distance matrix
 *  stored by columns, as R's `dist` objects are: the distance between
 *  points i < j (0-based) is at n*i - i*(i+1)/2 + j - i - 1. */
inline std::vector<MstEdge> mst_prim_dist(const double* dv, std::int64_t n, std::int64_t M,
                                          Hooks& hooks, std::vector<double>& core)
{
    auto d2 = [dv, n](std::int64_t i, std::int64_t j) {
        if (i > j) std::swap(i, j);
        const double x = dv[n * i - i * (i + 1) / 2 + j - i - 1];
        return x * x;
    };
    char what[64];
    std::snprintf(what, sizeof what, "%lld points", (long long)n);
    return mst_prim_weights(n, M, d2, what, hooks, core);
}


/*  For each of nq query points (column-major, nq x d), the point of a
 *  k-d tree nearest to it in the tree's metric: the smallest
 *  max(core(p), d(x, p)) over the tree's points p, core2 holding the
 *  squared core distances by tree position.  Among equal weights the
 *  smaller point number wins.  Writes the caller's 0-based point number
 *  and the (not squared) weight of each query. */
class KdNearest
{
public:
    KdNearest(const KdTree& tree, const std::vector<double>& core2, Hooks& hooks)
        : t_(tree), core2_(core2), hooks_(hooks), node_core_(tree.nodes.size(), 0.0)
    {
        for (std::int64_t v = (std::int64_t)t_.nodes.size() - 1; v >= 0; --v) {
            const KdTree::Node& nd = t_.nodes[v];
            if (nd.left < 0) {
                double c = core2_[nd.lo];
                for (std::int64_t p = nd.lo + 1; p < nd.hi; ++p) c = std::min(c, core2_[p]);
                node_core_[v] = c;
            } else {
                node_core_[v] = std::min(node_core_[nd.left], node_core_[nd.right]);
            }
        }
    }

    void query(const double* Q, std::int64_t nq, std::int64_t* index, double* weight)
    {
        std::vector<double> x(t_.d);
        for (std::int64_t i = 0; i < nq; ++i) {
            for (std::int64_t k = 0; k < t_.d; ++k) x[k] = Q[i + k * nq];
            x_ = x.data();
            best_w_ = std::numeric_limits<double>::infinity();
            best_ = -1;
            best_orig_ = std::numeric_limits<std::int64_t>::max();
            visited_ = 0;
            if (t_.n > 0) search(0);
            index[i] = best_orig_;
            weight[i] = std::sqrt(best_w_);
            hooks_.tick(visited_);
        }
    }

private:
    const KdTree& t_;
    const std::vector<double>& core2_;
    Hooks& hooks_;
    std::vector<double> node_core_;
    const double* x_ = nullptr;
    double best_w_ = 0.0;
    std::int64_t best_ = -1, best_orig_ = 0, visited_ = 0;

    double bound(std::int64_t v) const
    {
        return std::max(node_core_[v], t_.box_sq_dist(v, x_));
    }

    void search(std::int64_t v)
    {
        const KdTree::Node& nd = t_.nodes[v];
        if (nd.left < 0) {
            visited_ += nd.hi - nd.lo;
            for (std::int64_t p = nd.lo; p < nd.hi; ++p) {
                const double w = std::max(core2_[p], sq_dist(x_, t_.point(p), t_.d));
                const std::int64_t o = t_.orig[p];
                if (w < best_w_ || (w == best_w_ && o < best_orig_)) {
                    best_w_ = w;
                    best_ = p;
                    best_orig_ = o;
                }
            }
            return;
        }
        visited_ += 2;
        std::int64_t first = nd.left, second = nd.right;
        double d1 = bound(first), d2 = bound(second);
        if (d2 < d1) {
            std::swap(first, second);
            std::swap(d1, d2);
        }
        /* at an equal bound a smaller point number may still win */
        if (d1 <= best_w_) search(first);
        if (d2 <= best_w_) search(second);
    }
};

/*  Nearest points (see KdNearest) of nq query points among n reference
 *  points with core distances `core` (caller's order, not squared). */
inline void nearest_points(const double* X, std::int64_t n, std::int64_t d,
                           const double* core, const double* Q, std::int64_t nq,
                           Hooks& hooks, std::int64_t* index, double* weight)
{
    KdTree tree(X, n, d, 32, hooks);
    std::vector<double> core2(n);
    for (std::int64_t p = 0; p < n; ++p) core2[p] = core[tree.orig[p]] * core[tree.orig[p]];
    KdNearest nearest(tree, core2, hooks);
    nearest.query(Q, nq, index, weight);
}

} /* namespace korvane */

#endif
