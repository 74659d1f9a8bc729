/*  The depth-first traversal of a spatial tree, nearer child first, that
 *  every search over the trees runs; the searches themselves are its
 *  rules.
 *
 *  Plain C++ (no R headers).  A rule decides which nodes are worth a visit
 *  and scans the points of the leaves it reaches:
 *
 *    bool excluded(v)          node v holds nothing the search wants
 *    double bound(v, lb)       lower bound on the search's key in node v,
 *                              from lb, the tree's bound on the key
 *    bool may_improve(v, b)    whether a node of bound b may still improve
 *                              the result (asked again when it is popped)
 *    void leaf(lo, hi)         scans the positions lo..hi-1 (traverse());
 *    std::int64_t leaf(v)      for a leaf's queries at once, scans node v
 *                              and returns the points it looked at
 *                              (traverse_batch())
 *
 *  The traversal keeps its own stack (a Frames object that the caller
 *  reuses between queries), so no query recurses.  The rules: the k
 *  nearest points in spatial/knn_rules.h, Boruvka's lightest outgoing edges in
 *  mst/boruvka_rules.h, prediction's nearest point in score/nearest.h.
 */

#ifndef KORVANE_SPATIAL_SEARCH_H
#define KORVANE_SPATIAL_SEARCH_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "korvane/geometry/metric.h"
#include "korvane/spatial/space_tree.h"

namespace korvane {

struct Frame
{
    index_t node;
    double bound;
};
typedef Buffer<Frame> Frames;

/* The traversal itself: node_bound(v) is the squared distance bound of
 * node v for the query, scan(v, node) lets the rule scan leaf v and
 * returns the points looked at.  Returns the number of nodes and points
 * looked at. */
template <class Tree, class Rule, class NodeBound, class Scan>
KORVANE_INLINE std::int64_t traverse_with(const Tree& tree, Rule& rule, Frames& stack,
                                          NodeBound node_bound, Scan scan)
{
    std::int64_t work = 0;
    stack.clear();
    if (tree.nodes.empty() || rule.excluded(0)) return 0;
    stack.push_back(Frame{0, rule.bound(0, node_bound(0))});
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        if (!rule.may_improve(f.node, f.bound)) continue;
        const TreeNode& nd = tree.nodes[f.node];
        if (nd.left == kNoIndex) {
            work += scan(f.node, nd);
            continue;
        }
        work += 2;
        Frame a{nd.left, 0.0}, b{nd.right, 0.0};
        bool use_a = !rule.excluded(a.node), use_b = !rule.excluded(b.node);
        if (use_a) a.bound = rule.bound(a.node, node_bound(a.node));
        if (use_b) b.bound = rule.bound(b.node, node_bound(b.node));
        if (use_b && (!use_a || b.bound < a.bound)) {
            std::swap(a, b);
            std::swap(use_a, use_b);
        }
        /* the nearer child a is popped first */
        if (use_b && rule.may_improve(b.node, b.bound)) stack.push_back(b);
        if (use_a && rule.may_improve(a.node, a.bound)) stack.push_back(a);
    }
    return work;
}

/* Runs `rule` over `tree` for the query point x; returns the number of
 * nodes and points looked at. */
template <class Tree, class Rule>
std::int64_t traverse(const Tree& tree, Rule& rule, const double* x, Frames& stack)
{
    return traverse_with(
        tree, rule, stack, [&tree, x](index_t v) { return tree.lower_bound(v, x); },
        [&rule](index_t, const TreeNode& nd) {
            rule.leaf(nd.lo, nd.hi);
            return (std::int64_t)(nd.hi - nd.lo);
        });
}


/* The traversal for queries that are points of one leaf q: node bounds
 * are the trees' pair_bound(v, q), and the rule's leaf(v) scans node v
 * for every query, each against its own bound.  Same rules as traverse()
 * otherwise; returns the number of nodes and points looked at. */
template <class Tree, class Rule>
std::int64_t traverse_batch(const Tree& tree, Rule& rule, index_t q, Frames& stack)
{
    return traverse_with(
        tree, rule, stack, [&tree, q](index_t v) { return tree.pair_bound(v, q); },
        [&rule](index_t v, const TreeNode&) { return (std::int64_t)rule.leaf(v); });
}

} /* namespace korvane */

#endif
