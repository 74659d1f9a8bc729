/*  The exact tree builders and the nearest-point search in the minkowski metric (metrics.h). */

#include "metrics.h"

KORVANE_METRIC_DEFINITIONS(korvane::Minkowski)
