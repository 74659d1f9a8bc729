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
     * order they were reached, and the edge each was reached through. */
    std::vector<std::int64_t> order;
    std::vector<std::int64_t> via;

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
            if (p == start) total += mst_subsize[e];
            else mst_subsize[via[p]] += mst_subsize[e];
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
        if (skip_leaves && (is_leaf(mst_i[2 * e]) || is_leaf(mst_i[2 * e + 1])))
            return false;
        const std::int64_t s = mst_subsize[e];
        const std::int64_t rest = cluster_sizes[c] - s;
        return ((s < rest) ? s : rest) >= thr;
    }

    static std::int64_t threshold(std::int64_t min_cluster_size, double d,
                                  std::int64_t divisor)
    {
        double q = d / (double)divisor;
        /* q is at most n; clamp only guards the conversion */
        if (!(q < 9.2e18)) q = 9.2e18;
        if (!(q > -9.2e18)) q = -9.2e18;
        std::int64_t t = (std::int64_t)q;
        return (min_cluster_size > t) ? min_cluster_size : t;
    }

    /* Second phase of compute(): cut edges while any qualifies. */
    std::int64_t cut(std::int64_t k, std::int64_t min_cluster_size,
                     double min_cluster_factor, bool adaptive,
                     std::int64_t n_leaves)
    {
        const double d = (double)(n - n_leaves) * min_cluster_factor;
        std::int64_t j = 1;
        std::int64_t pos = m;
        std::int64_t thr = threshold(min_cluster_size, d, adaptive ? j + 1 : k);

        for (;;) {
            --pos;
            while (pos >= 0 && !eligible(pos, thr)) {
                --pos;
                if ((pos & 0xFFFFF) == 0) tick(0x100000);
            }
            if (pos < 0) {
                cut_edges.resize(j - 1);
                return j;
            }

            const std::int64_t e = pos;
            cut_edges[j - 1] = e;
            mst_labels[e] = -1;
            mst_subsize[e] = -1;
            const std::int64_t u = mst_i[2 * e];
            const std::int64_t v = mst_i[2 * e + 1];
            label_component(u, false);
            labels[v] = j;
            label_component(v, false);

            ++j;
            if (j == k) return j;
            if (adaptive) pos = m;
            thr = threshold(min_cluster_size, d, adaptive ? j + 1 : k);
        }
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
        init_labels();

        if (n_clusters == 1) return 1;
        return cut(n_clusters, min_cluster_size, min_cluster_factor, adaptive,
                   n_leaves);
    }

    const std::vector<std::int64_t>& get_labels() const { return labels; }
    const std::vector<std::int64_t>& get_cut_edges() const { return cut_edges; }
};

#endif
