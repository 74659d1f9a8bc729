/*  The forest that the search for the edges across two parts keeps
 *  (distributed/edges.h): the two parts' trees, the edges across found so
 *  far, and the heaviest edge on the path between any two of their points.
 *
 *  Plain C++ (no R headers).  The points of the two parts are numbered
 *  together (JointNumbers, distributed/part.h); the forest's edges join
 *  those numbers, and each carries its identity, the edge of the whole set
 *  it stands for (a part's tree may be compressed onto a layer of its
 *  points, distributed/layers.h).  The forest is kept in the order of the
 *  identities, and every comparison of an edge across with an edge of the
 *  forest compares identities, so ties fall as in the whole set.
 */

#ifndef KORVANE_DISTRIBUTED_JOIN_H
#define KORVANE_DISTRIBUTED_JOIN_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/disjoint_sets.h"
#include "korvane/base/edge.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/mst/forest_paths.h"
#include "korvane/distributed/part.h"

namespace korvane {

/* What the rounds of dense_edges_across() share: the points numbered together,
 * their core distances, the forest F with the identities of its edges,
 * the heaviest edges on its paths, and each thread's candidates. */
class PartJoin
{
public:
    const JointNumbers num;
    const std::int64_t n;
    Buffer<double> core2;    /* keys, by number */
    Buffer<Edge> forest;     /* F, endpoints by number, in the order of ... */
    Buffer<Edge> forest_id;  /* ... the identities of its edges */
    ForestPaths paths;

    PartJoin(const Part& a, const Part& b, const ThreadPool& pool)
        : num(a, b), n(a.n + b.n), core2(a.n + b.n),
          cap_(std::max<std::int64_t>(a.n + b.n, std::int64_t(1) << 15)),
          found_(per_thread(pool, Buffer<Edge>()))
    {
        for (std::int64_t i = 0; i < a.n; ++i) core2[num.of_a[i]] = a.core2[i];
        for (std::int64_t j = 0; j < b.n; ++j) core2[num.of_b[j]] = b.core2[j];
        /* the two trees merged in the order of their identities */
        forest.reserve(a.m + b.m + 1);
        forest_id.reserve(a.m + b.m + 1);
        std::int64_t i = 0, j = 0;
        while (i < a.m || j < b.m) {
            const bool take_a = j == b.m || (i < a.m && a.identity(i) < b.identity(j));
            const Part& p = take_a ? a : b;
            const std::int64_t e = take_a ? i++ : j++;
            const index_t* to = take_a ? num.of_a.data() : num.of_b.data();
            forest.push_back(make_edge(p.tree[e].w, to[p.tree[e].a], to[p.tree[e].b]));
            forest_id.push_back(p.identity(e));
            KORVANE_ASSERT(forest_id.back().w == p.tree[e].w);
        }
    }

    /* The first F: the parts' trees and `bridge` (an edge across, by
     * number), which spans them. */
    void start(const Edge& bridge)
    {
        const Edge id = num.identity(bridge);
        const std::size_t at =
            std::upper_bound(forest_id.begin(), forest_id.end(), id) - forest_id.begin();
        forest.insert(forest.begin() + at, bridge);
        forest_id.insert(forest_id.begin() + at, id);
        paths = ForestPaths(forest, n, true);
    }

    /* Candidates found since the last update(). */
    std::int64_t pending() const
    {
        std::int64_t c = 0;
        for (const auto& f : found_) c += (std::int64_t)f.value.size();
        return c;
    }

    /* F becomes the tree of F and the candidates (merged into F's order);
     * returns whether there were any (else F stays). */
    bool update()
    {
        Buffer<Edge> more;
        for (auto& f : found_) {
            more.insert(more.end(), f.value.begin(), f.value.end());
            Buffer<Edge>().swap(f.value);
        }
        if (more.empty()) return false;
        /* edges across by number are in the order of their identities */
        sort_edges(more);
        /* merged from the back in place, then Kruskal's algorithm keeps
         * the forest's edges in place */
        const std::size_t m = forest.size(), c = more.size();
        paths = ForestPaths();
        forest.resize(m + c);
        forest_id.resize(m + c);
        std::size_t i = m, j = c, k = m + c;
        while (j > 0) {
            --k;
            if (i > 0 && num.identity(more[j - 1]) < forest_id[i - 1]) {
                --i;
                forest[k] = forest[i];
                forest_id[k] = forest_id[i];
            } else {
                --j;
                forest[k] = more[j];
                forest_id[k] = num.identity(more[j]);
            }
        }
        Buffer<Edge>().swap(more);
        DisjointSets sets((index_t)n);
        std::size_t kept = 0;
        for (std::size_t e = 0; e < m + c; ++e) {
            if (!sets.merge(forest[e].a, forest[e].b)) continue;
            forest[kept] = forest[e];
            forest_id[kept++] = forest_id[e];
        }
        forest.resize(kept);
        forest_id.resize(kept);
        paths = ForestPaths(forest, n, true);
        return true;
    }

    /* The identity of the heaviest edge on the paths between the points
     * placed lo .. hi (no_edge() when they are not all joined). */
    Edge span_edge(index_t lo, index_t hi) const { return id_at(paths.heaviest(lo, hi)); }

    /* The same on the paths from point u to the points placed lo .. hi. */
    Edge span_edge(index_t u, index_t lo, index_t hi) const
    {
        const index_t p = paths.place(u);
        return span_edge(std::min(p, lo), std::max(p, hi));
    }

    /* The identity of the heaviest edge on the path between points u and
     * v. */
    Edge path_edge(index_t u, index_t v) const
    {
        const index_t a = paths.place(u), b = paths.place(v);
        return span_edge(std::min(a, b), std::max(a, b));
    }

    /* Whether the edge across e (by number) precedes the edge of identity
     * `top`. */
    bool precedes(const Edge& e, const Edge& top) const { return num.identity(e) < top; }

    /* A candidate of thread `slot`: an edge across that precedes the
     * heaviest edge on the path between its points in F.  A thread thins
     * its candidates once they are twice as many as the points (at least
     * 2^16). */
    void offer(int slot, const Edge& e)
    {
        Buffer<Edge>& f = found_[slot].value;
        f.push_back(e);
        if ((std::int64_t)f.size() >= 2 * cap_) thin(f);
    }

    /* The edges of F across the two parts, by whole-set numbers. */
    Buffer<Edge> across() const
    {
        Buffer<Edge> out;
        for (std::size_t k = 0; k < forest.size(); ++k)
            if (num.in_b[forest[k].a] != num.in_b[forest[k].b]) out.push_back(forest_id[k]);
        return out;
    }

private:
    std::int64_t cap_; /* candidates a thread keeps before it thins them */
    std::vector<Padded<Buffer<Edge>>> found_;

    Edge id_at(index_t i) const { return i >= 0 && i != kNoPath ? forest_id[i] : no_edge(); }

    /* Keeps of the candidates c those of the tree of F and c. */
    void thin(Buffer<Edge>& c) const
    {
        sort_edges(c);
        DisjointSets sets((index_t)n);
        std::size_t i = 0, kept = 0;
        for (const Edge& e : c) {
            const Edge id = num.identity(e);
            while (i < forest.size() && forest_id[i] < id) {
                sets.merge(forest[i].a, forest[i].b);
                ++i;
            }
            if (sets.merge(e.a, e.b)) c[kept++] = e;
        }
        c.resize(kept);
    }
};

} /* namespace korvane */

#endif
