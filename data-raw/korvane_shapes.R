# Generates data/korvane_shapes.rda: three Gaussian blobs of different
# sizes and spreads, a half-moon and uniform background noise in the plane.
# Run from the package root: Rscript data-raw/korvane_shapes.R

set.seed(20261216)

blob <- function(n, cx, cy, sd) cbind(rnorm(n, cx, sd), rnorm(n, cy, sd))

moon <- function(n, cx, cy, r, noise) {
  theta <- runif(n, 0, pi)
  cbind(cx + r * cos(theta) + rnorm(n, 0, noise),
        cy + r * sin(theta) + rnorm(n, 0, noise))
}

parts <- list(
  blob(250, 0, 0, 0.5),
  blob(200, 4, 0.5, 0.4),
  blob(150, 1, 4.5, 0.35),
  moon(250, 6.5, 3.5, 2, 0.12)
)
noise <- cbind(runif(50, -2, 9), runif(50, -2, 7))

xy <- rbind(do.call(rbind, parts), noise)
group <- c(rep(seq_along(parts), vapply(parts, nrow, 1L)), rep(0L, nrow(noise)))
korvane_shapes <- data.frame(x = round(xy[, 1], 4), y = round(xy[, 2], 4),
                             group = as.integer(group))

save(korvane_shapes, file = "data/korvane_shapes.rda", compress = "xz")
