/*  Tree-cutting engine of korvane.
 *
 *  Plain C++ (no R headers): the state of one clustering over a spanning
 *  tree, the labelling of the tree, and the rule that removes edges from
 *  the heaviest down while both resulting pieces stay at least as large as
 *  a size threshold.
 */

#ifndef KORVANE_CUT_C_KORVANE_H
#define KORVANE_CUT_C_KORVANE_H

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/types.h"
#include "korvane/cut/graph.h"
#include "korvane/cut/pieces.h"

/* Marks a label that has not been assigned yet. */
#define KORVANE_UNSET (std::numeric_limits<std::int64_t>::max())

namespace korvane {


/*  Clustering state over one tree of n vertices and m = n - 1 edges.
 *
 *  The three input arrays are borrowed: they must outlive the engine, which
 *  never writes them.  Edges must be sorted by nondecreasing weight; the
 *  constructor checks the weights when it is given them (a caller that has
 *  put the edges in order itself may pass none).
 */
template <class T>
class CKorvane
{
protected:
    typedef korvane::index_t index_t;

    /* The threshold's quotient is at most n; clamping it to this magnitude
     * only guards the conversion to an integer. */
    static constexpr double kQuotientBound = 9.2e18;
    /* How many queued vertices ahead the labelling starts fetching. */
    static constexpr std::int64_t kAhead = 16;

    const std::int64_t* mst_i;  /* 2m endpoints: edge e joins mst_i[2e], mst_i[2e+1] */
    std::int64_t m;
    std::int64_t n;
    bool skip_leaves;           /* leaves count 0 and their edges are never cut */
    const std::int64_t* cumdeg; /* n+1 incidence offsets */
    const std::int64_t* inc;    /* 2m incident edges, by vertex */

    korvane::RawBuffer<std::int64_t> labels;      /* cluster of each vertex */
    korvane::RawBuffer<std::int64_t> cut_edges;   /* edges removed, in order */

    /* The labelling.  A breadth-first traversal from the root gives every
     * vertex a position: order[] lists the vertices by position, and
     * up_edge[] and up_pos[] give each position's edge and position toward
     * the root (-1 at the root).  A parent's position comes before its
     * children's, which are consecutive, so the passes that follow run
     * over positions in order rather than jumping between vertices. */
    korvane::RawBuffer<index_t> order;
    korvane::RawBuffer<index_t> up_edge;
    korvane::RawBuffer<index_t> up_pos;
    korvane::RawBuffer<std::uint64_t> reached;  /* a bit per vertex */

    /* The cutting state (cut/pieces.h), sized only when more than one
     * cluster is asked for. */
    TreePieces state;

    std::int64_t n_counted = 0;        /* vertices that count toward sizes */
    std::int64_t final_threshold = 0;  /* the threshold in force at the end */

    korvane::Hooks own_hooks;   /* silent, used when the caller sets none */
    korvane::Hooks* hooks;


    bool is_leaf(std::int64_t v) const { return cumdeg[v + 1] - cumdeg[v] < kLeafDegree; }

    std::int64_t other_end(std::int64_t e, std::int64_t v) const
    {
        std::int64_t w = mst_i[2 * e + 1];
        return (w == v) ? mst_i[2 * e] : w;
    }

    void tick(std::int64_t work) { hooks->tick(work); }

    static constexpr std::int64_t kWordBits = 64;

    /* Marks vertex v reached; false if it was already. */
    bool reach(std::int64_t v)
    {
        std::uint64_t& word = reached[v / kWordBits];
        const std::uint64_t bit = std::uint64_t(1) << (v % kWordBits);
        if (word & bit) return false;
        word |= bit;
        return true;
    }

    [[noreturn]] static void not_a_tree(const char* cond, int line)
    {
        throw korvane::EdgeListError(korvane::EdgeListError::kNotATree, 0,
                                     korvane_assert_message(cond, __FILE__, line));
    }

