"""korvane: clustering by cutting a minimum spanning tree.

Edges of the tree are examined from the heaviest down, and an edge is
removed only when both pieces it leaves hold at least a size threshold,
until the wanted number of clusters exists.

:class:`Korvane` clusters points (a scikit-learn estimator);
:func:`mst_points` builds the exact minimum spanning tree of points,
:func:`cut_mst` cuts a tree under the size rule, and :func:`to_linkage`
gives a tree's single-linkage hierarchy as a SciPy linkage matrix.
:mod:`korvane.distributed` builds the same trees, and ``Korvane`` the same
clusterings, on a Dask cluster. Vertex and point numbers are 0-based
throughout.
"""

from importlib.metadata import version as _version

from . import distributed
from ._estimator import Korvane, UnplacedWarning
from ._functions import FewerClustersWarning, cut_mst, mst_points, to_linkage

__all__ = ["Korvane", "distributed", "FewerClustersWarning", "UnplacedWarning", "cut_mst",
           "mst_points", "to_linkage"]
# the R package's version, which the installed package records
__version__ = _version("korvane")
