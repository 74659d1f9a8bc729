"""Argument checks shared by korvane's functions and estimator.

Each check raises ``ValueError`` or ``TypeError`` with a message that names
the argument as the caller wrote it; the messages about arrays are
scikit-learn's own (``sklearn.utils.validation.check_array``), with the
argument's name in front where scikit-learn does not name it.
"""

import numbers
import os

import numpy as np
from sklearn.utils.validation import check_array

from . import _core

METRICS = ("euclidean", "manhattan", "maximum", "minkowski", "cosine")
ALGORITHMS = ("auto", "kdtree", "balltree", "prim", "brute")


def _named(err, name):
    """The exception `err` with the argument's name in front of its message
    (unless the message names it already, as scikit-learn's NaN check
    does)."""
    msg = str(err)
    if f"Input {name} " in msg or f"`{name}`" in msg:
        return err
    return type(err)(f"`{name}`: {msg}")


def as_points(X, name="X", estimator=None):
    """The points `X` (n x d, any numeric array or a DataFrame) as a
    column-major float64 array: returned as it is when it is one already,
    else converted once. Rejects NaN, infinite values, non-numeric data,
    sparse matrices and arrays of other shapes than 2-d, with
    scikit-learn's messages."""
    try:
        X = check_array(X, accept_sparse=False, dtype="numeric", order=None,
                        force_all_finite=True, ensure_2d=True, allow_nd=False,
                        ensure_min_samples=1, ensure_min_features=1,
                        estimator=estimator, input_name=name)
    except (TypeError, ValueError) as err:
        raise _named(err, name) from None
    return as_column_major(X)


def as_column_major(X):
    """A checked 2-d numeric array as a column-major float64 array, with no
    copy when it is one already."""
    if X.shape[0] > _core.max_points:
        raise ValueError(f"at most {_core.max_points} points can be clustered, "
                         f"not {X.shape[0]}")
    return np.asarray(X, dtype=np.float64, order="F")


def check_directions(X, name="X"):
    """Refuses rows of length 0 (all coordinates 0), which have no direction
    for cosine distances."""
    zero = ~np.any(X != 0, axis=1)
    if zero.any():
        rows = ", ".join(str(i) for i in np.flatnonzero(zero)[:3])
        raise ValueError(f"`{name}` has rows of length 0 (row {rows}), which have "
                         "no direction for cosine distances")


def check_int(x, name, lower, upper=None):
    """A whole number from `lower` to `upper` (None: no upper limit), as a
    Python int. Floats that are whole numbers are taken, as in R; booleans
    are not."""
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, numbers.Real):
        raise TypeError(f"`{name}` must be a whole number, not {type(x).__name__}")
    if not np.isfinite(x) or x != int(x):
        raise ValueError(f"`{name}` must be a whole number, not {x!r}")
    x = int(x)
    if x < lower or (upper is not None and x > upper):
        top = "" if upper is None else f" and at most {upper}"
        raise ValueError(f"`{name}` must be at least {lower}{top}, not {x}")
    return x


def check_unit(x, name):
    """A number in the open interval (0, 1), as a float."""
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, numbers.Real):
        raise TypeError(f"`{name}` must be a number in (0, 1), not {type(x).__name__}")
    if not 0 < x < 1:
        raise ValueError(f"`{name}` must be a number in (0, 1), not {x!r}")
    return float(x)


def check_flag(x, name):
    """True or False."""
    if not isinstance(x, (bool, np.bool_)):
        raise TypeError(f"`{name}` must be True or False, not {x!r}")
    return bool(x)


def check_choice(x, name, choices):
    """One of the strings `choices`."""
    if not isinstance(x, str) or x not in choices:
        shown = ", ".join(f'"{c}"' for c in choices)
        raise ValueError(f"`{name}` must be one of {shown}, not {x!r}")
    return x


