"""Kestrafin: one technical-analysis oscillator, exactly the bits of the host's library.

The two-bar difference of a series over the root-mean-square of its 50 newest differences,
mapped into (-1, 1) by the inverse Fisher transform and smoothed by a two-pole low-pass filter
whose length is the period. Computed by the same C++ code, compiled with the same
floating-point rules, as the shared library libKestrafin.so and the host's Kestrafin.dll.

- oscillator(values, period): a whole series, or many at once (2-D arrays, DataFrames).
- Stream(period): one bar at a time, for live data, with the same bits.
- Streams(period): many streams of one period keyed by symbol, a bar for all of them at once.
- FIRST_OUTPUT_BAR: the first bar that has a value (51); the bars before it are NaN.
- lanes(), lanes_available(): the vector lanes in use (KESTRAFIN_LANES), and this machine's.
"""

import operator
import sys

import numpy

from ._kestrafin import FIRST_OUTPUT_BAR, Stream, __version__, lanes, lanes_available
from . import _kestrafin
from ._streams import Streams

__all__ = [
    "FIRST_OUTPUT_BAR", "Stream", "Streams", "lanes", "lanes_available", "oscillator", "__version__"
]

# The reference for everything below: docs/python.md.


def _restored_stream(data):
    """Stream.restore(data), by a name that pickle can store (it cannot name compiled functions)."""
    return Stream.restore(data)


def _reduce_stream(stream):
    return _restored_stream, (stream.save(),)


# A stream pickles as its saved state, with every protocol, and is restored through the checks of
# Stream.restore.
Stream.__reduce__ = _reduce_stream
# What a stream holds, for Dask's scheduler (as Streams.__sizeof__).
Stream.__sizeof__ = lambda stream: object.__sizeof__(stream) + Stream.SAVED_BYTES


def oscillator(values, period, *, by=None, order=None, missing="propagate", out=None, threads=None):
    """The oscillator of a series, of many series at once, or of a long panel by key.

    values: real numbers, bar 0 first: 1-D (one series), 2-D (bars x series, each column one
      series), or 1-D with by (one value a row of a long panel); converted to float32 as
      values.astype(numpy.float32) converts them, pandas' missing values and masked slots NaN.
    period: the length of the smoothing filter in bars, an integer from 1 to 2^31 - 1; or a
      sequence of such periods, all computed in one pass (docs/sweeps.md gives the shapes).
    by: one key a row (array, Series, Index; any type pandas can factorize): the rows of each key
      form one series. A Series by (or order) beside a Series values must have its index.
    order: one sortable value a row (such as dates): each key's rows by ascending order, not row
      order; two rows of one key with the same order are a ValueError.
    missing: "propagate" (a NaN is a value, as in the host) or "skip" (a NaN is not a bar: NaN
      there, and the series goes on from its last valid bar).
    out: a writable float32 array of the results' shape to write into; returned.
    threads: None or -1 for every processor this process may use, else at most that many.

    Returns float32 results of the shape of values (a Series or DataFrame for pandas input, with
    its index, name and columns), with a periods axis last for a sequence of periods (a
    DataFrame's columns (period, column); with by, a DataFrame of a column a period aligned to
    the rows); NaN in each series' first FIRST_OUTPUT_BAR bars. The
    result does not depend on threads. TypeError for values that are not real numbers or a Dask
    collection, and for a by or order that is a name, a DataFrame, unhashable or of kinds that do
    not compare;
    ValueError for a bad argument. The full contract: docs/python.md.
    """
    _refuse_dask(values)
    periods = _period_list(period)
    if periods is not None:
        return _sweep(values, periods, by, order, missing, out, threads)
    if by is None:
        if order is not None:
            raise ValueError("order needs by: it orders the rows of each key")
        _kestrafin._arguments(period, threads, missing, out)
        results = _kestrafin._oscillator(_values(values, "values"), period, out, threads, missing)
    else:
        results = _panel(values, period, by, order, missing, out, threads)
    pandas = sys.modules.get("pandas")
    if pandas is None or out is not None:
        return results
    if isinstance(values, pandas.Series):
        return pandas.Series(results, index=values.index, name=values.name, copy=False)
    if isinstance(values, pandas.DataFrame):
        return pandas.DataFrame(results, index=values.index, columns=values.columns, copy=False)
    return results


