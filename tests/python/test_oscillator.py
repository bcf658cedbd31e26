"""kestrafin.oscillator against the shared library's export, bit for bit."""

import subprocess
import sys
import threading

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import FAMILIES, assert_identical_bits, assert_same_values, sentinels

BARS = 1000
WARM_UP = kestrafin.FIRST_OUTPUT_BAR


def series(name, seed=1, count=BARS):
    return FAMILIES[name](count, seed)


def quiet_nans(values):
    bits = np.asarray(values).view(np.uint32)
    return np.isnan(values).all() and ((bits & 0x00400000) != 0).all()


@pytest.mark.parametrize("name", FAMILIES)
@pytest.mark.parametrize("period", [1, 20, 1_000_000_000])
def test_families_give_the_exports_bits(reference, name, period):
    values = series(name)
    results = kestrafin.oscillator(values, period)
    assert results.dtype == np.float32 and results.shape == values.shape
    assert quiet_nans(results[:WARM_UP])
    assert_same_values(results, reference(values, period))


@pytest.mark.parametrize(
    "count",
    [0, 1, 2, 3, WARM_UP, WARM_UP + 1, WARM_UP + 2, WARM_UP + 64, 10_000],
    ids=lambda count: f"{count} bars",
)
def test_lengths_around_the_warm_up_and_the_blocks(reference, count):
    values = series("cents at 100", count=count)
    results = kestrafin.oscillator(values, 14)
    assert results.shape == (count,)
    assert quiet_nans(results[:WARM_UP])
    assert_same_values(results, reference(values, 14))


@pytest.mark.parametrize(
    "convert",
    [
        pytest.param(lambda v: v, id="float64"),
        pytest.param(lambda v: np.where(np.arange(len(v)) == 300, 1e300, v), id="float64 beyond"),
        pytest.param(lambda v: v.astype(">f8"), id="big-endian float64"),
        pytest.param(lambda v: v.astype(np.float16), id="float16"),
        pytest.param(lambda v: v.astype(np.longdouble), id="long double"),
        pytest.param(lambda v: np.round(v * 100).astype(np.int64), id="int64 cents"),
        pytest.param(lambda v: np.round(v).astype(np.uint8), id="uint8"),
        pytest.param(lambda v: [float(x) for x in v], id="list of floats"),
        pytest.param(lambda v: tuple(int(x) for x in np.round(v)), id="tuple of ints"),
        pytest.param(lambda v: np.repeat(v.astype(np.float32), 3)[::3], id="float32 strided"),
        pytest.param(lambda v: v.astype(np.float32)[::-1].copy()[::-1], id="float32 reversed"),
    ],
)
def test_inputs_are_converted_as_numpy_converts_them(reference, convert):
    given = convert(off_the_grid(series("cents at 100")))
    with np.errstate(over="ignore"):
        expected = reference(np.asarray(given).astype(np.float32), 20)
    assert_same_values(kestrafin.oscillator(given, 20), expected)


def test_out_gets_the_outputs_and_keeps_the_warm_up_slots(export):
    values = series("half points at 40000")
    out = sentinels(BARS)
    expected = sentinels(BARS)
    export(values, 9, expected)
    assert kestrafin.oscillator(values, 9, out=out) is out
    assert_identical_bits(out[:WARM_UP], sentinels(WARM_UP))
    assert_same_values(out, expected)


@pytest.mark.parametrize("name", ["cents at 100", "every magnitude", "NaN at bar 140"])
def test_out_may_be_values_itself(export, name):
    values = series(name)
    expected = values.copy()
    export(expected, 20, expected)
    assert kestrafin.oscillator(values, 20, out=values) is values
    assert_same_values(values, expected)


def test_out_overlapping_values_reads_them_in_place_as_the_export(export):
    buffer = series("cents at 100", count=BARS + 1)
    expected = buffer.copy()
    export(expected[1:], 20, expected[:-1])
    kestrafin.oscillator(buffer[1:], 20, out=buffer[:-1])
    assert_same_values(buffer, expected)


