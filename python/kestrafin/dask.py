"""kestrafin.dask: the oscillator of Dask collections, with the bits of one call over each series.

The oscillator is a recursive filter: bar i depends on every bar before it. A partition of rows
is therefore never computed on its own, nor from an overlap of the bars before it. The series'
state (a kestrafin.Stream of about half a kilobyte for one series, a kestrafin.Streams keyed by
column or symbol for many) is carried from one partition's task to the next along the time axis,
so that every output has exactly the bits of kestrafin.oscillator over the whole series. Series
held apart (the column chunks of an array, groups of a frame's columns or of a panel's symbols)
run in parallel chains. docs/dask.md says which entry point fits which data.

Importing this module imports dask; `import kestrafin` alone never does.
"""

import operator

import dask
import dask.array
import dask.dataframe
import numpy as np
import pandas as pd
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

import kestrafin
from kestrafin import _kestrafin

__all__ = ["oscillator"]

MISSING = ("propagate", "skip")

# The dask configuration key that gives each task more native threads than the one a worker
# thread stands for (a worker that runs one task at a time on several processors).
THREADS_CONFIG = "kestrafin.threads"


def oscillator(collection, period, *, by=None, order=None, missing="propagate", groups=None):
    """The oscillator of a Dask collection, lazily, exactly as kestrafin.oscillator computes it.

    collection: one of
      - a Dask array, 1-D (one series) or 2-D (bars x series): each column a series, carried
        across the chunks of the bar axis; column chunks run in parallel;
      - a Dask DataFrame without by (rows = bars in time order, columns = symbols): each column
        a series;
      - a Dask Series: one series, computed one partition after another (exact, and sequential
        along time: only reading and writing the partitions runs in parallel);
      - a Dask DataFrame with by (a long panel, rows in time-ordered partitions): every column
        other than by and order is values, each symbol's rows one series.
    period: the filter's length, an integer from 1 to 2^31 - 1; or a sequence of them (as
      kestrafin.oscillator takes): an array gains a last axis of periods, a Series gives a
      DataFrame of a column a period, a panel of one value column a column a period. A wide
      DataFrame takes one period (Dask frames have no MultiIndex columns).
    by: the panel's key column (symbols); order: its time column (optional), rows of a symbol
      taken in ascending order within a partition, ties refused, and each partition's rows of a
      symbol after that symbol's rows in earlier partitions.
    missing: "propagate" (a NaN is a value) or "skip" (a NaN is no bar: NaN out, stream kept).
    groups: for DataFrames, how many independent chains the columns or symbols are split into
      (by default the threads of the current distributed client up to 4, else 1); the bits
      never depend on it.

    Returns a lazy float32 collection of the input's kind, with its chunks, or its index,
    columns (the value columns for a panel), name and divisions. Each task uses one native
    thread, or the dask config value kestrafin.threads. See docs/dask.md.
    """
    periods = kestrafin._period_list(period)
    if periods is None:
        kestrafin.Stream(period)  # ValueError for a period the native code refuses, before any work
    else:
        period = tuple(periods)
    if missing not in MISSING:
        raise ValueError(f"missing must be 'propagate' or 'skip'; got {missing!r}")
    if groups is not None and (type(groups) is not int or groups < 1):
        raise ValueError(f"groups must be a positive integer; got {groups!r}")
    if isinstance(collection, dask.array.Array):
        _refuse_keys(by, order, "a Dask array")
        if groups is not None:
            raise ValueError("groups is for DataFrames; an array's column chunks are its groups")
        return _array_oscillator(collection, period, missing)
    if isinstance(collection, dask.dataframe.Series):
        _refuse_keys(by, order, "a Dask Series")
        if groups is not None:
            raise ValueError("groups is for DataFrames; a Series is one series")
        return _series_oscillator(collection, period, missing)
    if isinstance(collection, dask.dataframe.DataFrame):
        if by is None:
            if order is not None:
                raise ValueError("order needs by: a wide DataFrame's rows are its bars, in order")
            if periods is not None:
                raise TypeError(
                    "a wide Dask DataFrame takes one period: its result for several would need "
                    "columns of (period, column), and Dask DataFrames have no MultiIndex columns; "
                    "pass frame.to_dask_array(lengths=True) (a periods axis last), or call "
                    "oscillator once a period"
                )
            return _wide_oscillator(collection, period, missing, groups)
        return _panel_oscillator(collection, period, by, order, missing, groups)
    raise TypeError(
        "collection must be a Dask array, Series or DataFrame; got "
        f"{type(collection).__name__} (kestrafin.oscillator takes data in memory)"
    )


