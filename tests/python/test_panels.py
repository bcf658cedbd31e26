"""Long panels by key and missing="skip", each against the single series of the same bars."""

import warnings
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import FAMILIES, assert_same_values, sentinels

WARM_UP = kestrafin.FIRST_OUTPUT_BAR
NAMES = list(FAMILIES)


def expected_series(reference, values, missing):
    """The routine over the series, or under skip over its valid values, NaN at the others."""
    values = np.asarray(values, dtype=np.float32)
    if missing == "propagate":
        return reference(values, 20)
    results = np.full(len(values), np.nan, dtype=np.float32)
    valid = ~np.isnan(values)
    results[valid] = reference(values[valid], 20)
    return results


def expected_panel(reference, values, keys, order, missing):
    values = np.asarray(values, dtype=np.float32)
    keys = np.asarray(keys)
    results = np.full(len(values), np.nan, dtype=np.float32)
    for key in pd.unique(keys):
        rows = np.flatnonzero(keys == key)
        if order is not None:
            rows = rows[np.argsort(np.asarray(order)[rows], kind="stable")]
        results[rows] = expected_series(reference, values[rows], missing)
    return results


def ragged_panel(lengths, seed):
    """Rows of len(lengths) keys, key i with lengths[i] bars from family i, interleaved as a
    vendor's file by date interleaves them (each key's rows in time order)."""
    rng = np.random.default_rng(seed)
    values = np.concatenate(
        [FAMILIES[NAMES[i % len(NAMES)]](n, seed + i) for i, n in enumerate(lengths)]
    )
    codes = np.repeat(np.arange(len(lengths)), lengths)
    days = np.concatenate([np.arange(n) for n in lengths])
    shuffled = np.lexsort((rng.random(len(codes)), days))  # by day, keys in any order within one
    return values[shuffled], codes[shuffled], days[shuffled]


LENGTHS = [300, 52, 51, 1, 700, 120, 0, 260]

# How keys are given: each maps key numbers to labels of one dtype.
KEY_KINDS = {
    "str": lambda codes: np.array([f"SYM{code}" for code in codes], dtype=object),
    "int64": lambda codes: codes.astype(np.int64) * 1000 - 3,
    "float": lambda codes: codes / 4.0,
    "Categorical": lambda codes: pd.Categorical([f"S{code}" for code in codes]),
    # Unused categories make the codes 16 and 32 bits wide.
    "Categorical, int16 codes": lambda codes: pd.Categorical(codes * 7, categories=range(300)),
    "Categorical, int32 codes": lambda codes: pd.Series(
        pd.Categorical(codes[::-1], categories=range(40_000))
    ).iloc[::-1],
    "datetime": lambda codes: pd.Timestamp("2020-01-01") + pd.to_timedelta(codes, "D"),
    "Series of str": lambda codes: pd.Series([f"K{code}" for code in codes]),
    "Index": lambda codes: pd.Index(codes.astype(np.uint16)),
    "list": lambda codes: [int(code) for code in codes],
}


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("kind", KEY_KINDS)
def test_each_key_is_its_own_series_in_row_order(reference, kind, missing):
    values, codes, _ = ragged_panel(LENGTHS, 11)
    if missing == "skip":
        values[::17] = np.nan
    keys = KEY_KINDS[kind](codes)
    results = kestrafin.oscillator(values, 20, by=keys, missing=missing)
    assert results.dtype == np.float32 and results.shape == values.shape
    assert_same_values(results, expected_panel(reference, values, codes, None, missing))


# How an order is given: each maps day numbers to values of one dtype that sort the same.
ORDER_KINDS = {
    "int64": lambda days: days.astype(np.int64),
    "float": lambda days: days * 0.5 - 7,
    "datetime64": lambda days: np.datetime64("2001-01-01") + days.astype("timedelta64[D]"),
    "Series of dates, UTC": lambda days: pd.Series(
        pd.Timestamp("2001-01-01", tz="UTC") + pd.to_timedelta(days, "h")
    ),
    "ISO text": lambda days: np.array(
        [str(np.datetime64("2001-01-01") + int(day)) for day in days], dtype=object
    ),
    "uint64": lambda days: days.astype(np.uint64) + np.uint64(2**63),
}


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("kind", ORDER_KINDS)
def test_order_sorts_each_keys_rows(reference, kind, missing):
    values, codes, days = ragged_panel(LENGTHS, 12)
    shuffled = np.random.default_rng(3).permutation(len(values))
    values, codes, days = values[shuffled], codes[shuffled], days[shuffled]
    if missing == "skip":
        values[::13] = np.nan
    results = kestrafin.oscillator(
        values, 20, by=codes, order=ORDER_KINDS[kind](days), missing=missing
    )
    assert_same_values(results, expected_panel(reference, values, codes, days, missing))


