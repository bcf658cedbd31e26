"""kestrafin.dask on a cluster of worker processes against the single-machine result, bit for bit.

Every collection runs on a LocalCluster of two worker processes (so each carried state is pickled
from one process to the other), at the partitionings of PARTITIONINGS.
"""

import ast
import os
import subprocess
import sys
import warnings
from pathlib import Path

import cloudpickle
import dask
import dask.array as da
import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd
import pytest

import kestrafin
import kestrafin.dask
from support import assert_same_values, random_walk

PERIOD = 20
BARS = 120
WARM_UP = kestrafin.FIRST_OUTPUT_BAR

# name: the lengths of the partitions along the bar axis, oldest first
PARTITIONINGS = {
    "one partition": (BARS,),
    "many": (12,) * 10,
    "a split every 7 bars": (7,) * 17 + (1,),
    "a partition of 0 rows": (60, 0, 60),
    "partitions shorter than the warm-up": (30, 20, 1, 69),
}


@pytest.fixture(scope="module")
def client():
    # Workers unpickle this module's functions by value: they cannot import the test folder.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    with distributed.LocalCluster(
        processes=True, n_workers=2, threads_per_worker=1, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client
    cloudpickle.unregister_pickle_by_value(sys.modules[__name__])


def universe(missing):
    """BARS x 4 float32 series; under skip with NaN at the head, in the middle and at the end."""
    values = np.stack([random_walk(BARS, seed) for seed in range(4)], axis=1)
    if missing == "skip":
        values[:9, 0] = np.nan
        values[40:47, 1] = np.nan
        values[60::5, 2] = np.nan
        values[-3:, 3] = np.nan
    return values


def single_machine(values, missing):
    """kestrafin.oscillator over the whole of values, in memory, as numpy."""
    return np.asarray(kestrafin.oscillator(values, PERIOD, missing=missing))


def bounds(lengths):
    ends = np.cumsum(lengths)
    return list(zip((ends - lengths).tolist(), ends.tolist()))


def partitioned(frame, lengths):
    """frame (pandas) as a Dask collection with partitions of these lengths, divisions known."""
    parts = [dask.delayed(frame.iloc[start:end]) for start, end in bounds(lengths)]
    starts = [frame.index[min(start, len(frame) - 1)] for start, _ in bounds(lengths)]
    return dd.from_delayed(parts, meta=frame.iloc[:0], divisions=starts + [frame.index[-1]])


# name: (collection of BARS x 4 float32 values in partitions of these lengths, groups, the same
# values in memory)
KINDS = {
    "2-D array, columns in chunks of 2": (
        lambda v, lengths: da.from_array(v, (lengths, 2)), None, lambda v: v
    ),
    "1-D array": (lambda v, lengths: da.from_array(v[:, 1], (lengths,)), None, lambda v: v[:, 1]),
    "wide DataFrame": (
        lambda v, lengths: partitioned(dates_frame(v), lengths), 1, lambda v: dates_frame(v)
    ),
    "wide DataFrame in 3 groups": (
        lambda v, lengths: partitioned(dates_frame(v), lengths), 3, lambda v: dates_frame(v)
    ),
    "Series": (
        lambda v, lengths: partitioned(dates_frame(v)["b"], lengths), None,
        lambda v: dates_frame(v)["b"],
    ),
}


def dates_frame(values):
    return pd.DataFrame(
        values, columns=list("abcd"), index=pd.date_range("2024-01-01", periods=len(values))
    )


def computed_at_every_partitioning(make):
    """(partitioning, collection, lazy result, computed result) for each of PARTITIONINGS, the
    results computed together in one round trip to the cluster."""
    made = {name: make(lengths) for name, lengths in PARTITIONINGS.items()}
    computed = dask.compute(*(result for _, result in made.values()))
    return [(name, *made[name], done) for name, done in zip(made, computed)]


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("kind", KINDS)
def test_each_collection_gives_the_single_machine_bits(client, kind, missing):
    values = universe(missing)
    make, groups, in_memory = KINDS[kind]
    given = in_memory(values)

    def oscillator_of(lengths):
        collection = make(values, lengths)
        result = kestrafin.dask.oscillator(collection, PERIOD, missing=missing, groups=groups)
        return collection, result

    for partitioning, collection, result, computed in computed_at_every_partitioning(oscillator_of):
        if isinstance(collection, da.Array):
            assert result.chunks == collection.chunks and result.dtype == np.float32, partitioning
        else:
            assert result.divisions == collection.divisions, partitioning
            assert computed.index.equals(given.index), partitioning
            frame = computed.to_frame() if kind == "Series" else computed
            assert list(frame.columns) == (["b"] if kind == "Series" else list("abcd"))
            assert (frame.dtypes == np.float32).all() and result._meta.equals(computed.iloc[:0])
            computed = computed.to_numpy()
        assert_same_values(computed, single_machine(given, missing))


