/*  Checks of the cutting engine that R cannot reach: the labelling entry
 *  points init_labels() and visit(), on trees small enough to follow by
 *  hand.  Plain C++, built and run by `make test`; prints "engine_test:
 *  N passed, N failed" and exits non-zero when a check failed.
 *
 *      g++ -std=c++14 -pthread -I inst/include -I src tests/cpp/engine_test.cpp
 */

#include <cstdint>
#include <cstdio>
#include <vector>

#include "c_korvane.h"

#include "check.h"


/* A tree of m edges (0-based endpoints, two per edge) with its incidence
 * index, laid out as the engine borrows them. */
struct Tree
{
    std::vector<std::int64_t> ends, cumdeg, inc;
    std::int64_t m, n;

    explicit Tree(const std::vector<std::int64_t>& e)
        : ends(e), m((std::int64_t)e.size() / 2), n((std::int64_t)e.size() / 2 + 1)
    {
        cumdeg.assign(n + 1, 0);
        for (std::int64_t v : ends) ++cumdeg[v + 1];
        for (std::int64_t v = 0; v < n; ++v) cumdeg[v + 1] += cumdeg[v];
        inc.assign(2 * m, 0);
        std::vector<std::int64_t> pos(cumdeg.begin(), cumdeg.end() - 1);
        for (std::int64_t i = 0; i < m; ++i) {
            inc[pos[ends[2 * i]]++] = i;
            inc[pos[ends[2 * i + 1]]++] = i;
        }
    }

    CKorvane<double> engine(bool skip_leaves, const double* weights = nullptr) const
    {
        return CKorvane<double>(weights, ends.data(), m, n, skip_leaves, cumdeg.data(),
                                inc.data());
    }
};

int main()
{
    /* the path 0 - 1 - 2 */
    const Tree path({0, 1, 1, 2});
    {
        CKorvane<double> e = path.engine(false);
        e.init_labels();
        for (std::int64_t v = 0; v < 3; ++v) CHECK(e.get_labels()[v] == 0);
        /* beyond edge 0 seen from vertex 0 lie vertices 1 and 2, beyond
         * edge 1 seen from vertex 1 vertex 2 alone */
        CHECK(e.visit(0, 0) == 2);
        CHECK(e.visit(1, 1) == 1);
        CHECK(e.visit(2, 1) == 2);
    }
    {
        /* leaves do not count: only vertex 1 lies beyond edge 0 */
        CKorvane<double> e = path.engine(true);
        e.init_labels();
        CHECK(e.visit(0, 0) == 1);
        CHECK(e.visit(1, 1) == 0);
    }

    /* nine vertices: two paths of four joined by edge 6, vertex 8 hanging
     * off the second by the heaviest edge */
    const Tree nine({0, 1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 3, 4, 7, 8});
    const double w[] = {1, 1, 1, 1, 1, 1, 5, 10};
    {
        CKorvane<double> e = nine.engine(false, w);
        /* two clusters: edge 6 is cut; nothing lies beyond a cut edge, and
         * visit() gives the far side the label of the vertex it starts from */
        CHECK(e.compute(2, 2, 0.25, false) == 2);
        CHECK(e.get_cut_edges().size() == 1 && e.get_cut_edges()[0] == 6);
        CHECK(e.visit(3, 6) == 0);
        CHECK(e.visit(5, 4) == 3);
        for (std::int64_t v = 4; v < 9; ++v) CHECK(e.get_labels()[v] == e.get_labels()[4]);
        CHECK(e.get_labels()[0] != e.get_labels()[4]);
        CHECK(e.get_threshold() == 2);
        CHECK(e.get_n_counted() == 9);
        /* a fresh labelling after cutting: one cluster again */
        e.init_labels();
        for (std::int64_t v = 0; v < 9; ++v) CHECK(e.get_labels()[v] == 0);
    }
    {
        /* weights out of order fail the constructor's invariant */
        const double bad[] = {1, 1, 1, 1, 1, 1, 10, 5};
        bool thrown = false;
        try {
            nine.engine(false, bad);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        CHECK(thrown);
    }
    {
        /* a cycle is not a tree: the labelling says so */
        const Tree cycle({0, 1, 1, 2, 2, 0});
        CKorvane<double> e = cycle.engine(false);
        bool thrown = false;
        try {
            e.init_labels();
        } catch (const korvane::EdgeListError&) {
            thrown = true;
        }
        CHECK(thrown);
    }

    return finish("engine_test");
}
