"""kestrafin.Stream bar by bar against the whole call."""

import copy
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import kestrafin
from support import FAMILIES, assert_identical_bits, assert_same_values, sentinels

BARS = 400
WARM_UP = kestrafin.FIRST_OUTPUT_BAR


def series(name, seed=3, count=BARS):
    return FAMILIES[name](count, seed)


def updated(stream, values):
    return np.array([stream.update(value) for value in values.tolist()], dtype=np.float32)


@pytest.mark.parametrize("name", FAMILIES)
@pytest.mark.parametrize("period", [1, 20, 1_000_000_000])
def test_update_and_peek_give_the_batch_bits(reference, name, period):
    values = series(name)
    stream = kestrafin.Stream(period)
    peeked = []
    outputs = []
    for bar, value in enumerate(values.tolist()):
        peeked.append(stream.peek(value))
        assert stream.bars == bar  # peeking commits nothing
        outputs.append(stream.update(value))
    expected = reference(values, period)
    assert_same_values(np.array(peeked, dtype=np.float32), expected)
    assert_same_values(np.array(outputs, dtype=np.float32), expected)
    assert stream.bars == BARS and stream.period == period


@pytest.mark.parametrize("name", ["cents at 100", "around the bound", "flat stretch"])
def test_update_many_is_update_bar_by_bar(reference, name):
    values = series(name)
    stream = kestrafin.Stream(20)
    first = stream.update_many(values[:150])
    rest = stream.update_many(values[150:].astype(np.float64))
    assert first.dtype == np.float32 and stream.bars == BARS
    assert_same_values(np.concatenate([first, rest]), reference(values, 20))
    assert stream.update_many([]).shape == (0,)


@pytest.mark.parametrize("history", [0, 1, WARM_UP, WARM_UP + 1, 200, BARS])
def test_from_history_continues_as_the_batch(reference, export, history):
    values = series("half points at 40000")
    out = sentinels(history)
    stream = kestrafin.Stream.from_history(values[:history], 20, out=out)
    assert stream.bars == history
    expected_out = sentinels(history)
    export(values[:history], 20, expected_out)
    assert_identical_bits(out[: min(history, WARM_UP)], sentinels(min(history, WARM_UP)))
    assert_same_values(out, expected_out)
    assert_same_values(updated(stream, values[history:]), reference(values, 20)[history:])


@pytest.mark.parametrize("fork", [copy.copy, copy.deepcopy, lambda stream: stream.copy()])
def test_a_copy_is_an_independent_fork(reference, fork):
    values = series("cents at 100")
    branch = values.copy()
    branch[250:] += 1.5
    stream = kestrafin.Stream.from_history(values[:250], 20)
    forked = fork(stream)
    assert forked is not stream and forked.bars == 250
    assert_same_values(updated(forked, branch[250:]), reference(branch, 20)[250:])
    assert_same_values(updated(stream, values[250:]), reference(values, 20)[250:])


def test_a_stream_pickled_here_continues_in_another_process(reference):
    values = series("ticks of 2^-10 at 1.5")
    stream = kestrafin.Stream.from_history(values[:300], 13)
    child = subprocess.run(
        [
            sys.executable,
            "-c",
            "import pickle, sys, numpy\n"
            "stream = pickle.load(sys.stdin.buffer)\n"
            "rest = numpy.frombuffer(sys.stdin.buffer.read(), dtype=numpy.float32)\n"
            "sys.stdout.buffer.write(stream.update_many(rest).tobytes())\n",
        ],
        input=pickle.dumps(stream) + values[300:].tobytes(),
        capture_output=True,
        check=True,
    )
    continued = np.frombuffer(child.stdout, dtype=np.float32)
    assert_same_values(continued, reference(values, 13)[300:])


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_and_save_round_trip(protocol):
    values = series("every magnitude")
    stream = kestrafin.Stream.from_history(values[:200], 7)
    restored = pickle.loads(pickle.dumps(stream, protocol=protocol))
    assert restored.bars == 200 and restored.period == 7
    assert restored.save() == stream.save()
    assert len(stream.save()) == kestrafin.Stream.SAVED_BYTES
    assert_identical_bits(restored.update_many(values[200:]), stream.update_many(values[200:]))


def corrupted(change):
    saved = bytearray(kestrafin.Stream.from_history(series("cents at 100"), 20).save())
    return bytes(change(saved))


def flipped(at):
    def change(saved):
        saved[at] ^= 0x10
        return saved

    return change


class Tampered:
    """Pickles as a stream would, with other bytes for its state."""

    def __init__(self, data):
        self.data = data

    def __reduce__(self):
        reconstructor, _ = kestrafin.Stream(20).__reduce__()
        return reconstructor, (self.data,)