def test_a_sorted_panel_is_the_same_with_and_without_its_order(reference):
    values, codes, days = ragged_panel(LENGTHS, 13)
    assert_same_values(
        kestrafin.oscillator(values, 20, by=codes, order=days),
        kestrafin.oscillator(values, 20, by=codes),
    )


def test_a_long_panel_series_keeps_its_index_and_name(reference):
    values, codes, days = ragged_panel(LENGTHS, 14)
    frame = pd.DataFrame(
        {"close": values.astype(np.float64), "symbol": codes, "date": days},
        index=pd.RangeIndex(5, 5 + len(values), name="row"),
    )
    frame["osc"] = kestrafin.oscillator(frame["close"], 20, by=frame["symbol"], order=frame["date"])
    results = kestrafin.oscillator(frame["close"], 20, by=frame["symbol"])
    assert isinstance(results, pd.Series) and results.name == "close"
    assert results.index.equals(frame.index) and results.dtype == np.float32
    expected = expected_panel(reference, values, codes, None, "propagate")
    assert_same_values(results.to_numpy(), expected)
    assert_same_values(frame["osc"].to_numpy(), expected)


@pytest.mark.parametrize(
    "keys, order, says",
    [
        (["a", "b", "a", "a"], [1, 1, 2, 1], "by key 'a' has two rows with order 1: rows 0 and 3"),
        (
            np.array([7, 7]),
            pd.Series(pd.to_datetime(["2020-03-02", "2020-03-02"])),
            "by key 7 has two rows with order Timestamp\\('2020-03-02 00:00:00'\\): rows 0 and 1",
        ),
        (["x", "y"] * 2, [0.5, 0.5, 0.25, 0.5], "by key 'y' has two rows with order 0.5: rows 1 and 3"),
    ],
)
def test_two_rows_of_one_key_at_one_order_are_refused(keys, order, says):
    values = np.arange(len(keys), dtype=np.float32)
    out = sentinels(len(keys))
    with pytest.raises(ValueError, match=says):
        kestrafin.oscillator(values, 20, by=keys, order=order, out=out)
    assert (out.view(np.uint32) == sentinels(len(keys)).view(np.uint32)).all()


@pytest.mark.parametrize("missing_rows", [[0], [199_999], [150_000, 70_000], [5, 131_072]])
def test_an_order_of_times_with_nat_is_refused_at_its_first(missing_rows):
    """Over several of the threads' tasks of rows."""
    order = np.datetime64("2001-01-01", "ns") + np.arange(200_000).astype("timedelta64[m]")
    order[missing_rows] = np.datetime64("NaT")
    with pytest.raises(ValueError, match=f"order has a missing value at row {min(missing_rows)}$"):
        kestrafin.oscillator(np.zeros(200_000), 20, by=np.zeros(200_000), order=order)


@pytest.mark.parametrize("argument", ["by", "order"])
@pytest.mark.parametrize(
    "entry",
    [
        pytest.param(lambda values, **keys: kestrafin.oscillator(values, 20, **keys), id="oscillator"),
        pytest.param(
            lambda values, **keys: kestrafin.Streams(20).update_many(values, **keys), id="Streams"
        ),
    ],
)
def test_a_series_of_keys_with_another_index_is_refused(entry, argument):
    frame = pd.DataFrame({"close": [1.0, 2.0, 3.0], "symbol": ["a", "b", "a"], "day": [1, 1, 2]})
    reordered = frame.sort_values("close", ascending=False)
    keys = {"by": frame["symbol"], "order": frame["day"]}
    keys[argument] = reordered[{"by": "symbol", "order": "day"}[argument]]
    with pytest.raises(ValueError, match=f"{argument} is a Series whose index is not values' index"):
        entry(frame["close"], **keys)
    entry(frame["close"], **{**keys, argument: keys[argument].to_numpy()})  # by position


def stacked_panel(dates, keys, seed):
    """A complete panel by date, then key, as stacking a wide frame gives it: row d * keys + c is
    date d of key order[c] (the keys in one shuffled order on every date)."""
    rng = np.random.default_rng(seed)
    wide = np.stack([FAMILIES[NAMES[c % len(NAMES)]](dates, seed + c) for c in range(keys)], 1)
    order = rng.permutation(keys)
    return wide[:, order].ravel(), np.tile(order, dates), np.repeat(np.arange(dates), keys)


