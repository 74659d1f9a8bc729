/*  The last step of an approximate minimum spanning tree (mst/approx.h):
 *  the components of the minimum spanning forest of an approximate
 *  neighbour graph joined into one tree.
 *
 *  Plain C++ (no R headers).  Each component is represented by a few of
 *  its points; in a round of Boruvka's algorithm over groups of
 *  components (a group being the components already joined), every
 *  representative finds the nearest representatives of a few other
 *  groups, and each such pair is improved by searching the neighbour
 *  graph: from the pair (a, b), the point of b's component nearest to a,
 *  then the point of a's component nearest to that one, and so on while
 *  the edge gets lighter.  Kruskal's algorithm over the improved edges
 *  joins every group to at least one other, so the rounds at least halve
 *  the number of groups.  No step depends on the number of threads.
 */

#ifndef KORVANE_MST_APPROX_JOIN_H
#define KORVANE_MST_APPROX_JOIN_H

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
#include "korvane/base/parallel.h"
#include "korvane/geometry/distance.h"
#include "korvane/spatial/knn_graph.h"

namespace korvane {

/* Representatives per component of the graph, at most, and the budget of
 * coordinate differences (representatives squared times dimensions) that
 * comparing all representatives with all may cost: about as much as a
 * few rounds of nearest-neighbour descent. */
constexpr std::int64_t kMaxRepresentatives = 16;
constexpr double kRepresentativeBudget = 2e8;

/* Representatives per chunk of the all-against-all comparison (each
 * compares itself with every other one: chunks stay small). */
constexpr std::int64_t kRepresentativeGrain = 16;

/* Other groups that each group tries to join per round: more than one, so
 * that a round joins most groups even where the nearest pair through the
 * representatives is not the nearest pair of points. */
constexpr int kNearGroups = 3;

/* Points that the best-first search through the graph keeps (its beam),
 * and the turns of moving one end of an edge at a time that improve it. */
constexpr int kSearchBeam = 24;
constexpr int kImproveTurns = 16;

class ApproxJoin
{
public:
    /* The n points stored by rows (n x d), their neighbour graph `g` (built
     * with the settings `s`) and their squared core distances, all
     * borrowed for the length of join(). */
    ApproxJoin(const double* rows, std::int64_t n, std::int64_t d, const KnnGraph& g,
               const KnnSettings& s, const Buffer<double>& core2, ThreadPool& pool, Hooks& hooks)
        : x_(rows), n_(n), d_(d), g_(g), n_neighbors_(g.n_neighbors), s_(s), core2_(&core2),
          pool_(pool), hooks_(hooks)
    {
    }

    /* Joins the components of the forest in `sets` into one tree: rounds
     * of Boruvka over groups of components, each group joined by the
     * lightest of its candidate pairs after improving them through the
     * graph. */
    void join(DisjointSets& sets, Buffer<Edge>& edges)
    {
        const std::int32_t n_comp = number_components(sets);
        hooks_.say("Joining %lld components of the neighbour graph", (long long)n_comp);
        build_adjacency();
        choose_representatives(n_comp);
        stamp_.assign(pool_.size(), std::vector<std::uint32_t>(n_, 0u));
        stamp_now_.assign(pool_.size(), 0u);

        const std::int64_t n_rep = (std::int64_t)rep_.size();
        int round = 0;
        std::int64_t groups = n_comp;
        std::vector<std::int64_t> group(n_rep);
        std::vector<Edge> near;
        std::vector<std::int64_t> near_group;
        while ((std::int64_t)edges.size() < n_ - 1) {
            ++round;
            for (std::int64_t r = 0; r < n_rep; ++r) group[r] = sets.find(rep_[r]);
            nearest_groups(group, near, near_group);
            const std::vector<Edge> pairs = candidate_pairs(group, near, near_group);

            /* improve each pair through the graph, then Kruskal */
            std::vector<Edge> better(pairs.size());
            pool_.run((std::int64_t)pairs.size(), 1, 64 * n_neighbors_ * d_, hooks_,
                      [&](std::int64_t b, std::int64_t e, int slot) {
                for (std::int64_t p = b; p < e; ++p) better[p] = improve(pairs[p].a, pairs[p].b, slot);
            });
            std::sort(better.begin(), better.end());
            for (const Edge& e : better)
                if (sets.merge(e.a, e.b)) edges.push_back(e);
            const std::int64_t left = n_ - (std::int64_t)edges.size();
            hooks_.say("Joining components, round %d: %lld groups left", round, (long long)left);
            hooks_.loop(n_comp - left, n_comp - 1);
            if (left >= groups) throw std::runtime_error("[korvane] a joining round added no edge");
            groups = left;
        }
    }

private:
    const double* x_;
    std::int64_t n_, d_;
    const KnnGraph& g_;
    int n_neighbors_;
    const KnnSettings& s_;
    const Buffer<double>* core2_;
    ThreadPool& pool_;
    Hooks& hooks_;

