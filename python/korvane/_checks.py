"""Argument checks shared by korvane's functions and estimator.

The parameters are declared as scikit-learn declares its own
(``sklearn.utils._param_validation``: types as well as values), from the
library's lists of names and limits, which the extension module exports:
a parameter of the wrong type or out of its fixed limits raises
scikit-learn's ``InvalidParameterError`` (a ``ValueError`` and a
``TypeError``). What depends on the data (``M`` and ``n_clusters`` up to
the number of points, which builder works in which metric, points the
library cannot measure) the library checks before any work; its refusals
(``_core.InputError``, ``_core.EdgeListError``) are worded here as
``ValueError`` naming the argument. The messages about arrays are
scikit-learn's own (``sklearn.utils.validation.check_array``), with the
argument's name in front where scikit-learn does not name it.
"""

import contextlib
import numbers
import os

import numpy as np
from sklearn.utils import check_random_state
from sklearn.utils._param_validation import Interval, InvalidParameterError, StrOptions
from sklearn.utils.validation import check_array

from . import _core


class _Whole(Interval):
    """An interval of whole numbers (``numbers.Integral``, booleans not
    counted)."""

    def __init__(self, left, right, *, closed="both"):
        super().__init__(numbers.Integral, left, right, closed=closed)

    def is_satisfied_by(self, val):
        return not isinstance(val, (bool, np.bool_)) and super().is_satisfied_by(val)


def limit(name):
    """The library's limits of the numeric setting `name`, as a
    scikit-learn Interval: of numbers for the factor and the order p, of
    whole numbers for the others. Limits that depend on the number of
    points (M, k) and the finiteness of p are the library's to check."""
    lower, upper, open_ = _core.setting_limits[name]
    if upper is not None and (np.isinf(upper) or upper > 1e300):
        upper = None
    if name in ("min_cluster_factor", "p"):
        closed = "neither" if open_ else "left" if upper is None else "both"
        return Interval(numbers.Real, lower, upper, closed=closed)
    return _Whole(int(lower), None if upper is None else int(upper),
                  closed="left" if upper is None else "both")


# The parameters common to the functions and the estimator.
METRIC = [StrOptions(set(_core.metric_names))]
ALGORITHM = [StrOptions(set(_core.builder_names))]
THREADS = [limit("n_threads"), None]
RANDOM_STATE = ["random_state"]
FLAG = [bool, np.bool_]  # (scikit-learn's "boolean" takes 0 and 1 too, for now)


def _named(err, name, given=None):
    """The exception `err` with the argument's name in front of its message
    (unless the message names it already); a refusal of NaN or infinite
    values in the points `given` says how many there are and where the
    first lie (see not_finite())."""
    msg = str(err)
    if given is not None and isinstance(err, ValueError) and (
            "contains NaN" in msg or "contains infinity" in msg):
        return ValueError(not_finite(given, name))
    if f"Input {name} " in msg or f"`{name}`" in msg:
        return err
    return type(err)(f"`{name}`: {msg}")


def _listed(items, last="and"):
    """'4', '4 and 5', '4, 5 and 9', '4, 5, 9, ...' for the first three of
    `items`."""
    items = [str(i) for i in items]
    if len(items) > 3:
        return ", ".join(items[:3]) + ", ..."
    if len(items) < 2:
        return "".join(items)
    return f"{', '.join(items[:-1])} {last} {items[-1]}"


def not_finite(X, name="X"):
    """The message refusing the points `X` (an array or a DataFrame) for
    their NaN or infinite values: how many there are, in how many rows,
    and the first rows (0-based) with their columns."""
    columns = list(X.columns) if hasattr(X, "columns") else None
    bad = ~np.isfinite(np.asarray(X, dtype=np.float64))
    if bad.ndim == 1:
        bad = bad[:, None]
    rows = np.flatnonzero(bad.any(axis=1))
    values = int(bad.sum())
    first = rows[:3]
    cols = np.flatnonzero(bad[first].any(axis=0))
    cols = [repr(columns[j]) for j in cols] if columns is not None else [str(j) for j in cols]
    return (f"`{name}` must hold only finite values (no NaN or infinity): {values} "
            f"value{'' if values == 1 else 's'} in {len(rows)} row{'' if len(rows) == 1 else 's'} "
            f"{'is' if values == 1 else 'are'} not, the first in row{'' if len(rows) == 1 else 's'} "
            f"{_listed(rows)} (column{'' if len(cols) == 1 else 's'} {', '.join(cols)})")