def swapped(codes, row):
    codes = codes.copy()
    codes[[row, row + 1]] = codes[[row + 1, row]]
    return codes


# A dates x keys panel runs as the columns of a wide array; one that is not quite one does not.
# 400 dates of 300 keys: the rows span two tasks of the check.
STACKED = {
    "complete": lambda codes, days: (codes, days),
    "two keys swapped on the last date": lambda codes, days: (swapped(codes, -2), days),
    "two keys swapped on the first date": lambda codes, days: (swapped(codes, 0), days),
    "one key's order back at the end": lambda codes, days: (codes, np.r_[days[:-1], -1]),
    "a key twice on the first date, once a day before": lambda codes, days: (
        np.r_[codes[1], codes[1:]], np.r_[-1, days[1:]]
    ),
}


@pytest.mark.parametrize("missing", ["propagate", "skip"])
@pytest.mark.parametrize("case", STACKED)
def test_a_stacked_panel_is_each_keys_series(reference, case, missing):
    values, codes, days = stacked_panel(400, 300, 17)
    codes, days = STACKED[case](codes, days)
    if missing == "skip":
        values[::29] = np.nan
    keys = pd.Categorical(codes, categories=range(300))
    expected = expected_panel(reference, values, codes, None, missing)
    assert_same_values(kestrafin.oscillator(values, 20, by=keys, missing=missing), expected)
    assert_same_values(
        kestrafin.oscillator(values.astype(np.float64), 20, by=codes, missing=missing, threads=3),
        expected,
    )
    ordered = kestrafin.oscillator(values, 20, by=codes, order=days, missing=missing)
    assert_same_values(ordered, expected_panel(reference, values, codes, days, missing))
    in_place = values.copy()
    kestrafin.oscillator(in_place, 20, by=keys, out=in_place, missing=missing)
    assert_same_values(in_place, expected)


def test_panel_out_gets_every_row(reference):
    values, codes, _ = ragged_panel(LENGTHS, 15)
    out = sentinels(len(values))
    assert kestrafin.oscillator(values, 20, by=codes, out=out) is out
    assert_same_values(out, expected_panel(reference, values, codes, None, "propagate"))
    in_place = values.copy()
    kestrafin.oscillator(in_place, 20, by=codes, out=in_place, threads=3)
    assert_same_values(in_place, out)


def test_panel_values_must_be_one_dimensional():
    with pytest.raises(ValueError, match="values must be 1-D with by"):
        kestrafin.oscillator(np.zeros((60, 2)), 20, by=np.zeros(60))


def with_gaps(values, where):
    values = values.copy()
    values[where] = np.nan
    return values


SERIES = FAMILIES["cents at 100"](800, 21)
GAPS = {
    "head (a late listing)": slice(0, 300),
    "middle (a halt and holidays)": np.r_[100:130, 400, 401, 555],
    "end (a delisting)": slice(700, None),
    "inside the warm-up": np.r_[3, 10, 49, 50],
    "every other bar": slice(None, None, 2),
    "all of them": slice(None),
    "none": [],
}


@pytest.mark.parametrize("gaps", GAPS)
def test_skip_is_the_routine_over_the_valid_values(reference, gaps):
    values = with_gaps(SERIES, GAPS[gaps])
    expected = expected_series(reference, values, "skip")
    assert_same_values(kestrafin.oscillator(values, 20, missing="skip"), expected)
    frame = pd.DataFrame({"a": values.astype(np.float64), "b": SERIES, "c": values[::-1]})
    both = kestrafin.oscillator(frame, 20, missing="skip", threads=2)
    assert_same_values(both["a"].to_numpy(), expected)
    assert_same_values(both["b"].to_numpy(), reference(SERIES, 20))
    assert_same_values(both["c"].to_numpy(), expected_series(reference, values[::-1], "skip"))
    out = sentinels(len(values))
    kestrafin.oscillator(values, 20, missing="skip", out=out)
    assert_same_values(out, expected)  # every slot written