def _refuse_keys(by, order, kind):
    if by is not None or order is not None:
        raise ValueError(f"by and order are column names of a panel DataFrame, not for {kind}")


# ---- what a task does: pure functions of the carried state and one partition ----------------


def _threads_per_task():
    """The native threads one task may use: those the worker gives a task, one by default."""
    threads = dask.config.get(THREADS_CONFIG, None)
    return 1 if threads is None else int(threads)


def _float32(values, name):
    """1-D values (numpy or pandas) as float32, converted as kestrafin.oscillator converts them."""
    return _kestrafin._float32(kestrafin._values(values, name))


def _advance_block(state, block, period, missing):
    """A Dask array block: 1-D (one series, carried in a Stream) or 2-D (a Streams keyed by the
    column's position in the block)."""
    if block.ndim == 1:
        stream = kestrafin.Stream(period, missing) if state is None else state
        return stream.advance(block)
    streams = kestrafin.Streams(period, missing) if state is None else state
    frame = pd.DataFrame(block, copy=False)
    carried, outputs = streams.advance(frame, threads=_threads_per_task())
    return carried, outputs.to_numpy()


def _advance_series(state, series, period, missing):
    stream = kestrafin.Stream(period, missing) if state is None else state
    carried, outputs = stream.advance(series)
    return carried, pd.Series(outputs, index=series.index, name=series.name, copy=False)


# Several periods: each period's own state carried beside the others', a tuple of them, and each
# task's outputs those of the periods' single-period tasks, a period a column (or a last axis).


def _advance_block_periods(state, block, periods, missing):
    states = (None,) * len(periods) if state is None else state
    done = [_advance_block(each, block, period, missing) for each, period in zip(states, periods)]
    outputs = np.empty(block.shape + (len(periods),), dtype=np.float32)
    for j, (_, part) in enumerate(done):
        outputs[..., j] = part
    return tuple(carried for carried, _ in done), outputs


def _advance_series_periods(state, series, periods, missing):
    states = (None,) * len(periods) if state is None else state
    done = [_advance_series(each, series, period, missing) for each, period in zip(states, periods)]
    outputs = np.empty((len(series), len(periods)), dtype=np.float32)
    for j, (_, part) in enumerate(done):
        outputs[:, j] = part.to_numpy()
    columns = pd.Index(periods, name="period")
    frame = pd.DataFrame(outputs, index=series.index, columns=columns, copy=False)
    return tuple(carried for carried, _ in done), frame


def _advance_panels_periods(state, pieces, first, by, order, periods, missing, categories=None):
    states = (None,) * len(periods) if state is None else state
    done = [
        _advance_panels(each, pieces, first, by, order, period, missing, categories)
        for each, period in zip(states, periods)
    ]
    outputs = []
    for position, piece in enumerate(pieces):
        part = np.empty((len(piece[0]), len(periods)), dtype=np.float32)
        for j, (_, parts) in enumerate(done):
            part[:, j] = parts[position][1][:, 0]
        outputs.append((piece[0], part))
    return tuple(carried for carried, _ in done), tuple(outputs)