# The longest period: the routine takes a 32-bit signed int.
_MOST_PERIOD = 2**31 - 1


def _period_list(period):
    """The periods of a sequence of them (list, tuple, range, 1-D integer array, pandas Index) as a
    list of ints; None for anything else, which the one-period call checks as one period.
    ValueError for an empty sequence, a period given twice (naming it), or an item that is not an
    integer from 1 to 2^31 - 1."""
    if isinstance(period, numpy.ndarray):
        if period.ndim == 0:
            return None
        if period.ndim != 1:
            raise ValueError(
                f"period must be an integer or a 1-D sequence of them; got an array of shape "
                f"{period.shape}"
            )
    elif isinstance(period, (str, bytes, bytearray)) or hasattr(period, "__index__"):
        return None
    else:
        try:
            iter(period)
        except TypeError:
            return None
    periods = []
    first_at = {}
    for at, item in enumerate(period):
        if isinstance(item, (bool, numpy.bool_)) or not hasattr(item, "__index__"):
            raise ValueError(
                f"period[{at}] must be an integer from 1 to {_MOST_PERIOD}; got {item!r} "
                f"({type(item).__name__})"
            )
        value = operator.index(item)
        if not 1 <= value <= _MOST_PERIOD:
            raise ValueError(f"period[{at}] must be an integer from 1 to {_MOST_PERIOD}; got {value}")
        if value in first_at:
            raise ValueError(f"period {value} is given twice: period[{first_at[value]}] and period[{at}]")
        first_at[value] = at
        periods.append(value)
    if not periods:
        raise ValueError("period is an empty sequence; give at least one period")
    return periods


def _sweep(values, periods, by, order, missing, out, threads):
    """oscillator(values, periods): every period in one pass of the library's sweep; with by, of
    the panel's sweep, a DataFrame of a column a period aligned to the rows (where pandas is
    loaded and out is None)."""
    if by is not None:
        results = _panel(values, periods, by, order, missing, out, threads)
        pandas = sys.modules.get("pandas")
        if pandas is None or out is not None:
            return results
        index = values.index if isinstance(values, pandas.Series) else None
        labels = pandas.Index(periods, name="period")
        return pandas.DataFrame(results, index=index, columns=labels, copy=False)
    if order is not None:
        raise ValueError("order needs by: it orders the rows of each key")
    pandas = sys.modules.get("pandas")
    frame = pandas is not None and isinstance(values, pandas.DataFrame)
    results = _kestrafin._sweep(
        _values(values, "values"), numpy.asarray(periods, dtype=numpy.int32), out, threads,
        missing, frame,
    )
    if pandas is None or out is not None:
        return results
    labels = pandas.Index(periods, name="period")
    if isinstance(values, pandas.Series):
        return pandas.DataFrame(results, index=values.index, columns=labels, copy=False)
    if frame:
        columns = pandas.MultiIndex.from_product(
            [labels, values.columns], names=["period", values.columns.name]
        )
        # bars x columns x periods, each (column, period) contiguous: seen in Fortran order as
        # bars x (period, column), periods outermost, without a copy.
        return pandas.DataFrame(
            results.reshape(results.shape[0], -1, order="F"),
            index=values.index,
            columns=columns,
            copy=False,
        )
    return results


def _refuse_dask(values):
    dask = sys.modules.get("dask")
    if dask is not None and dask.is_dask_collection(values):
        raise TypeError(
            f"values is a Dask collection ({type(values).__name__}); use "
            "kestrafin.dask.oscillator, which keeps it lazy with its index and partitions"
        )