SYMBOLS = ["AAA", "BBB", "CCC", "DDD"]


def panel(missing, symbols=SYMBOLS, seed=5):
    """A long panel in date order, each date's symbols shuffled: AAA every bar, BBB delisted at
    bar 80, CCC listed at bar 70 (fewer bars than the warm-up), DDD from bar 10 with a missing
    row every 9 bars; under skip AAA and DDD have NaN closes besides."""
    values = universe(missing)
    present = np.ones((BARS, 4), dtype=bool)
    present[80:, 1] = False
    present[:70, 2] = False
    present[:10, 3] = False
    present[::9, 3] = False
    dates = pd.date_range("2024-01-01", periods=BARS)
    bar, column = np.nonzero(present)
    long = pd.DataFrame(
        {"date": dates[bar], "symbol": np.array(symbols)[column], "close": values[bar, column]}
    )
    shuffled = long.sample(frac=1, random_state=seed)
    return shuffled.sort_values("date", kind="stable").reset_index(drop=True)


def panel_partitions(long, lengths, shuffle_inside):
    """long in partitions of these many dates each, their rows shuffled inside each partition."""
    dates = long["date"].drop_duplicates().to_numpy()
    parts = []
    for number, (start, end) in enumerate(bounds(lengths)):
        rows = long[long["date"].isin(dates[start:end])]
        if shuffle_inside:
            rows = rows.sample(frac=1, random_state=number)
        parts.append(rows)
    return parts


@pytest.mark.parametrize(
    "missing, order, shuffle_inside, groups, symbols",
    [
        # rows of a symbol out of date order inside a partition
        ("propagate", "date", True, 1, SYMBOLS),
        # gaps under skip, symbols in independent groups
        ("skip", "date", True, 3, SYMBOLS),
        # no order column: each symbol's rows in row order; integer symbols
        ("propagate", None, False, 2, [30, 10, 40, 20]),
    ],
)
def test_a_panel_gives_each_symbols_single_machine_bits(
    client, missing, order, shuffle_inside, groups, symbols
):
    long = panel(missing, symbols)

    def oscillator_of(lengths):
        parts = panel_partitions(long, lengths, shuffle_inside)
        given = [part if order else part.drop(columns="date") for part in parts]
        collection = dd.from_delayed([dask.delayed(part) for part in given], meta=given[0].iloc[:0])
        return pd.concat(parts), kestrafin.dask.oscillator(
            collection, PERIOD, by="symbol", order=order, missing=missing, groups=groups
        )

    for partitioning, rows, result, computed in computed_at_every_partitioning(oscillator_of):
        assert computed.index.equals(rows.index) and list(computed.columns) == ["close"]
        assert computed.dtypes["close"] == np.float32, partitioning
        expected = kestrafin.oscillator(
            rows["close"], PERIOD, by=rows["symbol"], order=rows["date"], missing=missing
        )
        assert_same_values(computed["close"].to_numpy(), expected.to_numpy())


# name: periods given together
PERIOD_LISTS = {
    "one period": [20],
    "two": [10, 20],
    "5 to 100": range(5, 101),
    "unsorted": [40, 7, 100, 13],
    # where the smoother's weights change sign and its gain passes 1
    "1, 2 and 3": (3, 1, 2),
    # a period whose gain is 0, beside a short one
    "a huge period": np.array([2**31 - 1, 5]),
}

