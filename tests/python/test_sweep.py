"""kestrafin.oscillator with a sequence of periods: every period's outputs the bits of its own
one-period call, in each shape the sequence gives, and the lists it refuses."""

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import assert_same_values, random_walk

BARS = 700  # ten full blocks and a part after the warm-up

# (why, periods): the coefficients change sign and gain at 1, 2 and 3; 2^31 - 1 has a gain of 0.
PERIOD_LISTS = [
    ("one period", [20]),
    ("two", [10, 30]),
    ("5 to 100", range(5, 101)),
    ("unsorted", (40, 7, 100, 13, 5, 64, 9)),
    ("1, 2 and 3", np.array([3, 1, 2, 17], dtype=np.int64)),
    ("a gain of 0", pd.Index([2147483647, 14])),
]


def values_with_gaps(seed):
    values = random_walk(BARS, seed)
    values[[3, 60, 61, 300]] = np.nan
    values[400] = np.inf
    values[500] = -np.inf
    return values


def frame():
    columns = pd.Index(["abc", "def", "ghi"], name="symbol")
    data = np.column_stack([values_with_gaps(seed) for seed in (1, 2, 3)])
    data[:, 1] = random_walk(BARS, 4)  # one column without gaps
    return pd.DataFrame(data, index=pd.date_range("2020-01-01", periods=BARS), columns=columns)


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("why, periods", PERIOD_LISTS, ids=[why for why, _ in PERIOD_LISTS])
def test_every_shape_gives_each_period_its_own_calls_bits(why, periods, missing):
    periods_list = [int(p) for p in periods]
    data = frame()
    one = data["abc"].to_numpy(dtype=np.float32)
    two = data.to_numpy(dtype=np.float32)

    swept = kestrafin.oscillator(one, periods, missing=missing)
    assert swept.shape == (BARS, len(periods_list)) and swept.dtype == np.float32
    by_series = kestrafin.oscillator(data["abc"], periods, missing=missing)
    assert list(by_series.columns) == periods_list and by_series.columns.name == "period"
    assert by_series.index.equals(data.index)
    cubes = [kestrafin.oscillator(layout(two), periods, missing=missing)
             for layout in (np.ascontiguousarray, np.asfortranarray)]
    assert all(cube.shape == (BARS, 3, len(periods_list)) for cube in cubes)
    wide = kestrafin.oscillator(data, periods, missing=missing)
    assert wide.columns.names == ["period", "symbol"]
    for j, period in enumerate(periods_list):
        alone = kestrafin.oscillator(one, period, missing=missing)
        assert_same_values(swept[:, j], alone)
        assert_same_values(by_series[period].to_numpy(), alone)
        for cube in cubes:
            assert_same_values(cube[:, :, j], kestrafin.oscillator(two, period, missing=missing))
        pd.testing.assert_frame_equal(
            wide[period], kestrafin.oscillator(data, period, missing=missing)
        )


def test_out_of_the_results_shape_is_written_and_returned():
    values = random_walk(BARS, 5)
    out = np.full((BARS, 2, 3), -1.0, dtype=np.float32)
    two = np.column_stack([values, values[::-1]])
    assert kestrafin.oscillator(two, [8, 16, 4], out=out) is out
    assert (out[: kestrafin.FIRST_OUTPUT_BAR] == -1.0).all()  # left as they were, as with one
    first = kestrafin.FIRST_OUTPUT_BAR
    assert_same_values(out[first:, 1, 2], kestrafin.oscillator(two, 4)[first:, 1])
    with pytest.raises(ValueError, match=r"out must have the results' shape \(700, 2, 3\)"):
        kestrafin.oscillator(two, [8, 16, 4], out=np.zeros((BARS, 3, 2), dtype=np.float32))