def _values(values, name):
    """values as the compiled module takes them: pandas' types as numpy arrays (_pandas_values);
    a pandas array (a nullable column's .values), or a list holding pandas.NA, as its Series."""
    pandas = sys.modules.get("pandas")
    if pandas is None:
        return values
    if isinstance(values, (pandas.Series, pandas.DataFrame)):
        return _pandas_values(values, name)
    if isinstance(values, pandas.api.extensions.ExtensionArray):
        return _pandas_values(pandas.Series(values, copy=False), name)
    if isinstance(values, (list, tuple)) and any(value is pandas.NA for value in values):
        return _pandas_values(pandas.Series(pandas.array(values), copy=False), name)
    return values


def _rows(values):
    """The rows of values, without converting them."""
    shape = getattr(values, "shape", None)
    if shape is not None:
        return shape[0] if len(shape) > 0 else 0
    return len(values)


def _check_aligned(values, keys, name):
    """ValueError where values and keys are Series with different indexes: keys are taken row by
    row, so a Series of another order (a sorted copy of the frame, say) would pair rows wrongly
    without a word."""
    pandas = sys.modules.get("pandas")
    if (
        pandas is not None
        and isinstance(values, pandas.Series)
        and isinstance(keys, pandas.Series)
        and not keys.index.equals(values.index)
    ):
        raise ValueError(
            f"{name} is a Series whose index is not values' index; its rows are taken in order, "
            f"not by label: pass {name}.to_numpy() to pair them by position"
        )


def _check_keys(values, keys, name):
    """TypeError or ValueError for a by or order that is not one value a row: a name (of a
    column, which a call in memory does not look up), a DataFrame or an array of 2 or more
    dimensions. values is the values argument, for the message."""
    if keys is None:
        return
    pandas = sys.modules.get("pandas")
    if isinstance(keys, (str, bytes)):
        columns = pandas is not None and isinstance(values, pandas.DataFrame)
        where = "values must then be 1-D: " if columns else ""
        raise TypeError(
            f"{name}={keys!r} is a name; {name} takes the values themselves, one a row, not a "
            f"column's name: {where}pass {name}=frame[{keys!r}] (and values=frame['close'])"
        )
    if pandas is not None and isinstance(keys, pandas.DataFrame):
        raise TypeError(
            f"{name} must be one value a row (1-D); got a DataFrame of {keys.shape[1]} columns "
            f"{list(keys.columns)!r}: pass one column, {name}=frame[name]"
        )
    shape = getattr(keys, "shape", None)
    if shape is not None and len(shape) != 1:
        raise ValueError(f"{name} must be 1-D (one value a row); got shape {tuple(shape)}")
    if shape is None and not hasattr(keys, "__len__"):
        raise TypeError(f"{name} must be one value a row; got {type(keys).__name__}")


def _row(position, *sources):
    """'row 5' for the row at that position, with its index label where one of sources (values,
    by, order) is a Series or DataFrame with an index other than the positions."""
    pandas = sys.modules.get("pandas")
    if pandas is not None:
        for source in sources:
            if isinstance(source, (pandas.Series, pandas.DataFrame)) and position < len(source):
                index = source.index
                positions = isinstance(index, pandas.RangeIndex) and index.start == 0
                if not (positions and index.step == 1):
                    return f"row {position} (index label {index[position]!r})"
    return f"row {position}"


