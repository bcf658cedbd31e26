"""kestrafin.Streams: many streams of one period and policy, keyed by symbol (docs/python.md)."""

import struct
import sys
import threading
import zlib

import numpy

from . import _kestrafin, _symbols

# A saved set: TAG, the format's version, the bytes of the written symbols (_symbols), the
# symbols, the native set's own checksummed block, and a CRC-32 of everything before it (all
# little-endian).
_TAG = b"KFSYMBOL"
_VERSION = 2
_HEAD = struct.Struct("<8sIQ")
_CRC = struct.Struct("<I")


class Streams:
    """Many streams of one period and missing policy, keyed by symbol (any hashable label).

    Streams(period, missing='propagate'), or Streams.from_history(values, period, ...). Stream i
    of a set gives exactly what a Stream given the same values gives. Calls from several threads
    take turns. See docs/python.md.
    """

    # _lock: calls from several threads take turns, so that the symbols and the native streams,
    # which a new symbol extends one after the other, always match.
    __slots__ = ("_native", "_symbols", "_lock", "__weakref__")
    __hash__ = None

    def __init__(self, period, missing="propagate"):
        import pandas

        self._native = _kestrafin._Streams(0, period, missing)
        self._symbols = pandas.Index([], dtype=object)
        self._lock = threading.RLock()

    @classmethod
    def from_history(cls, values, period, *, by=None, order=None, missing="propagate", threads=None):
        """The streams after the bars of values: a wide DataFrame (rows = bars, columns =
        symbols), or with by= (and order=) a long panel, as oscillator reads it."""
        _kestrafin._arguments(period, threads, missing, None)
        streams = cls(period, missing)
        streams.update_many(values, by=by, order=order, threads=threads)
        return streams

    @property
    def period(self):
        """The period of every stream."""
        return self._native.period

    @property
    def missing(self):
        """What a NaN value is: 'propagate' (a value) or 'skip' (no bar for that symbol)."""
        return self._native.missing

    @property
    def symbols(self):
        """The symbols, in the order of the streams (a pandas.Index)."""
        return self._symbols

    def __len__(self):
        return len(self._symbols)

    def __contains__(self, symbol):
        return symbol in self._symbols

    def __getitem__(self, symbol):
        """A copy of the symbol's Stream; KeyError for a symbol without one."""
        return self._native.stream(self._symbols.get_loc(symbol))

    def __repr__(self):
        return (
            f"kestrafin.Streams(period={self.period}, missing={self.missing!r}, "
            f"symbols={len(self)})"
        )

    def update(self, values):
        """Commits one bar; returns the outputs as a Series keyed by symbol.

        values: a Series or dict keyed by symbol (a new symbol starts a stream, an absent one is
        not updated), or a 1-D array of one value for each of .symbols, in their order.
        """
        with self._lock:
            return self._bar(values, True)

    def peek(self, values):
        """What update(values) would return; changes nothing."""
        with self._lock:
            return self._bar(values, False)

    def update_many(self, values, *, by=None, order=None, threads=None):
        """Commits many bars; returns their outputs aligned to values.

        values: a wide DataFrame (rows = bars, columns = symbols; a new column starts a stream),
        or with by= a long panel chunk (values, keys, optional order as oscillator takes them).
        threads: as in oscillator.
        """
        with self._lock:
            return self._update_many(values, by, order, threads)

    def _update_many(self, values, by, order, threads):
        import pandas

        if by is None:
            if order is not None:
                raise ValueError("order needs by: it orders the rows of each key")
            if not isinstance(values, pandas.DataFrame):
                raise TypeError(
                    "values must be a DataFrame (rows = bars, columns = symbols), or come with by=; "
                    f"got {type(values).__name__}"
                )
            _kestrafin._arguments(self.period, threads, self.missing, None)
            data = _package()._values(values, "values")
            positions, added = self._positions(values.columns)
            results = self._commit(
                added, lambda count: self._native.update_columns(positions, data, threads, count)
            )
            return pandas.DataFrame(results, index=values.index, columns=values.columns, copy=False)
        return self._update_panel(values, by, order, threads)

    def advance(self, values, *, by=None, order=None, threads=None):
        """(a copy of the streams after values, their outputs): update_many on a copy; self is
        unchanged."""
        advanced = self.copy()
        return advanced, advanced.update_many(values, by=by, order=order, threads=threads)

    def copy(self):
        """Independent forks of every stream, with the same symbols."""
        copied = Streams.__new__(Streams)
        with self._lock:
            copied._native = self._native.copy()
            copied._symbols = self._symbols
        copied._lock = threading.RLock()
        return copied

    def __copy__(self):
        return self.copy()

    def __deepcopy__(self, memo):
        return self.copy()

    def __eq__(self, other):
        if not isinstance(other, Streams):
            return NotImplemented
        return self._symbols.equals(other._symbols) and self._native == other._native

    def save(self):
        """The symbols and every stream's state as bytes, with checksums (docs/python.md).
        TypeError naming the type of a symbol that saved bytes cannot hold."""
        with self._lock:
            symbols = _symbols.encode(self._symbols.tolist())
            native = self._native.save()
        head = _HEAD.pack(_TAG, _VERSION, len(symbols)) + symbols
        # One copy of the native block (megabytes for thousands of streams), its CRC run on.
        return b"".join((head, native, _CRC.pack(zlib.crc32(native, zlib.crc32(head)))))

    @staticmethod
    def restore(data):
        """The streams saved in data. TypeError for data that is not bytes; ValueError, saying
        what is wrong, for bytes that are not a set this library saved."""
        import pandas

        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"data must be bytes; got {type(data).__name__}")
        data = memoryview(data).cast("B")  # slices of it are views, not copies
        if len(data) < _HEAD.size + _CRC.size:
            raise ValueError(f"data is not a saved Streams: {len(data)} bytes is too short")
        tag, version, size = _HEAD.unpack_from(data)
        if tag != _TAG:
            raise ValueError("data is not a saved Streams: wrong tag")
        if version not in (1, _VERSION):
            raise ValueError(
                f"data is a saved Streams of version {version}; this reads 1 and {_VERSION}"
            )
        body = data[: -_CRC.size]
        if zlib.crc32(body) != _CRC.unpack_from(data, len(body))[0]:
            raise ValueError("data is not a saved Streams: wrong checksum")
        if size > len(body) - _HEAD.size:
            raise ValueError("data is not a saved Streams: its symbols run past its end")
        try:
            written = bytes(body[_HEAD.size : _HEAD.size + size])
            symbols = (_symbols.decode if version == _VERSION else _symbols.decode_pickled)(written)
        except Exception as error:
            raise ValueError(f"data is not a saved Streams: its symbols do not read ({error})")
        native = _kestrafin._Streams.restore(body[_HEAD.size + size :])
        if not isinstance(symbols, list) or len(symbols) != len(native):
            raise ValueError("data is not a saved Streams: its symbols and streams do not match")
        restored = Streams.__new__(Streams)
        restored._native = native
        restored._symbols = pandas.Index(symbols, tupleize_cols=False)
        restored._lock = threading.RLock()
        if not restored._symbols.is_unique:
            raise ValueError("data is not a saved Streams: a symbol comes twice")
        return restored

    def __reduce__(self):
        return _restored_streams, (self.save(),)

    def __sizeof__(self):
        # What the set holds (its streams' states and its symbols), which Dask's scheduler
        # weighs in choosing where a task runs: with the few bytes of the object alone, it
        # would move a chain's state of megabytes to where a small piece of data is.
        return (
            object.__sizeof__(self)
            + len(self._symbols) * _kestrafin.Stream.SAVED_BYTES
            + int(self._symbols.memory_usage(deep=True))
        )

    def __dask_tokenize__(self):
        from dask.base import tokenize

        with self._lock:
            return ("kestrafin.Streams", tokenize(self._symbols), self._native.save())

    def _bar(self, values, commit):
        if isinstance(values, numpy.ndarray):
            return self._result(self._run(values, commit), self._symbols)
        pandas = sys.modules.get("pandas")
        if isinstance(values, dict):
            # Each value rounded once to float32 as Stream rounds it (a list of them through
            # pandas would take a large integer through float64 first).
            values = pandas.Series(
                _kestrafin._float32_items(values),
                index=pandas.Index(list(values.keys()), tupleize_cols=False),
                copy=False,
            )
        if not isinstance(values, pandas.Series):
            return self._result(self._run(values, commit), self._symbols)
        labels = values.index
        data = _kestrafin._float32(_package()._values(values, "values"))
        if labels is self._symbols or labels.equals(self._symbols):
            return self._result(self._run(data, commit), labels)
        positions, added = self._positions(labels)
        if commit:
            run = lambda count: self._native.update_at(positions, data, count)  # noqa: E731
            return self._result(self._commit(added, run), labels)
        # peek: a symbol without a stream is a stream before its first bar, whose output is NaN.
        known = positions < len(self._symbols)
        if known.all():
            return self._result(self._native.peek_at(positions, data), labels)
        results = numpy.full(len(labels), numpy.nan, dtype=numpy.float32)
        results[known] = self._native.peek_at(positions[known], data[known])
        return self._result(results, labels)

    def _run(self, values, commit):
        return self._native.update(values) if commit else self._native.peek(values)

    @staticmethod
    def _result(results, labels):
        return _series(results, labels)

    def _positions(self, labels):
        """(the position of each label's stream as a C-contiguous int64 array, the labels without
        one): those are numbered from the end of the set on, for the native call that adds their
        streams as it commits; _commit then appends them to the symbols. ValueError for a label
        given twice."""
        if not labels.is_unique:
            twice = labels[labels.duplicated()][0]
            raise ValueError(f"symbol {twice!r} is given twice")
        positions = numpy.ascontiguousarray(self._symbols.get_indexer(labels), dtype=numpy.int64)
        new = positions < 0
        added = labels[new]
        if len(added):
            positions[new] = numpy.arange(len(self._symbols), len(self._symbols) + len(added))
        return positions, added

    def _commit(self, added, run):
        """run(number of added streams): a native call that adds their streams only where it
        commits (and raises where it does not), then the added symbols after the others'. The
        symbols follow what the native set did, also where Ctrl-C comes just after it returned."""
        before = self._symbols
        after = before.append(added) if len(added) else before
        try:
            return run(len(added))
        finally:
            self._symbols = after if len(self._native) == len(after) else before

    def _update_panel(self, values, by, order, threads):
        package = _package()
        _kestrafin._arguments(self.period, threads, self.missing, None)
        package._check_keys(values, by, "by")
        package._check_keys(values, order, "order")
        package._check_aligned(values, by, "by")
        package._check_aligned(values, order, "order")
        rows = package._rows(values)
        codes, keys = package._factorized(by, "by", sources=(values, by), used=True)
        if len(codes) != rows:
            raise ValueError(f"by must have one key a row: {rows} rows of values, {len(codes)} keys")
        import pandas

        # Every check and conversion comes before a new key gets its stream, so that a refused
        # chunk leaves the set as it was. The rows are grouped by key code, which numbers the
        # keys one to one as their streams' positions do.
        if order is None:
            taken = numpy.argsort(codes, kind="stable")
        else:
            sort_keys = package._sort_keys(order, (values, order))
            if len(sort_keys) != rows:
                raise ValueError(
                    f"order must have one value a row: {rows} rows of values, "
                    f"{len(sort_keys)} in order"
                )
            taken = numpy.lexsort((sort_keys, codes))
            ordered = sort_keys[taken]
            grouped = codes[taken]
            twice = numpy.flatnonzero((grouped[1:] == grouped[:-1]) & (ordered[1:] == ordered[:-1]))
            if len(twice) > 0:
                first, second = sorted((int(taken[twice[0]]), int(taken[twice[0] + 1])))
                raise ValueError(
                    f"by key {keys[codes[first]]!r} has two rows with order "
                    f"{package._item(order, first)!r}: "
                    f"{package._rows_named(first, second, values, by, order)}"
                )
        data = _kestrafin._float32(package._values(values, "values"))
        positions, added = self._positions(_index(keys))
        runs = numpy.ascontiguousarray(positions[codes][taken])
        results = numpy.empty(rows, dtype=numpy.float32)
        results[taken] = self._commit(
            added, lambda count: self._native.update_runs(runs, data[taken], threads, count)
        )
        if isinstance(values, pandas.Series):
            return pandas.Series(results, index=values.index, name=values.name, copy=False)
        return results


