/*  Boruvka's algorithm over a spatial tree (k-d tree or ball tree), with
 *  plain or mutual reachability weights in the tree's metric: the driver,
 *  class Boruvka.  Its searches are the rules of mst/boruvka_rules.h, its
 *  candidate lists and core distances come from spatial/nearest_lists.h.
 *
 *  Plain C++ (no R headers).  One k-nearest search per point (k at least
 *  M, so it also gives the core distances) leaves each point a list of
 *  candidates; then every round finds each component's lightest outgoing
 *  edge and adds them all.  Per point the round keeps, in this order of
 *  cost:
 *
 *    - the edge found for it earlier, while its far end is still outside
 *      the point's component (components only grow, so it stays the
 *      lightest);
 *    - its candidate list: the first candidate outside the component is
 *      the lightest edge when no point beyond the list can beat it;
 *    - a lower bound on its lightest edge: points whose bound exceeds
 *      their component's best edge so far are not searched at all.
 *
 *  Only the remaining points search the tree, first one per component that
 *  has no edge yet (the one with the smallest bound), then the others with
 *  their component's best edge as the bound to beat.  Every per-point step
 *  runs in parallel and writes only its own point's entries; components'
 *  minima are taken afterwards under the total edge order, so the tree is
 *  the same for every thread count.
 */

#ifndef KORVANE_MST_BORUVKA_H
#define KORVANE_MST_BORUVKA_H

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/ordered.h"
#include "korvane/base/parallel.h"
#include "korvane/spatial/nearest_lists.h"
#include "korvane/spatial/search.h"
#include "korvane/spatial/space_tree.h"
#include "korvane/mst/boruvka_rules.h"

namespace korvane {

/* Shares of a tree build in its progress: the spatial tree, the nearest
 * lists and Boruvka's rounds (the rest), as they roughly take time. */
constexpr double kTreeShare = 0.05;
constexpr double kListShare = 0.5;

/* Searches per chunk of the parallel searches: one point's, or one leaf
 * group's (up to kLeafSize points at once). */
constexpr std::int64_t kSearchGrain = 64;
constexpr std::int64_t kGroupGrain = 16;

/* Points per chunk of the loop in which points offer their edges to their
 * components: many, so that most components' points go to one thread.
 * With chunks of 256, the threads kept taking the same components' slots
 * from each other, and the loop took 1.5 times the processor time on two
 * threads as on one (10^6 uniform points in 2 dimensions); with 4096,
 * about the same. */
constexpr std::int64_t kOfferGrain = 4096;

/* Largest candidate cursor stored; a cursor only skips candidates known to
 * be inside the component, so a smaller one is still right. */
constexpr std::int64_t kMaxCursor = 255;

template <class Tree>
class Boruvka
{
public:
    /* With core_keys (by the caller's point number) the squared core
     * distances are those instead of the ones M gives (see
     * build_keys() in mst/points.h). */
    Boruvka(const Tree& tree, std::int64_t M, ThreadPool& pool, Hooks& hooks,
            const double* core_keys = nullptr)
        : t_(tree), n_(tree.n), M_(M), n_candidates_(std::min<std::int64_t>(tree.n, std::max(M, candidates(tree)))),
          pool_(pool), hooks_(hooks), core_keys_(core_keys)
    {
    }

    /* The tree's edges (point numbers, squared weights) and, by position,
     * the squared core distances. */
    Buffer<Edge> compute(Buffer<double>& core2)
    {
        Buffer<Edge> edges;
        if (n_ < 2) {
            core2.assign(n_, 0.0);
            return edges;
        }
        edges.reserve(n_ - 1);
        hooks_.say("Finding the %lld nearest points of each point", (long long)n_candidates_);
        hooks_.stage(kTreeShare, kTreeShare + kListShare);
        nearest_lists_fast(t_, n_candidates_, core_keys_ ? 1 : M_, pool_, hooks_, &list_, core2_);
        if (core_keys_)
            for (std::int64_t p = 0; p < n_; ++p) core2_[p] = core_keys_[t_.orig[p]];
        node_core2_ = t_.node_minimum(core2_);
        start_rounds();
        hooks_.stage(kTreeShare + kListShare, 1.0);

        for (int round = 1; (std::int64_t)edges.size() < n_ - 1; ++round) {
            find_edges();
            const std::int64_t added = add_edges(edges);
            if (added == 0) throw std::runtime_error("[korvane] Boruvka round added no edge");
            update_components();
            hooks_.tick(n_);
            hooks_.loop((std::int64_t)edges.size(), n_ - 1);
            hooks_.say("Boruvka round %d: %lld searches, %lld components left", round,
                       (long long)searched_, (long long)(n_ - (std::int64_t)edges.size()));
        }
        core2.swap(core2_);
        return edges;
    }

private:
    const Tree& t_;
    std::int64_t n_, M_, n_candidates_;
    ThreadPool& pool_;
    Hooks& hooks_;
    const double* core_keys_;

