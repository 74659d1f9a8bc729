# A spanning tree of 12 points: three groups of four joined by heavier
# edges, and one outlier hanging off the last group by the heaviest edge.
library(korvane)
mst <- rbind(
  c(1, 2, 0.5), c(2, 3, 0.6), c(3, 4, 0.4),
  c(5, 6, 0.5), c(6, 7, 0.7), c(7, 8, 0.3),
  c(9, 10, 0.6), c(10, 11, 0.5), c(11, 12, 0.2),
  c(4, 5, 4.0), c(8, 9, 5.0), c(12, 13, 9.0)
)
mst <- mst[order(mst[, 3]), ]
print(mst)

# Three clusters, each at least two vertices: the outlier stays attached.
cl <- cut_mst(mst, k = 3, min_cluster_size = 2)
print(cl)
print(table(cluster = cl))
