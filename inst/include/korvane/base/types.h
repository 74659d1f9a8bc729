/*  The types that every part of korvane's library shares.  Plain C++.
 *
 *  index_t numbers points, tree positions, vertices and edges in the work
 *  arrays: R matrices have fewer than 2^31 rows, so 32 bits hold every
 *  number and halve the memory traffic of the searches.  kNoIndex marks
 *  "none"; kMaxIndex follows every valid number.
 *
 *  Arrays are Buffer<T> (elements initialised, as in any std::vector) or,
 *  for arrays written in full before they are read, RawBuffer<T>, whose
 *  resize() leaves new elements unset (base/buffer.h).  Both keep large arrays
 *  on huge pages.
 */

#ifndef KORVANE_BASE_TYPES_H
#define KORVANE_BASE_TYPES_H

#include <cstdint>
#include <limits>

#include "korvane/base/buffer.h"

namespace korvane {

typedef std::int32_t index_t;

constexpr index_t kNoIndex = -1;
constexpr index_t kMaxIndex = std::numeric_limits<index_t>::max();

} /* namespace korvane */

#endif
