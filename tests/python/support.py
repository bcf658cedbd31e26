"""Series and the rule for "the same value" shared by the Python tests.

The series are the families of the C++ suite's tests/support/scenarios.h, drawn with numpy's
generator: ordinary prices of several scales and ticks, flat stretches, non-finite values, huge
jumps beside tiny moves, values crossing zero, and window sums on both sides of the bound that
decides whether the block path's carried sum is exact.
"""

import numpy as np


def random_walk(count, seed, start=100.0, tick=0.01, most_ticks=20):
    """A walk from start in whole ticks of up to most_ticks each way."""
    ticks = np.random.default_rng(seed).integers(-most_ticks, most_ticks + 1, count)
    return (start + np.cumsum(ticks * tick)).astype(np.float32)


def around_the_bound(count, seed):
    """Odd whole numbers below 2^24 in stretches whose window sums lie above and below 2^53."""
    rng = np.random.default_rng(seed)
    values = []
    wild = False
    while len(values) < count:
        for _ in range(int(rng.integers(20, 141))):
            if len(values) == count:
                break
            jitter = int(rng.integers(0, 2**20 + 1)) | 1
            high = (len(values) // 2) % 2 == 0
            values.append(((2**24 - jitter) if high else jitter) if wild else 2**22 + jitter)
        wild = not wild
    return np.array(values, dtype=np.float32)


def near_the_bound(count, a):
    """Small moves, then from bar 149 moves near a, so that 50 squares sum to about 2^53."""
    bars = np.arange(count)
    level = np.where(bars < 149, 1000 + 3 * (bars % 5), a - bars % 3)
    return np.where(bars % 4 >= 2, level, 0).astype(np.float32)


def every_magnitude(count, seed):
    """Magnitudes from 2^-40 to 2^40 of both signs: the carried sum is never exact."""
    rng = np.random.default_rng(seed)
    magnitude = np.ldexp(rng.uniform(1.0, 2.0, count), rng.integers(-40, 41, count))
    sign = np.where(np.arange(count) % 3 == 0, -1.0, 1.0)
    return (sign * magnitude).astype(np.float32)


def flat_stretch(count, seed):
    values = random_walk(count, seed)
    values[30:200] = values[29] if count > 29 else 0
    return values


def huge_jumps(count, seed):
    values = random_walk(count, seed, 100.0, 2.0**-17, 1)
    values[90::111] = 3e37
    return values


def poisoned(bad):
    def series(count, seed):
        values = random_walk(count, seed)
        values[140:141] = bad
        return values

    return series


# name: series(count, seed) -> float32 array
FAMILIES = {
    "cents at 100": lambda count, seed: random_walk(count, seed, 100.0, 0.01, 25),
    "ticks of 2^-10 at 1.5": lambda count, seed: random_walk(count, seed, 1.5, 2.0**-10, 3),
    "half points at 40000": lambda count, seed: random_walk(count, seed, 40000.0, 0.5, 40),
    "tiny prices": lambda count, seed: random_walk(count, seed, 1e-30, 1e-34, 10),
    "crossing zero": lambda count, seed: random_walk(count, seed, 0.05, 0.01, 4),
    "around the bound": around_the_bound,
    "just below the bound": lambda count, seed: near_the_bound(count, 13421771),
    "just above the bound": lambda count, seed: near_the_bound(count, 13421779),
    "every magnitude": every_magnitude,
    "flat stretch": flat_stretch,
    "huge jumps beside tiny moves": huge_jumps,
    "NaN at bar 140": poisoned(np.nan),
    "infinity at bar 140": poisoned(np.inf),
    "minus infinity at bar 140": poisoned(-np.inf),
}

# A 32-bit signalling-NaN pattern that no computation produces: a slot still holding it was
# not written.
SENTINEL_BITS = 0x7FA5A5A5


def sentinels(shape, order="C"):
    return np.full(shape, SENTINEL_BITS, dtype=np.uint32, order=order).view(np.float32)


def describe(value):
    value = np.float32(value)
    bits = int(np.array(value).view(np.uint32))
    return f"{float(value).hex()} ({value!r}, bits 0x{bits:08x})"


def assert_same_values(actual, expected):
    """The same bits slot by slot, except that any NaN matches any NaN (tests/support/same_value.h)."""
    actual = np.asarray(actual)
    expected = np.asarray(expected)
    assert actual.dtype == np.float32 and expected.dtype == np.float32
    assert actual.shape == expected.shape
    same = (actual.view(np.uint32) == expected.view(np.uint32)) | (
        np.isnan(actual) & np.isnan(expected)
    )
    if not same.all():
        slot = tuple(int(i) for i in np.argwhere(~same)[0])
        raise AssertionError(
            f"{int((~same).sum())} slots differ; first at {slot}: "
            f"{describe(actual[slot])} where {describe(expected[slot])} was expected"
        )


def assert_identical_bits(actual, expected):
    """Every bit, NaN payloads included: what was left alone, or the very same code run twice."""
    assert np.array_equal(np.asarray(actual).view(np.uint32), np.asarray(expected).view(np.uint32))
