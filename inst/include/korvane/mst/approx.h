/*  Approximate minimum spanning trees of point sets, for korvane.
 *
 *  Plain C++ (no R headers).  The tree is built in three steps:
 *
 *  1. an approximate k-nearest-neighbour graph (spatial/knn_graph.h);
 *  2. the minimum spanning forest of that graph by Kruskal's algorithm,
 *     under the order of the exact trees: (weight, smaller point number,
 *     larger point number), with weights computed as the exact builders
 *     compute them (squared Euclidean distances, or mutual reachability
 *     max(core(a), core(b), d(a, b)) with core distances read from the
 *     neighbour lists);
 *  3. when the graph is not connected, its components are joined by
 *     Boruvka rounds over components (mst/approx_join.h).  Each component is represented by a
 *     few of its points; in a round, every representative finds the
 *     nearest representatives of a few other groups (a group being the
 *     components already joined), and each such pair is improved by
 *     searching the neighbour graph: from the pair (a, b), the point of
 *     b's component nearest to a, then the point of a's component nearest
 *     to that one, and so on while the edge gets lighter.  Kruskal's
 *     algorithm over the improved edges joins every group to at least one
 *     other, so the rounds at least halve the number of groups.
 *
 *  No step compares all points with all points (apart from data sets
 *  small enough for the neighbour graph to be complete, where the tree is
 *  the exact one).  The result is a spanning tree whose total weight is at
 *  least that of the exact tree, and it does not depend on the number of
 *  threads.
 */

#ifndef KORVANE_MST_APPROX_H
#define KORVANE_MST_APPROX_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/names.h"
#include "korvane/base/parallel.h"
#include "korvane/geometry/metric.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/approx_join.h"
#include "korvane/spatial/knn_graph.h"
#include "korvane/mst/tree_check.h"
#include "korvane/mst/tree_result.h"

namespace korvane {

/* Shares of an approximate tree in its progress: the neighbour graph, its
 * minimum spanning forest and the joining of its components (the rest). */
constexpr double kGraphShare = 0.7, kForestShare = 0.1;

/* Points per chunk of the parallel loops over points: the weights of
 * their graph slots, and the graph's edges for Kruskal's algorithm. */
constexpr std::int64_t kWeightGrain = 256;
constexpr std::int64_t kForestGrain = 4096;

class ApproxMst
{
public:
    /* `rows`: the n points stored by rows (n x d). */
    ApproxMst(const double* rows, std::int64_t n, std::int64_t d, std::int64_t M,
              const KnnSettings& s, ThreadPool& pool, Hooks& hooks)
        : x_(rows), n_(n), d_(d), M_(M), s_(s), hooks_(hooks), pool_(pool)
    {
    }

    /* Returns the edges (squared weights, unsorted) and the squared core
     * distances. */
    Buffer<Edge> compute(Buffer<double>& core2)
    {
        Buffer<Edge> edges;
        core2.assign(n_, 0.0);
        if (n_ < 2) return edges;

        KnnSettings s = s_;
        s.n_neighbors = (int)std::max<std::int64_t>(s.n_neighbors, M_ - 1);
        hooks_.stage(0.0, kGraphShare);
        {
            double fscale = 1.0; /* the graph search only ranks */
            const std::vector<float> frows = float_rows(x_, n_, d_, fscale);
            g_ = knn_graph(frows.data(), n_, d_, s, pool_, hooks_);
        }
        n_neighbors_ = g_.n_neighbors;

        exact_weights(core2);
        core2_ = &core2;

        hooks_.say("Minimum spanning forest of the neighbour graph");
        hooks_.stage(kGraphShare, kGraphShare + kForestShare);
        DisjointSets sets(n_);
        forest(sets, edges);
        hooks_.stage(kGraphShare + kForestShare, 1.0);
        if ((std::int64_t)edges.size() < n_ - 1)
            ApproxJoin(x_, n_, d_, g_, s_, core2, pool_, hooks_).join(sets, edges);
        hooks_.stage(1.0, 1.0);
        return edges;
    }

private:
    const double* x_;
    std::int64_t n_, d_, M_;
    KnnSettings s_;
    Hooks& hooks_;
    ThreadPool& pool_;
    KnnGraph g_;
    int n_neighbors_ = 0;
    std::vector<double> w2_;              /* exact squared distances of the graph's slots */
    const Buffer<double>* core2_ = nullptr;

    const double* row(std::int64_t i) const { return x_ + i * d_; }

    double weight(std::int64_t a, std::int64_t b, double d2) const
    {
        const Buffer<double>& c = *core2_;
        return std::max(std::max(c[a], c[b]), d2);
    }