# name: (collection of universe(missing) in partitions of these lengths, its first value column in
# memory, kestrafin.oscillator of that for one period)
SWEPT_KINDS = {
    "1-D array": (lambda v, lengths: da.from_array(v[:, 1], (lengths,)), lambda v: v[:, 1]),
    "2-D array, columns in chunks of 3": (
        lambda v, lengths: da.from_array(v, (lengths, 3)), lambda v: v
    ),
    "Series": (
        lambda v, lengths: partitioned(dates_frame(v)["b"], lengths), lambda v: dates_frame(v)["b"]
    ),
}


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("kind", SWEPT_KINDS)
def test_each_period_of_a_list_gives_its_single_machine_bits(client, kind, missing):
    values = universe(missing)
    make, in_memory = SWEPT_KINDS[kind]
    given = in_memory(values)
    made = {}
    for name, periods in PERIOD_LISTS.items():
        for partitioning in ("a split every 7 bars", "partitions shorter than the warm-up"):
            collection = make(values, PARTITIONINGS[partitioning])
            result = kestrafin.dask.oscillator(collection, periods, missing=missing)
            made[name, partitioning] = (collection, result)
    computed = dask.compute(*(result for _, result in made.values()))
    for ((name, _), (collection, result)), done in zip(made.items(), computed):
        periods = [int(period) for period in PERIOD_LISTS[name]]
        whole = kestrafin.oscillator(given, PERIOD_LISTS[name], missing=missing)
        if isinstance(collection, da.Array):
            assert result.chunks == collection.chunks + ((len(periods),),), name
            assert done.dtype == np.float32 and done.shape == whole.shape, name
        else:
            assert result.divisions == collection.divisions, name
            assert done.index.equals(whole.index) and done.columns.equals(whole.columns), name
            assert done.columns.name == "period" and result._meta.equals(done.iloc[:0]), name
            done = done.to_numpy()
        for j, period in enumerate(periods):
            alone = np.asarray(kestrafin.oscillator(given, period, missing=missing))
            assert_same_values(done[..., j], alone)


@pytest.mark.parametrize("missing", ["propagate", "skip"])
def test_a_panel_gives_a_column_a_period_each_its_single_machine_bits(client, missing):
    long = panel(missing)
    periods = [40, 3, 1, 2**31 - 1, 20]
    parts = panel_partitions(long, PARTITIONINGS["partitions shorter than the warm-up"], True)
    collection = dd.from_delayed([dask.delayed(part) for part in parts], meta=parts[0].iloc[:0])
    result = kestrafin.dask.oscillator(
        collection, periods, by="symbol", order="date", missing=missing, groups=2
    )
    computed = result.compute()
    rows = pd.concat(parts)
    assert computed.index.equals(rows.index)
    assert computed.columns.equals(pd.Index(periods, name="period"))
    assert (computed.dtypes == np.float32).all() and result._meta.equals(computed.iloc[:0])
    for period in periods:
        expected = kestrafin.oscillator(
            rows["close"], period, by=rows["symbol"], order=rows["date"], missing=missing
        )
        assert_same_values(computed[period].to_numpy(), expected.to_numpy())


def two_partitions(first, second):
    columns = ["date", "symbol", "close"]
    parts = [
        pd.DataFrame(rows, columns=columns).astype({"date": "i8", "close": "f8"})
        for rows in (first, second)
    ]
    return dd.from_delayed([dask.delayed(part) for part in parts], meta=parts[0].iloc[:0])


@pytest.mark.parametrize(
    "first, second, message",
    [
        (
            [(3, "AAA", 1.0), (4, "AAA", 2.0)],
            [(2, "AAA", 3.0)],
            "partition 1 goes back in time: symbol 'AAA' has date 2 there, not after 4",
        ),
        (
            [(3, "AAA", 1.0), (4, "BBB", 2.0)],
            [(3, "AAA", 3.0)],
            "partition 1 goes back in time: symbol 'AAA' has date 3 there, not after 3",
        ),
        (
            [(3, "AAA", 1.0), (3, "AAA", 2.0)],
            [],
            "partition 0: symbol 'AAA' has two rows with date 3",
        ),
        (
            [(3, "AAA", 1.0)],
            [(4, "AAA", 2.0), (4, None, 3.0)],
            r"partition 1, row 1 \(index label 1\) has no 'symbol' key",
        ),
    ],
)
def test_a_panel_going_back_in_time_is_refused(client, first, second, message):
    collection = two_partitions(first, second)
    result = kestrafin.dask.oscillator(collection, PERIOD, by="symbol", order="date")
    with pytest.raises(ValueError, match=message):
        result.compute()


