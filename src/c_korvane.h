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


/* Work between two calls of the interrupt hook (edges or vertices touched). */
#define KORVANE_INTERRUPT_EVERY 1048576


/*  Clustering state over one tree of n vertices and m = n - 1 edges.
 *
 *  The four input arrays are borrowed: they must outlive the engine, which
 *  never writes them.  Edges must be sorted by nondecreasing weight.
 */
template <class T>
class CKorvane
{
public:
    typedef void (*interrupt_hook)(void*);

protected:
    const T* mst_d;             /* m weights, nondecreasing */
    const std::int64_t* mst_i;  /* 2m endpoints: edge e joins mst_i[2e], mst_i[2e+1] */
    std::int64_t m;
    std::int64_t n;
    bool skip_leaves;           /* leaves count 0 and their edges are never cut */
    const std::int64_t* cumdeg; /* n+1 incidence offsets */
    const std::int64_t* inc;    /* 2m incident edges, by vertex */

    std::vector<std::int64_t> labels;        /* cluster of each vertex */
    std::vector<std::int64_t> mst_labels;    /* cluster of each edge, -1 if cut */
    std::vector<std::int64_t> mst_subsize;   /* counted vertices beyond each edge */
    std::vector<std::int64_t> cluster_sizes; /* counted vertices of each cluster */
    std::vector<std::int64_t> cut_edges;     /* edges removed, in order */

    /* Work space of the labelling, sized once by compute(): vertices in the
     * order they were reached, and the edge each was reached through.  After
     * a labelling, via[] points from every vertex toward its piece's
     * traversal root (-1 at the root); the cutting phase keeps it so. */
    std::vector<std::int64_t> order;
    std::vector<std::int64_t> via;

    /* Cutting-phase bookkeeping.  While edges are being cut, labels[] and
     * mst_labels[] hold piece ids rather than cluster numbers: a cut gives a
     * new id to the smaller of the two pieces only, and cluster_of[] maps
     * each piece id to its cluster.  cluster_sizes[] is indexed by piece id
     * during the phase and by cluster once it ends.  mst_subnv[e] is the
     * number of vertices (counted or not) on the far side of e and piece_nv
     * the number of vertices of each piece; they decide which side is the
     * smaller one to relabel. */
    std::vector<std::int64_t> mst_subnv;
    std::vector<std::int64_t> cluster_of;
    std::vector<std::int64_t> piece_nv;
    std::vector<std::int64_t> scratch;
    std::vector<char> touches_leaf;

    interrupt_hook check_interrupt;
    void* check_interrupt_data;
    std::int64_t work_since_check;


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

    void tick(std::int64_t work)
    {
        if (!check_interrupt) return;
        work_since_check += work;
        if (work_since_check >= KORVANE_INTERRUPT_EVERY) {
            work_since_check = 0;
            check_interrupt(check_interrupt_data);
        }
    }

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

    bool eligible(std::int64_t e, std::int64_t thr) const
    {
        const std::int64_t c = mst_labels[e];
        if (c < 0) return false;
        if (skip_leaves && touches_leaf[e]) return false;
        const std::int64_t s = mst_subsize[e];
        const std::int64_t rest = cluster_sizes[c] - s;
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
     * cluster `j`.
     *
     * Seen from p's traversal root, the far side of e keeps every far-side
     * count (they are relative to e's far endpoint, its new root); on the
     * near side only the edges between the root and e lose the far side's
     * counts.  The smaller piece, in vertices, gets the new piece id j and
     * is the only one relabelled. */
    void cut_edge(std::int64_t e, std::int64_t j)
    {
        const std::int64_t p = mst_labels[e];
        const std::int64_t c = cluster_of[p];
        const std::int64_t u = mst_i[2 * e];
        const std::int64_t v = mst_i[2 * e + 1];
        const std::int64_t far = (via[v] == e) ? v : u;
        const std::int64_t near = (far == v) ? u : v;
        const std::int64_t s = mst_subsize[e];
        const std::int64_t s_nv = mst_subnv[e];

        mst_labels[e] = -1;
        mst_subsize[e] = -1;
        mst_subnv[e] = -1;
        via[far] = -1;

        std::int64_t depth = 0;
        for (std::int64_t x = near; via[x] >= 0; ++depth) {
            const std::int64_t t = via[x];
            mst_subsize[t] -= s;
            mst_subnv[t] -= s_nv;
            x = other_end(t, x);
        }
        tick(depth);

        /* the smaller side moves to piece id j, the other keeps p; the
         * side of the second endpoint v becomes cluster j */
        const std::int64_t near_nv = piece_nv[p] - s_nv;
        const std::int64_t near_size = cluster_sizes[p] - s;
        const bool move_far = s_nv <= near_nv;
        const std::int64_t moved = move_far ? far : near;
        relabel_piece(moved, j);
        cluster_sizes[j] = move_far ? s : near_size;
        piece_nv[j] = move_far ? s_nv : near_nv;
        cluster_sizes[p] = move_far ? near_size : s;
        piece_nv[p] = move_far ? near_nv : s_nv;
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

        piece_nv[0] = n;

        std::int64_t j = 1;
        std::int64_t pos = m;
        std::int64_t thr = threshold(min_cluster_size, d, adaptive ? j + 1 : k);

        for (;;) {
            --pos;
            while (pos >= 0 && !eligible(pos, thr)) {
                --pos;
                if ((pos & 0xFFFFF) == 0) tick(0x100000);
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
          check_interrupt(nullptr), check_interrupt_data(nullptr),
          work_since_check(0)
    {
        for (std::int64_t e = 1; e < m; ++e) {
            KORVANE_ASSERT(mst_d[e-1] <= mst_d[e]);
        }
    }

    /* Installs a function called every so often during long runs; it may
     * throw to abandon the computation (the engine stays destructible). */
    void set_interrupt_hook(interrupt_hook fn, void* data)
    {
        check_interrupt = fn;
        check_interrupt_data = data;
    }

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
            scratch.assign(n_clusters, 0);
            if (skip_leaves) {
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
