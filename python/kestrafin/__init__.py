"""Kestrafin: one technical-analysis oscillator, exactly the bits of the host's library.

The two-bar difference of a series over the root-mean-square of its 50 newest differences,
mapped into (-1, 1) by the inverse Fisher transform and smoothed by a two-pole low-pass filter
whose length is the period. Computed by the same C++ code, compiled with the same
floating-point rules, as the shared library libKestrafin.so and the host's Kestrafin.dll.

- oscillator(values, period): a whole series, or many at once (2-D arrays, DataFrames).
- Stream(period): one bar at a time, for live data, with the same bits.
- FIRST_OUTPUT_BAR: the first bar that has a value (51); the bars before it are NaN.
"""

import sys

from ._kestrafin import FIRST_OUTPUT_BAR, Stream, __version__, _oscillator

__all__ = ["FIRST_OUTPUT_BAR", "Stream", "oscillator", "__version__"]


def _restored_stream(data):
    """Stream.restore(data), by a name that pickle can store (it cannot name compiled functions)."""
    return Stream.restore(data)


def _reduce_stream(stream):
    return _restored_stream, (stream.save(),)


# A stream pickles as its saved state, with every protocol, and is restored through the checks of
# Stream.restore.
Stream.__reduce__ = _reduce_stream


def oscillator(values, period, *, out=None, threads=None):
    """The oscillator of a series, or of many series at once, exactly as the host computes it.

    values: real numbers (integers or floating point), bar 0 (the oldest) first:
      - 1-D (a numpy array, a sequence, a pandas Series): one series;
      - 2-D (bars x series, a pandas DataFrame): each column an independent series.
      The values are converted to float32, the host's type, as values.astype(numpy.float32)
      converts them: each rounded to the nearest float32 (a float64 beyond float32's range
      becomes infinite). A pandas missing value (pd.NA) becomes NaN, and so does a masked slot
      of a numpy masked array (as values.astype(numpy.float32).filled(numpy.nan) for integers,
      values.filled(numpy.nan) for floating point).
    period: the length of the smoothing filter in bars, an integer from 1 to 2^31 - 1.
    out: optional, where to write: a writable float32 numpy array of the shape of values
      (C-contiguous when 1-D; any layout when 2-D). It is written as the host's routine writes
      its results: slots FIRST_OUTPUT_BAR (51) on get the oscillator, slots 0 to 50 are left as
      they were. out may be values itself (a float32 array): it is then computed in place, each
      output read back as an input two bars later, exactly as the routine does in place. A 1-D
      out that overlaps values otherwise shares its memory with the routine's input only when
      values already is a C-contiguous, aligned float32 array in native byte order (or a Series
      over one): the routine then reads and writes that memory as it does for a host's
      overlapping arrays. Any other 1-D values is first converted into a new float32 array,
      which the routine reads, so out gets the oscillator of values as they were before the
      call. A 2-D out that overlaps values is never read in place: the columns then read a
      copy of values made before the call.
    threads: how many threads compute the columns of 2-D values: by default every processor
      this process may run on. The result does not depend on it.

    Returns a new float32 array of the shape of values, NaN in the warm-up slots 0 to 50 and
    from slot 51 on exactly the bits the routine Kestrafin(values, period, count, results)
    writes; a float32 Series with the index and name of a Series, a float32 DataFrame with the
    index and columns of a DataFrame (2-D results keep the memory layout of values). With out,
    returns out.

    Slot i depends only on values[0..i] and period. A NaN or infinity among the values makes
    every output from the first that depends on it NaN, as in the routine.

    Raises TypeError for values that are not real numbers (bool, complex, strings, objects,
    dates) or an out that is not a float32 numpy array; ValueError for a period or threads that
    is not an integer from 1 to 2^31 - 1, values of no or more than 2 dimensions, more than
    2^31 - 1 bars (the most the routine's count takes), or an out of another shape, layout or
    read-only; MemoryError if the routine's scratch (8 bytes a bar) cannot be had.

    The computation runs without Python's global interpreter lock. A calling thread keeps the
    routine's scratch block (8 bytes a bar, up to 64 MiB) for its next call.
    """
    results = _oscillator(values, period, out, threads)
    pandas = sys.modules.get("pandas")
    if pandas is None or out is not None:
        return results
    if isinstance(values, pandas.Series):
        return pandas.Series(results, index=values.index, name=values.name, copy=False)
    if isinstance(values, pandas.DataFrame):
        return pandas.DataFrame(results, index=values.index, columns=values.columns, copy=False)
    return results


def _pandas_values(data, name):
    """The numbers of a Series or DataFrame as a numpy array, without a copy where pandas has one.

    Every function of the module that takes values converts pandas objects with this. Columns of
    pandas' nullable numeric types (Float64, Int64 ...) come out as float64 with NaN for each
    missing value. TypeError, naming each column that is not real numbers and its dtype, for
    anything else (name is the argument's name, for the message).
    """
    import pandas

    if isinstance(data, pandas.DataFrame):
        array = _pandas_array(data, data.dtypes)
        if not _real(array):
            refused = ", ".join(
                f"column {label!r} has {_pandas_dtype(column)}"
                for label, column in data.items()
                if not _real(_pandas_array(column, [column.dtype]))
            )
            raise TypeError(f"{name} must be real numbers (integers or floating point); {refused}")
        return array
    array = _pandas_array(data, [data.dtype])
    if not _real(array):
        raise TypeError(
            f"{name} must be real numbers (integers or floating point); "
            f"got a Series of {_pandas_dtype(data)}"
        )
    return array


def _pandas_array(data, dtypes):
    from pandas.api.types import is_bool_dtype, is_numeric_dtype

    array = data.to_numpy()
    if array.dtype == object and all(
        is_numeric_dtype(dtype) and not is_bool_dtype(dtype) for dtype in dtypes
    ):
        import numpy

        array = data.to_numpy(dtype=numpy.float64, na_value=numpy.nan)
    return array


def _real(array):
    """Whether a numpy array holds what the module takes: integers or floating point."""
    return array.dtype.kind in "iuf"


def _pandas_dtype(column):
    """A column's dtype for a message, with what an object column holds: "dtype object (string
    values)"."""
    if column.dtype != object:
        return f"dtype {column.dtype}"
    from pandas.api.types import infer_dtype

    return f"dtype object ({infer_dtype(column, skipna=True)} values)"