    const double* row(std::int64_t i) const { return x_ + i * d_; }

    double weight(std::int64_t a, std::int64_t b, double d2) const
    {
        const Buffer<double>& c = *core2_;
        return std::max(std::max(c[a], c[b]), d2);
    }


    /* Undirected adjacency of the graph (each slot in both directions). */
    std::vector<std::int64_t> adj_off_;
    std::vector<std::int32_t> adj_;
    std::vector<std::int32_t> comp_;      /* component of the graph, 0 .. n_comp-1 */
    std::vector<std::int64_t> rep_off_;   /* representatives by component */
    std::vector<std::int32_t> rep_;
    std::vector<std::vector<std::uint32_t>> stamp_;   /* per thread: visit marks */
    std::vector<std::uint32_t> stamp_now_;

    void build_adjacency()
    {
        adj_off_.assign(n_ + 1, 0);
        for (std::int64_t i = 0; i < n_; ++i) {
            for (int s = 0; s < n_neighbors_; ++s) {
                ++adj_off_[i + 1];
                ++adj_off_[g_.id[i * n_neighbors_ + s] + 1];
            }
            hooks_.tick(2 * n_neighbors_);
        }
        for (std::int64_t i = 0; i < n_; ++i) adj_off_[i + 1] += adj_off_[i];
        adj_.resize(adj_off_[n_]);
        std::vector<std::int64_t> pos(adj_off_.begin(), adj_off_.end() - 1);
        for (std::int64_t i = 0; i < n_; ++i) {
            for (int s = 0; s < n_neighbors_; ++s) {
                const std::int32_t j = g_.id[i * n_neighbors_ + s];
                adj_[pos[i]++] = j;
                adj_[pos[j]++] = (std::int32_t)i;
            }
            hooks_.tick(2 * n_neighbors_);
        }
    }

    /* The point of the query's graph component nearest to the point q in
     * the tree's metric (max(core(p), d(q, p)), ties to the smaller point
     * number), by a best-first search from the entry points that keeps the
     * `ef` best points seen.  Returns (weight w.r.t. q's core too, point). */
    std::pair<double, std::int64_t> search(std::int64_t q, const std::vector<std::int32_t>& entries,
                                           int slot, int ef)
    {
        typedef std::pair<double, std::int32_t> Item;
        std::vector<std::uint32_t>& mark = stamp_[slot];
        const std::uint32_t now = ++stamp_now_[slot];
        if (now == 0) {
            std::fill(mark.begin(), mark.end(), 0u);
            stamp_now_[slot] = 1;
        }
        const std::uint32_t tag = stamp_now_[slot];
        const Buffer<double>& c = *core2_;
        const double* xq = row(q);
        std::vector<Item> frontier;   /* min-heap */
        std::vector<Item> best;       /* max-heap of at most ef */
        auto greater = [](const Item& u, const Item& v) { return u > v; };
        auto visit = [&](std::int32_t p) {
            if (mark[p] == tag) return;
            mark[p] = tag;
            const Item it(std::max(c[p], sq_dist(xq, row(p), d_)), p);
            if ((std::int64_t)best.size() < ef || it < best.front()) {
                frontier.push_back(it);
                std::push_heap(frontier.begin(), frontier.end(), greater);
                best.push_back(it);
                std::push_heap(best.begin(), best.end());
                if ((std::int64_t)best.size() > ef) {
                    std::pop_heap(best.begin(), best.end());
                    best.pop_back();
                }
            }
        };
        for (std::int32_t e : entries) visit(e);
        while (!frontier.empty()) {
            std::pop_heap(frontier.begin(), frontier.end(), greater);
            const Item cur = frontier.back();
            frontier.pop_back();
            if ((std::int64_t)best.size() >= ef && best.front() < cur) break;
            for (std::int64_t r = adj_off_[cur.second]; r < adj_off_[cur.second + 1]; ++r)
                visit(adj_[r]);
        }
        const Item top = *std::min_element(best.begin(), best.end());
        return std::make_pair(std::max(c[q], top.first), (std::int64_t)top.second);
    }