def _panel(values, period, by, order, missing, out, threads):
    """The panel call of one period, or with a list of periods the panel's sweep (rows x periods)."""
    swept = isinstance(period, list)
    _kestrafin._arguments(period[0] if swept else period, threads, missing, out)
    _check_keys(values, by, "by")
    _check_keys(values, order, "order")
    _check_aligned(values, by, "by")
    _check_aligned(values, order, "order")
    rows = _rows(values)
    codes = _identifiers(by)
    keys = None  # int64 keys, which the library numbers itself
    if codes is None:
        codes, keys = _factorized(by, "by", threads=threads, sources=(values, by))
    if len(codes) != rows:
        raise ValueError(f"by must have one key a row: {rows} rows of values, {len(codes)} keys")
    sort_keys = None
    if order is not None:
        sort_keys = _sort_keys(order, (values, order))
        if len(sort_keys) != rows:
            raise ValueError(
                f"order must have one value a row: {rows} rows of values, {len(sort_keys)} in order"
            )
    results = _kestrafin._panel(
        _values(values, "values"),
        codes,
        None if keys is None else len(keys),
        sort_keys,
        numpy.asarray(period, dtype=numpy.int32) if swept else period,
        out,
        threads,
        missing,
    )
    if isinstance(results, tuple):
        if results[0] == "duplicate":
            first, second = results[1], results[2]
            key = codes[first] if keys is None else keys[codes[first]]
            raise ValueError(
                f"by key {key!r} has two rows with order "
                f"{_item(order, first)!r}: {_rows_named(first, second, values, by, order)}"
            )
        if keys is None:
            raise ValueError("a by key has more rows than one series may have")
        raise ValueError(f"by key {keys[results[1]]!r} has more rows than one series may have")
    return results


def _rows_named(first, second, *sources):
    """'rows 0 and 3', with their index labels where sources have them (_row)."""
    one, two = _row(first, *sources), _row(second, *sources)
    if one == f"row {first}":
        return f"rows {first} and {second}"
    return f"{one} and {two}"


def _identifiers(keys):
    """keys as an int64 numpy array where they are integers of numpy's own (not nullable, not
    categorical), for the library to number without pandas.factorize; else None."""
    if isinstance(keys, numpy.ndarray):
        array = keys
    else:
        pandas = sys.modules.get("pandas")
        if pandas is None or not isinstance(keys, (pandas.Series, pandas.Index)):
            return None
        if not isinstance(keys.dtype, numpy.dtype):
            return None
        array = keys.to_numpy()
    if array.ndim != 1 or array.dtype.kind not in "iu":
        return None
    if array.dtype.kind == "u" and array.dtype.itemsize == 8:
        return None  # beyond int64 for some
    return array.astype(numpy.int64, copy=False)


def _item(data, row):
    iloc = getattr(data, "iloc", None)
    return iloc[row] if iloc is not None else numpy.asarray(data)[row]


def _factorized(keys, name, sort=False, checked=True, threads=None, sources=(), used=False):
    """(codes, uniques): codes a C-contiguous array of signed integers (a categorical's own codes,
    else int64), uniques[codes[i]] the i-th key, -1 for a missing key (as pandas holds one: None,
    NaN, NaT, pandas.NA, Decimal('NaN')), which is a ValueError where checked (naming its row and
    its index label in sources). With used, only keys that have rows are numbered (a
    categorical's unused categories are none, as Streams needs: each key is a stream); without,
    a categorical's unused categories are dropped where they outnumber the rows (each costs the
    native call a slot, but looking for them costs a pass over the codes)."""
    try:
        import pandas
    except ImportError:
        uniques, codes = numpy.unique(numpy.asarray(keys), return_inverse=True)
        return numpy.ascontiguousarray(codes, dtype=numpy.int64), uniques
    if not isinstance(keys, (pandas.Series, pandas.Index, pandas.Categorical, numpy.ndarray)):
        keys = pandas.Series(keys, dtype=object if len(keys) == 0 else None)
    dtype = keys.dtype
    # False where no code can be -1, which spares a pass over the codes.
    missing = True
    if isinstance(dtype, pandas.CategoricalDtype) and not sort:
        categorical = keys.array if isinstance(keys, (pandas.Series, pandas.Index)) else keys
        codes, uniques = categorical.codes, categorical.categories
        if used or len(uniques) > len(codes):
            codes, uniques = _used_categories(codes, uniques)
    elif (dtype == object or getattr(dtype, "storage", None) == "python") and not sort:
        # Objects, and pandas' strings held as Python's: numbered by the objects themselves.
        objects = keys.to_numpy() if not isinstance(keys, numpy.ndarray) else keys
        try:
            codes, firsts, missing = _kestrafin._factorize_objects(objects, threads)
        except TypeError as error:
            raise _unhashable(objects, name, error, sources) from error
        uniques = objects[firsts]
        numbered = len(uniques)
        codes, uniques = _missing_objects(codes, uniques)
        missing = missing or len(uniques) < numbered
    elif isinstance(keys, numpy.ndarray) and dtype.kind in "US" and keys.ndim == 1 and not sort:
        keys = numpy.ascontiguousarray(keys)
        codes, firsts = _kestrafin._factorize_fixed(keys, threads)
        uniques = keys[firsts]
    else:
        codes, uniques = pandas.factorize(keys, sort=sort)
    codes = numpy.ascontiguousarray(codes)
    if codes.dtype.kind != "i" or codes.dtype.itemsize not in (1, 2, 4, 8):
        codes = codes.astype(numpy.int64)
    if checked and missing and len(codes) > 0 and codes.min() < 0:
        first = int(numpy.flatnonzero(codes < 0)[0])
        raise ValueError(f"{name} has a missing value at {_row(first, *sources)}")
    return codes, uniques


