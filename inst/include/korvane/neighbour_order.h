/*  The order of every list of nearest points: by distance (or any key
 *  that orders pairs as their distances do), ties going to the smaller
 *  point number.  Plain C++.
 *
 *  Under it the k nearest points of a point are one set, whatever order
 *  the candidates come in: the exact searches (knn_rules.h) and the
 *  approximate neighbour graph (knn_graph.h) keep their lists by it.
 */

#ifndef KORVANE_NEIGHBOUR_ORDER_H
#define KORVANE_NEIGHBOUR_ORDER_H

#include "distance.h"

namespace korvane {

/* Whether the point numbered j at key w comes before the point numbered
 * k at key v. */
template <class Key, class Number>
KORVANE_INLINE bool nearer(Key w, Number j, Key v, Number k)
{
    return w < v || (w == v && j < k);
}

} /* namespace korvane */

#endif