def gappy_universe(columns=37, bars=300):
    """columns series (bars x columns) with 10 % of their values NaN, and more at the columns
    either side of each group of 16 that the columns' path gathers together: a late listing, a
    halt, a delisting; the last column all NaN."""
    rng = np.random.default_rng(11)
    values = np.stack(
        [FAMILIES[NAMES[i % len(NAMES)]](bars, 40 + i) for i in range(columns)], axis=1
    )
    values[rng.random(values.shape) < 0.10] = np.nan
    for edge in (15, 16, 31, 32):
        values[: 40 + edge, edge] = np.nan
        values[150:170, edge - 1] = np.nan
        values[-30:, edge + 1] = np.nan
    values[:, -1] = np.nan
    return values


SKIP_VALUES = gappy_universe()
SKIP_LAYOUTS = {
    "float32 row-major": lambda v: np.ascontiguousarray(v),
    "float32 column-major": lambda v: np.asfortranarray(v),
    "float64 row-major": lambda v: np.ascontiguousarray(v, dtype=np.float64),
    "float64 column-major": lambda v: np.asfortranarray(v, dtype=np.float64),
}


def skip_expected(reference):
    columns = range(SKIP_VALUES.shape[1])
    return np.stack([expected_series(reference, SKIP_VALUES[:, i], "skip") for i in columns], axis=1)


@pytest.mark.parametrize("threads", [1, 3, 8])
@pytest.mark.parametrize("layout", SKIP_LAYOUTS)
def test_skip_on_many_columns_is_each_column_over_its_valid_values(reference, layout, threads):
    """Columns gathered in groups (row-major: across the rows; float64: converted), threads
    sharing the last ones: each column its own valid values, every slot written."""
    given = SKIP_LAYOUTS[layout](SKIP_VALUES)
    expected = skip_expected(reference)
    assert_same_values(kestrafin.oscillator(given, 20, missing="skip", threads=threads), expected)
    for order in ("C", "F"):
        out = sentinels(given.shape, order=order)
        kestrafin.oscillator(given, 20, missing="skip", out=out, threads=threads)
        assert_same_values(out, expected)  # every slot written, the warm-up's too


@pytest.mark.parametrize("order", ["C", "F"])
def test_skip_in_place_on_many_columns(reference, order):
    values = np.array(SKIP_VALUES, order=order)
    assert kestrafin.oscillator(values, 20, missing="skip", out=values, threads=3) is values
    assert_same_values(values, skip_expected(reference))


def test_propagate_is_the_default_and_a_nan_ends_the_series(reference):
    values = with_gaps(SERIES, [300])
    results = kestrafin.oscillator(values, 20)
    assert_same_values(results, kestrafin.oscillator(values, 20, missing="propagate"))
    assert_same_values(results, reference(values, 20))
    assert np.isnan(results[300:]).all()


@pytest.mark.parametrize("threads", [1, 4])
def test_object_keys_are_numbered_as_pandas_numbers_them(threads):
    """Over several parts of rows (one a thread): keys shared as one object and keys equal but
    apart, numbered by first appearance."""
    rng = np.random.default_rng(4)
    labels = np.array([f"K{i}" for i in range(3000)], dtype=object)
    keys = labels[rng.integers(0, 3000, 400_000)]
    keys[::7] = [f"K{i}" for i in rng.integers(0, 3500, len(keys[::7]))]  # new objects
    keys[5] = (1, "tuple")
    codes, uniques = kestrafin._factorized(keys, "by", threads=threads)
    expected_codes, expected_uniques = pd.factorize(keys)
    assert np.array_equal(codes, expected_codes)
    assert list(uniques) == list(expected_uniques)
    keys[200_001] = None
    with pytest.raises(ValueError, match="by has a missing value at row 200001"):
        kestrafin._factorized(keys, "by", threads=threads)


def with_row(keys, row, key):
    keys = keys.copy()
    keys[row] = key
    return keys


# The objects of one date (300 keys, two of them equal strings apart and a tuple) repeated on
# 500 dates, numbered from the first date alone, and near misses that are numbered row by row.
DATE = np.array(
    [f"K{i}" for i in range(298)] + ["".join(["K", "7"]), (1, "tuple")], dtype=object
)
REPEATED = {
    "every date the first": lambda dates: dates,
    "another object on the last row": lambda dates: with_row(dates, -1, "K3"),
    "another key on a middle row": lambda dates: with_row(dates, 70_001, DATE[4]),
    "a row short of whole dates": lambda dates: dates[:-1],
    "the first row's object only once": lambda dates: with_row(dates, 0, "first"),
}


