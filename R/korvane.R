#' Cluster points by cutting their minimum spanning tree
#'
#' The main entry point of the package: builds the minimum spanning tree of
#' the points with [mst_points()] and splits it into `k` clusters with
#' [cut_mst()], which removes the heaviest edges whose removal leaves two
#' pieces that are both large enough. Without `k`, the number of clusters
#' is chosen from the data, "no clear structure" (`k = 1`) included, with
#' the evidence for each `k` in the result (see Choosing k); several values
#' of `k` can be tried in one call, and points that the tree shows as
#' outliers can be labelled as noise.
#'
#' @section Size controls:
#' An edge is cut only when both pieces it leaves hold at least
#' `max(min_cluster_size, floor(n * min_cluster_factor / k))` points (with
#' `skip_leaves = TRUE`, `n` and the sizes count non-leaves only; with
#' `adaptive = TRUE` the threshold starts higher and falls to this value).
#' That threshold follows `n / k`, so a cluster much smaller than the
#' others (100 points beside 2000) could not form however wide its gap:
#' the tree is therefore cut a second time with a threshold 8 times lower,
#' and that cut is taken when it forms `k` clusters, every one of its cut
#' edges is a gap (at least 1.25 times as heavy as the median edge inside
#' each of the two clusters it separates) and its weakest gap beats the
#' first cut's; `threshold` is the threshold of the cut taken. ([cut_mst()]
#' cuts once, with the threshold above.)
#' This is a promise about the result: every cluster in `cluster` and in
#' `clusterings` holds at least `threshold` (counted) points, after the
#' refinement and with noise removed (unless nothing could be cut: one
#' cluster then holds every point, however few). When no edge can be cut any more,
#' fewer clusters than `k` come back, with a warning of class
#' `korvane_fewer_clusters` that says how many were found and what stopped
#' the cutting: the size threshold, or `M` when the tree of plain distances
#' would have allowed more clusters.
#'
#' @section Refinement:
#' After the cut, clusters that the tree does not separate by a gap are
#' re-split by distance (`refine = TRUE`). On data whose classes overlap,
#' as the roughly Gaussian classes of most measured data do, the heaviest
#' edges of the tree lie in the sparse outskirts, where the size threshold
#' forbids cutting them, and the edges that may be cut are ordinary edges
#' inside the dense bulk: the cut then follows the tree's arbitrary course
#' through the overlap, or peels an outer piece off a diffuse class. A cut
#' edge counts as a gap when it is at least 1.25 times as heavy as the
#' median edge inside each of the two clusters it separates. Clusters joined
#' by cut edges that are no gap are re-split together by k-means iterations
#' started from their centroids, which places the boundaries between them
#' by distance; clusters behind gaps keep their points, so chained and
#' non-convex shapes separated by sparse space are left as the tree cut
#' them. The size rule holds after the refinement: where k-means leaves a
#' cluster below the threshold, it takes back the points whose move costs
#' the least. The number of clusters does not change, and `cut_edges`, the
#' gaps and the suggested `k` are those of the cut. Outlier scores and noise
#' labels are computed on the refined clusters. With several `k`, only the
#' suggested one is refined (its column of `clusterings` and `cluster`);
#' the other columns are the cuts of the tree, and `korvane(X, k = j, mst =
#' result)` gives the refined clustering for another `j` at the cost of one
#' cut. The refinement needs coordinates: it is skipped for `dist` objects.
#' Its cost is that of k-means on the points of the re-split clusters (at
#' most 50 iterations). It works on the points scaled by a power of two, so
#' that its result does not depend on the scale of the data.
#'
#' @section Defaults:
#' The defaults were chosen on labelled data (13 measured data sets of 4 to
#' 60 columns, scaled; 7 sets of the FCPS suite; 4 noisy two-dimensional
#' shapes; the package's README shows the figures) and checked on 14 further
#' sets that were not used while choosing: the refinement and the lower size
#' floor raised the mean adjusted Rand index from 0.59 to 0.63 on the first
#' and from 0.57 to 0.60 on the second, on a par with k-means and Gaussian
#' mixtures on measured data and well ahead of them on chained and
#' non-convex shapes. `M = 5` keeps sparse noise points from bridging
#' clusters (on noisy spirals it is the difference between finding the two
#' arms and not); when it is left at its default, it is lowered to the
#' smallest cluster size that the size rule allows for the largest `k`
#' asked or considered (and to the number of points), so that a group of that size keeps
#' its core distances inside it. `min_cluster_factor = 0.25`, a quarter of an even share
#' `n / k`, stops clumps of noise from being split off as clusters while
#' still allowing clusters of quite different sizes; a half peeled fewer
#' pieces off measured data but merged the small true clusters of the FCPS
#' sets. `min_cluster_size = 3` is the floor: real classes can be smaller
#' than the former floor of 10 points (classes of 4 and 5 animals in the zoo
#' data, groups of 3 outliers in the FCPS sets), and a floor above a class's
#' size forces a split of a large class instead. The floor is the same for
#' every `k` and every size of data: at most `n / 3` clusters can form at
#' the default, and fewer come back with a warning; set
#' `min_cluster_size` lower for more. Columns
#' measured in different units should be scaled (for example with
#' [scale()]) before clustering: distances, and so the tree and the
#' refinement, weigh every column by its spread.
#'
#' @section Noise and outliers:
#' The *level* of a point is the weight of the lightest tree edge at it: the
#' distance, in the tree's metric, at which it joins any other point (at
#' least its core distance). Dense regions have low levels, isolated points
#' high ones. Exact copies of a point (rounded or tied measurements, counts,
#' a grid) are one *place*: joined to each other at distance 0, they take
#' the level of the lightest edge that leaves them, so that copies are not
#' taken for a point of infinite density. Each cluster's *reference level*
#' is the median level of its places, a group of copies counting once (so
#' copies cannot set it, nor make it 0 while the cluster has points at two
#' places), and the outlier score of a point is `1 - reference / level`
#' when its level exceeds its cluster's reference, and 0 otherwise. Scores
#' lie in \[0, 1\], are 0 for at least half of the places of every cluster
#' (for at least half of its points when no point is repeated), grow with
#' the level within a cluster, are equal for copies, and do not depend on
#' the scale of the data: a score of 0.75 means that the point is four
#' times as far from its nearest neighbour (in the tree's metric) as a
#' typical place of its cluster. With `noise = TRUE`, the points whose
#' score exceeds 2/3 (level more than three times the reference) are
#' labelled 0, the convention of density-based clustering; the cut itself
#' is unchanged, every cluster keeps at least half of its points, and noise
#' never takes a cluster below the size threshold (where these limits hold
#' some back, the points with the highest scores become noise and the
#' others stay, and copies become noise together or not at all). The
#' cut-off 2/3 was chosen on the labelled data sets with uniform noise
#' named above; scores are kept in the result for other cut-offs.
#'
#' @section Choosing k:
#' Without `k`, `korvane()` chooses the number of clusters from the data,
#' `k = 1` ("no clear structure") included, among 1 to `K`: `K` is
#' `n / min_cluster_size` up to 20, and grows with the data as `n / 25`
#' (a cluster of fewer points among many is not told from a chance lump)
#' up to 200: 20 up to 500 points, 40 at 1000, 200 from 5000. This range
#' is considered in stages: 1 to 20, then twice as far while the chosen
#' `k` lies in the upper half of the stage or a `k` in its upper quarter
#' still cuts gaps alone (every cut edge a gap, 4 spreads beyond the
#' draws), so
#' that data with few clusters
#' cost the first stage only (`k_evidence` holds the last stage's `k`). With
#' several values of `k` (such as `2:10`) it chooses among them: a range
#' without 1 says there are clusters, and its answer is the best partition
#' in the range, with the strength of its evidence (weak or none when it
#' is not supported); only a range that holds 1 can answer 1.
#'
#' The choice compares the data with data without clusters shaped like
#' them. A sample of the points (at most 2000, fewer with many columns,
#' 25 per `k` up to 4000 when many `k` are considered) and draws of two
#' kinds of data without clusters, each as many points as the sample, are
#' each clustered as the data are (their tree, with the `M` of the default
#' rule for that many points, at most the data's, cut for every `k` with
#' the same size controls). Both kinds draw each coordinate independently
#' from a unimodal distribution fitted to the sample's own coordinates:
#' along the sample's principal axes, or along its columns. They keep the
#' spread, skew and tails of the data, but no modes. Four statistics
#' describe each `k`:
#' \describe{
#'   \item{gap ratio}{the weakest cut: over the cut edges, the smallest
#'     ratio of the edge's weight to the larger median weight of the edges
#'     inside the two clusters it separates (the "separation" of `gaps`
#'     and [tidy()][tidy.korvane] is another thing, the cut edge's
#'     weight);}
#'   \item{stability}{whether the clusters come back: the tree is built
#'     again on 6 copies of the sample, each 80% of its points, and cut at
#'     the same `k`; each cluster is matched to its best counterpart in
#'     each copy (the share of the points in either that are in both), and
#'     the stability is the smallest over the clusters of that share's
#'     mean, so a small piece split off by chance counts as much as a large
#'     cluster. Each draw of data without clusters has one copy, for the
#'     same measure there. It is measured where it can decide: at the `k`
#'     whose gap ratio lies at least 2 spreads beyond the draws, and the
#'     `k` after each;}
#'   \item{sums of squares}{`log W(k) - log W(1)`, where `W(k)` is the
#'     within-cluster sum of squares of the refined clustering (`k` up to
#'     10);}
#'   \item{silhouette}{the mean simplified silhouette of the sample's
#'     refined clusters (`k` up to 10).}
#' }
#' The *spread* of a statistic is its standard deviation over the draws
#' (times `sqrt(1 + 1/B)` for `B` draws), and `z` how many spreads the
#' data's value lies beyond the draws' mean; of the two kinds of draws,
#' the one more like the data counts. A `k` is *stable* when its stability
#' is at least 0.85 and it loses at most half the share of points the
#' draws lose (where the draws keep 0.86 of their points, as the halves of
#' a small cloud do, 0.93 is needed). The
#' evidence, and the chosen `k`, are, in order:
#' \describe{
#'   \item{clear or moderate, by gaps}{some stable `k` has a gap ratio of
#'     at least 1 lying at least 4 spreads beyond the draws (a level of
#'     clusters that come back): of those the most stable, and among those within 0.05 of it
#'     the largest `k`. The evidence is clear when every cut edge is also a
#'     gap (gap ratio at least 1.25) and `k + 1` is not stable, moderate
#'     otherwise;}
#'   \item{moderate, by looser gaps}{else, some `k` has every cut edge a
#'     gap lying at least 2 spreads beyond the draws and a stability of at
#'     least 0.8 (losing at most half the draws' share): the largest;}
#'   \item{moderate, by compactness}{else, the sums of squares lie at least
#'     4 spreads below those of the draws at some `k`, or 2.5 at the `k` of
#'     the best silhouette (overlapping, roughly convex clusters): the `k`
#'     of the best silhouette (2 to 10);}
#'   \item{weak or none}{else `k = 1`, "no clear structure" (when the `k`
#'     considered hold 1), and `cluster` puts every point in one cluster;
#'     the `k` that came nearest is named as the best partition seen
#'     (`choice$best_k`: one whose gaps pass but whose clusters do not all
#'     come back, else the best silhouette), with weak evidence when such
#'     gaps exist or the sums of squares of some `k` lie at least 2 spreads
#'     below the draws', none otherwise. `print()` says how to take it in
#'     one step: `korvane(X, k = best_k)`.}
#' }
#' The strongest word, clear, is never said of a `k` whose clusters do not
#' come back. How often each word was right on the held-out part of the
#' benchmark is in the README. The draws come in two rounds: 4 of each
#' kind, and 12 in all where the first leave a decision within a factor of
#' two of its threshold (`choice$draws` says how many were used). The sums
#' of squares are measured only when no `k` is a level of stable gaps.
#'
#' The chosen `k` always forms on all the points: `n_clusters` equals
#' `suggested_k` (or is 1), and where the best candidate does not form, the
#' next one is taken. Its clustering is the one `korvane(X, k =
#' suggested_k)` gives: with the default `M`, which depends on `k` for
#' fewer than about 400 points, the tree is built with the `M` of the
#' chosen `k` (result's `M`; `print()` shows it), anew where that differs
#' from the `M` of the largest `k` considered. The draws and copies use a
#' seeded generator of the package's own, so the choice is repeatable and
#' R's random numbers are left alone; they run on `n_threads` threads, and
#' the choice does not depend on their number. `k_evidence` holds the
#' statistics for each `k`, `print()` and [summary()][summary.korvane()]
#' say how strong the evidence is and why the chosen `k` was taken, and
#' `plot(result, type = "k")` and [autoplot()][autoplot.korvane] draw the
#' `z` of each statistic against the thresholds. The README gives the
#' measured cost of choosing and how often the choice is right on labelled
#' data and on clouds without clusters. For a `dist` object there are no
#' coordinates to draw from: `k` is chosen by the gap ratios alone (every
#' cut edge a gap, the largest fall at `k + 1`), without spreads or copies,
#' and the evidence is at most moderate.
#'
#' The clusterings for several `k` are not nested as those of [cutree()]
#' are: each `k` is cut from the whole tree with its own threshold
#' `floor(n * min_cluster_factor / k)`, so a larger `k` may cut an edge
#' that a smaller one had to pass over and leave uncut one that the smaller
#' `k` cut. For the same reason the separation need not fall as `k` grows.
#'
#' @section Reusing a tree:
#' Building the tree is the expensive step; cutting it is fast. To try other
#' values of `k`, of the size controls or of `noise`, pass the result of an
#' earlier call as `mst`: its tree, `M` (and core distances, when it kept them) are reused. It
#' must have been built from the same points (checked when the result kept
#' them). `mst` may also be an edge matrix from [mst_points()]; such a tree
#' carries no core distances, and it records the `M` and the metric it was
#' built with. `M` is not used when a tree is reused: a message says so
#' when it is given and differs from the tree's, and, for an edge matrix,
#' when it is not given and the tree's differs from the `M` that
#' `korvane()` would use for these settings; a result of `korvane()` is
#' reused with its own settings silently. The tree's metric is kept:
#' naming another `metric` or `p` is an error. A reused tree gives the
#' same result as one built in the call with the same `M`. Its weights
#' must be finite and non-negative: they are taken as distances. Where
#' the clustering of a reused result's tree is the same partition as the
#' result's own (noise included), it keeps that result's label numbers
#' (and with them its `cut_edges`, sizes and reference levels): another
#' size threshold may cut other edges, in another order, on the way to
#' the same clusters.
#'
#' A reused tree saves the build, not the steps after it: the cut, the
#' refinement's k-means on the clusters it re-splits, the outlier scores
#' and, when `k` is chosen, the clustering of the reference draws. With
#' the refinement, another `k` for 10^6 points in the plane took 3.6 to
#' 4.3 times the cut alone (about a third of a second) and 1.6 to 1.8
#' times the same call with `refine = FALSE`; at 10^5 points, 7 to 12
#' times a cut of under 0.015 s (`bench/results/cut/reuse.txt` in the sources).
#'
#' @section The result keeps the points:
#' The result holds the point matrix (or the `dist` object) it was computed
#' from, so that [plot.korvane()] and [predict.korvane()] need no `data`.
#' A double matrix is shared with the caller's
#' copy, not duplicated; a data frame or an integer matrix is kept converted
#' to a double matrix. Set `result$data <- NULL` to drop it (plot and
#' predict then need the points passed again). Besides the points, a
#' result of n points holds about 36 n bytes: the labels (4 n), the tree's
#' edge matrix (24 n) and the outlier scores (8 n); the core distances
#' (8 n more) only with `keep_core = TRUE`.
#'
#' @inheritParams mst_points
#' @param algorithm,n_threads,progress How to build the tree, on how many
#'   threads and with a progress bar or not, as in [mst_points()]. Not
#'   used when `mst` is given.
#' @param keep_core `TRUE` to keep the core distances of the points in the
#'   result (`core`); by default they are not kept, so that the result
#'   holds, besides the points it shares with the caller, the labels, the
#'   tree and the outlier scores: 36 bytes per point (see The result keeps
#'   the points). [mst_points()] gives the core distances too.
#' @param metric,p The metric of the tree and the order of the Minkowski
#'   distance, as in [mst_points()] (`metric` may be abbreviated; the
#'   result records its full name, and `p` only for `"minkowski"`, `NA`
#'   otherwise). With `metric = "cosine"`, the refinement and
#'   [predict.korvane()] work on the rows scaled to length 1. A reused
#'   tree (`mst`) keeps its metric: naming its own metric and order is
#'   allowed, another is an error that names `metric` or `p`; an edge
#'   matrix that records no metric (none from [mst_points()] or
#'   `korvane()`) is taken to be in the `metric` given.
#' @inheritParams cut_mst
#' @param X A numeric matrix or data frame with one point per row, a
#'   numeric vector (one column, one point per number, as [stats::kmeans()] and
#'   [stats::dist()] take it), or a `dist` object. Must not contain `NA`, `NaN`
#'   or infinite values.
#' @param k The number of clusters wanted: `NULL` (the default) to choose
#'   it from the data, a whole number from 1 to the number of points, or
#'   several such numbers (such as `2:10`) to cut the same tree once for
#'   each and choose one of them (see Choosing k).
#' @param M Smoothing parameter of the distances, as in [mst_points()]:
#'   1 for Euclidean distances, larger for mutual reachability distances.
#'   Defaults to 5, lowered to the smallest cluster size the size rule
#'   allows and to the number of points (see Defaults); when `k` is chosen,
#'   that of the chosen `k` (see Choosing k). Not used when `mst`
#'   is given: a reused tree keeps its own `M`, and a message says so when
#'   `M` is given and differs (or, for an edge matrix and no `M` given,
#'   when the tree's `M` is not the default for the call; a result of
#'   `korvane()` is reused with its own settings silently).
#' @param skip_leaves `TRUE` or `FALSE`: if `TRUE`, leaves of the tree
#'   (points joined to it by a single edge, often outliers) do not count
#'   toward cluster sizes, and edges that touch a leaf are never cut.
#' @param adaptive `TRUE` or `FALSE`: if `TRUE`, the size threshold divides
#'   by one more than the number of clusters formed so far instead of by
#'   `k`, so it starts high and falls as clusters form, and the scan
#'   restarts at the heaviest edge after every cut. Large clusters are then
#'   split off first, and heavy edges passed over early may still be cut
#'   later.
#' @param refine `TRUE` or `FALSE`: whether clusters that the cut does not
#'   separate by a gap are re-split by distance (see Refinement). Has no
#'   effect on `dist` objects.
#' @param noise `TRUE` or `FALSE`: label the points the tree shows as
#'   outliers 0 (see Noise and outliers).
#' @param mst `NULL` to build the tree, or a tree to reuse: an earlier
#'   result of `korvane()` or an edge matrix as returned by [mst_points()].
#'   An edge matrix is checked as [cut_mst()] checks it, and its weights
#'   must be distances: finite and not negative.
#'
#' @return A list of class `"korvane"` with
#'   \describe{
#'     \item{`cluster`}{integer cluster labels, one per point, from 1
#'       upwards, named by the row names of `X`; 0 marks noise (only with
#'       `noise = TRUE`). When `k` was chosen, the clustering for the
#'       chosen `k`;}
#'     \item{`k`}{the number(s) of clusters asked for; `NULL` when none
#'       was;}
#'     \item{`suggested_k`}{the `k` whose clustering is in `cluster`: the
#'       chosen one when no `k` or several were asked (1 for no clear
#'       structure), else `k`;}
#'     \item{`n_clusters`}{the number of clusters found for it (noise not
#'       counted); fewer than `suggested_k` when no more edges could be cut;}
#'     \item{`size`}{the number of points in each cluster, noise excluded;}
#'     \item{`n_noise`}{the number of points labelled 0;}
#'     \item{`threshold`}{for each `k` asked (the chosen one when none
#'       was), the size threshold in force
#'       when its cutting stopped: every cluster holds at least that many
#'       (counted) points, but for the one cluster of a tree that could not
#'       be cut at all, which holds every point however few;}
#'     \item{`cut_edges`}{the rows of `mst` cut to form the clusters, in the
#'       order of removal: cut `j` split off cluster `j + 1` (before the
#'       refinement moved points between clusters not separated by a gap);}
#'     \item{`outlier_score`}{the outlier score of each point (see Noise and
#'       outliers);}
#'     \item{`reference`}{each cluster's reference level;}
#'     \item{`clusterings`}{with several `k`, an integer matrix with one
#'       column of labels per `k` (column names the values of `k`; only the
#'       chosen `k` refined, and not nested: see Choosing k); `NULL`
#'       with one `k` or none;}
#'     \item{`gaps`}{a data frame with one row per `k` asked (the chosen
#'       one when none was): `k`, `found` (clusters found) and `separation`
#'       (the weight of the lightest edge cut, the distance between the
#'       two closest clusters in the tree's metric; `NA` for `k = 1` and
#'       where fewer than `k` clusters formed);}
#'     \item{`k_evidence`}{when `k` was chosen, a data frame with one row
#'       per `k` considered (see Choosing k): `k`, `found` (clusters formed
#'       on the sample), `gap_ratio` (the weakest gap ratio),
#'       `gap_ratio_reference` (its geometric mean over the draws),
#'       `gap_ratio_spread` (the spread of its logarithm), `gap_ratio_z`,
#'       `gap_ratio_against` (the draws that count: `"axes"` or
#'       `"columns"`), `stability` (the sample's, `NA` where not
#'       measured), `stability_reference` (the mean of the draws'),
#'       `stable` (whether the clusters come back), `sums_gap` (how far
#'       the sums of squares lie below
#'       the draws', in logarithms), `sums_spread`, `sums_z`,
#'       `sums_against`, `silhouette`, and `gap_tier` and `sums_tier`,
#'       whether the `k` passes each test; `NULL` otherwise;}
#'     \item{`choice`}{when `k` was chosen, how: a list of `rule`
#'       (`"gap"`, `"sums"` or `"none"`, the test that decided),
#'       `strength` (`"clear"`, `"moderate"`, `"weak"` or `"none"`),
#'       `best_k` (the best partition seen: the chosen `k`, or, when 1 was
#'       chosen, the `k` that came nearest; 0 when none was measured),
#'       `sample_points`, `draws` (of each kind), `copies` (of the sample,
#'       for its stability), `M` (of the sample's and the draws' trees),
#'       `sums_measured` and `thresholds` (the gap ratio of a gap, the
#'       stability a `k` needs, and the `z` of clear, moderate (gap ratio,
#'       sums at any `k`, and at the `k` of the best silhouette) and weak
#'       evidence);
#'       `NULL` otherwise;}
#'     \item{`mst`}{the tree: an edge matrix as from [mst_points()];}
#'     \item{`core`}{the core distances of the points (zeros for `M = 1`),
#'       with `keep_core = TRUE` only; `NULL` otherwise, and when the tree
#'       was given as an edge matrix;}
#'     \item{`data`}{the points (see The result keeps the points);}
#'     \item{`M`, `metric`, `p`, `min_cluster_size`, `min_cluster_factor`,
#'       `skip_leaves`, `adaptive`, `refine`, `noise`}{the parameters used
#'       (`M` and `metric` are `NA` for a tree given as an edge matrix that
#'       does not record them);}
#'     \item{`call`}{the call.}
#'   }
#'   Methods: `print()`, [summary()][summary.korvane()],
#'   [plot()][plot.korvane()], `fitted()` and `as.integer()` (the labels),
#'   [predict()][predict.korvane()] (labels for new points) and
#'   `as.data.frame()`, so that `data.frame(X, result)` adds a column
#'   `cluster`.
#'
#' @seealso [cut_mst()] to cut a tree given as an edge matrix,
#'   [mst_points()] to build one.
#'
#' @examples
#' X <- rbind(
#'   cbind(rnorm(50), rnorm(50)),
#'   cbind(rnorm(50, 6), rnorm(50)),
#'   cbind(rnorm(50, 3), rnorm(50, 6))
#' )
#' # k chosen from the data, with the evidence for each k
#' cl <- korvane(X)
#' cl
#' summary(cl)
#' plot(cl, type = "k")
#' table(cl$cluster)
#' head(data.frame(X, cl))
#'
#' # no clusters in a uniform cloud: k = 1
#' korvane(matrix(runif(1000), ncol = 2))$suggested_k
#'
#' # a given k, and several k from one tree
#' korvane(X, k = 3)$size
#' cls <- korvane(X, k = 2:6)
#' cls$suggested_k
#' cls$gaps
#'
#' # outliers labelled 0
#' Xn <- rbind(X, cbind(runif(10, -4, 10), runif(10, -4, 10)))
#' cln <- korvane(Xn, k = 3, noise = TRUE)
#' table(cln$cluster)
#'
#' # another k, reusing the tree
#' cl2 <- korvane(X, k = 2, mst = cl)
#' table(cl2$cluster)
#'
#' # new points take the cluster of their nearest point
#' predict(cl, rbind(c(0, 0), c(6, 0)))
#' @export
korvane <- function(X, k = NULL, M = 5, min_cluster_size = 3,
                    min_cluster_factor = 0.25, skip_leaves = FALSE,
                    adaptive = FALSE, refine = TRUE, noise = FALSE,
                    verbose = FALSE, mst = NULL, algorithm = "auto",
                    n_threads = NULL, metric = "euclidean", p = 2, progress = NULL,
                    keep_core = FALSE) {
  call <- match.call()

  # 1. check the arguments (how the tree is built only when it is built);
  # the library checks their values, first of all in default_M()
  X <- as_points(X, "X")
  n <- n_points(X)
  k_asked <- check_k(k, null_ok = TRUE)
  check_int(min_cluster_size, "min_cluster_size")
  check_number(min_cluster_factor, "min_cluster_factor")
  check_flag(skip_leaves, "skip_leaves")
  check_flag(adaptive, "adaptive")
  check_flag(refine, "refine")
  check_flag(noise, "noise")
  check_flag(verbose, "verbose")
  check_flag(keep_core, "keep_core")
  M_default <- default_M(n, k_asked, min_cluster_size, min_cluster_factor)
  if (is.null(mst)) {
    algorithm <- check_algorithm(algorithm)
    metric <- check_metric(metric)
    p <- check_p(p, metric, given = !missing(p))
    n_threads <- check_threads(n_threads, "n_threads")
    progress <- check_progress(progress, X)
    if (missing(M)) M <- NA_integer_ else check_M(M)
  } else {
    # a tree's own metric may be named; the others are refused
    check_tree_fits(mst, X)
    source <- mst
    mst <- check_reused_metric(mst, if (!missing(metric)) metric, if (!missing(p)) p)
    n_threads <- check_threads(NULL, "n_threads")
    if (!missing(M)) {
      check_M(M)
      check_limit(M, "M", "M", n)
    }
  }

  # 2. everything else in one call into the library: the tree built or
  # read, cut for each k, the choice of k, the refinement, scores and noise
  edges <- NULL
  if (!is.null(mst)) {
    tree <- reuse_tree(mst, X, if (!missing(M)) M, M_default)
    M <- tree$M
    metric <- tree$metric
    p <- tree$p
    edges <- check_edges(tree$edges, "mst")
  }
  dist_size <- if (inherits(X, "dist")) attr(X, "Size") else 0
  res <- run_pipeline(
    X, edges, n,
    list(k = if (is.null(k_asked)) integer(0) else k_asked, M = as.integer(M),
         min_cluster_size = as.integer(min_cluster_size),
         min_cluster_factor = as.double(min_cluster_factor),
         skip_leaves = skip_leaves, adaptive = adaptive, refine = refine, noise = noise,
         verbose = verbose, progress = isTRUE(progress), algorithm = algorithm,
         n_threads = as.integer(n_threads),
         metric = if (is.na(metric)) "euclidean" else metric,
         p = if (identical(metric, "minkowski")) as.double(p) else 2,
         dist_size = as.double(dist_size),
         seed = if (algorithm == "approx" && is.null(mst)) approx_seed() else c(0, 0),
         n_neighbors = approx_n_neighbors))
  # what the call should know about a reused tree, once the library took it
  if (!is.null(mst) && !is.null(tree$note)) message(tree$note)
  if (is.null(mst)) {
    tree <- list(edges = res$mst, core = res$core)
    p <- if (metric == "minkowski") as.double(p) else NA_real_
  }

  # 3. what stopped the cutting, where fewer clusters than asked formed
  warn_fewer_clusters(res$fewer, skip_leaves, adaptive, min_cluster_size, min_cluster_factor,
                      M = res$M)

  # 4. the result
  row_names <- point_names(X)
  cluster <- res$cluster
  names(cluster) <- row_names
  clusterings <- res$clusterings
  if (!is.null(clusterings)) dimnames(clusterings) <- list(row_names, res$k)
  chosen <- length(res$k) != 1L
  out <- structure(list(
    cluster = cluster,
    k = if (!is.null(k_asked)) res$k,
    suggested_k = res$suggested_k,
    n_clusters = res$n_clusters,
    size = res$size,
    n_noise = res$n_noise,
    threshold = res$threshold,
    cut_edges = res$cut_edges,
    outlier_score = res$outlier_score,
    reference = res$reference,
    clusterings = clusterings,
    gaps = as.data.frame(res$gaps),
    k_evidence = if (chosen) evidence_table(res$evidence),
    choice = if (chosen) res$evidence[c("rule", "strength", "best_k", "sample_points", "draws", "copies",
                                        "M", "sums_measured", "thresholds")],
    mst = tree$edges,
    core = if (keep_core) tree$core,
    data = X,
    M = res$M,
    metric = metric,
    p = p,
    min_cluster_size = min_cluster_size,
    min_cluster_factor = min_cluster_factor,
    skip_leaves = skip_leaves,
    adaptive = adaptive,
    refine = refine,
    noise = noise,
    call = call
  ), class = "korvane")

  # 5. a reused result's label numbers, where the partition is its own
  if (!is.null(mst) && inherits(source, "korvane")) out <- keep_labels(out, source)
  out
}

