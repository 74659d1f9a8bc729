/*  Tree-cutting engine of korvane.
 *
 *  Plain C++ (no R headers): the state of one clustering over a spanning
 *  tree, the labelling of its connected pieces, and the rule that removes
 *  edges from the heaviest down while both resulting pieces stay at least
 *  as large as a size threshold.
 */

#ifndef KORVANE_C_KORVANE_H
#define KORVANE_C_KORVANE_H

#include <cstdint>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "hooks.h"

/* Marks a label that has not been assigned yet. */
#define KORVANE_UNSET (std::numeric_limits<std::int64_t>::max())

/* Throws the error of a broken internal invariant.  `file` may be a path as
 * the compiler saw it; only its last component is reported. */
[[noreturn]] inline void korvane_assert_fail(const char* cond, const char* file,
                                             int line)
{
    std::string path(file);
    std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    throw std::runtime_error(std::string("[korvane] Assertion ") + cond +
                             " failed in " + path + ":" + std::to_string(line));
}

#define KORVANE_ASSERT(EXPR)                                        \
    do {                                                            \
        if (!(EXPR)) korvane_assert_fail(#EXPR, __FILE__, __LINE__); \
    } while (0)


/*  Clustering state over one tree of n vertices and m = n - 1 edges.
 *
 *  The four input arrays are borrowed: they must outlive the engine, which
 *  never writes them.  Edges must be sorted by nondecreasing weight.
 */
template <class T>
class CKorvane
{
protected:
    const T* mst_d;             /* m weights, nondecreasing */
    const std::int64_t* mst_i;  /* 2m endpoints: edge e joins mst_i[2e], mst_i[2e+1] */
    std::int64_t m;
    std::int64_t n;
    bool skip_leaves;           /* leaves count 0 and their edges are never cut */
    const std::int64_t* cumdeg; /* n+1 incidence offsets */
    const std::int64_t* inc;    /* 2m incident edges, by vertex */

    /* While edges are being cut, labels and mst_labels hold piece ids and
     * mst_subsize last-read counts; see the cutting-phase notes below. */
    std::vector<std::int64_t> labels;        /* cluster of each vertex */
    std::vector<std::int64_t> mst_labels;    /* cluster of each edge, -1 if cut */
    std::vector<std::int64_t> mst_subsize;   /* counted vertices beyond each edge */
    std::vector<std::int64_t> cluster_sizes; /* counted vertices of each cluster */
    std::vector<std::int64_t> cut_edges;     /* edges removed, in order */

    /* Work space of the labelling, sized once by compute(): vertices in the
     * order they were reached, and the edge each was reached through.  After
     * init_labels(), via[] holds every vertex's edge toward the root of the
     * whole tree (-1 at the root): the tree's fixed parent structure. */
    std::vector<std::int64_t> order;
    std::vector<std::int64_t> via;

    /* Cutting-phase bookkeeping.
     *
     * Piece ids: while edges are being cut, labels[] and mst_labels[] hold
     * piece ids rather than cluster numbers.  A cut gives a new id to the
     * smaller of the two pieces only, and cluster_of[] maps each piece id to
     * its cluster.  cluster_sizes[] and piece_nv[] (vertices, counted or
     * not) are indexed by piece id during the phase; cluster_sizes[] by
     * cluster once it ends.
     *
     * Far-side counts: every piece is rooted at its vertex nearest to the
     * root of the whole tree, so the far side of an edge is always its
     * child's side and lies in the child's subtree.  With the vertices in
     * preorder (tin[v]; the subtree of v is tin[v] .. tin[v] + nv - 1, nv =
     * mst_subnv of v's parent edge), a Fenwick tree over positions holds each
     * vertex's count plus, for every cut, the far side's count taken off at
     * the cut child and given back at the root of the piece it was cut from.
     * The far-side count of an edge is then the sum over its child's
     * subtree, exact after every cut, at O(log n) a query and two updates a
     * cut.  mst_subsize[e] keeps the last exact count of e, an upper bound
     * ever after (pieces only shrink).  piece_removed[p] adds up the counts
     * cut away from the piece with id p (an id handed on with the root's
     * side, see cut_edge()), and sub_stamp[e] is its value when e's count
     * was read, so that mst_subsize[e] - (piece_removed - sub_stamp) is a
     * lower bound; the two bounds decide most edges without a query. */
    std::vector<std::int64_t> mst_subnv;
    std::vector<std::int64_t> cluster_of;
    std::vector<std::int64_t> piece_nv;
    std::vector<std::int64_t> piece_root;
    std::vector<std::int64_t> piece_removed;
    std::vector<std::int64_t> sub_stamp;
    std::vector<std::int64_t> tin;
    std::vector<std::int64_t> fen_size;  /* counted vertices */
    std::vector<std::int64_t> fen_nv;    /* all vertices; unused unless skip_leaves */
    std::vector<std::int64_t> scratch;
    std::vector<char> touches_leaf;

    korvane::Hooks own_hooks;   /* silent, used when the caller sets none */
    korvane::Hooks* hooks;


    bool is_leaf(std::int64_t v) const { return cumdeg[v + 1] - cumdeg[v] < 2; }

    std::int64_t counted(std::int64_t v) const
    {
        return (skip_leaves && is_leaf(v)) ? 0 : 1;
    }

    std::int64_t other_end(std::int64_t e, std::int64_t v) const
    {
        std::int64_t w = mst_i[2 * e + 1];
        return (w == v) ? mst_i[2 * e] : w;
    }

    void tick(std::int64_t work) { hooks->tick(work); }

    void ensure_workspace()
    {
        if ((std::int64_t)order.size() != n) {
            order.assign(n, 0);
            via.assign(n, 0);
            mst_subnv.assign(m, 0);
        }
    }

    /* Labels everything reachable from `start` without crossing
     * `entry_edge` or a cut edge with labels[start]: every vertex and edge
     * reached gets that label and every edge its far-side count seen from
     * `start`.  Returns the counted vertices reached, `start` included.
     * Breadth-first with an explicit queue, counts accumulated in reverse,
     * so the depth of the tree never reaches the call stack.  With `fresh`,
     * reaching a labelled vertex means the edges hold a cycle (or a repeated
     * edge), reported as a labelling invariant failure. */
    std::int64_t spread(std::int64_t start, std::int64_t entry_edge, bool fresh)
    {
        const std::int64_t lab = labels[start];
        std::int64_t head = 0, tail = 0;
        order[tail++] = start;
        via[start] = entry_edge;
        while (head < tail) {
            const std::int64_t x = order[head++];
            const std::int64_t px = via[x];
            for (std::int64_t k = cumdeg[x]; k < cumdeg[x + 1]; ++k) {
                const std::int64_t e = inc[k];
                if (e == px || mst_labels[e] < 0) continue;
                const std::int64_t v = other_end(e, x);
                if (fresh && labels[v] != KORVANE_UNSET)
                    korvane_assert_fail("labels[v] != KORVANE_UNSET", __FILE__, __LINE__);
                labels[v] = lab;
                mst_labels[e] = lab;
                mst_subsize[e] = counted(v);
                mst_subnv[e] = 1;
                via[v] = e;
                order[tail++] = v;
            }
        }
        tick(tail);

        std::int64_t total = counted(start);
        for (std::int64_t i = tail - 1; i > 0; --i) {
            const std::int64_t x = order[i];
            const std::int64_t e = via[x];
            const std::int64_t p = other_end(e, x);
            if (p == start) {
                total += mst_subsize[e];
            }
            else {
                mst_subsize[via[p]] += mst_subsize[e];
                mst_subnv[via[p]] += mst_subnv[e];
            }
        }
        return total;
    }

    /* Labels the piece that holds r (labels[r] already set) with labels[r],
     * r being its traversal root, and records the piece's size. */
    void label_component(std::int64_t r, bool fresh)
    {
        cluster_sizes[labels[r]] = spread(r, -1, fresh);
    }

    bool eligible(std::int64_t e, std::int64_t thr)
    {
        const std::int64_t c = mst_labels[e];
        if (c < 0) return false;
        if (skip_leaves && touches_leaf[e]) return false;
        if (thr <= 0) return true;
        const std::int64_t size = cluster_sizes[c];
        /* cheap rejections first: a piece below 2 thr cannot split, and the
         * last count read is an upper bound of the far side */
        const std::int64_t upper = mst_subsize[e];
        if (size < 2 * thr || upper < thr) return false;
        const std::int64_t lower = upper - (piece_removed[c] - sub_stamp[e]);
        if (lower > size - thr) return false;
        if (lower >= thr && upper <= size - thr) return true;
        const std::int64_t s = far_count(e);
        const std::int64_t rest = size - s;
        return ((s < rest) ? s : rest) >= thr;
    }

    static std::int64_t threshold(std::int64_t min_cluster_size, double d,
                                  std::int64_t divisor)
    {
        double q = d / (double)divisor;
        /* q is at most n; the clamp only guards the conversion */
        if (!(q < 9.2e18)) q = 9.2e18;
        if (!(q > -9.2e18)) q = -9.2e18;
        std::int64_t t = (std::int64_t)q;
        return (min_cluster_size > t) ? min_cluster_size : t;
    }

    /* Fenwick tree over n positions, stored 1-based in f[1..n]. */
    static void fen_build(std::vector<std::int64_t>& f, std::int64_t n)
    {
        for (std::int64_t i = 1; i <= n; ++i) {
            const std::int64_t up = i + (i & -i);
            if (up <= n) f[up] += f[i];
        }
    }

    static void fen_add(std::vector<std::int64_t>& f, std::int64_t n,
                        std::int64_t pos, std::int64_t delta)
    {
        for (std::int64_t i = pos + 1; i <= n; i += i & -i) f[i] += delta;
    }

    /* sum over positions lo .. hi-1 */
    static std::int64_t fen_sum(const std::vector<std::int64_t>& f,
                                std::int64_t lo, std::int64_t hi)
    {
        std::int64_t s = 0;
        for (std::int64_t i = hi; i > 0; i -= i & -i) s += f[i];
        for (std::int64_t i = lo; i > 0; i -= i & -i) s -= f[i];
        return s;
    }

    /* The child endpoint of uncut edge e: the one reached through e from
     * the root of the whole tree. */
    std::int64_t child_end(std::int64_t e) const
    {
        const std::int64_t v = mst_i[2 * e + 1];
        return (via[v] == e) ? v : mst_i[2 * e];
    }

    /* Sum of Fenwick tree f over the subtree of `child`, the child
     * endpoint of uncut edge e: the far side of e. */
    std::int64_t far_sum(const std::vector<std::int64_t>& f, std::int64_t e,
                         std::int64_t child) const
    {
        const std::int64_t lo = tin[child];
        return fen_sum(f, lo, lo + mst_subnv[e]);
    }

    /* Exact number of counted vertices on the far side of uncut edge e. */
    std::int64_t far_count(std::int64_t e)
    {
        const std::int64_t removed = piece_removed[mst_labels[e]];
        if (sub_stamp[e] != removed) {
            mst_subsize[e] = far_sum(fen_size, e, child_end(e));
            sub_stamp[e] = removed;
        }
        return mst_subsize[e];
    }

    /* Prepares the cutting phase after init_labels(): preorder positions
     * of the tree rooted at r and the Fenwick trees of vertex counts. */
    void prepare_cutting(std::int64_t r)
    {
        /* init_labels() left the breadth-first order of the whole tree in
         * order[]; children get consecutive blocks after their parent */
        tin[r] = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t x = order[i];
            std::int64_t next = tin[x] + 1;
            for (std::int64_t k = cumdeg[x]; k < cumdeg[x + 1]; ++k) {
                const std::int64_t e = inc[k];
                if (e == via[x]) continue;
                const std::int64_t c = other_end(e, x);
                tin[c] = next;
                next += mst_subnv[e];
            }
        }
        tick(n);

        /* tin is a permutation of 0..n-1, so every slot 1..n is written */
        for (std::int64_t v = 0; v < n; ++v) fen_size[tin[v] + 1] = counted(v);
        fen_build(fen_size, n);
        if (skip_leaves) {
            for (std::int64_t v = 0; v < n; ++v) fen_nv[tin[v] + 1] = 1;
            fen_build(fen_nv, n);
        }
        /* mst_subsize[] is exact after the labelling, and compute() has
         * zeroed sub_stamp[] and piece_removed[] */
        piece_root[0] = r;
        piece_nv[0] = n;
    }

    /* Gives piece id `id` to every vertex and uncut edge reachable from
     * `start`.  Edges already carrying `id` have been passed. */
    void relabel_piece(std::int64_t start, std::int64_t id)
    {
        std::int64_t head = 0, tail = 0;
        labels[start] = id;
        order[tail++] = start;
        while (head < tail) {
            const std::int64_t x = order[head++];
            for (std::int64_t k = cumdeg[x]; k < cumdeg[x + 1]; ++k) {
                const std::int64_t e = inc[k];
                if (mst_labels[e] < 0 || mst_labels[e] == id) continue;
                mst_labels[e] = id;
                const std::int64_t w = other_end(e, x);
                labels[w] = id;
                order[tail++] = w;
            }
            tick(cumdeg[x + 1] - cumdeg[x]);
        }
    }

    /* Removes edge e (uncut, in piece p) and brings the state up to date
     * for the two pieces it leaves, the one of e's second endpoint becoming
     * cluster j.  The far side's counts leave every edge between the
     * piece's root and e (two Fenwick updates); the smaller piece, in
     * vertices, gets the new piece id j and is the only one relabelled. */
    void cut_edge(std::int64_t e, std::int64_t j)
    {
        const std::int64_t p = mst_labels[e];
        const std::int64_t c = cluster_of[p];
        const std::int64_t v = mst_i[2 * e + 1];
        const std::int64_t far = child_end(e);
        const std::int64_t near = other_end(e, far);
        const std::int64_t root = piece_root[p];
        const std::int64_t s = far_count(e);
        std::int64_t s_nv = s;
        if (skip_leaves) {
            s_nv = far_sum(fen_nv, e, far);
            fen_add(fen_nv, n, tin[far], -s_nv);
            fen_add(fen_nv, n, tin[root], s_nv);
        }
        fen_add(fen_size, n, tin[far], -s);
        fen_add(fen_size, n, tin[root], s);

        mst_labels[e] = -1;
        mst_subsize[e] = -1;

        /* the smaller side moves to piece id j, the other keeps p; the
         * side of the second endpoint v becomes cluster j */
        const std::int64_t near_nv = piece_nv[p] - s_nv;
        const std::int64_t near_size = cluster_sizes[p] - s;
        const bool move_far = s_nv <= near_nv;
        const std::int64_t moved = move_far ? far : near;
        relabel_piece(moved, j);
        cluster_sizes[j] = move_far ? s : near_size;
        piece_nv[j] = move_far ? s_nv : near_nv;
        piece_root[j] = move_far ? far : root;
        cluster_sizes[p] = move_far ? near_size : s;
        piece_nv[p] = move_far ? near_nv : s_nv;
        piece_root[p] = move_far ? root : far;
        /* the root's side goes on counting what was cut away from it; the
         * far side lost nothing and starts from the same count */
        const std::int64_t before = piece_removed[p];
        piece_removed[move_far ? p : j] = before + s;
        piece_removed[move_far ? j : p] = before;
        cluster_of[j] = (moved == v) ? j : c;
        cluster_of[p] = (moved == v) ? c : j;
    }

    /* Second phase of compute(): cut edges while any qualifies.
     *
     * A scan that restarts (adaptive mode) at an unchanged threshold would
     * find nothing above the last cut, since pieces only shrink; it then
     * simply goes on from there. */
    std::int64_t cut(std::int64_t k, std::int64_t min_cluster_size,
                     double min_cluster_factor, bool adaptive,
                     std::int64_t n_leaves)
    {
        const double d = (double)(n - n_leaves) * min_cluster_factor;
        prepare_cutting(mst_i[0]);

        std::int64_t j = 1;
        std::int64_t pos = m;
        std::int64_t thr = threshold(min_cluster_size, d, adaptive ? j + 1 : k);

        for (;;) {
            --pos;
            while (pos >= 0 && !eligible(pos, thr)) {
                --pos;
                tick(1);
            }
            if (pos < 0) break;

            cut_edges[j - 1] = pos;
            cut_edge(pos, j);

            ++j;
            if (j == k) break;
            const std::int64_t new_thr =
                threshold(min_cluster_size, d, adaptive ? j + 1 : k);
            if (adaptive && new_thr != thr) pos = m;
            thr = new_thr;
        }

        /* piece ids to cluster numbers */
        for (std::int64_t v = 0; v < n; ++v) labels[v] = cluster_of[labels[v]];
        for (std::int64_t e = 0; e < m; ++e)
            if (mst_labels[e] >= 0) mst_labels[e] = cluster_of[mst_labels[e]];
        for (std::int64_t q = 0; q < j; ++q) scratch[cluster_of[q]] = cluster_sizes[q];
        for (std::int64_t q = 0; q < j; ++q) cluster_sizes[q] = scratch[q];

        cut_edges.resize(j - 1);
        return j;
    }

public:
    CKorvane(const T* mst_d, const std::int64_t* mst_i, std::int64_t m,
             std::int64_t n, bool skip_leaves, const std::int64_t* cumdeg,
             const std::int64_t* inc)
        : mst_d(mst_d), mst_i(mst_i), m(m), n(n), skip_leaves(skip_leaves),
          cumdeg(cumdeg), inc(inc), labels(n, 0), mst_labels(m, 0),
          mst_subsize(m, 0), cluster_sizes(), cut_edges(),
          own_hooks(), hooks(&own_hooks)
    {
        for (std::int64_t e = 1; e < m; ++e) {
            KORVANE_ASSERT(mst_d[e-1] <= mst_d[e]);
        }
    }

    /* Reports work to `h` (which must outlive the engine) during long
     * runs; its interrupt function may throw to abandon the computation,
     * and the engine stays destructible. */
    void set_hooks(korvane::Hooks* h) { hooks = h ? h : &own_hooks; }

    /* Labels the whole tree as cluster 0. */
    void init_labels()
    {
        ensure_workspace();
        for (std::int64_t v = 0; v < n; ++v) labels[v] = KORVANE_UNSET;
        for (std::int64_t e = 0; e < m; ++e) {
            mst_labels[e] = KORVANE_UNSET;
            mst_subsize[e] = KORVANE_UNSET;
        }

        if (cluster_sizes.empty()) cluster_sizes.resize(1, 0);
        const std::int64_t r = mst_i[0];
        labels[r] = 0;
        label_component(r, true);

        for (std::int64_t v = 0; v < n; ++v) {
            KORVANE_ASSERT(labels[v] != KORVANE_UNSET);
        }
        for (std::int64_t e = 0; e < m; ++e) {
            KORVANE_ASSERT(mst_labels[e] != KORVANE_UNSET);
        }
    }

    /* Labels the far side of e, seen from v, with v's label and returns its
     * number of counted vertices (0 if e is cut). */
    std::int64_t visit(std::int64_t v, std::int64_t e)
    {
        if (mst_labels[e] < 0) return 0;
        ensure_workspace();
        const std::int64_t w = other_end(e, v);
        labels[w] = labels[v];
        mst_labels[e] = labels[v];
        const std::int64_t s = spread(w, e, false);
        mst_subsize[e] = s;
        return s;
    }

    /* Partitions the tree into at most n_clusters clusters; returns how many
     * were formed. */
    std::int64_t compute(std::int64_t n_clusters, std::int64_t min_cluster_size,
                         double min_cluster_factor, bool adaptive)
    {
        KORVANE_ASSERT(n > 2);
        if (n_clusters <= 0) throw std::domain_error("n_clusters must be >= 1");

        std::int64_t n_leaves = 0;
        if (skip_leaves) {
            for (std::int64_t v = 0; v < n; ++v)
                if (is_leaf(v)) ++n_leaves;
        }

        cut_edges.resize(n_clusters - 1);
        cluster_sizes.resize(n_clusters);
        if (n_clusters > 1) {
            /* everything the cutting phase needs is sized here */
            cluster_of.assign(n_clusters, 0);
            piece_nv.assign(n_clusters, 0);
            piece_root.assign(n_clusters, 0);
            piece_removed.assign(n_clusters, 0);
            scratch.assign(n_clusters, 0);
            sub_stamp.assign(m, 0);
            tin.assign(n, 0);
            fen_size.assign(n + 1, 0);
            if (skip_leaves) {
                fen_nv.assign(n + 1, 0);
                touches_leaf.assign(m, 0);
                for (std::int64_t e = 0; e < m; ++e)
                    touches_leaf[e] = is_leaf(mst_i[2 * e]) || is_leaf(mst_i[2 * e + 1]);
            }
        }
        init_labels();

        if (n_clusters == 1) return 1;
        return cut(n_clusters, min_cluster_size, min_cluster_factor, adaptive,
                   n_leaves);
    }

    const std::vector<std::int64_t>& get_labels() const { return labels; }
    const std::vector<std::int64_t>& get_cut_edges() const { return cut_edges; }
};

#endif
