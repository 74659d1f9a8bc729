/*  The exact tree builders and the nearest-point search in the euclidean metric (metrics.h). */

#include "metrics.h"

KORVANE_METRIC_DEFINITIONS(korvane::Euclidean)