def _index(keys):
    """keys (factorized uniques) as an Index of their own dtype: object keys stay objects, as
    pandas will keep them, rather than inferred (with a FutureWarning) as numbers."""
    import pandas

    if isinstance(keys, pandas.Index):
        return keys
    return pandas.Index(keys, dtype=keys.dtype, tupleize_cols=False)


def _package():
    return sys.modules["kestrafin"]


def _series_by_manager(results, labels):
    return sys.modules["pandas"].Series(_SingleBlockManager.from_array(results, labels))


def _series_by_constructor(results, labels):
    return sys.modules["pandas"].Series(results, index=labels, copy=False)


def _series(results, labels):
    """pandas.Series(results, index=labels) without a copy. A bar of a universe costs about 7 us
    of a Series' public constructor against 3 us through its block manager (which the
    constructor builds too), a tenth of the update of 5,000 streams: the manager is used where
    pandas takes it without a warning, the constructor elsewhere."""
    global _series, _SingleBlockManager
    import warnings

    try:
        from pandas.core.internals import SingleBlockManager as _SingleBlockManager

        with warnings.catch_warnings():
            warnings.simplefilter("error")
            probe = _series_by_manager(results[:0], labels[:0])
        chosen = _series_by_manager if probe.dtype == results.dtype else _series_by_constructor
    except Exception:  # another pandas: its public constructor
        chosen = _series_by_constructor
    _series = chosen
    return chosen(results, labels)


def _restored_streams(data):
    """Streams.restore(data), by a name that pickle can store."""
    return Streams.restore(data)
