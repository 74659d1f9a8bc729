/*  Two parts of a point set side by side, as the steps that join trees of
 *  parts built apart see them (distributed/lists.h, distributed/edges.h): the parts'
 *  points numbered together in the order of the caller's numbers, and for
 *  blocked products (Euclidean metric) one copy of both points, scaled
 *  alike, with compact blocks of each part and the pairs of blocks across
 *  the parts, nearest first.
 *
 *  Plain C++ (no R headers).  Numbered together in the order of the
 *  caller's numbers, the points of two parts compare in the edge order of
 *  base/edge.h as they would in the whole set, so ties fall as they do
 *  there.  Keys are computed as every builder computes them (metric_key()
 *  of points scaled by the whole set's power of two), so weights are equal
 *  to the last bit.
 */

#ifndef KORVANE_DISTRIBUTED_PAIR_H
#define KORVANE_DISTRIBUTED_PAIR_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/base/assert.h"
#include "korvane/base/hooks.h"
#include "korvane/base/parallel.h"
#include "korvane/base/types.h"
#include "korvane/geometry/dense_scan.h"
#include "korvane/geometry/point_set.h"
#include "korvane/mst/brute/last_pass.h"
#include "korvane/mst/brute/pass.h"

namespace korvane {

/* How the steps between two parts go over the pairs of points across
 * them: blocked products (Euclidean metric only), or searches through a
 * k-d tree or a ball tree of one part from each point of the other. */
enum class PartSearch { dense, kdtree, balltree };

/* One part of a point set: its points (column-major n x d, in the tree's
 * geometry: rows of length 1 for the cosine metric), the caller's number
 * of each point in the whole set (increasing), the keys of their core
 * distances in the whole set, and the edges of its own tree (endpoints
 * 0 .. n-1, the rows of X; weights are keys) in the edge order. */
struct Part
{
    const double* X = nullptr;
    std::int64_t n = 0, d = 0;
    const std::int64_t* id = nullptr;
    const double* core2 = nullptr;
    const Edge* tree = nullptr;
    std::int64_t m = 0;

    /* Coordinate k of point i, scaled. */
    double at(std::int64_t i, std::int64_t k, double scale) const { return X[i + k * n] * scale; }
};

/* The points of two parts a and b numbered 0 .. n_a + n_b - 1 together, in
 * the order of the caller's numbers. */
struct JointNumbers
{
    Buffer<index_t> of_a, of_b;    /* number of each point of a, of b */
    Buffer<std::uint8_t> in_b;     /* whether it is a point of b */
    Buffer<index_t> row;           /* its row in its part */

    JointNumbers(const Part& a, const Part& b)
        : of_a(a.n), of_b(b.n), in_b(a.n + b.n), row(a.n + b.n)
    {
        std::int64_t i = 0, j = 0;
        for (std::int64_t v = 0; v < a.n + b.n; ++v) {
            const bool take_b = i == a.n || (j < b.n && b.id[j] < a.id[i]);
            KORVANE_ASSERT(take_b ? (i == a.n || b.id[j] != a.id[i]) : true);
            if (take_b) {
                of_b[j] = (index_t)v;
                in_b[v] = 1;
                row[v] = (index_t)j++;
            } else {
                of_a[i] = (index_t)v;
                in_b[v] = 0;
                row[v] = (index_t)i++;
            }
        }
        for (std::int64_t k = 1; k < a.n; ++k) KORVANE_ASSERT(a.id[k - 1] < a.id[k]);
        for (std::int64_t k = 1; k < b.n; ++k) KORVANE_ASSERT(b.id[k - 1] < b.id[k]);
    }
};

/* The points of two parts for blocked products (Euclidean metric): one
 * PointSet of both, scaled by the whole set's power of two, the points of
 * the columns' part first and the rows' part after them (orig holds the
 * numbers the caller gives them), and its dense copy in the same order,
 * each part in compact blocks of kBruteBlock entries: the columns are the
 * entries 0 .. n_cols-1, the rows the entries n_cols .. n_cols + n_rows - 1
 * (the columns' blocks start at multiples of kPanelWidth, as scan_rows()
 * needs; the rows' blocks may start anywhere). */
class DensePair
{
public:
    std::int64_t n_rows = 0, n_cols = 0, d = 0;
    std::unique_ptr<PointSet> pts;  /* the columns' points, then the rows' */
    std::unique_ptr<DenseSet> set;
    Buffer<double> centre, radius;  /* balls of the blocks: the columns', then the rows' */

