/*  The single-linkage hierarchy of a spanning tree, in the form of R's
 *  hclust objects. */

#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include <korvane/base/assert.h>
#include <korvane/base/disjoint_sets.h>
#include <korvane/cut/graph.h>
#include <korvane/base/hooks.h>
#include <korvane/settings.h>

#include "edge_glue.h"
#include "r_hooks.h"
#include "tree_glue.h"

/* Merges the n points along the edges of the tree `mst` (an edge matrix
 * or data frame, read and checked as cut_mst() reads it), taken in order
 * of weight (ties in the given order): the merge matrix of hclust (row i
 * joins two clusters at step i; -j stands for point j, a positive j for
 * the cluster formed at step j; a point comes before a cluster, and of
 * two points or two clusters the smaller number first), the heights (the
 * weights in that order) and the order of the points that draws the
 * dendrogram without crossings (the first cluster of each merge to the
 * left).  Edges that join points already joined do not form a tree
 * (korvane::EdgeListError).  Both loops look at R's interrupt as they go. */
Rcpp::List tree_merges(SEXP mst, SEXP points)
{
    const EdgeColumns ec = edge_columns(mst);
    const int n = count_arg(points, "n");
    korvane::check_tree_size(ec.m, n);
    const korvane::TreeEdges tree = read_tree(ec);
    const std::int64_t m = tree.m;
    korvane::Hooks hooks = r_hooks(false);
    korvane::DisjointSets sets((korvane::index_t)n);
    /* the merge step that last formed the cluster of each root; 0: a point */
    std::vector<int> step_of(n, 0);
    Rcpp::IntegerMatrix merge(m, 2);
    Rcpp::NumericVector height(m);
    for (std::int64_t e = 0; e < m; ++e) {
        const korvane::index_t ra = sets.find((korvane::index_t)tree.ends[2 * e]),
                               rb = sets.find((korvane::index_t)tree.ends[2 * e + 1]);
        if (ra == rb)
            throw korvane::EdgeListError(korvane::EdgeListError::kNotATree, 0, "not a tree");
        height[e] = tree.w[e];
        int x = step_of[ra] ? step_of[ra] : -(int)(ra + 1);
        int y = step_of[rb] ? step_of[rb] : -(int)(rb + 1);
        /* singletons are their own roots until merged, so -(root + 1) is
         * the point's number */
        if (x > 0 && y < 0) std::swap(x, y);
        else if (x < 0 && y < 0 && x < y) std::swap(x, y);
        else if (x > 0 && y > 0 && x > y) std::swap(x, y);
        merge(e, 0) = x;
        merge(e, 1) = y;
        sets.merge(ra, rb);
        step_of[sets.find(ra)] = (int)(e + 1);
        hooks.tick(8); /* finds in a large forest miss the caches */
    }

    /* leaves left to right: a depth-first walk from the last merge */
    Rcpp::IntegerVector order(n);
    if (m == 0) {
        order[0] = 1;
    } else {
        std::vector<int> stack(1, (int)m);
        int filled = 0;
        while (!stack.empty()) {
            const int node = stack.back();
            stack.pop_back();
            hooks.tick(1);
            if (node < 0) {
                order[filled++] = -node;
                continue;
            }
            /* the right cluster below the left one, so the left is taken first */
            stack.push_back(merge(node - 1, 1));
            stack.push_back(merge(node - 1, 0));
        }
        KORVANE_ASSERT(filled == n);
    }
    return Rcpp::List::create(Rcpp::Named("merge") = merge, Rcpp::Named("height") = height,
                              Rcpp::Named("order") = order);
}