def _panel_pieces(frame, partition, by, order, columns, groups, categories=None):
    """A panel partition sorted and cut into groups of symbols, as plain arrays that pickle fast.

    Returns one (rows, symbols, starts, times, values) per group, then frame's index: the row
    positions of the group's rows in (symbol, order) order, the symbol of each run of rows and
    where it starts, the first and the last order value of each run (None without an order
    column) and the rows' float32 values (rows x value columns). Past the checks here, only the
    state's hand-off needs order values: two a symbol, not one a row. A symbol's group comes
    from a hash of its label that is the same in every process. Rows of one symbol without an
    order column keep their row order. An order column of categories (the DataFrame's, given as
    categories) is taken by their order: each value as its category's position.
    """
    codes, symbols = kestrafin._factorized(
        frame[by], f"column {by!r}", checked=False, threads=_threads_per_task(), used=True
    )
    symbols = pd.Index(symbols, dtype=symbols.dtype, tupleize_cols=False)
    if (codes < 0).any():
        row = _row(partition, frame.index, int(np.flatnonzero(codes < 0)[0]))
        raise ValueError(f"{row} has no {by!r} key")
    rows = np.arange(len(frame))
    times = None
    if order is not None:
        times = frame[order].to_numpy()
        if pd.isna(times).any():
            row = _row(partition, frame.index, int(np.flatnonzero(pd.isna(times))[0]))
            raise ValueError(f"{row} has no {order!r} value")
        if categories is not None:
            times = _category_positions(times, categories, partition, order, frame.index)
        try:
            if not (times[1:] >= times[:-1]).all():  # read in time order, it needs no sort
                rows = np.argsort(times, kind="stable")
        except TypeError:
            raise TypeError(
                f"partition {partition}: column {order!r} holds {_kinds(times)} values, which do "
                "not compare with each other"
            ) from None
    group_of = (_symbol_hashes(symbols) % np.uint64(groups)).astype(np.intp)
    # Each symbol numbered within its group's run: a stable sort by this number keeps the time
    # order; in 16 bits where it fits, which numpy sorts by radix in one pass over the rows.
    rank = group_of * len(symbols) + np.arange(len(symbols))
    if groups * len(symbols) <= np.iinfo(np.uint16).max + 1:
        rank = rank.astype(np.uint16)
    rows = rows[np.argsort(rank[codes[rows]], kind="stable")]
    keys = codes[rows]
    if times is not None:
        times = times[rows]
        tied = np.flatnonzero((keys[1:] == keys[:-1]) & (times[1:] == times[:-1]))
        if len(tied):
            symbol, time = symbols[keys[tied[0]]], _shown(times[tied[0]], categories)
            raise ValueError(
                f"partition {partition}: {by} {symbol!r} has two rows with {order} {time}"
            )
    values = np.empty((len(frame), len(columns)), dtype=np.float32, order="F")
    for position, column in enumerate(columns):
        values[:, position] = _float32(frame[column], f"column {column!r}")[rows]
    starts = np.flatnonzero(np.r_[True, keys[1:] != keys[:-1]]) if len(keys) else keys
    bounds = np.searchsorted(group_of[keys], np.arange(groups + 1))
    if len(frame) <= np.iinfo(np.int32).max:
        rows = rows.astype(np.int32)  # half the bytes handed to the chains and back
    pieces = []
    for start, end in zip(bounds, bounds[1:]):
        runs = starts[(starts >= start) & (starts < end)]
        ends = np.append(runs[1:], end) - 1 if len(runs) else runs
        pieces.append(
            (
                rows[start:end],
                symbols.take(keys[runs]),
                runs - start,
                None if times is None else (times[runs], times[ends]),
                values[start:end],
            )
        )
    return tuple(pieces) + (frame.index,)


def _symbol_hashes(symbols):
    """A hash of each symbol that is the same in every process and for symbols that pandas holds
    equal: 10001 in an int64 partition, 10001.0 in a float64 one and 10001 among objects are one
    symbol, so one group; so are a time as datetime64 and as a Timestamp object. Numbers are
    hashed as float64 and times as their nanoseconds, where distinct symbols may share a hash,
    which only puts them in one group."""
    series = pd.Series(symbols.to_numpy(), dtype=symbols.dtype if _numpy(symbols.dtype) else None)
    if series.dtype == object:
        series = series.infer_objects()  # objects all numbers, or all times, as such a column
    kind = series.dtype.kind if _numpy(series.dtype) else None
    if kind in ("i", "u", "f", "b"):
        series = series.astype(np.float64) + 0.0  # -0.0 is 0.0
    elif kind in ("M", "m") or isinstance(series.dtype, pd.DatetimeTZDtype):
        series = pd.Series(series.array.asi8 if kind is None else series.to_numpy().view(np.int64))
    elif series.dtype == object:
        series = pd.Series(
            [
                float(value) + 0.0
                if isinstance(value, (int, float, np.integer, np.floating))
                and not isinstance(value, (bool, np.bool_))
                else value
                for value in series
            ],
            dtype=object,
        )
    return pd.util.hash_pandas_object(series, index=False).to_numpy()


