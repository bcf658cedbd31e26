"""Stream's missing policy, advance and equality; Streams against one Stream per symbol."""

import copy
import datetime
import enum
import pickle
import struct
import zlib
import zoneinfo
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import FAMILIES, assert_same_values, sentinels

WARM_UP = kestrafin.FIRST_OUTPUT_BAR
NAMES = list(FAMILIES)


def with_gaps(values, every, head=0):
    values = values.astype(np.float32)
    values[:head] = np.nan
    values[every // 2 :: every] = np.nan
    return values


def over_valid(reference, values):
    results = np.full(len(values), np.nan, dtype=np.float32)
    valid = ~np.isnan(values)
    results[valid] = reference(values[valid], 20)
    return results


GAPPY = with_gaps(FAMILIES["cents at 100"](500, 2), 9, head=40)


def test_a_skipping_stream_is_the_routine_over_the_valid_values(reference):
    stream = kestrafin.Stream(20, missing="skip")
    bar_by_bar = np.array([stream.update(value) for value in GAPPY], dtype=np.float32)
    expected = over_valid(reference, GAPPY)
    assert_same_values(bar_by_bar, expected)
    assert_same_values(kestrafin.Stream(20, missing="skip").update_many(GAPPY), expected)
    out = sentinels(len(GAPPY))
    history = kestrafin.Stream.from_history(GAPPY, 20, out=out, missing="skip")
    assert_same_values(out[WARM_UP:], expected[WARM_UP:])
    assert history == stream and history.missing == "skip" and history.bars == stream.bars


def test_advance_is_pure():
    stream = kestrafin.Stream.from_history(GAPPY[:200], 20)
    saved = stream.save()
    advanced, outputs = stream.advance(GAPPY[200:300])
    assert stream.save() == saved
    fork = stream.copy()
    assert_same_values(outputs, fork.update_many(GAPPY[200:300]))
    assert advanced == fork and advanced is not stream


def test_streams_are_equal_by_state():
    a = kestrafin.Stream.from_history(GAPPY[:100], 20)
    b = kestrafin.Stream(20)
    b.update_many(GAPPY[:100])
    assert a == b and not (a != b)
    b.update(1.0)
    assert a != b
    assert kestrafin.Stream(20) != kestrafin.Stream(20, missing="skip")
    assert kestrafin.Stream(20) != kestrafin.Stream(21)
    assert (kestrafin.Stream(20) == "a stream") is False
    with pytest.raises(TypeError, match="unhashable"):
        hash(a)


def test_dask_tokens_follow_the_state():
    tokenize = pytest.importorskip("dask.base").tokenize
    a = kestrafin.Stream.from_history(GAPPY[:100], 20)
    b = kestrafin.Stream.from_history(GAPPY[:100], 20)
    assert tokenize(a) == tokenize(b)
    b.update(1.0)
    assert tokenize(a) != tokenize(b)
    universe = kestrafin.Streams.from_history(pd.DataFrame({"x": GAPPY[:100]}), 20)
    assert tokenize(universe) == tokenize(universe.copy())
    universe.update(np.ones(1))
    assert tokenize(universe) != tokenize(kestrafin.Streams.from_history(pd.DataFrame({"x": GAPPY[:100]}), 20))


class Model:
    """One kestrafin.Stream per symbol, updated one by one: what a Streams must equal."""

    def __init__(self, missing):
        self.missing = missing
        self.streams = {}

    def update(self, bar, commit=True):
        outputs = {}
        for symbol, value in bar.items():
            stream = self.streams.get(symbol)
            if stream is None:
                stream = kestrafin.Stream(20, self.missing)
                if commit:
                    self.streams[symbol] = stream
            outputs[symbol] = stream.update(value) if commit else stream.peek(value)
        return pd.Series(outputs, dtype=np.float32)

    def check(self, universe):
        assert list(universe.symbols) == list(self.streams)
        for symbol, stream in self.streams.items():
            assert universe[symbol] == stream, symbol


def universe_frame(columns, bars, seed):
    data = {
        f"S{i}": FAMILIES[NAMES[i % len(NAMES)]](bars, seed + i).astype(np.float64)
        for i in range(columns)
    }
    frame = pd.DataFrame(data, index=pd.date_range("2021-01-01", periods=bars, freq="D"))
    frame.iloc[:90, 1] = np.nan  # a late listing
    frame.iloc[100:104, 2] = np.nan  # a halt
    return frame


@pytest.mark.parametrize("missing", ["propagate", "skip"])
def test_streams_equal_one_stream_per_symbol_through_every_call(missing):
    frame = universe_frame(6, 150, 40)
    model = Model(missing)
    universe = kestrafin.Streams.from_history(frame, 20, missing=missing)
    for _, row in frame.iterrows():
        model.update(row.to_dict())
    model.check(universe)
    assert universe.period == 20 and universe.missing == missing and len(universe) == 6

    steps = [
        ("array", lambda rng: rng.normal(100, 1, len(universe)).astype(np.float32)),
        ("Series, one symbol absent", lambda rng: pd.Series(rng.normal(100, 1, 5), index=["S5", "S0", "S1", "S2", "S3"])),
        ("dict with a new symbol", lambda rng: {"S0": 100.5, "NEW": 7.0, "S4": np.nan}),
        ("Series keyed like symbols", lambda rng: pd.Series(rng.normal(100, 1, len(universe)), index=universe.symbols)),
    ]
    rng = np.random.default_rng(8)
    for _ in range(60):
        for label, make in steps:
            bar = make(rng)
            keyed = bar if not isinstance(bar, np.ndarray) else pd.Series(bar, index=universe.symbols)
            keyed = pd.Series(keyed)
            peeked = universe.peek(bar)
            expected_peek = model.update(keyed.to_dict(), commit=False)
            assert_same_values(peeked.to_numpy(), expected_peek.to_numpy())
            updated = universe.update(bar)
            expected = model.update(keyed.to_dict())
            assert isinstance(updated, pd.Series) and updated.dtype == np.float32, label
            assert list(updated.index) == list(expected.index), label
            assert_same_values(updated.to_numpy(), expected.to_numpy())
    model.check(universe)

    more = universe_frame(8, 40, 70).rename(columns={"S7": "LATE"})
    outputs = universe.update_many(more)
    for _, row in more.iterrows():
        model.update(row.to_dict())
    assert outputs.index.equals(more.index) and outputs.columns.equals(more.columns)
    model.check(universe)

    long = more.iloc[:20].stack(dropna=False).rename("close").reset_index()
    long.columns = ["date", "symbol", "close"]
    chunk = long.sample(frac=1.0, random_state=3)  # any row order: order= sorts each symbol
    expected = {}
    for symbol, rows in chunk.sort_values("date", kind="stable").groupby("symbol", sort=False):
        stream = model.streams[symbol]
        expected.update(zip(rows.index, stream.update_many(rows["close"])))
    outputs = universe.update_many(chunk["close"], by=chunk["symbol"], order=chunk["date"])
    assert outputs.index.equals(chunk.index)
    assert_same_values(outputs.to_numpy(), pd.Series(expected)[chunk.index].to_numpy(np.float32))
    model.check(universe)


def test_from_history_of_a_long_panel_equals_that_of_the_wide_frame():
    frame = universe_frame(5, 120, 90)
    long = frame.stack(dropna=False).rename("close").reset_index()
    long.columns = ["date", "symbol", "close"]
    long = long.sample(frac=1.0, random_state=1)
    wide = kestrafin.Streams.from_history(frame, 20, missing="skip")
    panel = kestrafin.Streams.from_history(
        long["close"], 20, by=long["symbol"], order=long["date"], missing="skip"
    )
    assert sorted(panel.symbols) == sorted(wide.symbols)
    for symbol in wide.symbols:
        assert panel[symbol] == wide[symbol]


def test_item_access_gives_a_copy_and_advance_is_pure():
    universe = kestrafin.Streams.from_history(universe_frame(3, 80, 5), 20)
    saved = universe.save()
    taken = universe["S1"]
    taken.update(1.0)
    assert universe.save() == saved and "S1" in universe and "S9" not in universe
    with pytest.raises(KeyError):
        universe["S9"]
    advanced, outputs = universe.advance(universe_frame(3, 10, 6))
    assert universe.save() == saved and advanced != universe
    fork = copy.deepcopy(universe)
    fork.update_many(universe_frame(3, 10, 6))
    assert fork == advanced


def test_save_restore_and_pickle_round_trip():
    universe = kestrafin.Streams.from_history(universe_frame(4, 90, 11), 20, missing="skip")
    universe.update({("a", 1): 3.0, pd.Timestamp("2020-01-01"): 2.0, 17: 1.0})
    for restored in (
        kestrafin.Streams.restore(universe.save()),
        pickle.loads(pickle.dumps(universe)),
        copy.copy(universe),
    ):
        assert restored == universe and list(restored.symbols) == list(universe.symbols)
        assert restored.missing == "skip"
        bar = np.arange(7, dtype=np.float32)
        assert_same_values(restored.update(bar).to_numpy(), universe.copy().update(bar).to_numpy())


class Side(enum.Enum):
    BUY = 1


# Symbols of every kind a saved set holds: each comes back of its type and with its value.
SAVED_SYMBOLS = [
    "AAPL", "ü\ud800", b"raw", 17, -(2**70), 2.5, float("nan"), 1 + 2j, True, None, ("a", (1, None)),
    np.int32(-3), np.uint64(2**64 - 1), np.float32(0.1), np.datetime64("2020-01-02T03:04", "m"),
    Decimal("1.10"), Decimal("NaN"), pd.Timestamp("2020-01-02 03:04:05.000000006"),
    pd.Timestamp("2024-11-03 06:30", tz="UTC").tz_convert("America/New_York"), pd.Timestamp("2020-01-01", tz="UTC"),
    pd.Timestamp("2020-06-01", tz=zoneinfo.ZoneInfo("Europe/Paris")),
    pd.Timestamp("2020-06-01", tz=datetime.timezone(datetime.timedelta(hours=-3), "BRT")),
    pd.Timedelta(7), pd.Period("2020Q1", "Q-MAR"), pd.Period("2020-01-01 10:00", "H"),
    datetime.datetime(2021, 11, 7, 1, 30, fold=1, tzinfo=zoneinfo.ZoneInfo("America/Chicago")),
    datetime.date(1999, 12, 31), datetime.time(23, 59, 59, 999999), datetime.timedelta(-1, 5, 6),
]


@pytest.mark.parametrize("symbol", SAVED_SYMBOLS, ids=repr)
def test_every_symbol_that_saves_restores(symbol):
    universe = kestrafin.Streams(20)
    universe.update({symbol: 1.0, "other": 2.0})
    for restored in (kestrafin.Streams.restore(universe.save()), pickle.loads(pickle.dumps(universe))):
        back = restored.symbols[0]
        assert restored == universe
        assert type(back) is type(universe.symbols[0]) and repr(back) == repr(universe.symbols[0])
        assert str(getattr(back, "tzinfo", None)) == str(getattr(symbol, "tzinfo", None))


@pytest.mark.parametrize(
    "symbol, says",
    [
        (Side.BUY, "Side"),
        (pd.NaT, "NaTType"),
        (frozenset({1}), "frozenset"),
        (("a", Side.BUY), "Side.BUY.*within symbol"),
        (datetime.time(3, tzinfo=datetime.timezone.utc), "datetime.time"),
        (pd.Timestamp("2020-01-01", tz="dateutil/Europe/Paris"), "in zone tzfile"),  # named by its file
        (object(), "of type object"),
    ],
    ids=repr,
)
def test_a_symbol_that_cannot_be_saved_is_refused_when_saved(symbol, says):
    universe = kestrafin.Streams(20)
    universe.update({"kept": 1.0, symbol: 2.0})
    for save in (universe.save, lambda: pickle.dumps(universe)):
        with pytest.raises(TypeError, match=f"{says}.*which a saved Streams cannot hold"):
            save()


def saved_in_format_1(symbols, native):
    """A set as the first format saved it: its symbols a list pickled with protocol 4."""
    written = pickle.dumps(symbols, protocol=4)
    body = struct.pack("<8sIQ", b"KFSYMBOL", 1, len(written)) + written + native
    return body + struct.pack("<I", zlib.crc32(body))


def test_a_set_saved_in_the_first_format_restores_its_plain_symbols():
    shared = ("a", 1)
    symbols = ["AAPL", "ü" * 300, 17, -(2**70), 2**31, 255, 2.5, None, True, False, b"x", shared, (shared, None), ()]
    universe = kestrafin.Streams(20)
    universe.update(dict(zip(symbols, np.arange(len(symbols), dtype=np.float64))))
    restored = kestrafin.Streams.restore(saved_in_format_1(symbols, universe._native.save()))
    assert restored == universe and [type(symbol) for symbol in restored.symbols] == [type(symbol) for symbol in universe.symbols]
    dated = saved_in_format_1([pd.Timestamp("2020-01-01")], kestrafin.Streams(20, "skip")._native.save())
    with pytest.raises(ValueError, match="not a saved Streams: its symbols do not read"):
        kestrafin.Streams.restore(dated)


def test_restore_reads_no_pickle(tmp_path):
    """Symbols written as a pickle (which, loaded, would run a command) are refused unread."""
    marker = tmp_path / "ran"

    class Command:
        def __reduce__(self):
            return (__import__("os").system, (f"touch {marker}",))

    native = kestrafin.Streams(20)._native.save()
    for version in (1, 2):
        symbols = pickle.dumps([Command()], protocol=4)
        body = struct.pack("<8sIQ", b"KFSYMBOL", version, len(symbols)) + symbols + native
        with pytest.raises(ValueError, match="not a saved Streams|version"):
            kestrafin.Streams.restore(body + struct.pack("<I", zlib.crc32(body)))
    assert not marker.exists()


def test_a_dict_bar_rounds_each_value_once_to_float32():
    big = 2**60 + 2**36 + 1  # through float64 it would round to 2**60, once to 2**60 + 2**37
    assert np.float32(float(big)) != np.float32(2**60 + 2**37)
    history = pd.DataFrame({"A": np.linspace(2.0**60, 2.0**61, 80), "B": np.linspace(1, 2, 80)})
    universe = kestrafin.Streams.from_history(history, 20)
    bar = {"A": big, "B": 1.5}
    expected = [universe["A"].peek(big), universe["B"].peek(1.5)]
    assert_same_values(universe.peek(bar).to_numpy(), np.array(expected, dtype=np.float32))
    assert_same_values(universe.update(bar).to_numpy(), np.array(expected, dtype=np.float32))


class Interrupted:
    """A native set whose long calls are stopped by Ctrl-C: during the call (which then commits
    nothing), or just after it committed."""

    def __init__(self, native, after):
        self.native = native
        self.after = after

    def __getattr__(self, name):
        return getattr(self.native, name)

    def __len__(self):
        return len(self.native)

    def _stopped(self, name):
        def call(*arguments):
            if self.after:
                getattr(self.native, name)(*arguments)
            raise KeyboardInterrupt

        return call

    update_columns = property(lambda self: self._stopped("update_columns"))
    update_runs = property(lambda self: self._stopped("update_runs"))
    update_at = property(lambda self: self._stopped("update_at"))


@pytest.mark.parametrize("after", [False, True], ids=["during the call", "just after it"])
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda s: s.update_many(pd.DataFrame({"a": np.ones(9), "new": np.ones(9)})), id="wide"),
        pytest.param(lambda s: s.update_many(np.ones(3), by=["a", "new", "b"]), id="panel"),
        pytest.param(lambda s: s.update({"a": 1.0, "new": 2.0}), id="one bar"),
    ],
)
def test_ctrl_c_leaves_the_symbols_matching_the_streams(call, after):
    streams = STREAMS.copy()
    streams._native = Interrupted(streams._native, after)
    with pytest.raises(KeyboardInterrupt):
        call(streams)
    expected = ["a", "b", "new"] if after else ["a", "b"]
    assert list(streams.symbols) == expected and len(streams._native) == len(expected)
    streams._native = streams._native.native
    if not after:
        assert streams == STREAMS