# The result x with the label numbers of the result `src` whose tree it
# cut, where both make the same partition (noise included; clusters are
# numbered by the order of the cuts, which another threshold may change
# while the refinement ends in the same clusters). The sizes, reference
# levels and cut edges are then src's, which go with its numbers, and the
# separation of x's k is that of those cut edges. x unchanged otherwise.
keep_labels <- function(x, src) {
  a <- unname(x$cluster)
  b <- unname(src$cluster)
  if (length(a) != length(b) || identical(a, b) || x$n_clusters != src$n_clusters ||
      !identical(a == 0L, b == 0L)) return(x)
  clustered <- a > 0L
  pairs <- unique(cbind(a[clustered], b[clustered]))
  if (nrow(pairs) != x$n_clusters) return(x)
  number <- integer(x$n_clusters)
  number[pairs[, 1]] <- pairs[, 2]
  x$cluster[clustered] <- number[a[clustered]]
  x$size <- src$size
  x$reference <- src$reference
  x$cut_edges <- src$cut_edges
  column <- match(x$suggested_k, x$k)
  if (!is.null(x$clusterings) && !is.na(column)) x$clusterings[, column] <- unname(x$cluster)
  row <- match(x$suggested_k, x$gaps$k)
  if (!is.na(row) && length(x$cut_edges) && !is.na(x$gaps$separation[row])) {
    x$gaps$separation[row] <- min(x$mst[x$cut_edges, 3])
  }
  x
}