    /* Distances of the graph's slots recomputed as the exact builders
     * compute them, and the core distances from them. */
    void exact_weights(Buffer<double>& core2)
    {
        w2_.resize(n_ * n_neighbors_);
        pool_.run(n_, kWeightGrain, (std::int64_t)n_neighbors_ * d_, hooks_,
                  [&](std::int64_t b, std::int64_t e, int) {
            std::vector<double> tmp(n_neighbors_);
            for (std::int64_t i = b; i < e; ++i) {
                for (int s = 0; s < n_neighbors_; ++s)
                    w2_[i * n_neighbors_ + s] = sq_dist(row(i), row(g_.id[i * n_neighbors_ + s]), d_);
                if (M_ > 1) {
                    std::copy(&w2_[i * n_neighbors_], &w2_[i * n_neighbors_] + n_neighbors_, tmp.begin());
                    std::nth_element(tmp.begin(), tmp.begin() + (M_ - 2), tmp.end());
                    core2[i] = tmp[M_ - 2];
                }
            }
        });
    }

    /* Whether j lists i among its neighbours. */
    bool lists(std::int64_t j, std::int64_t i) const
    {
        const std::int32_t* ids = &g_.id[j * n_neighbors_];
        for (int s = 0; s < n_neighbors_; ++s)
            if (ids[s] == i) return true;
        return false;
    }

    /* Kruskal's algorithm over the graph's edges. */
    void forest(DisjointSets& sets, Buffer<Edge>& edges)
    {
        /* each undirected edge once: from its smaller end, or from the
         * larger end when the smaller does not list it */
        const std::int64_t grain = kForestGrain;
        const std::int64_t n_chunks = (n_ + grain - 1) / grain;
        std::vector<std::vector<Edge>> parts(n_chunks);
        pool_.run(n_, grain, 2 * n_neighbors_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            std::vector<Edge>& out = parts[b / grain];
            for (std::int64_t i = b; i < e; ++i) {
                for (int s = 0; s < n_neighbors_; ++s) {
                    const std::int64_t j = g_.id[i * n_neighbors_ + s];
                    if (j < i && lists(j, i)) continue;
                    const std::int32_t a = (std::int32_t)std::min(i, j);
                    const std::int32_t c = (std::int32_t)std::max(i, j);
                    out.push_back(Edge{weight(i, j, w2_[i * n_neighbors_ + s]), a, c});
                }
            }
        });
        Buffer<Edge> all;
        std::size_t total = 0;
        for (const auto& part : parts) total += part.size();
        all.reserve(total);
        for (auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
            std::vector<Edge>().swap(part);
        }
        sort_edges_parallel(all, pool_, hooks_);
        hooks_.tick((std::int64_t)all.size());
        edges.reserve(n_ - 1);
        std::int64_t seen = 0;
        for (const Edge& e : all) {
            if (sets.merge(e.a, e.b)) {
                edges.push_back(e);
                if ((std::int64_t)edges.size() == n_ - 1) break;
            }
            if (++seen % 65536 == 0) hooks_.tick(65536);
        }
    }
};


/*  Approximate minimum spanning tree of points given column-major
 *  (n x d), with the core distances (zeros for M = 1).  The points are
 *  scaled by a power of two as for the exact trees, so that squared
 *  distances neither overflow nor underflow. */
inline TreeResult mst_approx(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                             const KnnSettings& s, Hooks& hooks)
{
    const PointSet pts(X, n, d, point_scale(max_abs_value(X, n * d), d));
    hooks.tick(n * d);
    ThreadPool pool(s.n_threads);
    Buffer<double> core2;
    ApproxMst builder(pts.pts.data(), n, d, M, s, pool, hooks);
    Buffer<Edge> edges = builder.compute(core2);
    check_spanning_tree(edges, n, builder_name(Algorithm::approx));
    TreeResult res = finish_tree(edges, core2, nullptr, pts.scale, Euclidean(), pool, hooks);
    check_distances_kept(res.edges, X, n, d);
    return res;
}

/*  The neighbour graph alone, for points given column-major (n x d); its
 *  squared distances are those of the points times scale^2. */
inline KnnGraph knn_approx(const double* X, std::int64_t n, std::int64_t d,
                           const KnnSettings& s, Hooks& hooks, double& scale)
{
    const PointSet pts(X, n, d, 1.0);
    const std::vector<float> rows = float_rows(pts.pts.data(), n, d, scale);
    hooks.tick(n * d);
    ThreadPool pool(s.n_threads);
    return knn_graph(rows.data(), n, d, s, pool, hooks);
}

} /* namespace korvane */

#endif
