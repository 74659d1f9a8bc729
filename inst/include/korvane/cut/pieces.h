/*  The pieces of a spanning tree while the tree-cutting engine
 *  (cut/c_korvane.h) removes edges from it: which piece every position of
 *  the engine's labelling belongs to, each piece's size, the far-side
 *  counts of the edges that may still be cut (Fenwick trees over the
 *  preorder) and those edges in order of weight.  Plain C++.
 *
 *  The engine decides which edge goes, in which order; TreePieces answers
 *  whether an edge leaves two pieces large enough, and carries a cut out.
 */

#ifndef KORVANE_CUT_PIECES_H
#define KORVANE_CUT_PIECES_H

#include <algorithm>
#include <cstdint>

#include "korvane/base/buffer.h"
#include "korvane/base/fenwick.h"
#include "korvane/base/hooks.h"
#include "korvane/base/types.h"

namespace korvane {

/* A vertex with fewer incident edges is a leaf. */
constexpr std::int64_t kLeafDegree = 2;

/* The breadth-first labelling of a tree that the pieces start from, borrowed
 * from the engine: order[] lists the vertices by position, up_edge[] and
 * up_pos[] give each position's edge and position toward the root. */
struct Labelling
{
    const std::int64_t* mst_i;  /* 2m endpoints */
    std::int64_t n, m;
    bool skip_leaves;           /* leaves count 0 and their edges are never cut */
    std::int64_t n_counted;     /* vertices that count toward sizes */
    const index_t* order;
    const index_t* up_pos;
    const index_t* up_edge;
};

class TreePieces
{
    /* Candidates fewer than one edge in this many are sorted; more are
     * put in order by a pass over all edges. */
    static constexpr std::int64_t kFewCandidates = 8;

    /* Piece ids: while edges are being cut, piece_of[] holds the piece id of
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

    RawBuffer<index_t> piece_of;
    RawBuffer<index_t> first_child;
    RawBuffer<char> is_root;
    RawBuffer<std::int64_t> sub_nv;  /* vertices in each position's subtree */
    RawBuffer<index_t> tin;
    RawBuffer<index_t> queue;          /* work space of relabel_piece() */
    RawBuffer<Candidate> candidates;
    RawBuffer<Piece> pieces;
    RawBuffer<std::int64_t> cluster_of;
    Fenwick fen_size;                 /* counted vertices */
    Fenwick fen_nv;                   /* all vertices; with skip_leaves only */

    const std::int64_t* mst_i = nullptr;
    std::int64_t n = 0, m = 0;
    bool skip_leaves = false;
    std::int64_t n_counted = 0;
    const index_t* order = nullptr;
    const index_t* up_pos = nullptr;
    Hooks* hooks = nullptr;

    void tick(std::int64_t work) { hooks->tick(work); }

    /* Whether position i holds a leaf, from its children and its parent. */
    bool leaf_at(std::int64_t i) const
    {
        return first_child[i + 1] - first_child[i] + (i > 0 ? 1 : 0) < kLeafDegree;
    }

public:
    /* The cutting state from the labelling `tree` (whose arrays must outlive
     * the cutting) for at most k pieces: children, subtree sizes and
     * preorder of the positions, the Fenwick trees, the candidates (for a
     * last threshold of thr_last), and every piece the whole tree.  The
     * labelling's up_edge[] is not read again once this returns. */
    void prepare(const Labelling& tree, std::int64_t k, std::int64_t thr_last, Hooks& h)
    {
        mst_i = tree.mst_i;
        n = tree.n;
        m = tree.m;
        skip_leaves = tree.skip_leaves;
        n_counted = tree.n_counted;
        order = tree.order;
        up_pos = tree.up_pos;
        hooks = &h;
        const index_t* up_edge = tree.up_edge;
        pieces.resize(k);
        cluster_of.resize(k);

        /* children are consecutive and come in the order of their parents;
         * a position without children starts where the next one's start */
        first_child.assign(n + 1, -1);
        first_child[n] = (index_t)n;
        for (std::int64_t i = n - 1; i > 0; --i) first_child[up_pos[i]] = (index_t)i;
        for (std::int64_t i = n - 1; i >= 0; --i)
            if (first_child[i] < 0) first_child[i] = first_child[i + 1];

        /* subtree sizes, children before parents */
        sub_nv.assign(n, 1);
        RawBuffer<std::int64_t> sub_cnt;
        if (skip_leaves) {
            sub_cnt.resize(n);
            for (std::int64_t i = 0; i < n; ++i) sub_cnt[i] = leaf_at(i) ? 0 : 1;
        }
        for (std::int64_t i = n - 1; i > 0; --i) {
            sub_nv[up_pos[i]] += sub_nv[i];
            if (skip_leaves) sub_cnt[up_pos[i]] += sub_cnt[i];
        }
        const RawBuffer<std::int64_t>& cnt = skip_leaves ? sub_cnt : sub_nv;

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
        tick(n);

        piece_of.assign(n, 0);
        is_root.assign(n, 0);
        is_root[0] = 1;
        queue.resize(n);
        pieces[0] = Piece{n_counted, n, 0, 0};
        cluster_of[0] = 0;
    }

    /* The candidates, in order of their edges (of weight). */
    std::int64_t candidate_count() const { return (std::int64_t)candidates.size(); }
    index_t edge_of(std::int64_t pos) const { return candidates[pos].edge; }

    /* Whether removing the edge of candidate pos leaves two pieces of at
     * least thr counted vertices each (false once it is cut). */
    bool eligible(std::int64_t pos, std::int64_t thr) { return eligible(candidates[pos], thr); }

    /* Removes the edge of candidate pos; the side of its second endpoint
     * becomes cluster j. */
    void cut(std::int64_t pos, std::int64_t j) { cut_edge(candidates[pos], j); }

    /* The cluster of position i. */
    std::int64_t cluster_at(std::int64_t i) const { return cluster_of[piece_of[i]]; }

private:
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
        RawBuffer<index_t> at;
        at.assign(m, -1);
        for (std::int64_t q = 0; q < count; ++q) at[candidates[q].edge] = (index_t)q;
        RawBuffer<Candidate> sorted;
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

    /* Sum of f over the subtree of position i: the far side of its edge
     * toward the root, while that is uncut. */
    std::int64_t subtree_sum(const Fenwick& f, std::int64_t i) const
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
};

} /* namespace korvane */

#endif
