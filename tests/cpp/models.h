/*  The plain models and data the C++ test programs share: distances by
 *  their formulas, the minimum spanning tree by an O(n^2) Prim's algorithm
 *  under the total edge order, random points with ties and copies,
 *  Gaussian groups and random trees with sorted, tied weights.
 */

#ifndef KORVANE_TESTS_MODELS_H
#define KORVANE_TESTS_MODELS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <korvane/base/edge.h>
#include <korvane/mst/tree_edges.h>
#include <korvane/mst/tree_result.h>

namespace kv = korvane;

typedef std::vector<std::int32_t> Labels;

/* ---- plain models -------------------------------------------------------- */

/* The distance of rows i and j of the column-major n x d matrix X by its
 * formula, in the metric named `metric` (Minkowski's of order p). */
inline double plain_dist(const std::vector<double>& X, int n, int d, int i, int j,
                         const std::string& metric, double p)
{
    double s = 0.0;
    for (int k = 0; k < d; ++k) {
        const double t = std::fabs(X[i + k * n] - X[j + k * n]);
        if (metric == "euclidean") s += t * t;
        else if (metric == "manhattan") s += t;
        else if (metric == "maximum") s = std::max(s, t);
        else s += std::pow(t, p);
    }
    if (metric == "euclidean") return std::sqrt(s);
    if (metric == "minkowski") return std::pow(s, 1.0 / p);
    return s;
}

struct PlainTree
{
    std::vector<kv::Edge> edges; /* sorted by (a, b) */
    std::vector<double> core;
};

/* The minimum spanning tree under the order (weight, a, b) of the mutual
 * reachability distances max(core(a), core(b), d(a, b)), where core(a) is
 * the M-th smallest distance from a to all points, a itself included:
 * Prim's algorithm on the full matrix. */
inline PlainTree plain_prim(const std::vector<double>& X, int n, int d, int M,
                            const std::string& metric, double p)
{
    std::vector<double> D(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) D[i * n + j] = i == j ? 0.0 : plain_dist(X, n, d, i, j, metric, p);
    PlainTree t;
    t.core.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        std::vector<double> row(D.begin() + i * n, D.begin() + (i + 1) * n);
        std::sort(row.begin(), row.end());
        t.core[i] = row[M - 1];
    }
    auto weight = [&](int i, int j) { return std::max({t.core[i], t.core[j], D[i * n + j]}); };
    std::vector<kv::Edge> best(n, kv::no_edge());
    std::vector<bool> in(n, false);
    int v = 0;
    for (int step = 1; step < n; ++step) {
        in[v] = true;
        int pick = -1;
        for (int u = 0; u < n; ++u) {
            if (in[u]) continue;
            const kv::Edge e = kv::make_edge(weight(u, v), u, v);
            if (e < best[u]) best[u] = e;
            if (pick < 0 || best[u] < best[pick]) pick = u;
        }
        t.edges.push_back(best[pick]);
        v = pick;
    }
    std::sort(t.edges.begin(), t.edges.end(), [](const kv::Edge& x, const kv::Edge& y) {
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    return t;
}

/* Whether a builder's tree is the plain one: the same edges, weights and
 * core distances equal within a relative `tol`. */
inline bool same_tree(const kv::TreeResult& got, const PlainTree& want, double tol,
                      std::string& why)
{
    std::vector<kv::Edge> e(got.edges.begin(), got.edges.end());
    if (e.size() != want.edges.size()) {
        why = "edge count " + std::to_string(e.size());
        return false;
    }
    std::sort(e.begin(), e.end(), [](const kv::Edge& x, const kv::Edge& y) {
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    auto close = [tol](double x, double y) { return std::fabs(x - y) <= tol * std::max(1.0, std::fabs(y)); };
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i].a != want.edges[i].a || e[i].b != want.edges[i].b || !close(e[i].w, want.edges[i].w)) {
            why = "edge " + std::to_string(e[i].a) + "-" + std::to_string(e[i].b) + " (" +
                  std::to_string(e[i].w) + ") where the plain tree has " +
                  std::to_string(want.edges[i].a) + "-" + std::to_string(want.edges[i].b) + " (" +
                  std::to_string(want.edges[i].w) + ")";
            return false;
        }
    }
    for (std::size_t i = 0; i < want.core.size(); ++i) {
        if (!close(got.core[i], want.core[i])) {
            why = "core distance of " + std::to_string(i);
            return false;
        }
    }
    /* the edges come sorted in the edge order */
    for (std::size_t i = 1; i < got.edges.size(); ++i) {
        if (got.edges[i] < got.edges[i - 1]) {
            why = "edges out of order";
            return false;
        }
    }
    return true;
}

/* ---- data ------------------------------------------------------------------ */

/* n x d column-major: Gaussian blobs, or (grid) integers 0..3, whose
 * distances tie exactly and whose rows repeat. */
inline std::vector<double> points(int n, int d, bool grid, std::mt19937& gen)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> small(0, 3);
    std::vector<double> X(n * d);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < d; ++k)
            X[i + k * n] = grid ? small(gen) : normal(gen) + 4.0 * (i % 3) * (k == 0);
    return X;
}

/* Gaussian groups in d columns, column-major. */
inline std::vector<double> blobs(std::int64_t n, std::int64_t d, int groups, double spread,
                                 std::mt19937_64& rng)
{
    std::normal_distribution<double> z;
    std::vector<double> X((std::size_t)(n * d));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < d; ++j)
            X[i + j * n] = z(rng) + spread * (double)((i % groups) * (j == 0 ? 1 : (j % 2 ? -1 : 0)));
    return X;
}

/* A random tree on n vertices with sorted weights (some tied, some 0). */
inline korvane::TreeEdges random_tree(std::int64_t n, std::mt19937_64& rng)
{
    std::vector<std::int64_t> ends;
    std::vector<double> w;
    for (std::int64_t v = 1; v < n; ++v) {
        ends.push_back(std::uniform_int_distribution<std::int64_t>(0, v - 1)(rng));
        ends.push_back(v);
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        w.push_back(kind == 0 ? 0.0 : kind == 1 ? 1.0 : std::uniform_real_distribution<double>(0, 5)(rng));
    }
    return korvane::tree_edges_by_weight(ends.data(), w.data(), n - 1);
}

/* The heaviest edge on the path between u and v in a forest (no_edge()
 * when there is none), by a walk from u. */
inline kv::Edge plain_path_edge(const std::vector<kv::Edge>& forest, int n, int u, int v)
{
    std::vector<std::vector<int>> at(n);
    for (int e = 0; e < (int)forest.size(); ++e) {
        at[forest[e].a].push_back(e);
        at[forest[e].b].push_back(e);
    }
    std::vector<kv::Edge> top(n, kv::no_edge());
    std::vector<bool> seen(n, false);
    std::vector<int> stack{u};
    seen[u] = true;
    top[u] = kv::Edge{-1.0, -1, -1};
    while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        for (int e : at[x]) {
            const int y = forest[e].a == x ? forest[e].b : forest[e].a;
            if (seen[y]) continue;
            seen[y] = true;
            top[y] = top[x] < forest[e] ? forest[e] : top[x];
            stack.push_back(y);
        }
    }
    return u == v || !seen[v] ? kv::no_edge() : top[v];
}

#endif