def _numpy(dtype):
    return isinstance(dtype, np.dtype)


def _category_positions(values, categories, partition, order, index):
    """The position of each value among the order column's categories, which is how pandas sorts
    a categorical; ValueError for a value that is not one of them."""
    positions = pd.Categorical(values, categories=categories).codes.astype(np.int64)
    if (positions < 0).any():
        at = int(np.flatnonzero(positions < 0)[0])
        raise ValueError(
            f"{_row(partition, index, at)} has {order} {values[at]!r}, which is not one of the "
            "column's categories"
        )
    return positions


def _row(partition, index, position):
    """A row of a partition for a message: its position there and its index label."""
    return f"partition {partition}, row {position} (index label {index[position]!r})"


def _shown(time, categories):
    """An order value for a message: a category's label, not its position."""
    return time if categories is None else categories[int(time)]


def _advance_panel(state, piece, partition, by, order, period, missing, categories=None):
    """(state after piece, (its row positions, its outputs)) for one group of a panel partition.

    state is (a Streams keyed by symbol for each value column, each symbol's last order value as
    a Series, or None without an order column); None before the first partition. It is copied,
    never changed.
    """
    rows, symbols, starts, times, values = piece
    if state is None:
        last = None if times is None else pd.Series(times[0][:0], index=pd.Index([], dtype=object))
        state = (tuple(kestrafin.Streams(period, missing) for _ in range(values.shape[1])), last)
    streams, last = state
    labels = symbols
    ends = np.append(starts[1:], len(rows)) if len(starts) else starts
    if times is not None:
        firsts, lasts = times
        _refuse_going_back(last, labels, firsts, partition, by, order, categories)
        updated = pd.Series(lasts, index=labels)
        last = pd.concat([last[~last.index.isin(labels)], updated])
    keys = labels.repeat(ends - starts)
    threads = _threads_per_task()
    outputs = np.empty(values.shape, dtype=np.float32, order="F")
    advanced = []
    for column, carried in enumerate(streams):
        carried, outputs[:, column] = carried.advance(values[:, column], by=keys, threads=threads)
        advanced.append(carried)
    return (tuple(advanced), last), (rows, outputs)


def _batches(partitions, largest):
    """(first partition, count) of each chain step: steps of `largest` partitions, but halving
    towards the end (..., 4, 2, 1), so that the last step, which waits for the last partition,
    is short."""
    sizes = []
    size, left = 1, partitions
    while left > 0:
        sizes.append(min(size, left))
        left -= sizes[-1]
        size = min(2 * size, largest)
    starts = np.cumsum([0] + sizes[::-1])
    return list(zip(starts[:-1].tolist(), sizes[::-1]))


def _advance_panels(state, pieces, first, by, order, period, missing, categories=None):
    """(state after pieces, their outputs) for one group of consecutive panel partitions, the
    first of them partition number first."""
    outputs = []
    for partition, piece in enumerate(pieces, first):
        state, done = _advance_panel(
            state, piece, partition, by, order, period, missing, categories
        )
        outputs.append(done)
    return state, tuple(outputs)


def _output_of(step, position):
    """The outputs of the partition at position in a chain step's partitions."""
    return step[1][position]