@pytest.mark.parametrize(
    "kind, groups, steps",
    [
        # a wide frame: a step per partition and group
        ("wide", 1, 5),
        ("wide", 3, 5),
        # a panel: a step per partition at first and last, of two partitions in between
        ("panel", 2, 3),
    ],
)
def test_the_state_is_carried_by_a_chain_of_steps_per_group(kind, groups, steps):
    if kind == "wide":
        collection, keys = dd.from_pandas(dates_frame(universe("propagate")), npartitions=5), {}
    else:
        keys = {"by": "symbol", "order": "date"}
        collection = dd.from_pandas(panel("propagate"), npartitions=5)
    result = kestrafin.dask.oscillator(collection, PERIOD, groups=groups, **keys)
    graph = dict(result.__dask_graph__())
    chain = [key for key in graph if isinstance(key, tuple) and key[0].endswith("-advance")]
    assert len(chain) == steps * groups
    for step in chain:
        name, number = step[0][: -len("-advance")], step[-1]
        before = (name + "-state",) + step[1:-1] + (number - 1,)
        inputs = dask.core.get_dependencies(graph, step)
        assert number == 0 or before in inputs
        assert not any(key[0].endswith("-state") and key != before for key in inputs)
        assert dask.core.get_dependencies(graph, (name + "-state",) + step[1:]) == {step}


def partitions_of(*parts):
    """A Dask DataFrame of these pandas partitions as they are, dtypes and all (as from_map or
    from_delayed over files of other dtypes gives them)."""
    return dd.from_delayed([dask.delayed(part) for part in parts], meta=parts[0].iloc[:0], verify_meta=False)


# How the second of two partitions holds the symbol ids that the first holds as int64 (or, for
# times, as datetime64): one symbol each by pandas' equality, whatever the dtype.
SYMBOL_KINDS = {
    "float64": lambda ids, later: ids.astype(np.float64) if later else ids,
    "objects": lambda ids, later: ids.astype(object) if later else ids,
    "int32": lambda ids, later: ids.astype(np.int32) if later else ids,
    "times as datetime64, then objects": lambda ids, later: pd.Series(
        pd.to_datetime(ids, unit="D")
    ).astype(object if later else "datetime64[ns]"),
}


def symbol_ids_of(kind):
    """Two partitions of symbol ids 10001 and 10002, the second's held as SYMBOL_KINDS[kind]."""
    rng = np.random.default_rng(3)
    parts = []
    for part, ids in enumerate([np.array([10001, 10002] * 60), np.array([10001, 10002] * 40)]):
        parts.append(
            pd.DataFrame(
                {
                    "date": np.arange(len(ids)) // 2 + 1000 * part,
                    "symbol": np.asarray(SYMBOL_KINDS[kind](ids, part == 1)),
                    "close": 100 + np.cumsum(rng.integers(-3, 4, len(ids))) / 8,
                }
            )
        )
    return parts


@pytest.mark.parametrize("kind", SYMBOL_KINDS)
@pytest.mark.parametrize("order", [None, "date"])
def test_a_symbol_is_one_symbol_whatever_its_dtype_in_each_partition(kind, order):
    parts = symbol_ids_of(kind)
    whole = pd.concat(parts, ignore_index=True)
    keys = whole["symbol"].astype(parts[0]["symbol"].dtype)
    expected = kestrafin.oscillator(whole["close"], PERIOD, by=keys)
    with dask.config.set(scheduler="sync"), warnings.catch_warnings():
        warnings.simplefilter("error")
        for groups in (1, 2, 3, 5):
            result = kestrafin.dask.oscillator(
                partitions_of(*parts), PERIOD, by="symbol", order=order, groups=groups
            ).compute()
            assert_same_values(result["close"].to_numpy(), expected.to_numpy())