def check_metric(metric, p, algorithm):
    """The metric's name, its order p (2.0 but for "minkowski", where it
    must be a finite number of at least 1) and the algorithm, which must
    suit the metric."""
    check_choice(metric, "metric", METRICS)
    check_choice(algorithm, "algorithm", ALGORITHMS)
    if metric == "minkowski":
        if isinstance(p, (bool, np.bool_)) or not isinstance(p, numbers.Real) \
                or not np.isfinite(p) or p < 1:
            raise ValueError(f"`p` must be a finite number of at least 1, not {p!r}")
        p = float(p)
    else:
        p = 2.0
    if algorithm == "brute" and metric not in ("euclidean", "cosine"):
        raise ValueError('`algorithm` "brute" works in the "euclidean" and "cosine" '
                         "metrics only")
    return metric, p, algorithm


def default_threads():
    """Half the processors (at least 1), or the number in the environment
    variable KORVANE_NUM_THREADS."""
    env = os.environ.get("KORVANE_NUM_THREADS")
    if env:
        try:
            value = float(env)
        except ValueError:
            raise ValueError("the environment variable `KORVANE_NUM_THREADS` must be a "
                             f"whole number, not {env!r}") from None
        return check_int(value, "KORVANE_NUM_THREADS", 1, _core.max_threads)
    return max(1, (os.cpu_count() or 1) // 2)


def check_threads(n_threads):
    """The number of threads: `n_threads`, or default_threads() for None."""
    if n_threads is None:
        return default_threads()
    return check_int(n_threads, "n_threads", 1, _core.max_threads)


def check_k(k, n, name="n_clusters"):
    """One number of clusters or several, each from 1 to n: a sorted list
    of distinct ints."""
    several = not isinstance(k, (numbers.Real, np.number)) or isinstance(k, (bool, np.bool_))
    if several:
        try:
            ks = list(k)
        except TypeError:
            raise TypeError(f"`{name}` must be a whole number or a list of whole "
                            f"numbers, not {type(k).__name__}") from None
        if not ks:
            raise ValueError(f"`{name}` must not be empty")
    else:
        ks = [k]
    out = []
    for x in ks:
        if isinstance(x, (bool, np.bool_)) or not isinstance(x, (numbers.Real, np.number)) \
                or not np.isfinite(x) or x != int(x):
            raise ValueError(f"`{name}` must hold only whole numbers, not {x!r}")
        if not 1 <= x <= n:
            raise ValueError(f"`{name}` must hold numbers from 1 to n_samples = {n}, "
                             f"not {int(x)}")
        out.append(int(x))
    return sorted(set(out))


def as_edges(edges, name="edges"):
    """The edge array of a tree (m x 3 or more columns: two endpoints,
    0-based vertex numbers from 0 to m, and a weight; or a DataFrame of
    such columns) as int64 endpoints (m x 2, C order) and float64 weights.
    Rejects endpoints that are no vertex numbers, self-loops and NaN
    weights; whether the edges form a tree is checked where they are
    used."""
    try:
        E = check_array(edges, accept_sparse=False, dtype="numeric", force_all_finite=False,
                        ensure_2d=True, ensure_min_samples=0, ensure_min_features=3,
                        input_name=name)
    except (TypeError, ValueError) as err:
        raise _named(err, name) from None
    m = E.shape[0]
    if m + 1 > _core.max_points:
        raise ValueError(f"`{name}` has too many rows")
    ends = E[:, :2]
    with np.errstate(invalid="ignore"):
        whole = np.isfinite(ends) & (ends == np.trunc(ends)) & (ends >= 0) & (ends <= m)
    if not whole.all():
        raise ValueError(f"`{name}` must hold vertex numbers: whole numbers from 0 to {m} "
                         "(the number of rows) in columns 0 and 1")
    ends = np.ascontiguousarray(ends, dtype=np.int64)
    loops = np.flatnonzero(ends[:, 0] == ends[:, 1])
    if loops.size:
        raise ValueError(f"`{name}` must not join a vertex to itself (row {loops[0]})")
    w = np.ascontiguousarray(E[:, 2], dtype=np.float64)
    if np.isnan(w).any():
        raise ValueError(f"`{name}` must not have NaN weights (column 2)")
    return ends, w