def _refuse_going_back(last, labels, firsts, partition, by, order, categories=None):
    """ValueError where a symbol's first order value in a partition is not after its last one in
    the partitions before."""
    where = last.index.get_indexer(labels)
    known = np.flatnonzero(where >= 0)
    if not len(known):
        return
    priors = last.to_numpy()[where[known]]
    try:
        back = np.flatnonzero(~(firsts[known] > priors))
    except TypeError:
        raise TypeError(
            f"partition {partition}: column {order!r} holds {_kinds(firsts[known])} values, which "
            f"do not compare with the {_kinds(priors)} values of earlier partitions; give the "
            "column one dtype in every partition"
        ) from None
    if len(back):
        at = back[0]
        raise ValueError(
            f"partition {partition} goes back in time: {by} {labels[known[at]]!r} has {order} "
            f"{_shown(firsts[known[at]], categories)} there, not after "
            f"{_shown(priors[at], categories)} in an earlier partition"
        )


def _kinds(values):
    """What an order column holds, for a message: its dtype, or its values' types for objects."""
    if values.dtype != object:
        return str(values.dtype)
    return " and ".join(sorted({type(value).__name__ for value in values}))


def _rows_together(pieces, index, columns):
    """The outputs of a panel partition's groups, at their rows, as a frame of the value columns."""
    outputs = np.empty((len(index), len(columns)), dtype=np.float32)
    for rows, part in pieces:
        outputs[rows] = part
    return pd.DataFrame(outputs, index=index, columns=columns, copy=False)


def _column_blocks(frame, partition, columns, groups):
    """A wide partition's values as float32 (as kestrafin.oscillator converts them), cut into
    groups of consecutive columns, then its index. Only arrays go on to the chains, never frames:
    distributed measures every frame a task gives column by column, which for a frame of 20,000
    columns takes longer than the oscillator over it."""
    if not frame.columns.equals(columns):
        raise ValueError(
            f"partition {partition} has columns {list(frame.columns)[:5]!r}..., not the "
            f"DataFrame's {list(columns)[:5]!r}...: each column is a series across partitions"
        )
    values = kestrafin._values(frame, "values")
    with np.errstate(over="ignore"):
        values = np.asarray(values).astype(np.float32, copy=False)
    bounds = np.linspace(0, frame.shape[1], groups + 1).astype(np.intp)
    return tuple(values[:, start:end] for start, end in zip(bounds, bounds[1:])) + (frame.index,)


def _columns_together(blocks, index, columns):
    """The outputs of a wide partition's groups of columns as one float32 frame."""
    outputs = np.concatenate(blocks, axis=1) if len(blocks) > 1 else blocks[0]
    return pd.DataFrame(outputs, index=index, columns=columns, copy=False)


# ---- the graphs: one chain of state tasks per group, one task per partition -------------------


def _chain(layer, name, inputs, advance, arguments):
    """Adds to layer the tasks that carry state through inputs (keys, in time order).

    Task (name + "-advance", *suffix) advances the state of the task before it with one input,
    giving (state, outputs); (name + "-state", *suffix) and (name + "-part", *suffix) pick each
    out, so that the next step is handed the state alone, never the outputs. Returns the keys of
    the outputs.
    """
    state = None
    outputs = []
    for key in inputs:
        suffix = key[1:]
        step = (name + "-advance",) + suffix
        layer[step] = (advance, state, key) + tuple(arguments)
        state = (name + "-state",) + suffix
        layer[state] = (operator.getitem, step, 0)
        outputs.append((name + "-part",) + suffix)
        layer[outputs[-1]] = (operator.getitem, step, 1)
    return outputs


def _array_oscillator(array, period, missing):
    if array.ndim not in (1, 2):
        raise ValueError(f"a Dask array must be 1-D or 2-D (bars x series); got {array.ndim}-D")
    if array.dtype.kind not in "iuf":
        raise TypeError(
            f"values must be real numbers (integers or floating point); got {array.dtype}"
        )
    name = "kestrafin-oscillator-" + tokenize(array, period, missing)
    keys = array.__dask_keys__()  # nested lists: keys[i] (1-D) or keys[i][j] (2-D)
    swept = isinstance(period, tuple)
    advance = _advance_block_periods if swept else _advance_block
    last = (0,) if swept else ()  # the one chunk of the periods axis
    layer = {}
    if array.ndim == 1:
        parts = _chain(layer, name, keys, advance, (period, missing))
        layer.update({(name, i) + last: part for i, part in enumerate(parts)})
    else:
        for j in range(len(array.chunks[1])):
            column = [row[j] for row in keys]
            parts = _chain(layer, name, column, advance, (period, missing))
            layer.update({(name, i, j) + last: part for i, part in enumerate(parts)})
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[array])
    chunks = array.chunks + (((len(period),),) if swept else ())
    meta = np.empty((0,) * len(chunks), dtype=np.float32)
    return dask.array.Array(graph, name, chunks=chunks, dtype=np.float32, meta=meta)


