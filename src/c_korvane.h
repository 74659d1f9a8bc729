/*  The tree-cutting engine, CKorvane, as the R glue includes it.  The
 *  engine itself is part of the R-free library: see
 *  inst/include/korvane/cut/c_korvane.h.
 */

#ifndef KORVANE_SRC_C_KORVANE_H
#define KORVANE_SRC_C_KORVANE_H

#include <korvane/cut/c_korvane.h>

using korvane::CKorvane;

#endif
