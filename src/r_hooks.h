/*  The R side of korvane's hooks: interrupts through R's own check and
 *  progress messages on R's error console.  Included by the glue files
 *  only; the engines see nothing of R.
 */

#ifndef KORVANE_R_HOOKS_H
#define KORVANE_R_HOOKS_H

#include <Rcpp.h>
#include <R_ext/Print.h>

#include "hooks.h"

inline void korvane_r_interrupt(void*)
{
    Rcpp::checkUserInterrupt();
}

inline void korvane_r_message(void*, const char* msg)
{
    REprintf("[korvane] %s\n", msg);
}

/* Hooks that check for a user interrupt and, with `verbose`, print
 * progress as "[korvane] <message>" lines. */
inline korvane::Hooks r_hooks(bool verbose)
{
    return korvane::Hooks(korvane_r_interrupt, nullptr,
                          verbose ? korvane_r_message : nullptr, nullptr);
}

#endif
