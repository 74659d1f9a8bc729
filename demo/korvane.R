# Clusters the korvane_shapes data set (three blobs, a half-moon and
# scattered noise) into four clusters, prints the cluster sizes and draws
# the clusters with their spanning tree into a PNG file.
library(korvane)

X <- korvane_shapes[, c("x", "y")]
cl <- korvane(X, k = 4)
print(cl)
print(table(cluster = cl, group = korvane_shapes$group))

# Another number of clusters from the same tree, without rebuilding it.
print(table(cluster = korvane(X, k = 3, mst = cl)))

file <- "korvane-demo.png"
grDevices::png(file, width = 800, height = 650)
plot(cl, X)
invisible(grDevices::dev.off())
cat("Plot written to", normalizePath(file), "\n")