def _frame_result(layer, name, frame, keys, meta):
    """The collection whose partition i is the task at keys[i] (renamed (name, i), what a Dask
    DataFrame's partitions are named): no task of its own that would hand each partition on, so
    that distributed measures and stores each output frame once."""
    for i, key in enumerate(keys):
        layer[(name, i)] = layer.pop(key)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[frame])
    return dask.dataframe.core.new_dd_object(graph, name, meta, frame.divisions)


def _series_oscillator(series, period, missing):
    _refuse_unreal(series._meta.to_frame())
    name = "kestrafin-oscillator-" + tokenize(series, period, missing)
    layer = {}
    if isinstance(period, tuple):
        advance = _advance_series_periods
        columns = pd.Index(period, name="period")
        meta = pd.DataFrame(
            np.empty((0, len(period)), dtype=np.float32), index=series._meta.index, columns=columns
        )
    else:
        advance = _advance_series
        meta = series._meta.astype(np.float32)
    parts = _chain(layer, name, series.__dask_keys__(), advance, (period, missing))
    return _frame_result(layer, name, series, parts, meta)


def _wide_oscillator(frame, period, missing, groups):
    _refuse_unreal(frame._meta)
    if not frame.columns.is_unique:
        twice = frame.columns[frame.columns.duplicated()][0]
        raise ValueError(f"a wide DataFrame's columns are its series; {twice!r} comes twice")
    groups = min(_groups(groups), max(1, len(frame.columns)))
    name = "kestrafin-oscillator-" + tokenize(frame, period, missing, groups)
    columns = frame._meta.columns
    layer = {}
    splits = []
    for i, key in enumerate(frame.__dask_keys__()):
        splits.append((name + "-split", i))
        layer[splits[-1]] = (_column_blocks, key, i, columns, groups)
    chains = []
    for group in range(groups):
        pieces = []
        for i, split in enumerate(splits):
            pieces.append((name + "-piece", group, i))
            layer[pieces[-1]] = (operator.getitem, split, group)
        chains.append(_chain(layer, name, pieces, _advance_block, (period, missing)))
    parts = []
    for i, outputs in enumerate(zip(*chains)):
        index = (name + "-index", i)
        layer[index] = (operator.getitem, splits[i], groups)
        parts.append((name + "-together", i))
        layer[parts[-1]] = (_columns_together, list(outputs), index, columns)
    return _frame_result(layer, name, frame, parts, frame._meta.astype(np.float32))