@pytest.mark.parametrize(
    "period, message",
    [
        ([], "empty sequence"),
        ([10, 20, 10], r"period 10 is given twice: period\[0\] and period\[2\]"),
        (np.array([5, 6, 5]), "period 5 is given twice"),
        ([10, 2.5], r"period\[1\] must be an integer from 1 to 2147483647; got 2.5 \(float\)"),
        ([10, True], r"period\[1\] must be an integer"),
        (["10"], r"period\[0\] must be an integer"),
        ([0, 5], r"period\[0\] must be an integer from 1 to 2147483647; got 0"),
        ((5, 2**31), "got 2147483648"),
        (np.array([[5, 6]]), "1-D sequence"),
    ],
)
def test_lists_it_cannot_compute_are_value_errors(period, message):
    with pytest.raises(ValueError, match=message):
        kestrafin.oscillator(random_walk(BARS, 6), period)


def long_panel():
    """A long panel of four symbols of unlike lengths (one shorter than the warm-up) with gaps,
    its rows shuffled, dated within each symbol, on an index of its own labels."""
    rng = np.random.default_rng(8)
    lengths = [260, 90, 12, 200]
    values = np.concatenate([values_with_gaps(seed)[:n] for seed, n in enumerate(lengths)])
    symbols = np.repeat(np.array(["AA", "BB", "CC", "DD"], dtype=object), lengths)
    dates = np.concatenate([pd.date_range("2021-01-04", periods=n).to_numpy() for n in lengths])
    shuffled = rng.permutation(len(values))
    index = pd.Index(np.arange(len(values))[shuffled] * 3 + 100, name="row")
    return pd.DataFrame(
        {"close": values[shuffled], "symbol": symbols[shuffled], "date": dates[shuffled]},
        index=index,
    )


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("why, periods", PERIOD_LISTS, ids=[why for why, _ in PERIOD_LISTS])
def test_a_panel_gives_each_period_its_own_by_calls_bits(why, periods, missing):
    periods_list = [int(p) for p in periods]
    panel = long_panel()
    swept = kestrafin.oscillator(
        panel["close"], periods, by=panel["symbol"], order=panel["date"], missing=missing
    )
    assert swept.index.equals(panel.index)
    assert list(swept.columns) == periods_list and swept.columns.name == "period"
    by_rows = kestrafin.oscillator(
        panel["close"].to_numpy(), periods, by=panel["symbol"].to_numpy(), missing=missing
    )
    assert isinstance(by_rows, pd.DataFrame) and by_rows.index.equals(pd.RangeIndex(len(panel)))
    for period in periods_list:
        alone = kestrafin.oscillator(
            panel["close"], period, by=panel["symbol"], order=panel["date"], missing=missing
        )
        assert_same_values(swept[period].to_numpy(), alone.to_numpy())
        in_row_order = kestrafin.oscillator(
            panel["close"].to_numpy(), period, by=panel["symbol"].to_numpy(), missing=missing
        )
        assert_same_values(by_rows[period].to_numpy(), in_row_order)


def test_a_panels_out_of_rows_x_periods_is_written_and_returned():
    panel = long_panel()
    out = np.full((len(panel), 3), -1.0, dtype=np.float32)
    got = kestrafin.oscillator(panel["close"], [8, 16, 4], by=panel["symbol"], out=out)
    assert got is out
    assert_same_values(
        out[:, 2], kestrafin.oscillator(panel["close"], 4, by=panel["symbol"]).to_numpy()
    )
    with pytest.raises(ValueError, match=r"out must have the results' shape \(562, 3\)"):
        kestrafin.oscillator(
            panel["close"], [8, 16, 4], by=panel["symbol"], out=np.zeros(len(panel), np.float32)
        )


def test_a_panel_refuses_what_the_other_sequences_and_by_refuse():
    panel = long_panel()
    with pytest.raises(ValueError, match=r"period 10 is given twice: period\[0\] and period\[2\]"):
        kestrafin.oscillator(panel["close"], [10, 20, 10], by=panel["symbol"])
    with pytest.raises(ValueError, match="empty sequence"):
        kestrafin.oscillator(panel["close"], [], by=panel["symbol"])
    dates = panel["date"].copy()
    first, second = np.flatnonzero(panel["symbol"].to_numpy() == "BB")[:2]
    dates.iloc[second] = dates.iloc[first]
    with pytest.raises(ValueError, match="by key 'BB' has two rows with order"):
        kestrafin.oscillator(panel["close"], [5, 6], by=panel["symbol"], order=dates)
