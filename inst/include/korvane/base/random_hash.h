/*  Random numbers from hashes: a draw determined by a seed and three
 *  labels, so that what a loop draws does not depend on the order in
 *  which threads reach it.  Plain C++.
 */

#ifndef KORVANE_BASE_RANDOM_HASH_H
#define KORVANE_BASE_RANDOM_HASH_H

#include <cstdint>

namespace korvane {

inline std::uint64_t mix64(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/* A 64-bit random number determined by the seed and three labels. */
inline std::uint64_t hash_draw(std::uint64_t seed, std::uint64_t a, std::uint64_t b,
                               std::uint64_t c)
{
    return mix64(mix64(mix64(seed ^ mix64(a)) ^ b) ^ c);
}

/* Purposes of the draws, the first label of hash_draw(). */
enum DrawPurpose : std::uint64_t {
    kDrawSplit = 1,     /* the two points that define a tree's hyperplane */
    kDrawTie = 2,       /* the side of a point on a hyperplane */
    kDrawFill = 3,      /* random neighbours of points a tree left short */
    kDrawSample = 4,    /* priorities of the neighbours sampled in a round */
    kDrawRep = 5        /* representatives of components */
};

} /* namespace korvane */

#endif