    /* Rows: the points of part r, columns: those of part c, numbered
     * number_r[i] and number_c[j] (row numbers in their parts when null). */
    DensePair(const Part& r, const index_t* number_r, const Part& c, const index_t* number_c,
              double scale, ThreadPool& pool, Hooks& hooks)
        : n_rows(r.n), n_cols(c.n), d(r.d)
    {
        KORVANE_ASSERT(r.d == c.d);
        pts.reset(new PointSet(c.X, c.n, d, scale));
        PointSet& s = *pts;
        s.n = c.n + r.n;
        s.pts.resize(s.n * d);
        s.orig.resize(s.n);
        for (std::int64_t j = 0; j < c.n; ++j) s.orig[j] = number_c ? number_c[j] : (index_t)j;
        for (std::int64_t i = 0; i < r.n; ++i) {
            s.orig[c.n + i] = number_r ? number_r[i] : (index_t)i;
            for (std::int64_t k = 0; k < d; ++k) s.pts[(c.n + i) * d + k] = r.at(i, k, scale);
        }
        Buffer<index_t> order(s.n);
        for (std::int64_t p = 0; p < s.n; ++p) order[p] = (index_t)p;
        compact_order(s, order.data(), 0, c.n, hooks);
        compact_order(s, order.data(), c.n, s.n, hooks);
        set.reset(new DenseSet(s, order.data(), pool, hooks));
        const std::int64_t nb = col_blocks() + row_blocks();
        centre.assign(nb * d, 0.0);
        radius.assign(nb, 0.0);
        pool.run(nb, 1, kBruteBlock * d, hooks, [&](std::int64_t b, std::int64_t e, int) {
            for (std::int64_t B = b; B < e; ++B)
                radius[B] = entry_ball(*set, begin(B), end(B), &centre[B * d]);
        });
    }

    std::int64_t col_blocks() const { return (n_cols + kBruteBlock - 1) / kBruteBlock; }
    std::int64_t row_blocks() const { return (n_rows + kBruteBlock - 1) / kBruteBlock; }

    /* Block B: column blocks 0 .. col_blocks()-1, then the row blocks. */
    std::int64_t begin(std::int64_t B) const
    {
        return B < col_blocks() ? B * kBruteBlock : n_cols + (B - col_blocks()) * kBruteBlock;
    }
    std::int64_t end(std::int64_t B) const
    {
        return B < col_blocks() ? std::min(n_cols, (B + 1) * kBruteBlock)
                                : std::min(n_cols + n_rows, begin(B) + kBruteBlock);
    }

    /* The number of entry i. */
    index_t number(std::int64_t i) const { return pts->orig[set->pos[i]]; }

    /* The key of entries i and j, as every builder computes it. */
    double key(std::int64_t i, std::int64_t j) const
    {
        return brute_key(*pts, set->pos[i], set->pos[j]);
    }

    /* A pair of blocks: a row block R and a column block C (numbered as
     * begin() numbers them), with a lower bound on the keys between
     * them. */
    struct BlockPair
    {
        double low;
        std::int64_t R, C;
    };

    /* Every pair of a row block and a column block, nearest first. */
    std::vector<BlockPair> block_pairs() const
    {
        std::vector<BlockPair> out;
        const std::int64_t nc = col_blocks(), nr = row_blocks();
        out.reserve(nc * nr);
        for (std::int64_t R = nc; R < nc + nr; ++R)
            for (std::int64_t C = 0; C < nc; ++C)
                out.push_back(BlockPair{balls_key(&centre[R * d], radius[R], &centre[C * d],
                                                  radius[C], d), R, C});
        std::sort(out.begin(), out.end(), [](const BlockPair& x, const BlockPair& y) {
            return x.low != y.low ? x.low < y.low : (x.R != y.R ? x.R < y.R : x.C < y.C);
        });
        return out;
    }
};

} /* namespace korvane */

#endif