def test_every_single_bit_flip_of_a_saved_set_is_refused():
    universe = kestrafin.Streams.from_history(universe_frame(3, 60, 13), 20)
    saved = bytearray(universe.save())
    for bit in range(8 * len(saved)):
        damaged = bytearray(saved)
        damaged[bit // 8] ^= 1 << (bit % 8)
        with pytest.raises(ValueError):
            kestrafin.Streams.restore(bytes(damaged))
    for cut in (0, 10, len(saved) - 1):
        with pytest.raises(ValueError):
            kestrafin.Streams.restore(bytes(saved[:cut]))


STREAMS = kestrafin.Streams.from_history(pd.DataFrame({"a": np.ones(60), "b": np.ones(60)}), 20)


@pytest.mark.parametrize(
    "call, error, says",
    [
        (lambda: kestrafin.Streams(0), ValueError, "period .* got 0"),
        (lambda: kestrafin.Streams(20, missing="ignore"), ValueError, "missing must be"),
        (lambda: STREAMS.copy().update(np.ones(3)), ValueError, "one value for each of the 2 symbols"),
        (lambda: STREAMS.copy().update(pd.Series([1.0, 2.0], index=["a", "a"])), ValueError, "symbol 'a' is given twice"),
        (lambda: STREAMS.copy().update(pd.Series(["x", "y"], index=["a", "b"])), TypeError, "real numbers"),
        (lambda: STREAMS.copy().update_many(np.ones((3, 2))), TypeError, "values must be a DataFrame"),
        (
            lambda: STREAMS.copy().update_many(np.ones(2), by=["a", "a"], order=[1, 1]),
            ValueError,
            "by key 'a' has two rows with order 1: rows 0 and 1",
        ),
        (lambda: STREAMS.copy().update_many(np.ones(2), by=["a"]), ValueError, "one key a row"),
        (lambda: kestrafin.Streams.restore("text"), TypeError, "data must be bytes"),
        (lambda: kestrafin.Streams.restore(b"KFSYMBOL" + bytes(30)), ValueError, "version|checksum"),
        (lambda: kestrafin.Streams.restore(STREAMS[ "a"].save()), ValueError, "not a saved Streams"),
    ],
)
def test_errors_say_what_was_given(call, error, says):
    with pytest.raises(error, match=says):
        call()


@pytest.mark.parametrize(
    "refused",
    [
        pytest.param(lambda s: s.update_many(np.ones(2), by=["c", "c"], order=[1, 1]), id="duplicate order"),
        pytest.param(lambda s: s.update_many(np.ones(2), by=["c", "d"], order=[1, None]), id="missing order"),
        pytest.param(lambda s: s.update_many(pd.Series(["x", "y"]), by=["c", "d"]), id="text values"),
    ],
)
def test_a_refused_panel_chunk_leaves_the_set_as_it_was(refused):
    streams = STREAMS.copy()
    with pytest.raises((ValueError, TypeError)):
        refused(streams)
    assert streams == STREAMS
