/*  Layers: the points of a part of a split point set that may take an
 *  edge of the whole set's tree T, or a place in a core distance, across
 *  to another part, so that the steps between two parts go over those
 *  points only, and the part's tree compressed onto them.
 *
 *  Plain C++ (no R headers).  Edges are mutual reachability keys in the
 *  edge order of base/edge.h (weight, then whole-set point numbers).
 *
 *  The reach of a point.  Let F be a forest of edges of the whole graph
 *  (the parts' trees and some edges across them) and r one of its points.
 *  The reach of u is an upper bound on the heaviest weight on its path to
 *  r in F.  The path between u and v through r is a path of the graph, so
 *  an edge (u, v) of T weighs at most the larger of their reaches (else it
 *  would be the heaviest of a cycle).  With c(u) the core key and R(u)
 *  the reach, an edge of T from u in part P to v in part Q therefore has
 *
 *      max(c(u), c(v), key(u, v)) <= max(R(u), R(v)).
 *
 *  Either R(u) >= R(v), and then c(u) and key(u, box of Q) are at most
 *  R(u): u is in P's own layer for Q; or R(v) > R(u), and then v is in
 *  Q's own layer for P and u lies within R(v) of v (and c(u) <= R(v)): u
 *  is a partner of Q's own layer.  P's layer for Q, its own layer and its
 *  partners, holds every point of P that takes an edge of T to Q.  The
 *  lists of the core distances are the same with the lists' last keys in
 *  place of the reaches, strictly below them (a point of Q enters u's
 *  list only below its last key), and no core keys.
 *
 *  tree_reach() gives the reaches of a part's points from its tree and
 *  the reaches of some of its points (the hubs, points of edges across
 *  whose paths to r through the other parts are known), in one pass up
 *  and one down the tree.  compress_tree() gives a part's tree on a set of
 *  its points (terminals): for every pair of terminals the heaviest edge
 *  of the tree's path between them is kept as an edge between two
 *  terminals that stands for it, so that the heaviest edge on any path
 *  between terminals is the same edge as in the tree, and every edge of
 *  the tree that is the heaviest of such a path is kept once.
 */

#ifndef KORVANE_DISTRIBUTED_LAYERS_H
#define KORVANE_DISTRIBUTED_LAYERS_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/types.h"
#include "korvane/distributed/geometry.h"

