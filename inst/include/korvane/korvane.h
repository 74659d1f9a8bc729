/*  Everything of the library in one include, for programs that want it
 *  all: the clustering of points (pipeline.h), the labels of new points
 *  (predict.h), the settings and their checks (settings.h), the trees of
 *  points in any metric (tree_builder.h) and the tree-cutting engine
 *  (cut/c_korvane.h).  Plain C++ (no R headers).
 *
 *  A program that uses one piece compiles faster when it includes that
 *  piece alone: the builders of every metric are instantiated by
 *  tree_builder.h.  The folders below hold the pieces, in this order,
 *  each including only its own folder, base/ and the folders before it:
 *  base/ (types, buffers, the thread pool, assertions, errors),
 *  geometry/ (distances, metrics, point sets), spatial/ (k-d and ball
 *  trees and their searches), mst/ (spanning trees of points),
 *  cut/ (cutting a tree, refinement), score/ (outlier scores, nearest
 *  points), choose/ (the choice of k), distributed/ (trees built from
 *  parts of the points).
 */

#ifndef KORVANE_KORVANE_H
#define KORVANE_KORVANE_H

#include "korvane/cut/c_korvane.h"
#include "korvane/pipeline.h"
#include "korvane/predict.h"
#include "korvane/settings.h"
#include "korvane/tree_builder.h"

#endif