    RawBuffer<index_t> list_;     /* k candidates per position */
    RawBuffer<std::uint8_t> cursor_; /* candidates before it are in the component */
    Buffer<double> core2_;      /* squared core distances by position */
    Buffer<double> node_core2_; /* smallest of them per node */
    Buffer<index_t> comp_;      /* component (root position) of each position; while
                                   components are joined, a root's entry is its hook */
    RawBuffer<index_t> roots_;  /* the components' roots, increasing */
    RawBuffer<index_t> kept_;   /* the roots left after a round */
    RawBuffer<index_t> link_;   /* per root: the root its lightest edge leads to */
    Buffer<index_t> node_comp_; /* component of all points of a node, or kNoIndex */
    RawBuffer<index_t> nn_;     /* far end of the lightest edge found, or kNoIndex */
    RawBuffer<double> lb_;      /* its weight; without one, a lower bound on it */
    RawBuffer<index_t> best_p_; /* per component: near end of its lightest edge so far;
                                   while find_edges() reads the candidates, a component
                                   without one keeps its search seed s there as
                                   seed_mark(s) (below kNoIndex) */
    Buffer<index_t> todo_;      /* positions to search */
    std::vector<Buffer<index_t>> found_; /* collect_in_order()'s blocks of them */
    std::int64_t searched_ = 0;      /* searches in the current round */
    std::vector<Padded<Frames>> stacks_;     /* per thread */
    std::vector<Padded<OutsideRule<Tree>>> rules_; /* per thread */
    bool batched_ = false;           /* searches go leaf by leaf */
    Buffer<index_t> leaves_;    /* leaf nodes, in order of their positions */
    Buffer<index_t> group_;     /* starts of todo_'s runs in one leaf */
    Buffer<index_t> group_leaf_; /* and their leaves */