namespace korvane {

/* An edge of a tree compressed onto terminals: the terminals it joins
 * (their places in the list of terminals), the edge of the tree it stands
 * for (its number in the tree's list), with the weight. */
struct CompressedEdge
{
    double w;
    index_t a, b;   /* places of the terminals */
    index_t which;  /* the tree's edge */
};

/* The tree `tree` (m edges between vertices 0 .. n-1, in the edge order)
 * compressed onto the terminals `rows` (vertices, increasing): its edges
 * in the same order. */
inline std::vector<CompressedEdge> compress_tree(std::int64_t n, const Edge* tree, std::int64_t m,
                                                 const index_t* rows, std::int64_t count)
{
    Buffer<index_t> place(n, kNoIndex);
    for (std::int64_t t = 0; t < count; ++t) {
        KORVANE_ASSERT(rows[t] >= 0 && rows[t] < n && (t == 0 || rows[t - 1] < rows[t]));
        place[rows[t]] = (index_t)t;
    }
    /* each component's terminal, at its root */
    DisjointSets sets((index_t)n);
    std::vector<CompressedEdge> out;
    out.reserve(count > 0 ? count - 1 : 0);
    for (std::int64_t e = 0; e < m; ++e) {
        const index_t x = sets.find(tree[e].a), y = sets.find(tree[e].b);
        KORVANE_ASSERT(x != y);
        const index_t tx = place[x], ty = place[y];
        sets.merge(x, y);
        const index_t r = sets.find(x);
        if (tx != kNoIndex && ty != kNoIndex)
            out.push_back(CompressedEdge{tree[e].w, std::min(tx, ty), std::max(tx, ty), (index_t)e});
        place[r] = tx != kNoIndex ? tx : ty;
    }
    return out;
}

/* The reaches of the vertices 0 .. n-1 of the forest `tree` (m edges)
 * from those of the sources: reach[u] = the least, over sources s, of the
 * larger of s's reach and the heaviest weight on the path from u to s;
 * infinity where no source is joined.  reach holds the sources' reaches
 * on entry (infinity elsewhere) and every vertex's on return. */
inline void tree_reach(std::int64_t n, const Edge* tree, std::int64_t m, double* reach)
{
    /* the forest's adjacency */
    Buffer<index_t> start(n + 1, 0), next(2 * m);
    Buffer<double> weight(2 * m);
    for (std::int64_t e = 0; e < m; ++e) {
        ++start[tree[e].a + 1];
        ++start[tree[e].b + 1];
    }
    for (std::int64_t v = 0; v < n; ++v) start[v + 1] += start[v];
    {
        Buffer<index_t> fill(start.begin(), start.end() - 1);
        for (std::int64_t e = 0; e < m; ++e) {
            next[fill[tree[e].a]] = tree[e].b;
            weight[fill[tree[e].a]++] = tree[e].w;
            next[fill[tree[e].b]] = tree[e].a;
            weight[fill[tree[e].b]++] = tree[e].w;
        }
    }
    /* each component in an order from its first vertex, parents first */
    Buffer<index_t> order, parent(n, kNoIndex);
    Buffer<double> up(n, 0.0); /* weight of the edge to the parent */
    Buffer<std::uint8_t> seen(n, 0);
    order.reserve(n);
    for (std::int64_t r = 0; r < n; ++r) {
        if (seen[r]) continue;
        seen[r] = 1;
        std::size_t head = order.size();
        order.push_back((index_t)r);
        while (head < order.size()) {
            const index_t u = order[head++];
            for (index_t t = start[u]; t < start[u + 1]; ++t) {
                const index_t v = next[t];
                if (seen[v]) continue;
                seen[v] = 1;
                parent[v] = u;
                up[v] = weight[t];
                order.push_back(v);
            }
        }
    }
    /* up the tree: the best through each subtree; then down: through the
     * parent */
    for (std::int64_t t = n - 1; t >= 0; --t) {
        const index_t v = order[t];
        if (parent[v] != kNoIndex)
            reach[parent[v]] = std::min(reach[parent[v]], std::max(reach[v], up[v]));
    }
    for (std::int64_t t = 0; t < n; ++t) {
        const index_t v = order[t];
        if (parent[v] != kNoIndex) reach[v] = std::min(reach[v], std::max(reach[parent[v]], up[v]));
    }
}

/* The rows of a part (X, n x d) in its own layer for the part of the box
 * lo .. hi: with `strict` (lists) those whose key to the box is below
 * their bound, else those whose key to the box, and core key when core2
 * is given, are at most their bound (reach). */
template <class Metric>
std::vector<index_t> own_layer(const double* X, std::int64_t n, std::int64_t d,
                               const double* core2, const double* bound, const double* lo,
                               const double* hi, double scale, const Metric& metric, bool strict)
{
    std::vector<index_t> rows;
    for (std::int64_t i = 0; i < n; ++i) {
        const double r = bound[i];
        if (core2 && !(core2[i] <= r)) continue;
        const double k = row_box_key(X, n, i, lo, hi, d, scale, metric);
        if (strict ? k < r : k <= r) rows.push_back((index_t)i);
    }
    return rows;
}

/* Points of an own layer per node of a tree of boxes over them. */
constexpr std::int64_t kLayerLeaf = 16;

/* Leaves a partner search looks into before it takes the point as a
 * partner without more ado (a layer may only hold more points than it
 * needs). */
constexpr std::int64_t kPartnerLeaves = 8;

/* A tree of boxes over the points of an own layer (Y, m x d) with the
 * largest bound of each node's points, for the search of partners. */
class LayerBoxes
{
public:
    LayerBoxes(const double* Y, std::int64_t m, std::int64_t d, const double* bound)
        : Y_(Y), m_(m), d_(d), bound_(bound), order_(m)
    {
        for (std::int64_t j = 0; j < m; ++j) order_[j] = (index_t)j;
        if (m > 0) build();
    }

    std::int64_t nodes() const { return (std::int64_t)node_.size(); }

    /* Whether row i may be a partner: some point v of the layer with
     * key(u, v) within v's bound (strictly below with `strict`; for
     * reaches, the core key of u too), or kPartnerLeaves leaves looked
     * into without an answer. */
    template <class Metric>
    bool partner(const double* X, std::int64_t n, std::int64_t i, double core2, double scale,
                 const Metric& metric, bool strict) const
    {
        std::int64_t leaves = 0;
        stack_.assign(1, 0);
        while (!stack_.empty()) {
            const std::int64_t v = stack_.back();
            stack_.pop_back();
            if (!within_node(v, X, n, i, core2, scale, metric, strict)) continue;
            const Node& nd = node_[v];
            if (nd.left < 0) {
                if (++leaves > kPartnerLeaves) return true;
                for (index_t t = nd.begin; t < nd.end; ++t) {
                    const index_t j = order_[t];
                    if (within(rows_key(X, n, i, Y_, m_, j, d_, scale, metric), core2, bound_[j],
                               strict))
                        return true;
                }
                continue;
            }
            stack_.push_back(nd.right);
            stack_.push_back(nd.left);
        }
        return false;
    }

private:
    struct Node
    {
        index_t begin, end; /* its points, order_[begin .. end) */
        std::int64_t left = -1, right = -1;
        double top;         /* the largest bound of its points */
    };

