/*  The exact tree builders and the nearest-point search in the minkowski
 *  metric of high order, above korvane::kPowerKeyOrders (metrics.h). */

#include "metrics.h"

KORVANE_METRIC_DEFINITIONS(korvane::HighMinkowski)