def _panel_oscillator(frame, period, by, order, missing, groups):
    for role, column in (("by", by), ("order", order)):
        if column is not None and column not in frame.columns:
            raise ValueError(f"{role}={column!r} is not a column of the DataFrame")
    if order is not None and order == by:
        raise ValueError(f"by and order must be two columns; both are {by!r}")
    columns = [column for column in frame.columns if column not in (by, order)]
    if not columns:
        raise ValueError(f"the DataFrame has no value column besides by={by!r} and order={order!r}")
    _refuse_unreal(frame._meta[columns])
    swept = isinstance(period, tuple)
    if swept and len(columns) > 1:
        raise TypeError(
            f"a panel with several periods gives a column a period, so it takes one value column; "
            f"this one has {columns!r}: select one (frame[[by, order, column]]), or call "
            "oscillator once a period (Dask DataFrames have no MultiIndex columns)"
        )
    categories = _order_categories(frame, order)
    groups = _groups(groups)
    name = "kestrafin-oscillator-" + tokenize(frame, period, by, order, missing, groups)
    layer = {}
    splits = []
    for i, key in enumerate(frame.__dask_keys__()):
        splits.append((name + "-split", i))
        layer[splits[-1]] = (_panel_pieces, key, i, by, order, columns, groups, categories)
    # A step of a group's chain takes up to `groups` consecutive partitions: with as many groups
    # as the cluster has threads, a step's partitions are read in about the time one worker
    # reads one, so a chain whose every step waits for a busy worker still keeps up the reads.
    # Past CHAIN_STEPS x groups partitions a step takes more, so that a chain has about
    # CHAIN_STEPS steps: each step waits a hand-off of its state (milliseconds to tens of them on
    # a busy cluster), which thousands of steps one after the other would add up.
    largest = max(groups, -(-len(splits) // CHAIN_STEPS))
    meta = frame._meta[columns].astype(np.float32)
    labels = columns
    if swept:
        labels = pd.Index(period, name="period")
        meta = pd.DataFrame(
            np.empty((0, len(period)), dtype=np.float32), index=meta.index, columns=labels
        )
    arguments = (by, order, period, missing, categories)
    parts = []
    for number, (start, batch) in enumerate(_batches(len(splits), largest)):
        for group in range(groups):
            pieces = []
            for i in range(start, start + batch):
                pieces.append((name + "-piece", group, i))
                layer[pieces[-1]] = (operator.getitem, splits[i], group)
            step = (name + "-advance", group, number)
            before = (name + "-state", group, number - 1) if number else None
            advance = _advance_panels_periods if swept else _advance_panels
            layer[step] = (advance, before, pieces, start) + arguments
            layer[(name + "-state", group, number)] = (operator.getitem, step, 0)
        for i in range(start, start + batch):
            index = (name + "-index", i)
            layer[index] = (operator.getitem, splits[i], groups)
            outputs = []
            for group in range(groups):
                outputs.append((name + "-part", group, i))
                step = (name + "-advance", group, number)
                layer[outputs[-1]] = (_output_of, step, i - start)
            parts.append((name + "-together", i))
            layer[parts[-1]] = (_rows_together, outputs, index, labels)
    return _frame_result(layer, name, frame, parts, meta)


def _order_categories(frame, order):
    """The categories of a categorical order column, by whose order its rows are taken (None for
    any other column); TypeError where Dask does not know them."""
    if order is None or not isinstance(frame._meta[order].dtype, pd.CategoricalDtype):
        return None
    if not dask.dataframe.utils.has_known_categories(frame[order]):
        raise TypeError(
            f"order={order!r} is a categorical whose categories Dask does not know, and rows are "
            f"taken by their order: give them (frame[{order!r}].cat.as_known(), or "
            "set_categories)"
        )
    return frame._meta[order].cat.categories


# About the most steps of a panel's chain: a step takes more partitions on a longer panel.
CHAIN_STEPS = 64

# The most chains a DataFrame is split into by default: each group adds a few tasks a partition
# (its piece, its step and its outputs), so that a default of the cluster's threads would make a
# graph of partitions x threads tasks, most of them waiting on a chain; four chains keep a graph
# near a dozen tasks a partition on any cluster, while the partitions' reads and splits, which
# are most of the work, run on every worker.
DEFAULT_GROUPS = 4


def _groups(groups):
    """groups, or by default the threads of the current distributed client up to DEFAULT_GROUPS
    (1 without a client)."""
    if groups is not None:
        return groups
    try:
        from distributed import default_client
    except ImportError:
        return 1
    try:
        client = default_client()
    except ValueError:
        return 1
    return max(1, min(DEFAULT_GROUPS, sum(client.nthreads().values())))


def _refuse_unreal(meta):
    refused = [
        f"column {label!r} has dtype {dtype}"
        for label, dtype in meta.dtypes.items()
        if not kestrafin._real_dtype(dtype)
    ]
    if refused:
        raise TypeError(
            "values must be real numbers (integers or floating point); " + ", ".join(refused)
        )