    const double* Y_;
    std::int64_t m_, d_;
    const double* bound_;
    Buffer<index_t> order_;
    std::vector<Node> node_;
    Buffer<double> lo_, hi_; /* each node's box */
    mutable std::vector<std::int64_t> stack_;

    static bool within(double k, double core2, double r, bool strict)
    {
        if (!strict && !(core2 <= r)) return false;
        return strict ? k < r : k <= r;
    }

    template <class Metric>
    bool within_node(std::int64_t v, const double* X, std::int64_t n, std::int64_t i,
                     double core2, double scale, const Metric& metric, bool strict) const
    {
        const double k = row_box_key(X, n, i, &lo_[v * d_], &hi_[v * d_], d_, scale, metric);
        return within(k, core2, node_[v].top, strict);
    }

    void build()
    {
        std::vector<std::int64_t> todo{new_node(0, (index_t)m_)};
        while (!todo.empty()) {
            const std::int64_t v = todo.back();
            todo.pop_back();
            const index_t b = node_[v].begin, e = node_[v].end;
            if (e - b <= kLayerLeaf) continue;
            /* split at the median of the widest coordinate */
            std::int64_t k = 0;
            double widest = -1.0;
            for (std::int64_t c = 0; c < d_; ++c) {
                const double w = hi_[v * d_ + c] - lo_[v * d_ + c];
                if (w > widest) {
                    widest = w;
                    k = c;
                }
            }
            auto value = [&](index_t x) { return Y_[x + k * m_]; };
            const index_t mid = b + (e - b) / 2;
            std::nth_element(order_.begin() + b, order_.begin() + mid, order_.begin() + e,
                             [&](index_t x, index_t y) {
                                 const double vx = value(x), vy = value(y);
                                 return vx != vy ? vx < vy : x < y;
                             });
            const std::int64_t l = new_node(b, mid), r = new_node(mid, e);
            node_[v].left = l;
            node_[v].right = r;
            todo.push_back(l);
            todo.push_back(r);
        }
    }

    std::int64_t new_node(index_t b, index_t e)
    {
        const std::int64_t v = (std::int64_t)node_.size();
        Node nd;
        nd.begin = b;
        nd.end = e;
        nd.top = -std::numeric_limits<double>::infinity();
        lo_.resize((v + 1) * d_, std::numeric_limits<double>::infinity());
        hi_.resize((v + 1) * d_, -std::numeric_limits<double>::infinity());
        for (index_t t = b; t < e; ++t) {
            const index_t j = order_[t];
            nd.top = std::max(nd.top, bound_[j]);
            for (std::int64_t c = 0; c < d_; ++c) {
                lo_[v * d_ + c] = std::min(lo_[v * d_ + c], Y_[j + c * m_]);
                hi_[v * d_ + c] = std::max(hi_[v * d_ + c], Y_[j + c * m_]);
            }
        }
        node_.push_back(nd);
        return v;
    }
};

/* The rows of a part (X, n x d, core keys core2, or none for lists) in
 * its layer for another part: its own layer there (`own`, rows
 * increasing) and the partners of that part's own layer (Y, m x d, with
 * its bounds); rows increasing. */
template <class Metric>
std::vector<index_t> layer_rows(const double* X, std::int64_t n, std::int64_t d,
                                const double* core2, const std::vector<index_t>& own,
                                const double* Y, std::int64_t m, const double* bound,
                                double scale, const Metric& metric, bool strict)
{
    if (m == 0) return own;
    const LayerBoxes boxes(Y, m, d, bound);
    std::vector<std::uint8_t> take(n, 0);
    for (index_t i : own) take[i] = 1;
    for (std::int64_t i = 0; i < n; ++i)
        if (!take[i] && boxes.partner(X, n, i, core2 ? core2[i] : 0.0, scale, metric, strict))
            take[i] = 1;
    std::vector<index_t> out;
    for (std::int64_t i = 0; i < n; ++i)
        if (take[i]) out.push_back((index_t)i);
    return out;
}

} /* namespace korvane */

#endif