def _used_categories(codes, categories):
    """A categorical's codes and categories without the categories no row has (a universe's
    categorical keeps every symbol it ever held)."""
    if len(categories) == 0:
        return codes, categories
    used = numpy.bincount(codes[codes >= 0], minlength=len(categories)) > 0
    if used.all():
        return codes, categories
    renumbered = numpy.cumsum(used, dtype=numpy.int64) - 1
    # -1 (missing) stays -1: the lookup's last slot.
    codes = numpy.append(renumbered, -1).astype(codes.dtype)[codes]
    return codes, categories[used]


def _missing_objects(codes, uniques):
    """The codes of object keys with every key pandas counts as missing -1 (the compiled numbering
    leaves values such as NaT and Decimal('NaN'), which equal nothing, as keys)."""
    import pandas

    missing = numpy.asarray(pandas.isna(uniques), dtype=bool) if len(uniques) else None
    if missing is None or not missing.any():
        return codes, uniques
    renumbered = numpy.where(missing, -1, numpy.cumsum(~missing) - 1)
    codes = numpy.append(renumbered, -1).astype(codes.dtype)[codes]
    return codes, uniques[~missing]


def _unhashable(objects, name, error, sources, noun="key"):
    """TypeError naming the first key (or value) whose hash fails, its row and what the hash
    raised; else error, with the argument's name."""
    for position, key in enumerate(objects):
        try:
            hash(key)
        except Exception as raised:
            return TypeError(
                f"{name} has a {noun} whose hash fails at {_row(position, *sources)}: {key!r} "
                f"({type(key).__name__}: {type(raised).__name__}: {raised})"
            )
    return TypeError(f"{name}: {error}")