    void start_rounds()
    {
        /* the per-point arrays are first written on the threads */
        cursor_.resize(n_);
        comp_.resize(n_);
        roots_.resize(n_);
        nn_.resize(n_);
        lb_.resize(n_);
        best_p_.resize(n_);
        link_.resize(n_);
        pool_.run(n_, kPointGrain * 16, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t p = b; p < e; ++p) {
                cursor_[p] = 0;
                comp_[p] = roots_[p] = (index_t)p;
                nn_[p] = best_p_[p] = kNoIndex;
                lb_[p] = core2_[p];
            }
        });
        node_comp_.assign(t_.nodes.size(), kNoIndex);
        update_node_components();
        stacks_ = per_thread(pool_, Frames());
        rules_ = per_thread(pool_, OutsideRule<Tree>(t_, core2_, node_core2_, comp_, node_comp_));
        batched_ = batched_searches(t_);
        if (batched_) leaves_ = t_.leaf_nodes();
    }

    double weight(index_t p, index_t q) const
    {
        return std::max(std::max(core2_[p], core2_[q]),
                        metric_key(t_.metric, t_.point(p), t_.point(q), t_.d));
    }

    Edge edge_of(index_t p) const { return make_edge(lb_[p], t_.orig[p], t_.orig[nn_[p]]); }

    /* The lightest edge found so far from component c (its root). */
    Edge best(index_t c) const
    {
        return best_p_[c] < 0 ? no_edge() : edge_of(best_p_[c]);
    }

    /* Sets nn_ and lb_ of position p from its cached edge or its
     * candidates when they settle its lightest edge; otherwise clears nn_
     * and raises lb_ to what the candidates prove. */
    void settle_from_candidates(index_t p)
    {
        const index_t c = comp_[p];
        if (nn_[p] != kNoIndex && comp_[nn_[p]] != c) return;
        nn_[p] = kNoIndex;
        index_t j = cursor_[p];
        /* all candidates in the component: lb_ holds what they prove */
        if (j >= n_candidates_) return;
        const index_t* cand = &list_[p * n_candidates_];
        while (j < n_candidates_ && comp_[cand[j]] == c) ++j;
        cursor_[p] = (std::uint8_t)std::min<std::int64_t>(j, kMaxCursor);
        const index_t last = cand[n_candidates_ - 1];
        /* every point beyond the list is at least this far */
        const double beyond = metric_key(t_.metric, t_.point(p), t_.point(last), t_.d);
        if (j == n_candidates_) {
            lb_[p] = std::max(lb_[p], beyond);
            return;
        }
        Edge e = make_edge(weight(p, cand[j]), t_.orig[p], t_.orig[cand[j]]);
        index_t q = cand[j];
        if (M_ > 1) {
            for (index_t i = j + 1; i < n_candidates_; ++i) {
                if (comp_[cand[i]] == c) continue;
                const Edge f = make_edge(weight(p, cand[i]), t_.orig[p], t_.orig[cand[i]]);
                if (f < e) {
                    e = f;
                    q = cand[i];
                }
            }
        }
        /* a point beyond the list has a weight of at least `beyond`, and at
         * exactly `beyond` a larger number than the list's last point */
        const bool settled = e.w < beyond ||
                             (e.w == beyond && t_.orig[q] <= t_.orig[last]);
        if (settled) {
            nn_[p] = q;
            lb_[p] = e.w;
        } else {
            lb_[p] = std::max(lb_[p], std::min(e.w, beyond));
        }
    }

    void offer(index_t p)
    {
        const Edge e = edge_of(p);
        const index_t c = comp_[p];
        if (e < best(c)) {
            best_p_[c] = p;
        }
    }

    /* offer() for loops that run on several threads at once: best_p_[c]
     * changes only to a position with a lighter edge, whose nn_ and lb_
     * were written before and are published with it.  The minimum under
     * the total edge order does not depend on the order of the offers. */
    void offer_shared(index_t p)
    {
        const Edge e = edge_of(p);
        index_t* slot = &best_p_[comp_[p]];
        index_t q = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
        while (q < 0 || e < edge_of(q)) {
            if (__atomic_compare_exchange_n(slot, &q, p, true, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE))
                return;
        }
    }

    /* A search seed as kept in best_p_, and back. */
    static index_t seed_mark(index_t s) { return -2 - s; }
    static index_t seed_of(index_t mark) { return -2 - mark; }

    /* Makes p its component's seed when the component has no edge yet and
     * p's bound is smaller than the seed's (then its position), from
     * several threads at once as offer_shared(); an edge replaces a seed. */
    void propose_seed(index_t p)
    {
        const double b = lb_[p];
        index_t* slot = &best_p_[comp_[p]];
        index_t v = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
        for (;;) {
            if (v >= 0) return;
            if (v != kNoIndex) {
                const index_t s = seed_of(v);
                if (!(b < lb_[s] || (b == lb_[s] && p < s))) return;
            }
            if (__atomic_compare_exchange_n(slot, &v, seed_mark(p), true, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE))
                return;
        }
    }

    /* Searches the positions in todo_ (in increasing order) leaf by leaf. */
    template <int D>
    void search_batched()
    {
        /* todo_[group_[g] .. group_[g + 1]) lie in one leaf */
        group_.clear();
        std::size_t leaf = 0;
        for (std::size_t i = 0; i < todo_.size(); ++i) {
            const index_t p = todo_[i];
            if (i > 0 && p < t_.nodes[leaves_[leaf]].hi) continue;
            while (t_.nodes[leaves_[leaf]].hi <= p) ++leaf;
            group_.push_back((index_t)i);
            group_leaf_.resize(group_.size());
            group_leaf_.back() = leaves_[leaf];
        }
        group_.push_back((index_t)todo_.size());
        const std::int64_t groups = (std::int64_t)group_.size() - 1;
        auto rules = per_thread(pool_, OutsideBatch<Tree, D>(t_, core2_, node_core2_, comp_,
                                                                node_comp_));
        pool_.run(groups, kGroupGrain, 0, hooks_, [&](std::int64_t b, std::int64_t e, int slot) {
            OutsideBatch<Tree, D>& rule = rules[slot].value;
            Edge bests[kLeafSize];
            WorkCounter work(pool_);
            for (std::int64_t g = b; g < e; ++g) {
                const index_t* ps = &todo_[group_[g]];
                const index_t m = group_[g + 1] - group_[g];
                for (index_t i = 0; i < m; ++i) bests[i] = best(comp_[ps[i]]);
                rule.start(ps, bests, m);
                work.add(m + traverse_batch(t_, rule, group_leaf_[g], stacks_[slot].value));
                for (index_t i = 0; i < m; ++i) {
                    const index_t p = ps[i];
                    if (rule.found(i) != kNoIndex) {
                        nn_[p] = rule.found(i);
                        lb_[p] = rule.best(i).w;
                    } else {
                        lb_[p] = std::max(lb_[p], bests[i].w);
                    }
                }
            }
            work.flush();
        });
    }

    /* Searches the positions in todo_ for edges preceding their
     * component's best; records what they find. */
    void search_todo()
    {
        if (batched_) {
            std::sort(todo_.begin(), todo_.end());
            switch (t_.d) {
            case 2: search_batched<2>(); break;
            case 3: search_batched<3>(); break;
            default: search_batched<0>(); break;
            }
            for (index_t p : todo_)
                if (nn_[p] != kNoIndex) offer(p);
            return;
        }
        pool_.run((std::int64_t)todo_.size(), kSearchGrain, kSearchGrain, hooks_,
                  [&](std::int64_t b, std::int64_t e, int slot) {
            OutsideRule<Tree>& rule = rules_[slot].value;
            WorkCounter work(pool_);
            for (std::int64_t i = b; i < e; ++i) {
                const index_t p = todo_[i];
                const index_t c = comp_[p];
                rule.start(p, best(c));
                work.add(traverse(t_, rule, rule.query(), stacks_[slot].value));
                if (rule.found() != kNoIndex) {
                    nn_[p] = rule.found();
                    lb_[p] = rule.best().w;
                } else {
                    /* nothing precedes the component's best edge */
                    lb_[p] = std::max(lb_[p], best(c).w);
                }
            }
            work.flush();
        });
        for (index_t p : todo_)
            if (nn_[p] != kNoIndex) offer(p);
    }

    void find_edges()
    {
        for (index_t c : roots_) best_p_[c] = kNoIndex;
        /* one search, from the point with the smallest bound, for every
         * component that has no edge yet */
        pool_.run(n_, kOfferGrain, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t p = b; p < e; ++p) {
                settle_from_candidates((index_t)p);
                if (nn_[p] != kNoIndex) offer_shared((index_t)p);
                else propose_seed((index_t)p);
            }
        });
        todo_.clear();
        for (index_t c : roots_) {
            if (best_p_[c] < kNoIndex) {
                todo_.push_back(seed_of(best_p_[c]));
                best_p_[c] = kNoIndex;
            }
        }
        searched_ = (std::int64_t)todo_.size();
        search_todo();
        /* then the others whose bound does not exclude them */
        collect_in_order(pool_, hooks_, n_, [this](index_t p) {
            return nn_[p] == kNoIndex && lb_[p] <= best(comp_[p]).w;
        }, found_, todo_);
        searched_ += (std::int64_t)todo_.size();
        search_todo();
    }

    /* Adds the components' lightest edges and joins their components, on
     * the threads: each component is hooked to the one its edge leads to
     * (comp_ of a root becomes that root); two components whose edges lead
     * to each other chose the same edge, and the smaller root stays a
     * root.  The hooks then form trees, each edge added once, by the
     * component hooked by it, in the order of the roots. */
    std::int64_t add_edges(Buffer<Edge>& edges)
    {
        const std::int64_t m = (std::int64_t)roots_.size();
        pool_.run(m, kPointGrain * 16, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) {
                const index_t c = roots_[i], p = best_p_[c];
                link_[c] = p == kNoIndex ? c : comp_[nn_[p]];
            }
        });
        pool_.run(m, kPointGrain * 16, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) {
                const index_t c = roots_[i], t = link_[c];
                comp_[c] = (link_[t] == c && c < t) ? c : t;
            }
        });
        const std::int64_t before = (std::int64_t)edges.size();
        compact_in_order(pool_, hooks_, m,
                         [this](std::int64_t i) { return comp_[roots_[i]] != roots_[i]; },
                         [this](std::int64_t i) { return edge_of(best_p_[roots_[i]]); }, edges);
        const std::int64_t added = (std::int64_t)edges.size() - before;
        return added;
    }

    /* Points every position at its new root, and updates the roots and
     * the nodes' components. */
    void update_components()
    {
        /* each old root finds its new root, halving the path on its way,
         * threads on the same paths at once: a step replaces `up` only
         * while the entry still holds it (a plain store could undo another
         * thread's move of the entry to the root), so entries only move up
         * and each old root ends at its new root */
        const std::int64_t m = (std::int64_t)roots_.size();
        pool_.run(m, kPointGrain * 16, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t i = b; i < e; ++i) {
                index_t x = roots_[i];
                /* the hooks form trees (a cycle would mean that a component's
                 * edge was not its lightest): no path is longer than m */
                for (std::int64_t steps = 0;; ++steps) {
                    KORVANE_ASSERT(steps <= m);
                    index_t up = __atomic_load_n(&comp_[x], __ATOMIC_RELAXED);
                    if (up == x) break;
                    const index_t upper = __atomic_load_n(&comp_[up], __ATOMIC_RELAXED);
                    if (upper != up)
                        __atomic_compare_exchange_n(&comp_[x], &up, upper, false, __ATOMIC_RELAXED,
                                                    __ATOMIC_RELAXED);
                    x = upper;
                }
                __atomic_store_n(&comp_[roots_[i]], x, __ATOMIC_RELAXED);
            }
        });
        /* the others then point at an old root */
        pool_.run(n_, kPointGrain * 16, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t p = b; p < e; ++p) {
                const index_t r = comp_[p], root = comp_[r];
                if (root != r) comp_[p] = root;
            }
        });
        kept_.clear();
        compact_in_order(pool_, hooks_, m,
                         [this](std::int64_t i) { return comp_[roots_[i]] == roots_[i]; },
                         [this](std::int64_t i) { return roots_[i]; }, kept_);
        roots_.swap(kept_);
        update_node_components();
    }

    /* A node whose points share a component keeps sharing one: only its
     * root changes. */
    void update_node_components()
    {
        /* nodes that had one component and leaves, in parallel; then the
         * other inner nodes from their children, bottom up */
        const std::int64_t m = (std::int64_t)t_.nodes.size();
        pool_.run(m, kPointGrain, 1, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t v = b; v < e; ++v) {
                const TreeNode& nd = t_.nodes[v];
                if (node_comp_[v] != kNoIndex) {
                    node_comp_[v] = comp_[node_comp_[v]];
                } else if (nd.left == kNoIndex) {
                    index_t c = comp_[nd.lo];
                    for (index_t p = nd.lo + 1; p < nd.hi && c != kNoIndex; ++p)
                        if (comp_[p] != c) c = kNoIndex;
                    node_comp_[v] = c;
                }
            }
        });
        for (std::int64_t v = m - 1; v >= 0; --v) {
            const TreeNode& nd = t_.nodes[v];
            if (nd.left == kNoIndex || node_comp_[v] != kNoIndex) continue;
            const index_t l = node_comp_[nd.left];
            node_comp_[v] = (l != kNoIndex && l == node_comp_[nd.right]) ? l : kNoIndex;
        }
    }
};

} /* namespace korvane */

#endif