def test_a_series_keeps_its_index_and_name(reference):
    index = pd.date_range("2016-01-04", periods=BARS, freq="B", name="day")
    given = pd.Series(series("cents at 100").astype(np.float64), index=index, name="close")
    results = kestrafin.oscillator(given, 20)
    assert isinstance(results, pd.Series)
    assert results.dtype == np.float32 and results.name == "close"
    assert results.index.equals(index) and results.index.name == "day"
    assert_same_values(results.to_numpy(), reference(given.to_numpy(), 20))


def from_history_out(values, period):
    out = np.full(len(values), np.nan, dtype=np.float32)
    kestrafin.Stream.from_history(values, period, out=out)
    return out


# Every function that takes a series, as the float32 outputs it gives for values.
SERIES_ENTRY_POINTS = {
    "oscillator": lambda values, period: np.asarray(kestrafin.oscillator(values, period)),
    "Stream.update_many": lambda values, period: kestrafin.Stream(period).update_many(values),
    "Stream.from_history": from_history_out,
}


@pytest.mark.parametrize("entry", SERIES_ENTRY_POINTS)
@pytest.mark.parametrize(
    "dtype, missing", [("Float64", pd.NA), ("Int64", pd.NA), ("float64", np.nan)]
)
def test_pandas_missing_values_are_nan(reference, entry, dtype, missing):
    raw = np.round(series("cents at 100") * 100)
    given = pd.Series(raw, dtype=dtype)
    given.iloc[400] = missing
    raw[400] = np.nan
    assert_same_values(SERIES_ENTRY_POINTS[entry](given, 20), reference(raw, 20))


# pandas' arrays that are not a Series: taken as their Series (each as float32, pandas.NA NaN).
PANDAS_ARRAYS = {
    "Float64 array": lambda raw: pd.array(raw, dtype="Float64"),
    "a nullable column's .values": lambda raw: pd.Series(raw, dtype="Int64").values,
    "list with pandas.NA": lambda raw: [*raw[:400].tolist(), pd.NA, *raw[401:].tolist()],
}


@pytest.mark.parametrize("entry", SERIES_ENTRY_POINTS)
@pytest.mark.parametrize("given", PANDAS_ARRAYS)
def test_pandas_arrays_are_read_as_their_series(reference, entry, given):
    raw = np.round(series("cents at 100") * 100)
    values = PANDAS_ARRAYS[given](raw)
    expected = raw.copy()
    if given == "list with pandas.NA":
        expected[400] = np.nan
    assert_same_values(np.asarray(SERIES_ENTRY_POINTS[entry](values, 20)), reference(expected, 20))


def test_a_nullable_column_beside_a_numpy_float_column_is_each_column_alone(reference):
    raw = np.round(series("cents at 100") * 100)
    nullable = pd.array(raw, dtype="Float64")
    nullable[400] = pd.NA
    given = pd.DataFrame({"plain": raw, "nullable": nullable})
    results = kestrafin.oscillator(given, 20)
    assert_same_values(results["plain"].to_numpy(), reference(raw, 20))
    raw[400] = np.nan
    assert_same_values(results["nullable"].to_numpy(), reference(raw, 20))


def updated_bar_by_bar(values, period):
    stream = kestrafin.Stream(period)
    return np.array([stream.update(value) for value in values], dtype=np.float32)


@pytest.mark.parametrize("entry", [*SERIES_ENTRY_POINTS, "Stream.update"])
@pytest.mark.parametrize("dtype", [np.float64, np.int64])
def test_masked_slots_are_nan(reference, entry, dtype):
    raw = np.round(series("cents at 100") * 100)
    mask = np.zeros(len(raw), dtype=bool)
    mask[[300, 301, 700]] = True
    given = np.ma.masked_array(raw.astype(dtype), mask=mask)
    compute = SERIES_ENTRY_POINTS.get(entry, updated_bar_by_bar)
    assert_same_values(compute(given, 20), reference(np.where(mask, np.nan, raw), 20))


def off_the_grid(values):
    """float32 values as float64, moved up three quarters of an ulp at every third bar (which
    rounding to nearest takes up to the next float, truncation down) and a quarter at the others
    (which both take down): a wrong conversion changes the two-bar differences, not just the
    level."""
    shift = np.where(np.arange(len(values)) % 3 == 0, 0.75, 0.25)
    if values.ndim == 2:
        shift = shift[:, None]
    return values.astype(np.float64) + shift * np.spacing(values).astype(np.float64)


