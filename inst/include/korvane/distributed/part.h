/*  One part of a point set as the steps that join trees of parts built
 *  apart see it (distributed/lists.h, distributed/join.h,
 *  distributed/edges.h), and two parts numbered together.
 *
 *  Plain C++ (no R headers).  A part is all the points of a cell of the
 *  split of the whole set, or a layer of them (distributed/layers.h): the
 *  points of the cell that may take an edge across to another cell.  Its
 *  tree spans its points; for a layer it is the tree of the cell
 *  compressed onto the layer (compress_tree()), whose edges stand for
 *  edges of the cell's tree: each edge then carries the edge it stands
 *  for (its identity: weight and whole-set point numbers), and every
 *  comparison of edges is one of identities.  Numbered together in the
 *  order of the whole set's numbers, the points of two parts compare in
 *  the edge order of base/edge.h as they do in the whole set, so ties
 *  fall as they do there.
 */

#ifndef KORVANE_DISTRIBUTED_PART_H
#define KORVANE_DISTRIBUTED_PART_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/types.h"

namespace korvane {

/* The most parts of a build: the parts of n points are at most sqrt(n)
 * (each part holds at least as many points as there are parts, so that
 * the pairs of parts, whose choice and tasks grow with their square, are
 * no more than the points), and at most kMostParts. */
constexpr std::int64_t kMostParts = 1024;

/* The parts a build of n points takes when `asked` are asked for: as
 * many as those limits allow (at least 1). */
inline std::int64_t parts_allowed(std::int64_t asked, std::int64_t n)
{
    std::int64_t root = (std::int64_t)std::sqrt((double)std::max<std::int64_t>(n, 1));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    const std::int64_t top = std::min(kMostParts, std::max<std::int64_t>(1, root));
    return std::max<std::int64_t>(1, std::min(asked, top));
}

/* Memory a part's steps take per point of d coordinates, about: its
 * points and their copies in the steps' trees and blocks, its lists,
 * core distances, tree and layers. */
inline double part_bytes_per_point(std::int64_t d) { return 64.0 * (double)d + 256.0; }

/* The parts of a build by default: one per thread of the cluster's
 * workers, more when a part would take over a quarter of the least
 * memory of a worker (`worker_bytes`, 0 when not known), as
 * parts_allowed() allows. */
inline std::int64_t default_parts(std::int64_t n, std::int64_t d, std::int64_t threads,
                                  double worker_bytes)
{
    std::int64_t parts = std::max<std::int64_t>(1, threads);
    if (worker_bytes > 0.0) {
        const double need = (double)n * part_bytes_per_point(d) / (0.25 * worker_bytes);
        if (need > (double)parts) parts = (std::int64_t)std::min(need + 1.0, (double)kMostParts);
    }
    return parts_allowed(parts, n);
}

/* How the steps between two parts go over the pairs of points across
 * them: blocked products (Euclidean metric only), or searches through a
 * k-d tree or a ball tree of one part from each point of the other. */
enum class PartSearch { dense, kdtree, balltree };

/* One part of a point set: its points (column-major n x d, in the tree's
 * geometry: rows of length 1 for the cosine metric), the whole set's
 * number of each point (increasing), the keys of their core distances in
 * the whole set, and the m = n - 1 edges of its tree (endpoints 0 .. n-1,
 * the rows of X; weights are keys), in the edge order of their
 * identities: tree_id[e], the edge of the whole set that edge e stands
 * for, or when tree_id is null the edge itself by whole-set numbers. */
struct Part
{
    const double* X = nullptr;
    std::int64_t n = 0, d = 0;
    const std::int64_t* id = nullptr;
    const double* core2 = nullptr;
    const Edge* tree = nullptr;
    const Edge* tree_id = nullptr;
    std::int64_t m = 0;

    /* Coordinate k of point i, scaled. */
    double at(std::int64_t i, std::int64_t k, double scale) const { return X[i + k * n] * scale; }

    /* The identity of tree edge e. */
    Edge identity(std::int64_t e) const
    {
        if (tree_id) return tree_id[e];
        return make_edge(tree[e].w, (index_t)id[tree[e].a], (index_t)id[tree[e].b]);
    }
};

/* The points of two parts a and b numbered 0 .. n_a + n_b - 1 together, in
 * the order of the whole set's numbers. */
struct JointNumbers
{
    Buffer<index_t> of_a, of_b;    /* number of each point of a, of b */
    Buffer<std::uint8_t> in_b;     /* whether it is a point of b */
    Buffer<index_t> row;           /* its row in its part */
    Buffer<index_t> id;            /* its whole-set number */

    JointNumbers(const Part& a, const Part& b)
        : of_a(a.n), of_b(b.n), in_b(a.n + b.n), row(a.n + b.n), id(a.n + b.n)
    {
        std::int64_t i = 0, j = 0;
        for (std::int64_t v = 0; v < a.n + b.n; ++v) {
            const bool take_b = i == a.n || (j < b.n && b.id[j] < a.id[i]);
            KORVANE_ASSERT(take_b ? (i == a.n || b.id[j] != a.id[i]) : true);
            if (take_b) {
                of_b[j] = (index_t)v;
                in_b[v] = 1;
                id[v] = (index_t)b.id[j];
                row[v] = (index_t)j++;
            } else {
                of_a[i] = (index_t)v;
                in_b[v] = 0;
                id[v] = (index_t)a.id[i];
                row[v] = (index_t)i++;
            }
        }
        for (std::int64_t k = 1; k < a.n; ++k) KORVANE_ASSERT(a.id[k - 1] < a.id[k]);
        for (std::int64_t k = 1; k < b.n; ++k) KORVANE_ASSERT(b.id[k - 1] < b.id[k]);
    }

    /* An edge between points numbered together, by whole-set numbers: its
     * identity. */
    Edge identity(const Edge& e) const { return make_edge(e.w, id[e.a], id[e.b]); }
};

} /* namespace korvane */

#endif