def numeric_columns(X, name="X"):
    """Refuses a DataFrame `X` with columns of a type that holds no numbers
    (categories, dates, strings), naming them, as R's korvane() does.
    Columns of Python objects are left to scikit-learn's conversion, which
    takes numbers among them and refuses text."""
    if not (hasattr(X, "dtypes") and hasattr(X, "columns") and hasattr(X.dtypes, "items")):
        return
    from pandas.api.types import is_bool_dtype, is_numeric_dtype, is_object_dtype
    bad = [col for col, t in X.dtypes.items()
           if not (is_numeric_dtype(t) or is_bool_dtype(t) or is_object_dtype(t))]
    if bad:
        raise ValueError(f"`{name}` must have only numeric columns; "
                         f"{', '.join(map(repr, bad))} {'is' if len(bad) == 1 else 'are'} not")


def as_points(X, name="X", estimator=None, convert=True):
    """The points `X` (n x d, any numeric array or a DataFrame) as a
    column-major float64 array: returned as it is when it is one already,
    else converted once (with `convert` False, checked only: the numeric
    array as it is). Rejects NaN and infinite values (saying where),
    non-numeric data, sparse matrices and arrays of other shapes than 2-d,
    with scikit-learn's messages and the argument's name."""
    numeric_columns(X, name)
    try:
        checked = check_array(X, accept_sparse=False, dtype="numeric", order=None,
                              force_all_finite=True, ensure_2d=True, allow_nd=False,
                              ensure_min_samples=1, ensure_min_features=1,
                              estimator=estimator, input_name=name)
        return np.asarray(checked, dtype=np.float64, order="F") if convert else checked
    except (TypeError, ValueError) as err:
        raise _named(err, name, X) from None


def as_edges(edges, name="edges"):
    """The edge array of a tree (m x 3 or more columns, or a DataFrame of
    such columns) as a numeric array, for the library to read and check
    (endpoints that are no vertex numbers, self-loops, NaN weights, edges
    that are no tree: see refusals())."""
    try:
        return check_array(edges, accept_sparse=False, dtype="numeric",
                           force_all_finite=False, ensure_2d=True, ensure_min_samples=0,
                           ensure_min_features=3, input_name=name)
    except (TypeError, ValueError) as err:
        raise _named(err, name) from None


def check_ks(k, name="n_clusters"):
    """Several numbers of clusters (a list, tuple, range or array): their
    values as a list of ints, each a whole number (the library checks them
    against the number of points)."""
    ks = list(np.asarray(k).ravel()) if isinstance(k, np.ndarray) else list(k)
    if not ks:
        raise InvalidParameterError(f"The {name!r} parameter must not be empty.")
    for x in ks:
        if isinstance(x, (bool, np.bool_)) or not isinstance(x, numbers.Integral):
            raise InvalidParameterError(
                f"The {name!r} parameter must hold only whole numbers (int). Got {x!r}.")
    return [int(x) for x in ks]