def universe(columns, count=BARS):
    """columns series drawn from every family in turn, each with its own seed, bars x series."""
    names = list(FAMILIES)
    return np.stack(
        [series(names[i % len(names)], seed=i, count=count) for i in range(columns)], axis=1
    )


def column_by_column(reference, values, period):
    return np.stack([reference(values[:, i], period) for i in range(values.shape[1])], axis=1)


@pytest.mark.parametrize("threads", [None, 1, 7, 500])
def test_a_dataframe_of_200_columns_equals_one_column_at_a_time(reference, threads):
    values = universe(200)
    frame = pd.DataFrame(
        off_the_grid(values),
        index=pd.date_range("2010-01-01", periods=BARS, freq="D"),
        columns=[f"S{i:03d}" for i in range(200)],
    )
    results = kestrafin.oscillator(frame, 20, threads=threads)
    assert isinstance(results, pd.DataFrame)
    assert results.index.equals(frame.index) and results.columns.equals(frame.columns)
    assert (results.dtypes == np.float32).all()
    expected = column_by_column(reference, frame.to_numpy().astype(np.float32), 20)
    assert_same_values(results.to_numpy(), expected)


@pytest.mark.parametrize(
    "layout",
    [
        pytest.param(lambda v: np.ascontiguousarray(v), id="float32 row-major"),
        pytest.param(lambda v: np.asfortranarray(v), id="float32 column-major"),
        pytest.param(lambda v: np.ascontiguousarray(off_the_grid(v)), id="float64 row-major"),
        pytest.param(lambda v: np.asfortranarray(off_the_grid(v)), id="float64 column-major"),
        pytest.param(lambda v: np.repeat(v, 2, axis=0)[::2, :], id="float32 every other row"),
        pytest.param(lambda v: v[:, ::-1].copy()[:, ::-1], id="float32 columns reversed"),
        pytest.param(lambda v: (np.arange(v.size).reshape(v.shape) * 7919 % 20011).astype(np.int32), id="int32"),
    ],
)
def test_two_dimensional_layouts_and_types(reference, layout):
    given = layout(universe(37))
    results = kestrafin.oscillator(given, 20, threads=4)
    assert results.shape == given.shape and results.dtype == np.float32
    expected = column_by_column(reference, given.astype(np.float32), 20)
    assert_same_values(results, expected)


@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("in_place", [False, True], ids=["out", "in place"])
def test_two_dimensional_out(export, order, in_place):
    values = np.array(universe(40), order=order)
    expected = np.empty_like(values)
    for column in range(values.shape[1]):
        source = np.ascontiguousarray(values[:, column])
        written = source.copy() if in_place else sentinels(BARS)
        export(written if in_place else source, 20, written)
        expected[:, column] = written
    out = values if in_place else sentinels(values.shape, order=order)
    assert kestrafin.oscillator(values, 20, out=out, threads=3) is out
    if not in_place:
        assert_identical_bits(out[:WARM_UP], sentinels((WARM_UP, 40)))
    assert_same_values(out, expected)


@pytest.mark.parametrize("threads", [2, 7, None])
def test_float64_columns_into_out_shared_by_the_threads_at_the_end(reference, threads):
    """Column-major float64 columns gathered 16 at a time, into a column-major out=: a thread
    out of groups computes columns of the groups others hold, from the last back; each column is
    computed once, its warm-up slots left as they were."""
    values = np.asfortranarray(off_the_grid(universe(150)))
    out = sentinels(values.shape, order="F")
    assert kestrafin.oscillator(values, 20, out=out, threads=threads) is out
    assert_identical_bits(out[:WARM_UP], sentinels((WARM_UP, 150)))
    expected = column_by_column(reference, values.astype(np.float32), 20)
    assert_same_values(out[WARM_UP:], expected[WARM_UP:])


def test_two_dimensional_out_overlapping_values_reads_them_as_before_the_call(reference):
    buffer = np.asfortranarray(universe(11))
    values = buffer[:, 1:]
    expected = column_by_column(reference, values.copy(), 20)
    out = buffer[:, :-1]
    kestrafin.oscillator(values, 20, out=out)
    assert_same_values(out[WARM_UP:], expected[WARM_UP:])


