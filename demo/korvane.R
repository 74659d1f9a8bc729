# Clusters the korvane_shapes data set (three blobs, a half-moon and
# scattered noise): the number of clusters chosen from the data with its
# evidence, the clusters against the true groups, several numbers of
# clusters from one tree, the noise labels, and plots of the clusters and
# of the evidence for each k into PNG files (in the folder
# KORVANE_DEMO_DIR names, or the session's temporary folder).
library(korvane)

X <- korvane_shapes[, c("x", "y")]
cl <- korvane(X)   # no k: chosen from the data
print(cl)
print(table(cluster = cl$cluster, group = korvane_shapes$group))

# The evidence for the first k considered (the gap ratio of each k
# against that of data without clusters, in spreads), and a choice
# within 2 to 10 from the same tree.
print(head(cl$k_evidence[c("k", "found", "gap_ratio", "gap_ratio_reference", "gap_ratio_z",
                           "gap_tier")], 8))
cls <- korvane(X, k = 2:10, mst = cl)
cat("chosen within 2:10:", cls$suggested_k, "\n")

# Outliers labelled 0, reusing the tree.
cln <- korvane(X, k = 4, noise = TRUE, mst = cl)
print(table(cluster = cln$cluster, group = korvane_shapes$group))

# New points take the cluster of their nearest point.
print(predict(cln, data.frame(x = c(0, 6, 9), y = c(0, 5.3, -2))))

# The plots go to the folder KORVANE_DEMO_DIR names (make demo sets it),
# else to this session's temporary folder.
out <- Sys.getenv("KORVANE_DEMO_DIR", tempdir())
dir.create(out, showWarnings = FALSE, recursive = TRUE)
file <- file.path(out, "korvane-demo.png")
grDevices::png(file, width = 800, height = 650)
plot(cln)
invisible(grDevices::dev.off())
file_k <- file.path(out, "korvane-demo-k.png")
grDevices::png(file_k, width = 700, height = 500)
plot(cl, type = "k")
invisible(grDevices::dev.off())
cat("Plots written to", normalizePath(file), "and", normalizePath(file_k), "\n")
