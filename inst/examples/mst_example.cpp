/*  korvane's C++ library without R: the minimum spanning tree of random
 *  points, checked against a plain O(n^2) Prim's algorithm.
 *
 *  Another package reaches the headers with `LinkingTo: korvane`; a
 *  program compiles this file with the package's include folder, e.g.
 *
 *      g++ -std=c++14 -O2 -pthread -I inst/include inst/examples/mst_example.cpp
 *
 *  and `make test` builds and runs it.  Exits with 0 when every tree
 *  agrees with the plain one.
 */

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include <korvane/mst/points.h>

/* Total weight of the minimum spanning tree of the points X (n x d,
 * column-major) by Prim's algorithm on the full distance matrix. */
static double plain_prim_weight(const std::vector<double>& X, int n, int d)
{
    std::vector<double> key(n, std::numeric_limits<double>::infinity());
    std::vector<bool> in(n, false);
    key[0] = 0.0;
    double total = 0.0;
    for (int step = 0; step < n; ++step) {
        int v = -1;
        for (int u = 0; u < n; ++u)
            if (!in[u] && (v < 0 || key[u] < key[v])) v = u;
        in[v] = true;
        total += key[v];
        for (int u = 0; u < n; ++u) {
            if (in[u]) continue;
            double s = 0.0;
            for (int k = 0; k < d; ++k) {
                const double t = X[u + k * n] - X[v + k * n];
                s += t * t;
            }
            key[u] = std::min(key[u], std::sqrt(s));
        }
    }
    return total;
}

int main()
{
    const int n = 2000, d = 3;
    std::mt19937 gen(42);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> X(n * d);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < d; ++k) X[i + k * n] = normal(gen) + (i % 4) * 5.0;

    const double want = plain_prim_weight(X, n, d);
    korvane::Hooks hooks; /* no interrupts, no messages */
    const korvane::Algorithm algorithms[] = {korvane::Algorithm::automatic,
                                             korvane::Algorithm::kdtree,
                                             korvane::Algorithm::balltree,
                                             korvane::Algorithm::prim};
    const char* names[] = {"auto", "kdtree", "balltree", "prim"};
    int failed = 0;
    for (int a = 0; a < 4; ++a) {
        const korvane::TreeResult tree =
            korvane::mst_of_points(X.data(), n, d, 1, algorithms[a], 2, hooks);
        double total = 0.0;
        for (const korvane::Edge& e : tree.edges) total += e.w;
        const bool ok = (int)tree.edges.size() == n - 1 &&
                        std::fabs(total - want) <= 1e-9 * want;
        std::printf("%-8s %d edges, total weight %.6f (plain Prim: %.6f) %s\n", names[a],
                    (int)tree.edges.size(), total, want, ok ? "ok" : "DIFFERS");
        if (!ok) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
