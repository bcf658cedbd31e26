"""Every kind of lanes this machine has, forced with KESTRAFIN_LANES in a child process, gives
the bits of the processor's own choice through every door of the package; a kind that is
unknown or that the machine lacks is a RuntimeError naming the variable."""

import os
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import FAMILIES, assert_same_values

KINDS = ("pairs", "wide", "widest")
AVAILABLE = kestrafin.lanes_available()
# Long enough for the block paths (64 bars a block) and for a stream's history and bars after it.
BARS = 3000
HISTORY = 1000
SWEPT = [5, 20, 64, 200]
NAMES = [
    "cents at 100",
    "around the bound",
    "just above the bound",
    "every magnitude",
    "huge jumps beside tiny moves",
    "NaN at bar 140",
]

# Each door of the package over the series in the .npy file argv[1] (bars x series), with the
# lanes of the environment; what each gives, saved as the .npz file argv[2].
DOORS = """
import sys
import numpy
import pandas
import kestrafin

values = numpy.load(sys.argv[1])
bars, count = values.shape
history = {history}
gappy = values.copy()
gappy[history // 2 : history // 2 + 70, ::2] = numpy.nan
gappy[7::13, 1::2] = numpy.nan

# A long panel of the series' rows in a shuffled order, keyed by name, each key's bars by order.
shuffled = numpy.random.default_rng(5).permutation(bars * count)
keys = numpy.repeat(numpy.array(["s%d" % column for column in range(count)], object), bars)
when = numpy.tile(numpy.arange(bars), count)
panel = kestrafin.oscillator(
    values.T.ravel()[shuffled], 20, by=keys[shuffled], order=when[shuffled])
panel_results = numpy.empty_like(panel)
panel_results[shuffled] = panel

def stream_of(column):
    out = numpy.full(history, numpy.nan, numpy.float32)  # out= leaves the warm-up alone
    stream = kestrafin.Stream.from_history(column[:history], 20, out=out)
    updated = [stream.update(value) for value in column[history:]]
    return numpy.concatenate([out, numpy.array(updated, numpy.float32)])

frame = pandas.DataFrame(values)
streams = kestrafin.Streams.from_history(frame.iloc[:history], 20)
streams_results = numpy.concatenate([
    numpy.full((history, count), numpy.nan, numpy.float32),
    streams.update_many(frame.iloc[history:-10]).to_numpy(),
    numpy.array([streams.update(frame.iloc[bar]).to_numpy() for bar in range(bars - 10, bars)]),
])

numpy.savez(
    sys.argv[2],
    lanes=kestrafin.lanes(),
    values=values,
    gappy=gappy,
    one_series=numpy.stack(
        [kestrafin.oscillator(values[:, column], 20) for column in range(count)], axis=1),
    rows=kestrafin.oscillator(numpy.ascontiguousarray(values), 20),
    columns=kestrafin.oscillator(numpy.asfortranarray(values), 20),
    panel=panel_results.reshape(count, bars).T,
    skip=kestrafin.oscillator(gappy, 20, missing="skip"),
    stream=numpy.stack([stream_of(values[:, column]) for column in range(count)], axis=1),
    streams=streams_results,
    sweep=kestrafin.oscillator(values, {swept}),
    one_series_sweep=kestrafin.oscillator(values[:, 0], {swept}),
)
"""
PERIOD_20 = ["one_series", "rows", "columns", "panel", "stream"]
RESULTS = [
    "one_series", "rows", "columns", "panel", "skip", "stream", "streams", "sweep",
    "one_series_sweep",
]


def child_environment(lanes):
    """This process's environment, with KESTRAFIN_LANES = lanes (None: unset)."""
    environment = dict(os.environ)
    environment.pop("KESTRAFIN_LANES", None)
    if lanes is not None:
        environment["KESTRAFIN_LANES"] = lanes
    return environment


@pytest.fixture(scope="module")
def doors(tmp_path_factory):
    """lanes (None: the processor's own) -> what each door gives in a child with those lanes."""
    folder = tmp_path_factory.mktemp("lanes")
    inputs = folder / "values.npy"
    np.save(inputs, np.stack([FAMILIES[name](BARS, 11) for name in NAMES], axis=1))
    script = DOORS.format(history=HISTORY, swept=SWEPT)
    results = {}

    def of(lanes):
        if lanes not in results:
            outputs = folder / f"{lanes or 'default'}.npz"
            subprocess.run(
                [sys.executable, "-c", script, str(inputs), str(outputs)],
                env=child_environment(lanes), check=True,
            )
            with np.load(outputs) as saved:
                results[lanes] = {name: saved[name] for name in saved.files}
        return results[lanes]

    return of


