/*  The order of every list of nearest points: by distance (or any key
 *  that orders pairs as their distances do), ties going to the smaller
 *  point number.  Plain C++.
 *
 *  Under it the k nearest points of a point are one set, whatever order
 *  the candidates come in: the exact searches (spatial/knn_rules.h) and the
 *  approximate neighbour graph (spatial/knn_graph.h) keep their lists by it, and
 *  put a candidate in its place by insert_nearer().
 */

#ifndef KORVANE_GEOMETRY_NEIGHBOUR_ORDER_H
#define KORVANE_GEOMETRY_NEIGHBOUR_ORDER_H

#include <cstdint>

#include "korvane/geometry/distance.h"

namespace korvane {

/* Whether the point numbered j at key w comes before the point numbered
 * k at key v. */
template <class Key, class Number>
KORVANE_INLINE bool nearer(Key w, Number j, Key v, Number k)
{
    return w < v || (w == v && j < k);
}

/* Puts the candidate numbered j at key w, with its `extra` (what else a
 * list holds of each entry), into a list held as parallel arrays of keys,
 * numbers and extras, sorted by nearer(): the entries before position
 * `free` move one place toward it until the candidate's place is found,
 * and the entry at `free` (empty, or the farthest one, dropped) is
 * overwritten.  Returns the candidate's position. */
template <class Key, class Number, class Extra>
KORVANE_INLINE std::int64_t insert_nearer(Key* keys, Number* numbers, Extra* extras,
                                          std::int64_t free, Key w, Number j, Extra extra)
{
    std::int64_t p = free;
    for (; p > 0 && nearer(w, j, keys[p - 1], numbers[p - 1]); --p) {
        keys[p] = keys[p - 1];
        numbers[p] = numbers[p - 1];
        extras[p] = extras[p - 1];
    }
    keys[p] = w;
    numbers[p] = j;
    extras[p] = extra;
    return p;
}

} /* namespace korvane */

#endif