def _sort_keys(order, sources=()):
    """order as the compiled module sorts it: int64 or float64 keys in the same order (dates and
    times as their integer ticks, a categorical by its categories' order as pandas sorts it,
    anything else by its rank). ValueError for a missing value, TypeError for values of kinds
    that do not compare (numbers and text)."""
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(getattr(order, "dtype", None), pandas.CategoricalDtype):
        categorical = order.array if isinstance(order, (pandas.Series, pandas.Index)) else order
        array = numpy.ascontiguousarray(categorical.codes, dtype=numpy.int64)
        if len(array) and array.min() < 0:
            first = int(numpy.flatnonzero(array < 0)[0])
            raise ValueError(f"order has a missing value at {_row(first, *sources)}")
        return array
    if pandas is not None and isinstance(order, (pandas.Series, pandas.Index)):
        dtype = order.dtype
        if isinstance(dtype, pandas.DatetimeTZDtype):
            # The instants in UTC, which order them as the zone's times do.
            array = order.to_numpy(dtype=f"datetime64[{dtype.unit}]")
        elif pandas.api.types.is_extension_array_dtype(dtype) and dtype.kind in "iuf":
            # Nullable integers and floats: their missing values first, then their numbers.
            missing = numpy.asarray(order.isna())
            if missing.any():
                raise ValueError(
                    f"order has a missing value at {_row(int(numpy.flatnonzero(missing)[0]), *sources)}"
                )
            array = order.to_numpy(dtype=numpy.float64 if dtype.kind == "f" else numpy.int64)
        else:
            array = order.to_numpy()
    else:
        array = numpy.asarray(order)
        if array.dtype.kind in "US" and pandas is not None:
            _refuse_mixed(numpy.asarray(order, dtype=object), sources)  # numpy made them text
    if array.ndim != 1:
        raise ValueError(f"order must be 1-D (one value a row); got shape {array.shape}")
    kind = array.dtype.kind
    if kind in "mM":
        keys = numpy.ascontiguousarray(array.view(numpy.int64))
        # NaT is the least int64 and no time is: looked for on threads, much faster than isnat.
        first = _kestrafin._first_least(keys)
        if first >= 0:
            raise ValueError(f"order has a missing value at {_row(first, *sources)}")
        return keys
    elif kind in "ib" or (kind == "u" and (len(array) == 0 or array.max() <= numpy.iinfo(numpy.int64).max)):
        missing = None
        keys = array.astype(numpy.int64, copy=False)
    elif kind == "f":
        keys = array.astype(numpy.float64, copy=False)
        # NaN is looked for row by row only where the minimum (NaN if any is) says there is one.
        missing = numpy.isnan(keys) if len(keys) > 0 and numpy.isnan(keys.min()) else None
    else:
        if kind == "O" and pandas is not None:
            _refuse_mixed(array, sources)
        try:
            return _factorized(array, "order", sort=True, sources=sources)[0]
        except TypeError as error:
            raise _unhashable(array, "order", error, sources, "value") from error
    if missing is not None and missing.any():
        first = int(numpy.flatnonzero(missing)[0])
        raise ValueError(f"order has a missing value at {_row(first, *sources)}")
    return numpy.ascontiguousarray(keys)


def _refuse_mixed(array, sources):
    """TypeError where an object order holds numbers beside text (or other kinds that pandas
    cannot compare), naming a row of each."""
    from pandas.api.types import infer_dtype

    if infer_dtype(array, skipna=True) not in ("mixed", "mixed-integer"):
        return
    kinds = {}
    for position, value in enumerate(array):
        if value is None or value != value:
            continue
        kind = "text" if isinstance(value, (str, bytes)) else (
            "a number" if isinstance(value, (int, float, numpy.number)) else type(value).__name__
        )
        kinds.setdefault(kind, (position, value))
        if len(kinds) == 2:
            (one, (first, a)), (two, (second, b)) = kinds.items()
            raise TypeError(
                f"order mixes values that do not compare: {one} {a!r} at "
                f"{_row(first, *sources)} and {two} {b!r} at {_row(second, *sources)}"
            )


def _stream_update_many(self, values):
    """update_many(self, values) -> numpy.ndarray[float32]

    Commits the bars of values (1-D, read as oscillator reads them) in order; returns their
    outputs as a new float32 array. See docs/python.md.
    """
    return self._update_many(_values(values, "values"))


def _stream_from_history(values, period, *, out=None, missing="propagate"):
    """from_history(values, period, *, out=None, missing='propagate') -> Stream

    The stream after the bars of values (read as oscillator reads them), at the speed of a whole
    call. out: a writable C-contiguous float32 array of the same length, not sharing memory with
    values, written as oscillator(values, period, out=out, missing=missing) writes it.
    See docs/python.md.
    """
    _kestrafin._arguments(period, None, missing, out)
    return Stream._from_history(_values(values, "values"), period, out, missing)