def test_many_python_threads_at_once(reference):
    inputs = [series("cents at 100", seed=seed) for seed in range(16)]
    outputs = [None] * len(inputs)

    def compute(slot):
        for _ in range(20):
            outputs[slot] = kestrafin.oscillator(inputs[slot], 20)

    workers = [threading.Thread(target=compute, args=(slot,)) for slot in range(len(inputs))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for given, results in zip(inputs, outputs):
        assert_same_values(results, reference(given, 20))


GOOD = series("cents at 100")
UTC_DAYS = pd.Series(pd.date_range("2020-01-01", periods=60, tz="UTC"))
BARS_BEYOND = np.broadcast_to(np.float32(1.0), (2**31,))  # no memory behind it


@pytest.mark.parametrize(
    "call, error, says",
    [
        (lambda: kestrafin.oscillator(GOOD, 0), ValueError, "period .* got 0 \\(int\\)"),
        (lambda: kestrafin.oscillator(GOOD, -5), ValueError, "period .* got -5"),
        (lambda: kestrafin.oscillator(GOOD, 2.5), ValueError, "period .* got 2.5 \\(float\\)"),
        (lambda: kestrafin.oscillator(GOOD, 20.0), ValueError, "period .* got 20.0"),
        (lambda: kestrafin.oscillator(GOOD, True), ValueError, "period .* got True \\(bool\\)"),
        (lambda: kestrafin.oscillator(GOOD, "20"), ValueError, "period .* got '20' \\(str\\)"),
        (lambda: kestrafin.oscillator(GOOD, None), ValueError, "period .* got None"),
        (lambda: kestrafin.oscillator(GOOD, 2**31), ValueError, "period .* got 2147483648"),
        (lambda: kestrafin.oscillator(GOOD + 1j, 20), TypeError, "values .* dtype complex64"),
        (lambda: kestrafin.oscillator(["1.5", "2"], 20), TypeError, "values .* dtype <U3"),
        (lambda: kestrafin.oscillator([1.0, None], 20), TypeError, "values .* dtype object"),
        (lambda: kestrafin.oscillator(GOOD > 100, 20), TypeError, "values .* dtype bool"),
        (
            lambda: kestrafin.oscillator(np.arange(60).astype("datetime64[D]"), 20),
            TypeError,
            "values .* dtype datetime64",
        ),
        (
            lambda: kestrafin.oscillator(pd.Series(["a"] * 60), 20),
            TypeError,
            "values .* dtype object",
        ),
        (
            lambda: kestrafin.oscillator(pd.DataFrame({"a": GOOD, "b": "x"}), 20),
            TypeError,
            "values .* dtype object",
        ),
        (
            lambda: kestrafin.oscillator(pd.DataFrame({"a": GOOD, "b": GOOD > 1, "c": "x"}), 20),
            TypeError,
            "real numbers .*; column 'b' has dtype bool, column 'c' has dtype object \\(string",
        ),
        (
            lambda: kestrafin.oscillator(UTC_DAYS, 20),
            TypeError,
            "values .* a Series of dtype datetime64\\[ns, UTC\\]",
        ),
        (
            lambda: kestrafin.oscillator(pd.Series([True, None] * 30, dtype="boolean"), 20),
            TypeError,
            "values .* a Series of dtype boolean",
        ),
        (lambda: kestrafin.oscillator(np.float32(1.0), 20), ValueError, "got 0-D, shape \\(\\)"),
        (
            lambda: kestrafin.oscillator(np.zeros((60, 2, 2)), 20),
            ValueError,
            "got 3-D, shape \\(60, 2, 2\\)",
        ),
        (lambda: kestrafin.oscillator(BARS_BEYOND, 20), ValueError, "2147483648 bars; .* 2147483647"),
        (
            lambda: kestrafin.oscillator(BARS_BEYOND[:, None], 20),
            ValueError,
            "2147483648 bars",
        ),
        (
            lambda: kestrafin.oscillator(GOOD, 20, out=np.zeros(BARS)),
            TypeError,
            "out must be a float32 array; got dtype float64",
        ),
        (
            lambda: kestrafin.oscillator(GOOD, 20, out=[0.0] * BARS),
            TypeError,
            "out must be a numpy array .* got list",
        ),
        (
            lambda: kestrafin.oscillator(GOOD, 20, out=np.zeros(BARS - 1, np.float32)),
            ValueError,
            "out must have the shape of values, \\(1000,\\); got \\(999,\\)",
        ),
        (
            lambda: kestrafin.oscillator(GOOD, 20, out=np.zeros(2 * BARS, np.float32)[::2]),
            ValueError,
            "out must be C-contiguous",
        ),
        (
            lambda: kestrafin.oscillator(GOOD, 20, out=np.broadcast_to(np.float32(0), BARS)),
            ValueError,
            "out is read-only",
        ),
        (
            lambda: kestrafin.oscillator(universe(3), 20, out=np.zeros((BARS, 2), np.float32)),
            ValueError,
            "out must have the shape of values, \\(1000, 3\\); got \\(1000, 2\\)",
        ),
        (lambda: kestrafin.oscillator(GOOD, 20, threads=0), ValueError, "threads .* got 0"),
        (lambda: kestrafin.oscillator(GOOD, 20, threads=1.5), ValueError, "threads .* got 1.5"),
    ],
)
def test_errors_say_what_was_given(call, error, says):
    with pytest.raises(error, match=says):
        call()


REFUSED_SCRATCH = """
import resource, numpy, kestrafin
bars = 20_000_000  # 160 MB of scratch
values = numpy.ones((bars,) if {columns} == 1 else (bars, {columns}), numpy.float32, order="F")
out = numpy.full_like(values, 7.0)
# What the process has mapped, and 64 MiB more: not enough for the scratch.
mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (mapped + (64 << 20), resource.RLIM_INFINITY))
try:
    kestrafin.oscillator(values, 20, out=out)
except MemoryError as error:
    print("MemoryError:", error, "; out untouched:", bool((out == 7.0).all()))
"""


@pytest.mark.parametrize("columns", [1, 2])
def test_refused_scratch_is_a_memory_error_and_writes_nothing(columns):
    child = subprocess.run(
        [sys.executable, "-c", REFUSED_SCRATCH.format(columns=columns)],
        capture_output=True, text=True, check=True,
    )
    assert child.stdout.startswith("MemoryError: no memory for the routine's scratch")
    assert child.stdout.rstrip().endswith("out untouched: True")


def test_errors_leave_out_untouched():
    out = sentinels(BARS)
    with pytest.raises(ValueError):
        kestrafin.oscillator(GOOD, 0, out=out)
    assert_identical_bits(out, sentinels(BARS))


@pytest.mark.parametrize("threads", [1, 3, None])
@pytest.mark.parametrize("order, dtype", [("C", np.float64), ("C", np.float32), ("F", np.float64)])
def test_long_columns_give_the_same_bits_at_every_layout(reference, order, dtype, threads):
    """Columns longer than the small gather buffer, gathered 16 at a time from a row-major array
    in tiles of bars, some of the tiles cut short."""
    values = np.array(off_the_grid(universe(19, count=20_003)), dtype=dtype, order=order)
    results = kestrafin.oscillator(values, 20, threads=threads)
    assert results.flags.c_contiguous == (order == "C")
    assert_same_values(results, column_by_column(reference, values.astype(np.float32), 20))


@pytest.mark.parametrize("order", ["C", "F"])
def test_fresh_results_after_dropped_ones_are_whole_and_their_own(reference, order):
    """A result's memory is reused once its array is freed, never while it is held: results kept
    alive keep their bits, and results written into reused memory are those of a fresh array."""
    first = np.array(universe(23), order=order)
    second = np.array(off_the_grid(universe(23))[::-1], order=order)
    expected_first = column_by_column(reference, first, 20)
    expected_second = column_by_column(reference, second.astype(np.float32), 20)
    held = kestrafin.oscillator(first, 20, threads=3)
    for _ in range(3):
        assert_same_values(kestrafin.oscillator(second, 20, threads=3), expected_second)
    assert_same_values(held, expected_first)
    assert held.flags.c_contiguous == (order == "C") and held.flags.writeable
