"""A first clustering with korvane's Python package: three blobs, a
half-moon and scattered noise, clustered into four groups with the noise
labelled; several numbers of clusters from one tree; new points; the
single-linkage hierarchy for SciPy.

    make python && pyenv/bin/python python/examples/demo.py
"""

import numpy as np
from scipy.cluster.hierarchy import fcluster

import korvane

rng = np.random.default_rng(7)
angle = rng.uniform(0, np.pi, 250)
X = np.vstack([
    rng.normal((0, 0), 0.5, (200, 2)),                     # three blobs
    rng.normal((6, 0), 0.5, (150, 2)),
    rng.normal((3, 5), 0.5, (150, 2)),
    np.column_stack([12 + 3 * np.cos(angle), 3 * np.sin(angle) - 1])
    + rng.normal(0, 0.15, (250, 2)),                       # a half-moon
    rng.uniform((-3, -4), (16, 8), (50, 2)),               # noise
])
truth = np.repeat([0, 1, 2, 3, 4], [200, 150, 150, 250, 50])

km = korvane.Korvane(noise=True).fit(X)
print(f"Korvane(noise=True) on {X.shape[0]} points, k chosen ({km.choice_['rule']} test): "
      f"{km.n_clusters_} clusters, {int((km.labels_ == -1).sum())} noise points, "
      f"every cluster at least {km.threshold_} points (M = {km.M_})")
print("cluster sizes:", np.bincount(km.labels_[km.labels_ >= 0]))
print("clusters (rows) by true group (columns; the last is the noise):")
for c in range(-1, km.n_clusters_):
    print(f"  {c:>2}:", np.bincount(truth[km.labels_ == c], minlength=5))

several = korvane.Korvane(n_clusters=list(range(2, 11))).fit(X)
print("suggested number of clusters among 2 to 10:", several.suggested_k_)

print("new points (0, 0), (6, 0), (3, 5), (12, 2), (20, 20) ->",
      km.predict([[0, 0], [6, 0], [3, 5], [12, 2], [20, 20]]))

tree = korvane.mst_points(X)
Z = korvane.to_linkage(tree)
print("single linkage, 5 clusters: sizes",
      np.bincount(fcluster(Z, t=5, criterion="maxclust"))[1:])
