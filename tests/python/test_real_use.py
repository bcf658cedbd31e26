"""The module as users drive it hard: threads, Ctrl-C, argument checks, pandas' and Dask's types."""

import multiprocessing
import os
import subprocess
import sys
import threading

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import FAMILIES, assert_same_values

BARS = 600
GOOD = FAMILIES["cents at 100"](BARS, 5)


def test_one_stream_updated_from_eight_threads_loses_no_bar():
    shared = kestrafin.Stream(20)
    each = 3000

    def feed():
        for _ in range(each // 2):
            shared.update(1.5)
        shared.update_many(np.full(each // 2, 1.5))

    workers = [threading.Thread(target=feed) for _ in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    alone = kestrafin.Stream(20)
    alone.update_many(np.full(8 * each, 1.5))
    assert shared.bars == 8 * each
    assert shared.save() == alone.save()



def test_one_universe_updated_from_eight_threads_keeps_each_symbol_its_stream():
    """Each thread's bars bring new symbols, which extend the symbols and the streams alike."""
    shared = kestrafin.Streams(20)
    rounds = 200

    def feed(thread):
        for bar in range(rounds):
            shared.update({"common": 1.5, f"T{thread}": 2.5, f"T{thread}-{bar}": 3.5})

    workers = [threading.Thread(target=feed, args=(thread,)) for thread in range(8)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert len(shared.symbols) == 1 + 8 + 8 * rounds and shared.symbols.is_unique
    assert kestrafin.Streams.restore(shared.save()) == shared
    assert shared["common"].bars == 8 * rounds
    assert all(shared[f"T{thread}"].bars == rounds for thread in range(8))
    assert shared["T3-17"] == kestrafin.Stream.from_history([3.5], 20)

# A call of a million bars in each of 10,000 columns on one thread: a minute of work, all of its
# columns written into one column of out (a zero column stride) so that it needs little memory.
INTERRUPTED = """
import os, signal, threading, time, numpy, kestrafin
# Ctrl-C as an interactive session has it, also where this process was started with SIGINT
# ignored (under a background job of a shell without job control, which the child inherits).
signal.signal(signal.SIGINT, signal.default_int_handler)
bars, columns = 1_000_000, 10_000
values = numpy.broadcast_to(numpy.linspace(1.0, 2.0, bars, dtype=numpy.float32)[:, None],
                            (bars, columns))
memory = numpy.empty(bars, numpy.float32)
out = numpy.lib.stride_tricks.as_strided(memory, (bars, columns), (4, 0))
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    kestrafin.oscillator(values, 20, out=out, threads=1{extra})
except KeyboardInterrupt:
    print("KeyboardInterrupt after", round(time.monotonic() - start, 1))
"""


@pytest.mark.parametrize("extra", ["", ", missing='skip'"], ids=["propagate", "skip"])
def test_ctrl_c_stops_a_long_call_promptly(extra):
    child = subprocess.run(
        [sys.executable, "-c", INTERRUPTED.format(extra=extra)],
        capture_output=True, text=True, timeout=120,
    )
    assert child.stdout.startswith("KeyboardInterrupt after"), child.stderr
    assert float(child.stdout.split()[-1]) < 5


USABLE = len(os.sched_getaffinity(0))


@pytest.mark.parametrize(
    "threads, used",
    [(None, USABLE), (-1, USABLE), (10**6, USABLE), (2**31 - 1, USABLE), (1, 1)],
)
def test_threads_are_capped_at_the_usable_processors(threads, used):
    assert kestrafin._kestrafin._threads(threads) == used
    values = np.stack([GOOD, GOOD[::-1]], axis=1)
    assert_same_values(kestrafin.oscillator(values, 20, threads=threads),
                       kestrafin.oscillator(values, 20, threads=1))


# Values whose conversion is refused, or costly: an argument's error must come first.
UNCONVERTIBLE = pd.DataFrame({"a": GOOD, "b": ["x"] * BARS})


@pytest.mark.parametrize(
    "arguments, says",
    [
        ({"period": 0}, "period"),
        ({"period": np.True_}, "period .* got True \\(bool_\\)"),
        ({"threads": 0}, "threads must be None, -1 or"),
        ({"threads": -2}, "threads .* got -2"),
        ({"threads": np.True_}, "threads"),
        ({"missing": "drop"}, "missing must be 'propagate' or 'skip'; got 'drop'"),
        ({"missing": None}, "missing .* got None"),
        ({"out": np.zeros(BARS)}, "out must be a float32 array"),
        ({"by": np.arange(BARS - 1)}, "by must have one key a row: 600 rows of values, 599"),
        ({"by": np.arange(BARS), "order": np.arange(3)}, "order must have one value a row"),
        ({"by": [1.0, np.nan] * (BARS // 2)}, "by has a missing value at row 1"),
        ({"by": np.arange(BARS), "order": [np.nan] * BARS}, "order has a missing value at row 0"),
        ({"order": np.arange(BARS)}, "order needs by"),
    ],
)
def test_arguments_are_checked_before_values_are_converted(arguments, says):
    given = {"period": 20, **arguments}
    period = given.pop("period")
    with pytest.raises((ValueError, TypeError), match=says):
        kestrafin.oscillator(UNCONVERTIBLE, period, **given)


def test_a_numpy_bool_is_refused_as_a_period_everywhere():
    for make in (kestrafin.Stream, lambda period: kestrafin.oscillator(GOOD, period)):
        with pytest.raises(ValueError, match="period .* got True"):
            make(np.True_)


def test_stream_update_takes_pandas_missing_value_as_nan(reference):
    values = GOOD.astype(np.float64)
    values[300] = np.nan
    stream = kestrafin.Stream(20)
    given = pd.Series(values, dtype="Float64")
    outputs = [stream.update(value) for value in given]  # pd.NA at bar 300
    assert given.iloc[300] is pd.NA
    assert_same_values(np.array(outputs, np.float32), reference(values, 20))


def beyond_2_to_53():
    """Integers near 2^53 that round to another float32 through float64 than directly: 2^29 + 1
    above a multiple of 2^30 is nearer the float above, but is a tie in float64, which rounds it
    to the multiple, and float32 then to the even float below."""
    ticks = np.cumsum(np.random.default_rng(7).integers(-3, 4, BARS))
    return 2**53 + (ticks + 4 * BARS) * 2**31 + np.where(np.arange(BARS) % 2 == 0, 2**29 + 1, 0)


@pytest.mark.parametrize(
    "given",
    [
        pytest.param(lambda v: pd.Series(v, dtype="Int64"), id="Int64 Series"),
        pytest.param(lambda v: pd.DataFrame({"i": v, "f": np.ones(BARS)}), id="int64 beside float64"),
        pytest.param(lambda v: pd.DataFrame({"i": pd.array(v, "Int64")}), id="Int64 DataFrame"),
    ],
)
def test_integers_are_rounded_once_to_float32(reference, given):
    integers = beyond_2_to_53().astype(np.int64)
    once = integers.astype(np.float32)
    assert not np.array_equal(once, integers.astype(np.float64).astype(np.float32))
    results = np.asarray(kestrafin.oscillator(given(integers), 20))
    first = results[:, 0] if results.ndim == 2 else results
    assert_same_values(first, reference(once, 20))


@pytest.mark.parametrize(
    "collection",
    [
        pytest.param(lambda da, dd: da.from_array(GOOD, chunks=100), id="array"),
        pytest.param(lambda da, dd: dd.from_pandas(pd.Series(GOOD), npartitions=3), id="Series"),
        pytest.param(
            lambda da, dd: dd.from_pandas(pd.DataFrame({"a": GOOD}), npartitions=3), id="DataFrame"
        ),
    ],
)
def test_a_dask_collection_is_refused_with_the_entry_point_for_it(collection):
    dask_array = pytest.importorskip("dask.array")
    dask_frame = pytest.importorskip("dask.dataframe")
    with pytest.raises(TypeError, match="Dask collection .* kestrafin.dask.oscillator"):
        kestrafin.oscillator(collection(dask_array, dask_frame), 20)


UNIVERSE = np.stack([FAMILIES[name](BARS, 3) for name in FAMILIES], axis=1)


def one_thread_each(values):
    return np.stack([kestrafin.oscillator(values[:, i], 20) for i in range(values.shape[1])], 1)


def computed_in_child(values):
    return kestrafin.oscillator(values, 20, threads=4)


def test_a_forked_process_computes_on_threads_of_its_own():
    kestrafin.oscillator(UNIVERSE, 20, threads=4)  # the parent's threads exist
    context = multiprocessing.get_context("fork")
    with context.Pool(1) as pool:
        results = pool.apply_async(computed_in_child, (UNIVERSE,)).get(timeout=120)
    assert_same_values(results, one_thread_each(UNIVERSE))


def test_calls_of_many_series_from_several_python_threads_at_once():
    expected = one_thread_each(UNIVERSE)
    outputs = [None] * 6

    def compute(slot):
        for _ in range(10):
            outputs[slot] = kestrafin.oscillator(UNIVERSE, 20, threads=3, missing="propagate")

    workers = [threading.Thread(target=compute, args=(slot,)) for slot in range(len(outputs))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for results in outputs:
        assert_same_values(results, expected)