@pytest.mark.parametrize(
    "data, says",
    [
        pytest.param(b"", "460 bytes, these are 0", id="empty"),
        pytest.param(corrupted(lambda saved: saved[:-1]), "these are 459", id="short"),
        pytest.param(corrupted(lambda saved: saved + b"\0"), "these are 461", id="long"),
        pytest.param(corrupted(flipped(0)), "the tag KFST is missing", id="tag"),
        pytest.param(corrupted(flipped(4)), "format version 17", id="version"),
        pytest.param(corrupted(flipped(100)), "checksum does not match", id="difference"),
        pytest.param(corrupted(flipped(459)), "checksum does not match", id="checksum"),
    ],
)
def test_restoring_corrupt_bytes_raises_value_error(data, says):
    with pytest.raises(ValueError, match=says):
        kestrafin.Stream.restore(data)
    with pytest.raises(ValueError, match=says):
        pickle.loads(pickle.dumps(Tampered(data)))


@pytest.mark.parametrize(
    "value",
    [0.1, 100.005, 1e300, 7, 2**40 + 1, np.float64(0.1), np.float16(3.5), np.int64(12)],
    ids=repr,
)
def test_values_are_rounded_to_float32_as_numpy_rounds_them(reference, value):
    values = series("cents at 100", count=WARM_UP)
    stream = kestrafin.Stream.from_history(values, 20)
    with np.errstate(over="ignore"):
        as_float32 = np.array([value]).astype(np.float32)
    expected = reference(np.concatenate([values, as_float32]), 20)[-1]
    assert_same_values(np.float32(stream.peek(value)), expected)
    assert_same_values(np.float32(stream.update(value)), expected)


@pytest.mark.parametrize(
    "value, nearest",
    [
        (2**70, 2.0**70),
        # Just past half a float32 step above 2^70: up (through a double it would tie and go down).
        (2**70 + 2**46 + 1, 2.0**70 + 2.0**47),
        (-(2**70 + 2**46), -(2.0**70)),  # a tie: to the even float
        (2**64 - 1, 2.0**64),  # the largest uint64
        (-(2**63) - 1, -(2.0**63)),  # just below int64
        (10**40, np.inf),
        (-(10**400), -np.inf),
    ],
    ids=repr,
)
def test_integers_beyond_64_bits_are_rounded_once_to_float32(reference, value, nearest):
    values = series("cents at 100", count=WARM_UP)
    stream = kestrafin.Stream.from_history(values, 20)
    expected = reference(np.append(values, np.float32(nearest)), 20)[-1]
    assert_same_values(np.float32(stream.peek(value)), expected)
    assert_same_values(np.float32(stream.update(value)), expected)


GOOD = series("cents at 100")


@pytest.mark.parametrize(
    "call, error, says",
    [
        (lambda: kestrafin.Stream(0), ValueError, "period .* got 0 \\(int\\)"),
        (lambda: kestrafin.Stream(1.5), ValueError, "period .* got 1.5 \\(float\\)"),
        (lambda: kestrafin.Stream(2**31), ValueError, "period .* got 2147483648"),
        (lambda: kestrafin.Stream.from_history(GOOD, -1), ValueError, "period .* got -1"),
        (
            lambda: kestrafin.Stream(20).update("1.5"),
            TypeError,
            "value must be a real number .* dtype <U3",
        ),
        (lambda: kestrafin.Stream(20).update(None), TypeError, "value .* dtype object"),
        (lambda: kestrafin.Stream(20).update(1 + 2j), TypeError, "value .* dtype complex128"),
        (lambda: kestrafin.Stream(20).peek([1.0, 2.0]), TypeError, "one real number; .* \\(2,\\)"),
        (lambda: kestrafin.Stream(20).update_many(GOOD > 1), TypeError, "values .* dtype bool"),
        (
            lambda: kestrafin.Stream.from_history(pd.Series(GOOD > 1, dtype="boolean"), 20),
            TypeError,
            "values .* a Series of dtype boolean",
        ),
        (
            lambda: kestrafin.Stream(20).update_many(np.zeros((3, 2))),
            ValueError,
            "values must be 1-D; got 2-D, shape \\(3, 2\\)",
        ),
        (
            lambda: kestrafin.Stream.from_history(GOOD, 20, out=GOOD),
            ValueError,
            "out must not share memory with values",
        ),
        (
            lambda: kestrafin.Stream.from_history(GOOD, 20, out=np.zeros(3, np.float32)),
            ValueError,
            "out must have the shape of values",
        ),
        (lambda: kestrafin.Stream.restore("text"), TypeError, "data must be bytes .* got str"),
        (lambda: kestrafin.Stream.restore(None), TypeError, "data must be bytes .* got NoneType"),
        (lambda: kestrafin.Stream.restore([0] * 460), TypeError, "data must be bytes .* got list"),
    ],
)
def test_errors_say_what_was_given(call, error, says):
    with pytest.raises(error, match=says):
        call()


def test_an_error_changes_nothing():
    stream = kestrafin.Stream.from_history(GOOD, 20)
    saved = stream.save()
    for bad in (lambda: stream.update("x"), lambda: stream.update_many(np.zeros((2, 2)))):
        with pytest.raises((TypeError, ValueError)):
            bad()
    assert stream.save() == saved