    /* Improves the edge (a, b) between two components by alternate
     * searches from either end. */
    Edge improve(std::int64_t a, std::int64_t b, int slot)
    {
        double w = weight(a, b, sq_dist(row(a), row(b), d_));
        std::vector<std::int32_t> entries;
        for (int turn = 0; turn < kImproveTurns; ++turn) {
            /* move the end b (alternately the end a) */
            const std::int64_t fixed = (turn % 2 == 0) ? a : b;
            const std::int64_t moving = (turn % 2 == 0) ? b : a;
            const std::int32_t cm = comp_[moving];
            entries.assign(1, (std::int32_t)moving);
            for (std::int64_t r = rep_off_[cm]; r < rep_off_[cm + 1]; ++r)
                if (rep_[r] != moving) entries.push_back(rep_[r]);
            const std::pair<double, std::int64_t> found = search(fixed, entries, slot, kSearchBeam);
            const std::int64_t na = (turn % 2 == 0) ? a : found.second;
            const std::int64_t nb = (turn % 2 == 0) ? found.second : b;
            const bool better = make_edge(found.first, (index_t)na, (index_t)nb) <
                                make_edge(w, (index_t)a, (index_t)b);
            if (!better && turn > 0) break;
            if (better) {
                a = na;
                b = nb;
                w = found.first;
            }
        }
        if (a > b) std::swap(a, b);
        return Edge{w, (std::int32_t)a, (std::int32_t)b};
    }

    /* Numbers the components of the forest in `sets` by their smallest
     * point into comp_; returns how many there are. */
    std::int32_t number_components(DisjointSets& sets)
    {
        comp_.assign(n_, -1);
        std::int32_t n_comp = 0;
        std::vector<std::int64_t> root_comp(n_, -1);
        for (std::int64_t i = 0; i < n_; ++i) {
            const std::int64_t r = sets.find(i);
            if (root_comp[r] < 0) root_comp[r] = n_comp++;
            comp_[i] = (std::int32_t)root_comp[r];
            hooks_.tick(1);
        }
        return n_comp;
    }

    /* The representatives of each component (rep_ by rep_off_): its points
     * of lowest random priority, as many as the budget allows. */
    void choose_representatives(std::int32_t n_comp)
    {
        const double budget = kRepresentativeBudget / (double)std::max<std::int64_t>(d_, 1);
        const std::int64_t per = std::max<std::int64_t>(
            1, std::min<std::int64_t>(kMaxRepresentatives, (std::int64_t)(std::sqrt(budget) / n_comp)));
        std::vector<std::vector<std::pair<std::uint64_t, std::int32_t>>> best(n_comp);
        for (std::int64_t i = 0; i < n_; ++i) {
            std::vector<std::pair<std::uint64_t, std::int32_t>>& b = best[comp_[i]];
            b.emplace_back(hash_draw(s_.seed, kDrawRep, 0, (std::uint64_t)i), (std::int32_t)i);
            std::push_heap(b.begin(), b.end());
            if ((std::int64_t)b.size() > per) {
                std::pop_heap(b.begin(), b.end());
                b.pop_back();
            }
            hooks_.tick(1);
        }
        rep_off_.assign(n_comp + 1, 0);
        rep_.clear();
        for (std::int32_t c = 0; c < n_comp; ++c) {
            std::sort(best[c].begin(), best[c].end());
            for (const auto& p : best[c]) rep_.push_back(p.second);
            rep_off_[c + 1] = (std::int64_t)rep_.size();
        }
    }