def _stream_advance(self, values):
    """advance(self, values) -> (Stream, numpy.ndarray[float32])

    A copy of the stream after the bars of values, and their outputs; self is unchanged.
    """
    advanced = self.copy()
    return advanced, advanced.update_many(values)


def _stream_token(self):
    """__dask_tokenize__(self): the saved state, which names the stream's future outputs."""
    return ("kestrafin.Stream", self.save())


for _name, _method in [
    ("update_many", _stream_update_many),
    ("advance", _stream_advance),
    ("__dask_tokenize__", _stream_token),
]:
    _method.__name__ = _name
    _method.__qualname__ = "Stream." + _name
    setattr(Stream, _name, _method)
_stream_from_history.__name__ = "from_history"
_stream_from_history.__qualname__ = "Stream.from_history"
Stream.from_history = staticmethod(_stream_from_history)
Stream.__hash__ = None


def _pandas_values(data, name):
    """The numbers of a Series or DataFrame as a numpy array, without a copy where pandas has one.

    Each value is rounded once to float32, as astype(numpy.float32) rounds it: a frame whose
    columns are not all of one floating or one numpy dtype (int64 beside float64, nullable types)
    becomes float32 column by column, never through float64; missing values become NaN.
    TypeError, naming each column that is not real numbers and its dtype, for anything else (name
    is the argument's name, for the message).
    """
    if data.ndim == 2:
        dtypes = data.dtypes.to_numpy()
        # Each dtype checked once: a wide frame has thousands of columns of one or two dtypes.
        distinct = set(dtypes)
        if not all(_real_dtype(dtype) for dtype in distinct):
            refused = ", ".join(
                f"column {label!r} has {_pandas_dtype(column)}"
                for label, column in data.items()
                if not _real_dtype(column.dtype)
            )
            raise TypeError(f"{name} must be real numbers (integers or floating point); {refused}")
        # A nullable dtype's kind is "f" or "i" too, but to_numpy gives objects where it meets one.
        if not len(dtypes) or all(_numpy_dtype(dtype) for dtype in distinct) and all(
            dtype == dtypes[0] or (dtype.kind == "f" and dtypes[0].kind == "f") for dtype in distinct
        ):
            return data.to_numpy()
        array = numpy.empty(data.shape, dtype=numpy.float32, order="F")
        for at in range(data.shape[1]):
            array[:, at] = _float32(data.iloc[:, at])
        return array
    if not _real_dtype(data.dtype):
        raise TypeError(
            f"{name} must be real numbers (integers or floating point); "
            f"got a Series of {_pandas_dtype(data)}"
        )
    if _numpy_dtype(data.dtype):
        return data.to_numpy()
    return _float32(data)


def _numpy_dtype(dtype):
    return isinstance(dtype, numpy.dtype)


def _real_dtype(dtype):
    """Whether a column's dtype is what the module takes: integers or floating point, of numpy's or
    pandas' nullable kinds."""
    from pandas.api.types import is_bool_dtype, is_numeric_dtype

    if _numpy_dtype(dtype):
        return dtype.kind in "iuf"
    return is_numeric_dtype(dtype) and not is_bool_dtype(dtype)


def _float32(column):
    """One column rounded once to float32, its missing values NaN."""
    with numpy.errstate(over="ignore"):
        if _numpy_dtype(column.dtype):
            return column.to_numpy().astype(numpy.float32)
        return column.to_numpy(dtype=numpy.float32, na_value=numpy.nan)


def _pandas_dtype(column):
    """A column's dtype for a message, with what an object column holds: "dtype object (string
    values)"."""
    if column.dtype != object:
        return f"dtype {column.dtype}"
    from pandas.api.types import infer_dtype

    return f"dtype object ({infer_dtype(column, skipna=True)} values)"