# The evidence per k of the library's choice as a data frame.
evidence_table <- function(ev) {
  as.data.frame(ev$table, stringsAsFactors = FALSE)
}

# The library's clustering of the points X (a double matrix, or a `dist`
# object on n points) from a tree it builds or from `edges` (as from
# as_edge_columns()); a bad reused tree is reported as the argument `mst`,
# values of X that are not finite by where they lie. The result's fields are named as korvane()'s, with
# `fewer` (what stopped the cutting, for each k) besides.
run_pipeline <- function(X, edges, n, settings) {
  tryCatch(
    with_input_names(.Call(`_korvane_dot_cluster`, if (inherits(X, "dist")) as.double(X) else X,
                           edges, settings),
                     points = X),
    korvane_edge_error = function(e) stop_edge_error(e, "mst", n))
}

# The default `M` for n points and the k asked (NULL: k is chosen), as
# the library sets it, after the library has checked k and the size
# controls (all the values of k out of its limits are listed).
default_M <- function(n, k, min_cluster_size, min_cluster_factor) {
  with_input_names(
    .Call(`_korvane_dot_default_M`, as.double(n), as.integer(k), as.integer(min_cluster_size),
          as.double(min_cluster_factor)),
    given = list(k = k))
}

# Row names of a checked point matrix, or the labels of a `dist` object.
point_names <- function(X) {
  if (inherits(X, "dist")) attr(X, "Labels") else rownames(X)
}