def default_threads():
    """Half the processors (at least 1), or the number in the environment
    variable KORVANE_NUM_THREADS."""
    env = os.environ.get("KORVANE_NUM_THREADS")
    if env:
        try:
            value = int(env)
        except ValueError:
            raise ValueError("the environment variable `KORVANE_NUM_THREADS` must be a "
                             f"whole number, not {env!r}") from None
        lower, upper, _ = _core.setting_limits["n_threads"]
        if not lower <= value <= upper:
            raise ValueError("the environment variable `KORVANE_NUM_THREADS` must be at "
                             f"least {int(lower)} and at most {int(upper)}, not {value}")
        return value
    return max(1, (os.cpu_count() or 1) // 2)


def tree_settings(metric, p, algorithm, n_threads, random_state=None):
    """The library's TreeSettings: the metric and its order (p for
    "minkowski"), the builder, the threads (None: default_threads(); the
    library uses no more than the machine has cores) and, for the
    approximate builder, a seed drawn from `random_state`."""
    s = _core.TreeSettings()
    s.metric = metric
    s.p = float(p) if metric == "minkowski" else 2.0
    s.algorithm = algorithm
    s.n_threads = default_threads() if n_threads is None else int(n_threads)
    if algorithm == "approx":
        s.seed = int(check_random_state(random_state).randint(0, 2**63 - 1, dtype=np.int64))
    return s


def cluster_settings(k, min_cluster_size, min_cluster_factor, skip_leaves=False,
                     adaptive=False, refine=True, noise=False, M=None, n_threads=1):
    """The library's ClusterSettings (k: a list, empty to choose it; M: None
    for the default)."""
    s = _core.ClusterSettings()
    s.k = list(k)
    s.min_cluster_size = int(min_cluster_size)
    s.min_cluster_factor = float(min_cluster_factor)
    s.skip_leaves = bool(skip_leaves)
    s.adaptive = bool(adaptive)
    s.refine = bool(refine)
    s.noise = bool(noise)
    s.M = 0 if M is None else int(M)
    s.n_threads = int(n_threads)
    return s


def _quoted(names, last):
    names = [f'"{x}"' for x in names]
    return names[0] if len(names) < 2 else f"{', '.join(names[:-1])} {last} {names[-1]}"


def input_message(err, names):
    """The message of an input the library refused (`err`, a
    _core.InputError), naming the argument as `names` maps the library's
    names of inputs (the others are named as the library names them)."""
    name = names.get(err.input, err.input)
    lower, upper, value = err.lower, err.upper, err.value
    whole = (lambda x: int(x) if np.isfinite(x) and x == int(x) else x)
    kind = err.kind
    if kind == "distance_lost":
        return (f"`{name}` spans too many orders of magnitude: the distance between two "
                "distinct points is too small to be represented beside its largest "
                "coordinates")
    if kind == "distance_overflow":
        return (f"`{name}` has points so far apart that their distance exceeds the largest "
                "double")
    if kind == "range" and err.input == "p":
        return f"`{name}` must be a finite number of at least 1, not {value!r}"
    if kind == "range" and err.input == "k" and name == "n_clusters":
        return (f"`{name}` must hold numbers from 1 to n_samples = {whole(upper)}, "
                f"not {whole(value)}")
    if kind == "range":
        top = "" if np.isinf(upper) else f" and at most {whole(upper)}"
        return f"`{name}` must be at least {whole(lower)}{top}, not {whole(value)}"
    if kind == "open_range":
        return f"`{name}` must be a number in ({lower:g}, {upper:g}), not {value!r}"
    if kind == "name":
        choices = _core.metric_names if err.input == "metric" else _core.builder_names
        return f"`{name}` must be one of {', '.join(map(repr, choices))}, not {err.detail!r}"
    if kind == "metric":
        return (f'`{name}` "{err.detail}" works in the '
                f'{_quoted(_core.builder_metrics[err.detail], "and")} metrics only')
    if kind == "distances":
        return f"`{name}` does not apply to distances"
    if kind == "empty":
        return f"`{name}` must have at least one row and one column"
    if kind == "not_finite":
        return f"`{name}` must hold only finite values"
    if kind == "negative":
        return f"`{name}` must not hold negative values"
    if kind == "no_direction":
        return (f"`{name}` has rows of length 0 (row {err.row}), which have no direction "
                "for cosine distances")
    if kind == "size" and err.input in ("points", "tree"):
        return f"`{name}` has too many rows: at most {whole(upper)}, not {whole(value)}"
    if kind == "size":
        return f"`{name}` must have {whole(lower)} values, not {whole(value)}"
    if kind == "form" and err.detail == "edges":
        return f"`{name}` must be a 2-d array of at least 3 columns"
    return f"`{name}`: {err}"


def edge_message(err, name, m):
    """The message of an edge list of m rows named `name` that the library
    refused (a _core.EdgeListError)."""
    if err.problem == "vertex_number":
        return (f"`{name}` must hold vertex numbers: whole numbers from 0 to {m} "
                "(the number of rows) in columns 0 and 1")
    if err.problem == "self_loop":
        return f"`{name}` must not join a vertex to itself (row {err.row - 1})"
    if err.problem == "missing_weight":
        return f"`{name}` must not have NaN weights (column 2)"
    return (f"`{name}` must describe a tree: its edges hold a cycle or a repeated edge, so "
            "some vertex is not reached")


@contextlib.contextmanager
def refusals(names, edges=None):
    """Words the library's refusals raised inside as ValueError naming the
    argument: `names` maps the library's names of inputs to the caller's
    arguments; `edges` is the argument that holds an edge list (the
    library's "tree"), when there is one."""
    try:
        yield
    except _core.EdgeListError as err:
        m = np.shape(edges)[0] if edges is not None else 0
        raise ValueError(edge_message(err, names.get("tree", "edges"), m)) from None
    except _core.InputError as err:
        raise ValueError(input_message(err, names)) from None
