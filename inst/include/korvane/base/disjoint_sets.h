/*  Union-find with path halving and union by size.  Plain C++. */

#ifndef KORVANE_BASE_DISJOINT_SETS_H
#define KORVANE_BASE_DISJOINT_SETS_H

#include <utility>
#include <vector>

#include "korvane/base/types.h"

namespace korvane {

/* Partitions 0 .. n-1 into trees whose roots are their own parents; merge() links the two roots
   that find() reaches, and even find() writes to parent_. */
class DisjointSets
{
public:
    explicit DisjointSets(index_t n) : parent_(n), size_(n, 1)
    {
        for (index_t i = 0; i < n; ++i) parent_[i] = i;
    }

    index_t find(index_t x)
    {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }

    /* Returns false, with the sets unchanged, when x and y are already together. */
    bool merge(index_t x, index_t y)
    {
        x = find(x);
        y = find(y);
        if (x == y) return false;
        if (size_[x] < size_[y]) std::swap(x, y);
        parent_[y] = x;
        size_[x] += size_[y];
        return true;
    }

private:
    Buffer<index_t> parent_;
    /* Current only at roots: an absorbed root keeps its old count, which merge() never reads
       again. */
    Buffer<index_t> size_;
};

} /* namespace korvane */

#endif