@pytest.mark.parametrize(
    "second, says",
    [
        (["2020-01-03", "2020-01-04"], "partition 1: column 'date' holds str values, which do not compare with the int64"),
        ([3, "2020-01-04"], "partition 1: column 'date' holds int and str values, which do not compare with each other"),
    ],
)
def test_an_order_of_other_kinds_is_refused_naming_its_partition(second, says):
    first = pd.DataFrame({"date": [1, 2], "symbol": ["A", "A"], "close": [1.0, 2.0]})
    parts = partitions_of(first, first.assign(date=pd.Series(second, dtype=object)))
    result = kestrafin.dask.oscillator(parts, PERIOD, by="symbol", order="date")
    with dask.config.set(scheduler="sync"), pytest.raises(TypeError, match=says):
        result.compute()


def test_an_ordered_categorical_order_is_taken_by_its_categories():
    """Days whose labels sort the other way round from their categories, in two partitions."""
    labels = [f"day {day:03d}" for day in range(100)][::-1]
    parts = symbol_ids_of("int32")
    for part, first in zip(parts, (0, 60)):
        days = part["date"] % 1000 + first  # 0 to 59, then 60 to 99
        part["date"] = pd.Categorical([labels[day] for day in days], categories=labels, ordered=True)
    whole = pd.concat(parts, ignore_index=True)
    expected = kestrafin.oscillator(whole["close"], PERIOD, by=whole["symbol"], order=whole["date"])
    with dask.config.set(scheduler="sync"):
        result = kestrafin.dask.oscillator(partitions_of(*parts), PERIOD, by="symbol", order="date", groups=2)
        assert_same_values(result.compute()["close"].to_numpy(), expected.to_numpy())


def test_a_wide_partition_of_other_columns_is_refused_naming_it():
    first = pd.DataFrame({"a": np.ones(60), "b": np.ones(60)})
    result = kestrafin.dask.oscillator(partitions_of(first, first[["b", "a"]]), PERIOD)
    with dask.config.set(scheduler="sync"), pytest.raises(
        ValueError, match=r"partition 1 has columns \['b', 'a'\]\.\.\., not the DataFrame's \['a', 'b'\]"
    ):
        result.compute()


class ManyThreads:
    """A client of a large cluster, as default_client() gives it."""

    def nthreads(self):
        return {f"worker-{i}": 1 for i in range(256)}


@pytest.mark.parametrize("kind", ["wide", "panel"])
def test_the_default_groups_keep_a_few_tasks_a_partition_on_a_large_cluster(monkeypatch, kind):
    monkeypatch.setattr(distributed, "default_client", lambda: ManyThreads())
    if kind == "wide":
        wide = pd.DataFrame(np.ones((BARS, 300)), columns=[f"S{i}" for i in range(300)])
        collection, keys = dd.from_pandas(wide, npartitions=40), {}
    else:
        keys = {"by": "symbol", "order": "date"}
        collection = dd.from_pandas(panel("propagate"), npartitions=40)
    result = kestrafin.dask.oscillator(collection, PERIOD, **keys)
    own = [key for key in result.__dask_graph__() if isinstance(key, tuple) and "kestrafin" in key[0]]
    assert len(own) <= 20 * collection.npartitions


def test_the_scheduler_sees_what_a_chains_state_weighs():
    """A state of many streams weighs more than a day's piece of their rows, so that the next
    step runs where the state is rather than moving it."""
    wide = pd.DataFrame(np.ones((60, 5000)), columns=[f"S{i}" for i in range(5000)])
    state = (tuple([kestrafin.Streams.from_history(wide, PERIOD)]), None)
    assert dask.sizeof.sizeof(state) > 5000 * kestrafin.Stream.SAVED_BYTES
    assert dask.sizeof.sizeof(kestrafin.Stream(PERIOD)) > kestrafin.Stream.SAVED_BYTES


def load(frame, start, end, marker):
    return frame.iloc[start:end]


def load_killing_its_worker_once(frame, start, end, marker):
    """Rows start to end of frame; the first time, the worker process running it dies instead."""
    if not os.path.exists(marker):
        Path(marker).touch()
        os._exit(1)
    return frame.iloc[start:end]


def test_a_worker_killed_mid_run_gives_the_same_bits_after_the_retry(client, tmp_path):
    frame = dates_frame(universe("propagate"))
    marker = str(tmp_path / "killed")
    parts = [
        dask.delayed(load_killing_its_worker_once if start == 60 else load)(
            frame, start, end, marker
        )
        for start, end in bounds((12,) * 10)
    ]
    collection = dd.from_delayed(parts, meta=frame.iloc[:0])
    computed = client.compute(kestrafin.dask.oscillator(collection, PERIOD, groups=2)).result()
    assert os.path.exists(marker)
    assert_same_values(computed.to_numpy(), single_machine(frame, "propagate"))


