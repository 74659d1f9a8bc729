/*  The exact tree builders and the nearest-point search in the manhattan metric (metrics.h). */

#include "metrics.h"

KORVANE_METRIC_DEFINITIONS(korvane::Manhattan)