    /* Labels the whole tree as cluster 0 by a breadth-first traversal from
     * r, filling order[] and up_edge[] (and up_pos[] when cutting follows).
     * The queue is order[] itself, so the depth of the tree never reaches
     * the call stack, and a bit per vertex marks what has been reached: a
     * small array, which stays in the cache.  Reaching a vertex twice, or
     * not every vertex, means that the edges hold a cycle or a repeated
     * edge; the error names the invariant in the words this engine has
     * always reported it with: some vertex is left without a label. */
    void label_tree(std::int64_t r, bool cutting)
    {
        order.resize(n);
        up_edge.resize(n);
        if (cutting) up_pos.resize(n);
        reached.assign((n + kWordBits - 1) / kWordBits, 0);

        std::int64_t head = 0, tail = 1;
        reach(r);
        order[0] = (index_t)r;
        up_edge[0] = -1;
        if (cutting) up_pos[0] = -1;
        while (head < tail) {
            /* the queue ahead is known: fetch the offsets, the incidences
             * and the edges of the vertices due soon, each a step further
             * down their chain of reads */
            if (head + kAhead < tail)
                __builtin_prefetch(&cumdeg[order[head + kAhead]]);
            if (head + kAhead / 2 < tail)
                __builtin_prefetch(&inc[cumdeg[order[head + kAhead / 2]]]);
            if (head + kAhead / 4 < tail) {
                const std::int64_t y = order[head + kAhead / 4];
                for (std::int64_t k = cumdeg[y]; k < cumdeg[y + 1]; ++k)
                    __builtin_prefetch(&mst_i[2 * inc[k]]);
            }
            const std::int64_t x = order[head];
            const std::int64_t px = up_edge[head];
            const std::int64_t begin = cumdeg[x], end = cumdeg[x + 1];
            for (std::int64_t k = begin; k < end; ++k) {
                const std::int64_t e = inc[k];
                if (e == px) continue;
                const std::int64_t v = other_end(e, x);
                if (!reach(v)) not_a_tree("labels[v] != KORVANE_UNSET", __LINE__);
                order[tail] = (index_t)v;
                up_edge[tail] = (index_t)e;
                if (cutting) up_pos[tail] = (index_t)head;
                ++tail;
            }
            ++head;
            tick(end - begin + 1);
        }
        if (tail != n) not_a_tree("labels[v] != KORVANE_UNSET", __LINE__);
        reached = korvane::RawBuffer<std::uint64_t>();
        /* after cutting, every label is written from the pieces */
        if (!cutting) labels.assign(n, 0);
    }

public:
    /* The size threshold: the larger of min_cluster_size and d / divisor
     * truncated toward zero, where d is the counted vertices times
     * min_cluster_factor. */
    static std::int64_t threshold(std::int64_t min_cluster_size, double d,
                                  std::int64_t divisor)
    {
        double q = d / (double)divisor;
        if (!(q < kQuotientBound)) q = kQuotientBound;
        if (!(q > -kQuotientBound)) q = -kQuotientBound;
        std::int64_t t = (std::int64_t)q;
        return (min_cluster_size > t) ? min_cluster_size : t;
    }

protected:

    /* Second phase of compute(): cut edges while any qualifies.
     *
     * A scan that restarts (adaptive mode) at an unchanged threshold would
     * find nothing above the last cut, since pieces only shrink; it then
     * simply goes on from there. */
    std::int64_t cut(std::int64_t k, std::int64_t min_cluster_size,
                     double min_cluster_factor, bool adaptive)
    {
        const double d = (double)n_counted * min_cluster_factor;
        cut_edges.resize(k - 1);
        state.prepare(Labelling{mst_i, n, m, skip_leaves, n_counted, order.data(), up_pos.data(),
                                up_edge.data()},
                      k, threshold(min_cluster_size, d, k), *hooks);
        up_edge = korvane::RawBuffer<index_t>();
        const std::int64_t n_cand = state.candidate_count();

        std::int64_t j = 1;
        std::int64_t pos = n_cand;
        std::int64_t thr = threshold(min_cluster_size, d, adaptive ? j + 1 : k);

        for (;;) {
            --pos;
            while (pos >= 0 && !state.eligible(pos, thr)) {
                --pos;
                tick(1);
            }
            if (pos < 0) break;

            cut_edges[j - 1] = state.edge_of(pos);
            state.cut(pos, j);

            ++j;
            if (j == k) break;
            const std::int64_t new_thr =
                threshold(min_cluster_size, d, adaptive ? j + 1 : k);
            if (adaptive && new_thr != thr) pos = n_cand;
            thr = new_thr;
        }

        final_threshold = thr;

        /* piece ids to cluster numbers */
        labels.resize(n);
        for (std::int64_t i = 0; i < n; ++i) labels[order[i]] = state.cluster_at(i);
        cut_edges.resize(j - 1);
        return j;
    }

public:
    CKorvane(const T* mst_d, const std::int64_t* mst_i, std::int64_t m,
             std::int64_t n, bool skip_leaves, const std::int64_t* cumdeg,
             const std::int64_t* inc)
        : mst_i(mst_i), m(m), n(n), skip_leaves(skip_leaves), cumdeg(cumdeg),
          inc(inc), own_hooks(), hooks(&own_hooks)
    {
        if (mst_d) {
            for (std::int64_t e = 1; e < m; ++e) {
                KORVANE_ASSERT(mst_d[e-1] <= mst_d[e]);
            }
        }
    }