def set_threads(threads):
    dask.config.set({kestrafin.dask.THREADS_CONFIG: threads})


def test_a_task_uses_the_threads_its_worker_gives_it(client):
    assert client.submit(kestrafin.dask._threads_per_task, pure=False).result() == 1
    values = universe("skip")
    client.run(set_threads, 3)
    try:
        assert client.submit(kestrafin.dask._threads_per_task, pure=False).result() == 3
        result = kestrafin.dask.oscillator(da.from_array(values, (50, 4)), PERIOD, missing="skip")
        assert_same_values(result.compute(), single_machine(values, "skip"))
    finally:
        client.run(set_threads, None)


@pytest.mark.parametrize(
    "collection, arguments, error, message",
    [
        (np.zeros(60), {}, TypeError, "Dask array, Series or DataFrame; got ndarray"),
        (da.zeros(60), {"period": 0}, ValueError, "period"),
        (da.zeros(60), {"missing": "drop"}, ValueError, "missing must be 'propagate' or 'skip'"),
        (da.zeros(60), {"by": "symbol"}, ValueError, "not for a Dask array"),
        (da.zeros((2, 2, 2)), {}, ValueError, "1-D or 2-D"),
        (da.from_array(np.array(["a"])), {}, TypeError, "real numbers"),
        (
            dd.from_pandas(pd.DataFrame({"a": [1.0], "b": ["x"]}), 1),
            {},
            TypeError,
            "column 'b' has dtype object",
        ),
        (
            dd.from_pandas(pd.DataFrame({"symbol": ["x"], "close": [1.0]}), 1),
            {"by": "ticker"},
            ValueError,
            "by='ticker' is not a column",
        ),
        (
            dd.from_pandas(pd.DataFrame({"symbol": ["x"]}), 1),
            {"by": "symbol"},
            ValueError,
            "no value column",
        ),
        (dd.from_pandas(pd.DataFrame({"a": [1.0]}), 1), {"groups": 0}, ValueError, "groups"),
        (
            dd.from_pandas(pd.DataFrame([[1.0, 2.0]], columns=["a", "a"]), 1),
            {},
            ValueError,
            "'a' comes twice",
        ),
        (da.zeros(60), {"period": []}, ValueError, "empty sequence"),
        (da.zeros(60), {"period": [10, 20, 10]}, ValueError, "period 10 is given twice"),
        (da.zeros(60), {"period": [10, 0]}, ValueError, r"period\[1\] must be an integer from 1"),
        (dd.from_pandas(pd.Series([1.0]), 1), {"period": [10, 2.5]}, ValueError, r"period\[1\]"),
        (
            dd.from_pandas(pd.DataFrame({"a": [1.0], "b": [2.0]}), 1),
            {"period": [10, 20]},
            TypeError,
            "Dask DataFrames have no MultiIndex columns; pass frame.to_dask_array",
        ),
        (
            dd.from_pandas(pd.DataFrame({"symbol": ["x"], "open": [1.0], "close": [1.0]}), 1),
            {"period": [10, 20], "by": "symbol"},
            TypeError,
            "takes one value column; this one has",
        ),
    ],
)
def test_bad_arguments_are_refused_before_any_work(collection, arguments, error, message):
    arguments = {"period": PERIOD, **arguments}
    with pytest.raises(error, match=message):
        kestrafin.dask.oscillator(collection, arguments.pop("period"), **arguments)


def test_importing_kestrafin_does_not_import_dask():
    code = "import sys, kestrafin; print('dask' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=True).stdout.strip() == "False"


def test_the_installed_stubs_name_what_the_module_has():
    stubs = ast.parse(Path(kestrafin.dask.__file__).with_suffix(".pyi").read_text(encoding="utf-8"))
    functions = {node.name for node in stubs.body if isinstance(node, ast.FunctionDef)}
    constants = {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    assert functions == set(kestrafin.dask.__all__)
    assert all(hasattr(kestrafin.dask, name) for name in constants)
