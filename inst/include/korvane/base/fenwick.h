/*  A Fenwick (binary indexed) tree: counts at positions 0 .. n-1, with an
 *  update and a sum over a range of positions in O(log n).  Plain C++.
 */

#ifndef KORVANE_BASE_FENWICK_H
#define KORVANE_BASE_FENWICK_H

#include <cstdint>

#include "korvane/base/buffer.h"

namespace korvane {

/* Counts at positions 0 .. n-1, with updates and sums over a range of
 * positions in O(log n). */
class Fenwick
{
public:
    /* n positions; set() them all, then build(). */
    void assign(std::int64_t n)
    {
        n_ = n;
        f_.resize(n + 1);
        f_[0] = 0;
    }

    /* Count at position pos, before build(); every position needs one. */
    void set(std::int64_t pos, std::int64_t count) { f_[pos + 1] = count; }

    void build()
    {
        for (std::int64_t i = 1; i <= n_; ++i) {
            const std::int64_t up = i + (i & -i);
            if (up <= n_) f_[up] += f_[i];
        }
    }

    void add(std::int64_t pos, std::int64_t delta)
    {
        for (std::int64_t i = pos + 1; i <= n_; i += i & -i) f_[i] += delta;
    }

    /* Sum over positions lo .. hi-1. */
    std::int64_t sum(std::int64_t lo, std::int64_t hi) const
    {
        std::int64_t s = 0;
        for (std::int64_t i = hi; i > 0; i -= i & -i) s += f_[i];
        for (std::int64_t i = lo; i > 0; i -= i & -i) s -= f_[i];
        return s;
    }

private:
    RawBuffer<std::int64_t> f_;  /* 1-based */
    std::int64_t n_ = 0;
};

} /* namespace korvane */

#endif
