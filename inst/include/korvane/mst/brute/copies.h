/*  Rows repeated many times, joined before the brute-force builder's
 *  passes (mst/brute.h): lists of nearest points full of copies at
 *  distance 0 would settle nothing.
 *
 *  Plain C++ (no R headers).  Copies of a row repeated at least max(M, 2)
 *  times are joined to the copy of smallest number (edges of weight 0),
 *  and the passes run on the points left, a point standing for all its
 *  copies.  The edges between such copies weigh 0 (their core distances
 *  are 0) and come before every other edge, so the tree links each copy to
 *  the first one, and an edge from the copies to another point is the
 *  first copy's.  (Where two rows that differ are at distance 0, too close
 *  to be represented, the tree fails its final check with or without the
 *  join.)  Copies of a row repeated fewer than M times stay apart: their
 *  edges weigh their core distance, which other edges may equal.
 */

#ifndef KORVANE_MST_BRUTE_COPIES_H
#define KORVANE_MST_BRUTE_COPIES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "korvane/base/assert.h"
#include "korvane/base/edge.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/geometry/point_set.h"

namespace korvane {

/* The points left after the copies of repeated rows are joined. */
struct JoinedCopies
{
    Buffer<index_t> keep;               /* position in the caller's set of each point left */
    Buffer<std::int64_t> mult;          /* the copies each point left stands for */
    std::unique_ptr<PointSet> distinct; /* the points left; null when nothing was joined
                                           (keep and mult are empty then) */

    /* Copies of point p among the points left. */
    std::int64_t copies(std::int64_t p) const { return mult.empty() ? 1 : mult[p]; }
};

/* A hash of each row of `pts` in which -0 and 0 are alike. */
inline Buffer<std::uint64_t> row_hashes(const PointSet& pts, ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = pts.n, d = pts.d;
    Buffer<std::uint64_t> hash(n);
    pool.run(n, kPointGrain, d, hooks, [&](std::int64_t b, std::int64_t e, int) {
        for (std::int64_t p = b; p < e; ++p) {
            const double* x = pts.point(p);
            std::uint64_t h = 1469598103934665603ULL;
            for (std::int64_t k = 0; k < d; ++k) {
                const double v = x[k] + 0.0; /* -0 as 0 */
                std::uint64_t u;
                std::memcpy(&u, &v, sizeof u);
                h = (h ^ u) * 1099511628211ULL;
                h ^= h >> 29;
            }
            hash[p] = h;
        }
    });
    return hash;
}

/* The first copy of each position's row (of smallest number) into
 * `first`, and the number of copies of each first copy into `copies`. */
inline void first_copies(const PointSet& pts, ThreadPool& pool, Hooks& hooks,
                         Buffer<index_t>& first, Buffer<std::int64_t>& copies)
{
    const std::int64_t n = pts.n, d = pts.d;
    const Buffer<std::uint64_t> hash = row_hashes(pts, pool, hooks);
    Buffer<index_t> by(n);
    for (std::int64_t p = 0; p < n; ++p) by[p] = (index_t)p;
    std::sort(by.begin(), by.end(), [&](index_t p, index_t q) {
        return hash[p] != hash[q] ? hash[p] < hash[q] : pts.orig[p] < pts.orig[q];
    });
    auto same = [&](index_t p, index_t q) {
        const double *x = pts.point(p), *y = pts.point(q);
        for (std::int64_t k = 0; k < d; ++k)
            if (x[k] != y[k]) return false;
        return true;
    };
    /* smallest number first in each run of one hash */
    first.resize(n);
    copies.assign(n, 0);
    for (std::int64_t s = 0; s < n;) {
        std::int64_t e = s + 1;
        while (e < n && hash[by[e]] == hash[by[s]]) ++e;
        for (std::int64_t i = s; i < e; ++i) {
            const index_t p = by[i];
            first[p] = p;
            for (std::int64_t j = s; j < i; ++j) {
                const index_t q = by[j];
                if (first[q] == q && same(p, q)) {
                    first[p] = q;
                    break;
                }
            }
            ++copies[first[p]];
        }
        s = e;
    }
}

/* Joins the copies of rows of `all` repeated at least max(M, 2) times:
 * edges of weight 0 into `out`, and the points left. */
inline JoinedCopies join_copies(const PointSet& all, std::int64_t M, Buffer<Edge>& out,
                                ThreadPool& pool, Hooks& hooks)
{
    const std::int64_t n = all.n;
    /* edges are ordered by position, which must be the order of numbers */
    for (std::int64_t p = 1; p < n; ++p) KORVANE_ASSERT(all.orig[p - 1] < all.orig[p]);
    JoinedCopies res;
    Buffer<index_t> first;
    Buffer<std::int64_t> copies;
    first_copies(all, pool, hooks, first, copies);
    const std::int64_t least = std::max<std::int64_t>(M, 2);
    std::int64_t joined = 0;
    for (std::int64_t p = 0; p < n; ++p)
        if (first[p] != p && copies[first[p]] >= least) ++joined;
    if (joined == 0) return res;

    res.keep.reserve(n - joined);
    for (std::int64_t p = 0; p < n; ++p) {
        const index_t f = first[p];
        if (f == p || copies[f] < least) {
            res.keep.push_back((index_t)p);
        } else {
            out.push_back(make_edge(0.0, all.orig[f], all.orig[p]));
        }
    }
    hooks.say("Joining %lld copies of repeated rows; points left: %lld", (long long)joined,
              (long long)res.keep.size());
    res.distinct.reset(new PointSet(all, res.keep.data(), (std::int64_t)res.keep.size()));
    const std::int64_t left = res.distinct->n;
    res.mult.resize(left);
    for (std::int64_t p = 0; p < left; ++p) {
        const index_t q = res.keep[p];
        res.mult[p] = first[q] == q && copies[q] >= least ? copies[q] : 1;
    }
    return res;
}

} /* namespace korvane */

#endif
