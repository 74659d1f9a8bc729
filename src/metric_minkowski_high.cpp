/*  The tree builders and the nearest-point search in the minkowski metric
 *  of high order (above korvane::kPowerKeyOrders). */

#include <korvane/mst_points.h>
#include <korvane/nearest.h>

#include "metrics.h"

korvane::TreeResult points_tree(const double* X, std::int64_t n, std::int64_t d, std::int64_t M,
                                korvane::Algorithm algorithm, int n_threads,
                                korvane::Hooks& hooks, const korvane::HighMinkowski& m)
{
    return korvane::mst_of_points(X, n, d, M, algorithm, n_threads, hooks, m);
}

void nearest_in(const double* X, std::int64_t n, std::int64_t d, const double* core,
                const double* Q, std::int64_t nq, const korvane::HighMinkowski& m, int n_threads,
                korvane::Hooks& hooks, korvane::index_t* index, double* weight,
                korvane::index_t* same)
{
    korvane::nearest_points(X, n, d, core, Q, nq, m, n_threads, hooks, index, weight, same);
}