    /* For each representative r, the lightest edges to representatives of
     * up to kNearGroups other groups (one per group, lightest first), into
     * near[r * kNearGroups ..] with their groups in near_group (-1: none). */
    void nearest_groups(const std::vector<std::int64_t>& group, std::vector<Edge>& near,
                        std::vector<std::int64_t>& near_group)
    {
        const std::int64_t n_rep = (std::int64_t)rep_.size();
        near.assign(n_rep * kNearGroups, Edge{0.0, -1, -1});
        near_group.assign(n_rep * kNearGroups, -1);
        pool_.run(n_rep, kRepresentativeGrain, n_rep * d_, hooks_, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t r = b; r < e; ++r) {
                Edge* out = &near[r * kNearGroups];
                std::int64_t* og = &near_group[r * kNearGroups];
                int have = 0;
                const std::int64_t pr = rep_[r];
                for (std::int64_t t = 0; t < n_rep; ++t) {
                    if (group[t] == group[r]) continue;
                    const std::int64_t pt = rep_[t];
                    const Edge cand{weight(pr, pt, sq_dist(row(pr), row(pt), d_)),
                                    (std::int32_t)std::min(pr, pt),
                                    (std::int32_t)std::max(pr, pt)};
                    /* one entry per group: replace that group's entry if lighter */
                    int slot = -1;
                    for (int h = 0; h < have; ++h)
                        if (og[h] == group[t]) slot = h;
                    if (slot >= 0) {
                        if (!(cand < out[slot])) continue;
                    } else if (have < kNearGroups) {
                        slot = have++;
                    } else {
                        if (!(cand < out[have - 1])) continue;
                        slot = have - 1;
                    }
                    out[slot] = cand;
                    og[slot] = group[t];
                    while (slot > 0 && (out[slot] < out[slot - 1])) {
                        std::swap(out[slot], out[slot - 1]);
                        std::swap(og[slot], og[slot - 1]);
                        --slot;
                    }
                }
            }
        });
    }

    /* Per group, the lightest pairs to kNearGroups other groups among its
     * representatives' (nearest_groups()), each pair once, in edge order. */
    std::vector<Edge> candidate_pairs(const std::vector<std::int64_t>& group,
                                      const std::vector<Edge>& near,
                                      const std::vector<std::int64_t>& near_group) const
    {
        const std::int64_t n_rep = (std::int64_t)rep_.size();
        std::vector<std::pair<std::int64_t, std::int64_t>> order;   /* (group, rep) */
        for (std::int64_t r = 0; r < n_rep; ++r) order.emplace_back(group[r], r);
        std::sort(order.begin(), order.end());
        std::vector<Edge> pairs;
        for (std::size_t lo = 0; lo < order.size();) {
            std::size_t hi = lo;
            std::vector<std::pair<Edge, std::int64_t>> mine;
            while (hi < order.size() && order[hi].first == order[lo].first) {
                const std::int64_t r = order[hi].second;
                for (int h = 0; h < kNearGroups; ++h)
                    if (near_group[r * kNearGroups + h] >= 0)
                        mine.emplace_back(near[r * kNearGroups + h], near_group[r * kNearGroups + h]);
                ++hi;
            }
            std::sort(mine.begin(), mine.end(),
                      [](const std::pair<Edge, std::int64_t>& u,
                         const std::pair<Edge, std::int64_t>& v) {
                          return u.first < v.first;
                      });
            std::vector<std::int64_t> taken;
            for (const auto& m : mine) {
                if (std::find(taken.begin(), taken.end(), m.second) != taken.end()) continue;
                taken.push_back(m.second);
                pairs.push_back(m.first);
                if ((int)taken.size() == kNearGroups) break;
            }
            lo = hi;
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const Edge& u, const Edge& v) {
                                    return u.a == v.a && u.b == v.b;
                                }),
                    pairs.end());
        return pairs;
    }
};

} /* namespace korvane */

#endif