    /* Reports work to `h` (which must outlive the engine) during long
     * runs; its interrupt function may throw to abandon the computation,
     * and the engine stays destructible. */
    void set_hooks(korvane::Hooks* h) { hooks = h ? h : &own_hooks; }

    /* Partitions the tree into at most n_clusters clusters; returns how many
     * were formed.  Edges that do not form a tree are reported as a
     * korvane::EdgeListError (kNotATree) whose message names the labelling
     * invariant they break. */
    std::int64_t compute(std::int64_t n_clusters, std::int64_t min_cluster_size,
                         double min_cluster_factor, bool adaptive)
    {
        KORVANE_ASSERT(n > 2);
        if (n_clusters <= 0) throw std::domain_error("n_clusters must be >= 1");

        cut_edges.clear();
        n_counted = n;
        if (skip_leaves) {
            for (std::int64_t v = 0; v < n; ++v)
                if (is_leaf(v)) --n_counted;
        }
        /* the first cut's threshold; for one cluster, that of k = 1 */
        final_threshold = threshold(min_cluster_size, (double)n_counted * min_cluster_factor,
                                    adaptive ? std::min<std::int64_t>(2, n_clusters) : n_clusters);
        label_tree(mst_i[0], n_clusters > 1);
        if (n_clusters == 1) return 1;
        return cut(n_clusters, min_cluster_size, min_cluster_factor, adaptive);
    }

    /* Labels the whole tree as cluster 0 (every label KORVANE_UNSET until
     * the traversal reaches it); edges that do not form a tree are
     * reported as by compute(). */
    void init_labels()
    {
        labels.assign(n, KORVANE_UNSET);
        label_tree(mst_i[0], false);
    }

    /* Gives the far side of edge e, seen from its endpoint v, the label of
     * v and returns its number of counted vertices; 0 when e has been cut.
     * The side is found by a breadth-first walk that crosses no cut edge
     * (so the depth of the tree never reaches the call stack). */
    std::int64_t visit(std::int64_t v, std::int64_t e)
    {
        std::vector<char> is_cut(m, 0);
        for (std::int64_t c : cut_edges) is_cut[c] = 1;
        if (is_cut[e]) return 0;
        if ((std::int64_t)labels.size() != n) labels.assign(n, 0);
        const std::int64_t lab = labels[v];
        std::vector<std::int64_t> queue(1, other_end(e, v));
        std::vector<std::int64_t> via(1, e);
        std::int64_t count = 0;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int64_t x = queue[head];
            labels[x] = lab;
            if (!(skip_leaves && is_leaf(x))) ++count;
            for (std::int64_t k = cumdeg[x]; k < cumdeg[x + 1]; ++k) {
                const std::int64_t t = inc[k];
                if (t == via[head] || is_cut[t]) continue;
                queue.push_back(other_end(t, x));
                via.push_back(t);
            }
            tick(cumdeg[x + 1] - cumdeg[x]);
        }
        return count;
    }

    /* Cluster of each vertex, from 0. */
    const korvane::RawBuffer<std::int64_t>& get_labels() const { return labels; }
    const korvane::RawBuffer<std::int64_t>& get_cut_edges() const { return cut_edges; }

    /* After compute(): the vertices that count toward cluster sizes (all,
     * or the non-leaves with skip_leaves), and the size threshold in force
     * when the cutting stopped (for one cluster, the one a first cut would
     * have met).  Every cluster holds at least that many counted
     * vertices. */
    std::int64_t get_n_counted() const { return n_counted; }
    std::int64_t get_threshold() const { return final_threshold; }
};

} /* namespace korvane */

#endif