# The tree of `mst` (an earlier result or an edge matrix, checked against
# the points X by check_tree_fits()); list(edges, core, M) like
# build_tree() plus M, metric and p
# (NA when the edge matrix does not record them), and a `note` for the
# caller to give as a message once the library has taken the tree: when
# an `M` is given (M_given) that is not the tree's; without one, when an
# edge matrix records an M other than the default for the call
# (M_default), so differs from the tree korvane() would build (a result
# of korvane() is reused with its own M, silently).
reuse_tree <- function(mst, X, M_given, M_default) {
  result <- inherits(mst, "korvane")
  if (result) {
    tree <- c(list(edges = mst$mst, core = mst$core, M = mst$M), tree_metric_of(mst))
  } else {
    M <- attr(mst, "M")
    M <- if (is.numeric(M) && length(M) == 1L && !is.na(M)) as.integer(M) else NA_integer_
    tree <- c(list(edges = mst, core = NULL, M = M), tree_metric_of(mst))
  }
  if (!is.null(M_given)) {
    if (!identical(as.integer(M_given), as.integer(tree$M))) {
      tree$note <- sprintf("`M` is not used: the tree in `mst` is reused%s",
                           if (is.na(tree$M)) "" else sprintf(", built with M = %d", tree$M))
    }
  } else if (!result && !is.na(tree$M) && tree$M != M_default) {
    tree$note <- sprintf(paste0(
      "the tree in `mst` was built with M = %d; korvane() builds its tree with ",
      "M = %d for these points and settings, so the clusters may differ from ",
      "those of a tree it builds itself"), tree$M, M_default)
  }
  tree
}

