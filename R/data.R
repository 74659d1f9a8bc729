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
#' @source Simulated; `data-raw/korvane_shapes.R` in the package sources
#'   generates it.
#' @examples
#' cl <- korvane(korvane_shapes[, c("x", "y")], k = 4)
#' table(cluster = cl, group = korvane_shapes$group)
#' @docType data
#' @keywords datasets
#' @name korvane_shapes
#' @usage korvane_shapes
NULL