@pytest.mark.parametrize("case", REPEATED)
def test_object_keys_repeated_date_after_date_are_numbered_as_pandas_numbers_them(case):
    keys = REPEATED[case](np.tile(DATE, 500))
    codes, uniques = kestrafin._factorized(keys, "by", threads=4)
    expected_codes, expected_uniques = pd.factorize(keys)
    assert np.array_equal(codes, expected_codes)
    assert list(uniques) == list(expected_uniques)


class Unhashable:
    def __hash__(self):
        raise RuntimeError("no hash today")


class Tagged(str):
    """A string equal only to itself, whatever its characters."""

    __eq__ = object.__eq__
    __hash__ = object.__hash__


# Keys of one date that a numbering by objects or by strings' bytes could get wrong, each case
# held as 40 keys (the case's keys, then plain ones) on 300 dates.
STRINGS = {
    "equal strings apart": ["ab", "".join(["a", "b"]), "ab"[:1] + "b", "a"],
    "subclasses with their own equality": ["ab", Tagged("ab"), Tagged("ab"), "ab"[:1] + "b"],
    "a subclass that keeps str's": [type("Plain", (str,), {})("ab"), "ab", "".join(["a", "b"])],
    "every kind of character": ["é", "".join(["\u00e9"]), "e\u0301", "ж", "😀", "\U0001f600"[:1], "e"],
    "missing keys among strings": ["a", None, float("nan"), pd.NA, pd.NaT, "nan", "None", "a"],
    "other keys among strings": [1, "1", 1.0, True, (1,), b"1"],
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize(
    "dates", ["repeated", "repeated, every other row of an array", "sorted by key", "shuffled"]
)
@pytest.mark.parametrize("case", STRINGS)
def test_string_keys_are_numbered_as_pandas_numbers_them(case, dates, threads):
    date = np.array(STRINGS[case] + [f"K{i}" for i in range(40 - len(STRINGS[case]))], dtype=object)
    keys = np.tile(date, 300)
    if dates == "sorted by key":
        keys = np.repeat(date, 300)
    elif dates == "shuffled":
        keys = keys[np.random.default_rng(8).permutation(len(keys))]
    elif dates != "repeated":
        keys = np.repeat(keys, 2)[::2]  # a stride of two objects
    codes, uniques = kestrafin._factorized(keys, "by", checked=False, threads=threads)
    # Numbered by Python's equality (a dict's), missing keys as pandas counts them: pandas
    # itself takes a str subclass's characters for its equality.
    numbers = {}
    expected_codes = [-1 if pd.isna(key) else numbers.setdefault(key, len(numbers)) for key in keys]
    assert np.array_equal(codes, expected_codes)
    assert [(type(u), u) for u in uniques] == [(type(u), u) for u in numbers]
    if case != "subclasses with their own equality":
        assert np.array_equal(codes, pd.factorize(keys)[0])


def fixed_width_layouts():
    """numpy fixed-width keys laid out as panels come: name -> keys."""
    names = np.array([f"K{i}" for i in range(299)] + ["é"])
    lengths = np.random.default_rng(9).integers(1, 900, len(names))
    by_key = np.repeat(names, lengths)
    return {
        "every date the first's": np.tile(names, 500),
        "sorted by key, runs across chunks of rows": np.repeat(names, 500),
        "runs of other lengths, a key in two runs": np.concatenate([by_key, names[:1].repeat(7)]),
        "runs of a row or two": np.repeat(names, 2)[np.random.default_rng(4).permutation(600)],
        "shuffled": np.repeat(names, 500)[np.random.default_rng(5).permutation(150_000)],
    }


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("kind", ["U", "S"])
@pytest.mark.parametrize("layout", fixed_width_layouts())
def test_fixed_width_string_keys_are_numbered_as_pandas_numbers_them(layout, kind, threads):
    keys = fixed_width_layouts()[layout]
    keys = keys if kind == "U" else np.char.encode(keys, "utf-8")
    codes, uniques = kestrafin._factorized(keys, "by", threads=threads)
    expected_codes, expected_uniques = pd.factorize(keys)
    assert np.array_equal(codes, expected_codes)
    assert list(uniques) == list(expected_uniques)


@pytest.mark.parametrize("row", [0, 39, 11_999])
def test_a_key_whose_hash_fails_among_repeated_strings_is_named(row):
    keys = np.tile(np.array([f"K{i}" for i in range(40)], dtype=object), 300)
    keys[row] = Unhashable()
    with pytest.raises(TypeError, match=f"by has a key whose hash fails at row {row}: "):
        kestrafin._factorized(keys, "by", threads=4)


VALUES = pd.Series(np.ones(4), index=["w", "x", "y", "z"])
# Arguments a panel call refuses, each with what its message must say.
REFUSED = [
    ({"by": pd.DataFrame({"symbol": list("aabb")}, index=VALUES.index)}, TypeError, r"by must be one value a row \(1-D\); got a DataFrame of 1 columns \['symbol'\]"),
    ({"by": np.zeros((4, 2))}, ValueError, r"by must be 1-D \(one value a row\); got shape \(4, 2\)"),
    ({"by": "symbol"}, TypeError, r"by='symbol' is a name; by takes the values themselves"),
    ({"by": list("aabb"), "order": "date"}, TypeError, r"order='date' is a name"),
    ({"by": ["a", Unhashable(), "b", "b"]}, TypeError, r"by has a key whose hash fails at row 1 \(index label 'x'\): .*RuntimeError: no hash today"),
    ({"by": pd.Series(["a", None, "b", "b"], index=VALUES.index)}, ValueError, r"by has a missing value at row 1 \(index label 'x'\)$"),
    ({"by": ["a", "a", pd.NaT, "b"]}, ValueError, r"by has a missing value at row 2 \(index label 'y'\)$"),
    ({"by": ["a", "a", "b", Decimal("NaN")]}, ValueError, r"by has a missing value at row 3 \(index label 'z'\)$"),
    ({"by": list("aabb"), "order": [1, "b", 2, 3]}, TypeError, r"order mixes values that do not compare: a number 1 at row 0 \(index label 'w'\) and text 'b' at row 1"),
    ({"by": list("aabb"), "order": pd.Series([2.5, 1.0, "x", 0], index=VALUES.index, dtype=object)}, TypeError, r"order mixes values .* text 'x' at row 2"),
    ({"by": list("aabb"), "order": [1, 2, 5, 5]}, ValueError, r"has two rows with order 5: row 2 \(index label 'y'\) and row 3 \(index label 'z'\)"),
    ({"by": list("aabb"), "order": [1, None, 5, 6]}, ValueError, r"order has a missing value at row 1 \(index label 'x'\)"),
    ({"by": list("aabb"), "order": [{}, {}, {}, {}]}, TypeError, r"order has a value whose hash fails at row 0 \(index label 'w'\): \{\} \(dict"),
]


@pytest.mark.parametrize("entry", ["oscillator", "Streams.update_many"])
@pytest.mark.parametrize("arguments, error, says", REFUSED)
def test_refused_keys_say_what_and_where(entry, arguments, error, says):
    if entry == "oscillator":
        call = lambda: kestrafin.oscillator(VALUES, 20, **arguments)  # noqa: E731
    else:
        call = lambda: kestrafin.Streams(20).update_many(VALUES, **arguments)  # noqa: E731
    with pytest.raises(error, match=says):
        call()


def test_a_name_beside_a_frame_of_values_says_how_to_pass_the_columns():
    frame = pd.DataFrame({"symbol": list("aabb"), "close": np.ones(4)})
    with pytest.raises(TypeError, match=r"values must then be 1-D: pass by=frame\['symbol'\]"):
        kestrafin.oscillator(frame, 20, by="symbol")


def test_an_ordered_categorical_order_sorts_by_its_categories(reference):
    values, codes, days = ragged_panel([120, 90], 5)
    # Day labels whose text order is not their categories' order.
    labels = [f"day {day:03d}" for day in range(120)][::-1]
    order = pd.Categorical([labels[day] for day in days], categories=labels, ordered=True)
    results = kestrafin.oscillator(values, 20, by=codes, order=order)
    assert_same_values(results, expected_panel(reference, values, codes, days, "propagate"))


def test_unused_categories_make_no_streams_and_no_keys(reference):
    values, codes, _ = ragged_panel([80, 60], 9)
    symbols = pd.Categorical(np.where(codes == 0, "B", "D"), categories=list("ABCDE"))
    streams = kestrafin.Streams.from_history(values, 20, by=symbols)
    assert list(streams.symbols) == ["B", "D"]
    assert_same_values(
        kestrafin.oscillator(values, 20, by=symbols),
        expected_panel(reference, values, codes, None, "propagate"),
    )


@pytest.mark.parametrize("order", [None, []])
def test_an_empty_panel_warns_of_nothing(order):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(kestrafin.oscillator([], 20, by=[], order=order)) == 0
        assert len(kestrafin.Streams.from_history([], 20, by=[], order=order)) == 0