@pytest.mark.parametrize("lanes", AVAILABLE)
@pytest.mark.parametrize("door", RESULTS)
def test_each_kind_gives_the_bits_of_the_processors_choice(doors, door, lanes):
    forced, default = doors(lanes), doors(None)
    assert str(forced["lanes"]) == lanes
    assert str(default["lanes"]) == AVAILABLE[-1]
    # Each series' results apart (one series' sweep is the first series' alone).
    series = [forced[door]] if door == "one_series_sweep" else np.moveaxis(forced[door], 1, 0)
    expected = [default[door]] if door == "one_series_sweep" else np.moveaxis(default[door], 1, 0)
    for name, got, wanted in zip(NAMES, series, expected):
        try:
            assert_same_values(got, wanted)
        except AssertionError as error:
            raise AssertionError(f"{door}, {lanes} lanes, {name}: {error}") from None


def test_the_processors_choice_gives_the_exports_bits_through_every_door(doors, reference):
    """What every kind is compared with above: each series' bits of the export, bar by bar."""
    default = doors(None)
    for at, name in enumerate(NAMES):
        values, gappy = default["values"][:, at], default["gappy"][:, at]
        expected = reference(values, 20)
        valid = ~np.isnan(gappy)
        skipped = np.full(BARS, np.nan, np.float32)
        skipped[valid] = reference(gappy[valid], 20)
        cases = [(door, default[door][:, at], expected) for door in PERIOD_20]
        cases.append(("streams", default["streams"][HISTORY:, at], expected[HISTORY:]))
        cases.append(("skip", default["skip"][:, at], skipped))
        for where, period in enumerate(SWEPT):
            swept = reference(values, period)
            cases.append((f"sweep {period}", default["sweep"][:, at, where], swept))
            if at == 0:
                alone = default["one_series_sweep"][:, where]
                cases.append((f"one series' sweep {period}", alone, swept))
        for door, got, wanted in cases:
            try:
                assert_same_values(got, wanted)
            except AssertionError as error:
                raise AssertionError(f"{door}, {name}: {error}") from None


# Each call that starts a computation, in a child: the exception's type and message, a line each;
# and what lanes_available gives there. The streams come pickled, each on its own.
REFUSED = """
import pickle
import sys
import numpy
import pandas
import kestrafin

saved_stream, saved_streams = pickle.load(sys.stdin.buffer)
values = numpy.arange(300, dtype=numpy.float32)
calls = {
    "lanes": lambda: kestrafin.lanes(),
    "oscillator": lambda: kestrafin.oscillator(values, 20),
    "columns": lambda: kestrafin.oscillator(values.reshape(100, 3), 20, missing="skip"),
    "panel": lambda: kestrafin.oscillator(values, 20, by=values % 3),
    "sweep": lambda: kestrafin.oscillator(values, [5, 20]),
    "Stream": lambda: kestrafin.Stream(20),
    "from_history": lambda: kestrafin.Stream.from_history(values, 20),
    "unpickled Stream": lambda: pickle.loads(saved_stream),
    "Streams": lambda: kestrafin.Streams(20),
    "Streams.from_history": lambda: kestrafin.Streams.from_history(
        pandas.DataFrame({"a": values}), 20),
    "unpickled Streams": lambda: pickle.loads(saved_streams),
}
for name, call in calls.items():
    try:
        call()
        print(name, "returned")
    except Exception as error:
        print(name, type(error).__name__, error)
print("available", ",".join(kestrafin.lanes_available()))
"""


@pytest.mark.parametrize("lanes", ["bogus", *(kind for kind in KINDS if kind not in AVAILABLE)])
def test_a_kind_unknown_or_missing_here_is_a_runtime_error_naming_the_variable(lanes):
    stream = kestrafin.Stream.from_history(np.arange(100, dtype=np.float32), 20)
    streams = kestrafin.Streams.from_history(pd.DataFrame({"a": np.arange(100.0)}), 20)
    child = subprocess.run(
        [sys.executable, "-c", REFUSED],
        input=pickle.dumps((pickle.dumps(stream), pickle.dumps(streams))),
        env=child_environment(lanes), capture_output=True, check=True,
    )
    lines = child.stdout.decode().splitlines()
    assert lines[-1] == "available " + ",".join(AVAILABLE)
    for line in lines[:-1]:
        assert " RuntimeError KESTRAFIN_LANES" in line and lanes in line, line