# Warns (class korvane_fewer_clusters) when some k asked for gave fewer
# clusters, naming what the library found stopped the cutting: the size
# threshold, or M. `ks` is a list with one entry per k of k, found,
# threshold, quotient (the threshold's quotient n * min_cluster_factor /
# q), shortfall ("none", "size_rule" or "smoothing": the tree of plain
# distances, M = 1, gives plain_found clusters, more than M's).
warn_fewer_clusters <- function(ks, skip_leaves, adaptive, min_cluster_size,
                                min_cluster_factor, M = NA) {
  short <- which(ks$shortfall != "none")
  if (!length(short)) return(invisible())
  k <- ks$k
  found <- ks$found
  why <- vapply(short, function(i) {
    q <- if (adaptive) found[i] + 1L else k[i]
    sprintf("found %d cluster%s, not %d: no further edge leaves two pieces of at least %s points%s (min_cluster_size = %s, min_cluster_factor * %s / %d = %s)",
            found[i], if (found[i] == 1L) "" else "s", k[i],
            format(ks$threshold[i]), if (skip_leaves) " not counting leaves" else "",
            format(min_cluster_size), if (skip_leaves) "non-leaves" else "n", q,
            format(signif(ks$quotient[i], 3)))
  }, "")
  more <- ""
  if (length(why) > 3L) {
    more <- sprintf("\n(and so for %d more values of k)", length(why) - 3L)
    why <- why[1:3]
  }
  hint <- "\nLower `min_cluster_size` or `min_cluster_factor` to allow smaller clusters."
  by_M <- short[ks$shortfall[short] == "smoothing"]
  if (length(by_M)) {
    i <- by_M[1]
    hint <- sprintf(paste0(
      "\n`M` = %d stops the cutting: its smoothed distances join groups smaller ",
      "than M to their neighbours, and the tree of plain distances (M = 1) gives %d ",
      "clusters for k = %d. Lower `M` to keep such groups."),
      as.integer(M), ks$plain_found[i], k[i])
  }
  msg <- paste0(paste(why, collapse = "\n"), more, hint)
  warning(structure(
    class = c("korvane_fewer_clusters", "warning", "condition"),
    list(message = msg, call = NULL, k = k[short], found = found[short])
  ))
}
