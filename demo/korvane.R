# Clusters the korvane_shapes data set (three blobs, a half-moon and
# scattered noise): four clusters with their sizes, the suggested number of
# clusters among 2 to 10, the noise labels, and plots of the clusters and
# of the gaps into PNG files.
library(korvane)

X <- korvane_shapes[, c("x", "y")]
cl <- korvane(X, k = 4)
print(cl)
print(table(cluster = cl$cluster, group = korvane_shapes$group))

# Several numbers of clusters from one tree, and the suggested one.
cls <- korvane(X, k = 2:10)
print(cls$gaps)
cat("suggested k:", cls$suggested_k, "\n")

# Outliers labelled 0, reusing the tree.
cln <- korvane(X, k = 4, noise = TRUE, mst = cl)
print(table(cluster = cln$cluster, group = korvane_shapes$group))

# New points take the cluster of their nearest point.
print(predict(cln, data.frame(x = c(0, 6, 9), y = c(0, 5.3, -2))))

file <- "korvane-demo.png"
grDevices::png(file, width = 800, height = 650)
plot(cln)
invisible(grDevices::dev.off())
file_k <- "korvane-demo-k.png"
grDevices::png(file_k, width = 700, height = 500)
plot(cls, type = "k")
invisible(grDevices::dev.off())
cat("Plots written to", normalizePath(file), "and", normalizePath(file_k), "\n")
