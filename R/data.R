#' Blobs, a half-moon and noise in the plane
#'
#' A small labelled two-dimensional data set for trying out [korvane()]:
#' three Gaussian blobs of different sizes and spreads, a half-moon and
#' points scattered uniformly over the whole area.
#'
#' @format A data frame with 900 rows and 3 columns:
#' \describe{
#'   \item{x, y}{coordinates of the points;}
#'   \item{group}{the group each point was drawn from: 1 to 3 for the blobs
#'     (250, 200 and 150 points), 4 for the half-moon (250 points) and 0 for
#'     the 50 uniformly scattered noise points.}
#' }
#' @source Simulated (seed 20261216): blobs of 250, 200 and 150 points
#'   around (0, 0), (4, 0.5) and (1, 4.5) with standard deviations 0.5, 0.4
#'   and 0.35; a half-moon of radius 2 around (6.5, 3.5) with normal noise
#'   of standard deviation 0.12; noise uniform over \[-2, 9\] x \[-2, 7\];
#'   coordinates rounded to 4 decimals.
#' @examples
#' cl <- korvane(korvane_shapes[, c("x", "y")], k = 4, noise = TRUE)
#' table(cluster = cl$cluster, group = korvane_shapes$group)
#' @docType data
#' @keywords datasets
#' @name korvane_shapes
#' @usage korvane_shapes
NULL
