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
#include "korvane/base/fenwick.h"
#include "korvane/base/hooks.h"
#include "korvane/base/types.h"
#include "korvane/cut/graph.h"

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

    /* A vertex with fewer incident edges is a leaf. */
    static constexpr std::int64_t kLeafDegree = 2;
    /* The threshold's quotient is at most n; clamping it to this magnitude
     * only guards the conversion to an integer. */
    static constexpr double kQuotientBound = 9.2e18;
    /* How many queued vertices ahead the labelling starts fetching. */
    static constexpr std::int64_t kAhead = 16;
    /* Candidates fewer than one edge in this many are sorted; more are
     * put in order by a pass over all edges. */
    static constexpr std::int64_t kFewCandidates = 8;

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

    /* Cutting state, sized only when more than one cluster is asked for.
     *
     * Piece ids: while edges are being cut, piece_of[] holds the piece id of
     * each position, not its cluster.  A cut gives a new id to the smaller
     * of the two pieces only, and cluster_of[] maps each piece id to its
     * cluster.  A piece is a subtree of the whole tree less the pieces cut
     * from it, so it is walked over positions: the children of position i
     * are first_child[i] .. first_child[i+1] - 1, and is_root[] marks the
     * positions whose edge toward the root has been cut.  An uncut edge
     * belongs to the piece of its far end, the position it leads to from
     * the root.
     *
     * Candidates: pieces only shrink and the threshold only falls, at most
     * to its value for the last cut, so an edge whose sides start smaller
     * than that never qualifies, nor does one that touches a skipped leaf.
     * The scans pass over the others only, kept in order of weight with
     * their far ends.
     *
     * Far-side counts: every piece is rooted at its position nearest to the
     * root of the whole tree, so the far side of an edge is always its
     * child's side and lies in the child's subtree.  With the positions in
     * preorder (tin[i]; the subtree of position i is tin[i] .. tin[i] +
     * sub_nv[i] - 1), a Fenwick tree holds each vertex's count plus, for
     * every cut, the far side's count taken off at the cut child and given
     * back at the root of the piece it was cut from.  The far-side count of
     * an edge is then the sum over its child's subtree, exact after every
     * cut, at O(log n) a query and two updates a cut.  A candidate's `upper`
     * keeps its last exact count, an upper bound ever after (pieces only
     * shrink).  A piece's `removed` adds up the counts cut away from it (the
     * total handed on with the root's side, see cut_edge()), and a
     * candidate's `stamp` is its value when the count was read, so that
     * upper - (removed - stamp) is a lower bound; the two bounds decide
     * most edges without a query. */
    struct Piece
    {
        std::int64_t size;     /* counted vertices */
        std::int64_t nv;       /* all vertices, counted or not */
        std::int64_t root;     /* position nearest to the root of the tree */
        std::int64_t removed;  /* counted vertices cut away so far */
    };

    struct Candidate
    {
        index_t edge;
        index_t far;             /* position of the far end */
        std::int64_t upper;    /* counted vertices beyond the edge, last read */
        std::int64_t stamp;    /* the piece's `removed` when read */
    };

    korvane::RawBuffer<index_t> piece_of;
    korvane::RawBuffer<index_t> first_child;
    korvane::RawBuffer<char> is_root;
    korvane::RawBuffer<std::int64_t> sub_nv;  /* vertices in each position's subtree */
    korvane::RawBuffer<index_t> tin;
    korvane::RawBuffer<index_t> queue;          /* work space of relabel_piece() */
    korvane::RawBuffer<Candidate> candidates;
    korvane::RawBuffer<Piece> pieces;
    korvane::RawBuffer<std::int64_t> cluster_of;
    korvane::Fenwick fen_size;                 /* counted vertices */
    korvane::Fenwick fen_nv;                   /* all vertices; with skip_leaves only */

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

    /* Whether position i holds a leaf, from its children and its parent. */
    bool leaf_at(std::int64_t i) const
    {
        return first_child[i + 1] - first_child[i] + (i > 0 ? 1 : 0) < kLeafDegree;
    }

    /* The cutting state from the labelling: children, subtree sizes and
     * preorder of the positions, the Fenwick trees, the candidates (for a
     * last threshold of thr_last), and every piece the whole tree. */
    void prepare_cutting(std::int64_t thr_last)
    {
        /* children are consecutive and come in the order of their parents;
         * a position without children starts where the next one's start */
        first_child.assign(n + 1, -1);
        first_child[n] = (index_t)n;
        for (std::int64_t i = n - 1; i > 0; --i) first_child[up_pos[i]] = (index_t)i;
        for (std::int64_t i = n - 1; i >= 0; --i)
            if (first_child[i] < 0) first_child[i] = first_child[i + 1];

        /* subtree sizes, children before parents */
        sub_nv.assign(n, 1);
        korvane::RawBuffer<std::int64_t> sub_cnt;
        if (skip_leaves) {
            sub_cnt.resize(n);
            for (std::int64_t i = 0; i < n; ++i) sub_cnt[i] = leaf_at(i) ? 0 : 1;
        }
        for (std::int64_t i = n - 1; i > 0; --i) {
            sub_nv[up_pos[i]] += sub_nv[i];
            if (skip_leaves) sub_cnt[up_pos[i]] += sub_cnt[i];
        }
        const korvane::RawBuffer<std::int64_t>& cnt = skip_leaves ? sub_cnt : sub_nv;

        /* preorder: a first child follows its parent, a later one the
         * subtree of the child before it */
        tin.resize(n);
        tin[0] = 0;
        for (std::int64_t i = 1; i < n; ++i) {
            const std::int64_t p = up_pos[i];
            tin[i] = (up_pos[i - 1] != p) ? tin[p] + 1 : tin[i - 1] + (index_t)sub_nv[i - 1];
        }
        tick(n);

        fen_size.assign(n);
        for (std::int64_t i = 0; i < n; ++i)
            fen_size.set(tin[i], (skip_leaves && leaf_at(i)) ? 0 : 1);
        fen_size.build();
        if (skip_leaves) {
            fen_nv.assign(n);
            for (std::int64_t i = 0; i < n; ++i) fen_nv.set(i, 1);
            fen_nv.build();
        }

        candidates.clear();
        for (std::int64_t i = 1; i < n; ++i) {
            if (skip_leaves && (leaf_at(i) || leaf_at(up_pos[i]))) continue;
            const std::int64_t s = cnt[i];
            if (thr_last > 0 && (s < thr_last || n_counted - s < thr_last)) continue;
            candidates.push_back(Candidate{up_edge[i], (index_t)i, s, 0});
        }
        sort_candidates();
        up_edge = korvane::RawBuffer<index_t>();
        tick(n);

        piece_of.assign(n, 0);
        is_root.assign(n, 0);
        is_root[0] = 1;
        queue.resize(n);
        pieces[0] = Piece{n_counted, n, 0, 0};
        cluster_of[0] = 0;
    }

    /* Puts the candidates in order of their edges (of weight): a sort when
     * they are few, a pass over all edges when they are many. */
    void sort_candidates()
    {
        const std::int64_t count = (std::int64_t)candidates.size();
        if (count * kFewCandidates <= m) {
            std::sort(candidates.begin(), candidates.end(),
                      [](const Candidate& a, const Candidate& b) { return a.edge < b.edge; });
            return;
        }
        korvane::RawBuffer<index_t> at;
        at.assign(m, -1);
        for (std::int64_t q = 0; q < count; ++q) at[candidates[q].edge] = (index_t)q;
        korvane::RawBuffer<Candidate> sorted;
        sorted.reserve(count);
        for (std::int64_t e = 0; e < m; ++e)
            if (at[e] >= 0) sorted.push_back(candidates[at[e]]);
        candidates.swap(sorted);
    }

    bool eligible(Candidate& c, std::int64_t thr)
    {
        if (is_root[c.far]) return false;  /* cut */
        if (thr <= 0) return true;
        const Piece& piece = pieces[piece_of[c.far]];
        const std::int64_t size = piece.size;
        /* cheap rejections first: a piece below 2 thr cannot split, and the
         * last count read is an upper bound of the far side */
        const std::int64_t upper = c.upper;
        if (size < 2 * thr || upper < thr) return false;
        const std::int64_t lower = upper - (piece.removed - c.stamp);
        if (lower > size - thr) return false;
        if (lower >= thr && upper <= size - thr) return true;
        const std::int64_t s = far_count(c);
        const std::int64_t rest = size - s;
        return ((s < rest) ? s : rest) >= thr;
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

    /* Sum of f over the subtree of position i: the far side of its edge
     * toward the root, while that is uncut. */
    std::int64_t subtree_sum(const korvane::Fenwick& f, std::int64_t i) const
    {
        return f.sum(tin[i], tin[i] + sub_nv[i]);
    }

    /* Exact number of counted vertices on the far side of uncut candidate
     * c. */
    std::int64_t far_count(Candidate& c)
    {
        const std::int64_t removed = pieces[piece_of[c.far]].removed;
        if (c.stamp != removed) {
            c.upper = subtree_sum(fen_size, c.far);
            c.stamp = removed;
        }
        return c.upper;
    }

    /* Gives piece id `id` to the positions of the piece rooted at `root`. */
    void relabel_piece(std::int64_t root, std::int64_t id)
    {
        std::int64_t head = 0, tail = 0;
        piece_of[root] = (index_t)id;
        queue[tail++] = (index_t)root;
        while (head < tail) {
            const std::int64_t x = queue[head++];
            if (x != root) {
                const std::int64_t p = up_pos[x];
                if (piece_of[p] != id) {
                    piece_of[p] = (index_t)id;
                    queue[tail++] = (index_t)p;
                }
            }
            const std::int64_t begin = first_child[x], end = first_child[x + 1];
            for (std::int64_t ch = begin; ch < end; ++ch) {
                if (is_root[ch] || piece_of[ch] == id) continue;
                piece_of[ch] = (index_t)id;
                queue[tail++] = (index_t)ch;
            }
            tick(end - begin + 1);
        }
    }

    /* Removes the edge of uncut candidate c and brings the state up to date
     * for the two pieces it leaves, the one of the edge's second endpoint
     * becoming cluster j.  The far side's counts leave every edge between
     * the piece's root and the cut (two Fenwick updates); the smaller
     * piece, in vertices, gets the new piece id j and is the only one
     * relabelled. */
    void cut_edge(Candidate& c, std::int64_t j)
    {
        const std::int64_t p = piece_of[c.far];
        const Piece whole = pieces[p];
        const std::int64_t s = far_count(c);
        const std::int64_t s_nv = skip_leaves ? subtree_sum(fen_nv, c.far) : s;
        fen_size.add(tin[c.far], -s);
        fen_size.add(tin[whole.root], s);
        if (skip_leaves) {
            fen_nv.add(tin[c.far], -s_nv);
            fen_nv.add(tin[whole.root], s_nv);
        }
        is_root[c.far] = 1;

        /* the root's side goes on counting what was cut away from it; the
         * far side lost nothing and starts from the same count */
        const Piece near_side{whole.size - s, whole.nv - s_nv, whole.root,
                              whole.removed + s};
        const Piece far_side{s, s_nv, c.far, whole.removed};
        const bool move_far = far_side.nv <= near_side.nv;
        pieces[j] = move_far ? far_side : near_side;
        pieces[p] = move_far ? near_side : far_side;
        relabel_piece(pieces[j].root, j);

        /* the side of the second endpoint becomes cluster j */
        const bool far_is_new = order[c.far] == mst_i[2 * (std::int64_t)c.edge + 1];
        const std::int64_t cluster = cluster_of[p];
        cluster_of[j] = (move_far == far_is_new) ? j : cluster;
        cluster_of[p] = (move_far == far_is_new) ? cluster : j;
    }

    /* Second phase of compute(): cut edges while any qualifies.
     *
     * A scan that restarts (adaptive mode) at an unchanged threshold would
     * find nothing above the last cut, since pieces only shrink; it then
     * simply goes on from there. */
    std::int64_t cut(std::int64_t k, std::int64_t min_cluster_size,
                     double min_cluster_factor, bool adaptive)
    {
        const double d = (double)n_counted * min_cluster_factor;
        pieces.resize(k);
        cluster_of.resize(k);
        cut_edges.resize(k - 1);
        prepare_cutting(threshold(min_cluster_size, d, k));
        const std::int64_t n_cand = (std::int64_t)candidates.size();

        std::int64_t j = 1;
        std::int64_t pos = n_cand;
        std::int64_t thr = threshold(min_cluster_size, d, adaptive ? j + 1 : k);

        for (;;) {
            --pos;
            while (pos >= 0 && !eligible(candidates[pos], thr)) {
                --pos;
                tick(1);
            }
            if (pos < 0) break;

            cut_edges[j - 1] = candidates[pos].edge;
            cut_edge(candidates[pos], j);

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
        for (std::int64_t i = 0; i < n; ++i) labels[order[i]] = cluster_of[piece_of[i]];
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
