"""Speed of the Python module against the C++ export, over threads, and against pandas and scipy.

    build/python-venv/bin/python benchmarks/python_bench.py [--library PATH] [--cpu N] [--layouts]

(the venv that scripts/check-python makes, or any Python where kestrafin is installed; the
pandas comparison needs Debian's python3-scipy). It reports, as medians of repeated runs:

1. one series of 10^6 bars, period 20: kestrafin.oscillator against the export Kestrafin()
   of libKestrafin.so called through ctypes (a call costs about a microsecond more than from
   C++, a thousandth of the work), both on one processor;
2. a universe of 5,000 series x 2,520 bars (ten years of daily bars) in a float64 DataFrame
   (each column contiguous, as pandas keeps the columns of a frame read from a file), on every
   processor against one;
   and in both, the same oscillator written with pandas' rolling sums and scipy's lfilter (a
   two-pole filter), and how far its numbers are from the host's bits;
3. Stream.update called once a bar from Python;
4. a long panel of 2,000 symbols x 2,500 days (rows by date, then symbol) with by= (string keys,
   and a categorical; the same rows sorted by symbol, with string keys and numpy's; and a
   categorical with each date's symbols shuffled, which is no longer
   the rows of a wide frame), against the wide call on the same bars and pandas'
   groupby().transform;
5. missing="skip" on the universe of 2. with 10 % of its values NaN, against the same call
   without NaN;
6. Streams.update of 5,000 symbols from an array, against the C++ Streams::update alone;
7. DataFrames as pandas builds them from a 2-D array (row-major): 5,000 x 2,520 float64 and
   2,000 x 100,000 float32, against the same bars column-major into an out= written before, that
   against the floor of one platform exp per output bar on the same threads, and the page faults
   of a row-major call (its fresh result's);
8. sweeps of periods: one series of 10^6 and of 1,000 bars at 96 periods (5 to 100) and at 10
   (10 to 100 by 10) on one processor, and a DataFrame of 2,000 bars x 2,500 columns at 10
   periods on every processor, each against its floor: one period's call plus numpy.full of the
   sweep's result, fresh.

Single-processor figures run with this process pinned to one processor (--cpu, by default the
last one it may use); the all-processor figure with every processor it may use. --layouts runs
7. alone, --sweeps 8. alone. The module and the export compute in the lanes that KESTRAFIN_LANES names (pairs, wide
or widest), else the widest the processor has; the first line reports the kind.
"""

import argparse
import ctypes
import os
import resource
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

import kestrafin

PERIOD = 20
CHECKOUT = Path(__file__).resolve().parents[1]
# The timing hooks, a module the linux preset builds with the benchmarks (python_hooks.cpp).
HOOKS_DIR = CHECKOUT / "build/linux/benchmarks"


def timing_hooks():
    sys.path.insert(0, str(HOOKS_DIR))
    try:
        import kestrafin_bench_hooks
    except ImportError as error:
        raise SystemExit(
            f"no kestrafin_bench_hooks in {HOOKS_DIR} ({error}): build it with "
            "cmake --build --preset linux --target kestrafin_bench_hooks"
        )
    finally:
        sys.path.pop(0)
    return kestrafin_bench_hooks


def median_seconds(run, repeats):
    run()  # warm: pages, caches, thread start-up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def interleaved_medians(calls, repeats):
    """The median time of each call, the calls taken in turn repeats times."""
    times = {label: [] for label in calls}
    for label, run in calls.items():
        run()
    for _ in range(repeats):
        for label, run in calls.items():
            start = time.perf_counter()
            run()
            times[label].append(time.perf_counter() - start)
    return {label: statistics.median(taken) for label, taken in times.items()}


def random_walks(bars, series, seed=20261223):
    """Prices from 100 in whole cents, up to 25 cents a bar each way, one column a series."""
    ticks = np.random.default_rng(seed).integers(-25, 26, size=(bars, series))
    return 100.0 + np.cumsum(ticks, axis=0) * 0.01


def pandas_oscillator(close, period):
    """The oscillator in pandas and scipy, formula by formula in float64: close to the host's
    numbers, not its bits (the window's mean square is a running sum, tanh is not the host's
    transform, and the filter's arithmetic is scipy's)."""
    from scipy.signal import lfilter

    first = kestrafin.FIRST_OUTPUT_BAR
    difference = close.astype(np.float32).diff(2).astype(np.float64)
    rms = np.sqrt((difference**2).rolling(50).mean())
    normalised = (difference / rms).where(rms > 0, 0.0)
    transformed = np.tanh(normalised.to_numpy()[first:])
    decay = np.exp(float.fromhex("-0x1.1c4d23dfae25ep+2") / period)
    feedback1 = 2.0 * decay * np.cos(float.fromhex("0x1.1c4d339c69862p+2") / period)
    feedback2 = -decay * decay
    gain = 1.0 - feedback1 - feedback2
    smoothed = lfilter([gain / 2, gain / 2], [1.0, -feedback1, -feedback2], transformed, axis=0)
    results = np.full(close.shape, np.nan, dtype=np.float32)
    results[first:] = smoothed
    return results


def agreement(host, theirs):
    """How many outputs of a re-implementation differ from the host's bits, and by how much."""
    first = kestrafin.FIRST_OUTPUT_BAR
    ours = np.asarray(host)[first:].ravel()
    others = np.asarray(theirs)[first:].ravel()
    differ = ours.view(np.uint32) != others.view(np.uint32)
    same_sign = differ & (np.signbit(ours) == np.signbit(others))
    ulps = np.abs(ours.view(np.int32).astype(np.int64) - others.view(np.int32).astype(np.int64))
    apart = np.abs(ours.astype(np.float64) - others.astype(np.float64))
    return (f"{differ.sum():,} of {differ.size:,} outputs ({differ.mean():.2%}) not the host's "
            f"bits, up to {apart.max():.1e} or {ulps[same_sign].max(initial=0)} ulp apart")


def export_routine(path):
    routine = ctypes.CDLL(str(path)).Kestrafin
    routine.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
    routine.restype = None
    return routine


def report(label, seconds, bars):
    print(f"  {label:<58} {seconds * 1e3:9.2f} ms  {bars / seconds / 1e6:8.1f} M bars/s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--library", default=CHECKOUT / "build/linux/src/libKestrafin.so", type=Path,
        help="the shared library to compare with (default: the linux preset's)",
    )
    parser.add_argument("--cpu", type=int, help="the processor for single-processor figures")
    parser.add_argument("--layouts", action="store_true", help="only 7., the layouts and the exp floor")
    parser.add_argument("--sweeps", action="store_true", help="only 8., the sweeps of periods")
    options = parser.parse_args()

    try:
        lanes = kestrafin.lanes()
    except RuntimeError as error:
        sys.exit(f"python_bench.py: {error}")
    every = sorted(os.sched_getaffinity(0))
    one = options.cpu if options.cpu is not None else every[-1]
    print(f"kestrafin {kestrafin.__version__}, numpy {np.__version__}, pandas {pd.__version__}; "
          f"{len(every)} processors, single-processor figures on processor {one}; lanes {lanes} "
          f"(of {', '.join(kestrafin.lanes_available())})")
    if options.layouts:
        layouts(len(every))
        return
    if options.sweeps:
        sweeps(one, every)
        return

    os.sched_setaffinity(0, {one})
    bars = 1_000_000
    values = random_walks(bars, 1)[:, 0].astype(np.float32)
    values64 = values.astype(np.float64)
    out = np.empty_like(values)
    routine = export_routine(options.library)
    pointer_in, pointer_out = values.ctypes.data, out.ctypes.data
    print(f"\n1. one series of {bars:,} bars, period {PERIOD}, one processor")
    calls = {
        "Kestrafin() of libKestrafin.so (through ctypes)":
            lambda: routine(pointer_in, PERIOD, bars, pointer_out),
        "kestrafin.oscillator(float32 array)": lambda: kestrafin.oscillator(values, PERIOD),
        "kestrafin.oscillator(float32 array, out=...)":
            lambda: kestrafin.oscillator(values, PERIOD, out=out),
        "kestrafin.oscillator(float64 array)": lambda: kestrafin.oscillator(values64, PERIOD),
    }
    # Taken in turn, so that the machine's and the C library's state is the same for each.
    medians = interleaved_medians(calls, 31)
    for label, seconds in medians.items():
        report(label, seconds, bars)
    exported, fresh, into, converted = medians.values()
    print(f"  module / export: {fresh / exported:.3f} (new array), {into / exported:.3f} (out=), "
          f"{converted / exported:.3f} (float64 input)")
    series = pd.Series(values64)
    try:
        slow = median_seconds(lambda: pandas_oscillator(series, PERIOD), 5)
    except ImportError:
        slow = None
        print("  (no scipy: python3-scipy gives the pandas and scipy comparison)")
    else:
        report("pandas rolling sums + scipy lfilter", slow, bars)
        print(f"  pandas and scipy / module: {slow / fresh:.1f}")
        print("  pandas and scipy: " + agreement(kestrafin.oscillator(values, PERIOD),
                                                 pandas_oscillator(series, PERIOD)))

    count, width = 2520, 5000
    # Each column contiguous, as pandas keeps the columns of a frame read from a file.
    frame = pd.DataFrame(
        np.asfortranarray(random_walks(count, width)), columns=[f"S{i:04d}" for i in range(width)]
    )
    assert frame.to_numpy().flags.f_contiguous
    total = count * width
    print(f"\n2. a DataFrame of {width:,} series x {count:,} bars (float64), period {PERIOD}")
    single = median_seconds(lambda: kestrafin.oscillator(frame, PERIOD, threads=1), 5)
    report("kestrafin.oscillator(frame, threads=1), one processor", single, total)
    os.sched_setaffinity(0, every)
    spread = median_seconds(lambda: kestrafin.oscillator(frame, PERIOD), 9)
    report(f"kestrafin.oscillator(frame), {len(every)} processors", spread, total)
    print(f"  one processor / all: {single / spread:.1f}")
    os.sched_setaffinity(0, {one})
    if slow is not None:
        universe_slow = median_seconds(lambda: pandas_oscillator(frame, PERIOD), 3)
        report("pandas rolling sums + scipy lfilter, one processor", universe_slow, total)
        print(f"  pandas and scipy / module: {universe_slow / single:.1f} (one processor), "
              f"{universe_slow / spread:.1f} (all processors)")
        print("  pandas and scipy: " + agreement(kestrafin.oscillator(frame, PERIOD).to_numpy(),
                                                 pandas_oscillator(frame, PERIOD)))

    stream = kestrafin.Stream.from_history(values[:1000], PERIOD)
    ticks = values[1000:101_000].tolist()
    print("\n3. Stream.update from a Python loop, one processor")

    def feed():
        update = stream.update
        for value in ticks:
            update(value)

    report("stream.update(value) per bar", median_seconds(feed, 5), len(ticks))

    os.sched_setaffinity(0, every)
    panels(len(every))
    skipping(frame, len(every))
    os.sched_setaffinity(0, {one})
    universe_updates(frame)
    os.sched_setaffinity(0, every)
    layouts(len(every))


def panels(processors):
    days, symbols = 2500, 2000
    wide = pd.DataFrame(
        random_walks(days, symbols, seed=7),
        index=pd.date_range("2010-01-04", periods=days, freq="B", name="date"),
        columns=pd.Index([f"S{i:04d}" for i in range(symbols)], name="symbol"),
    )
    long = wide.stack().rename("close").reset_index()
    total = days * symbols
    pivoted = long.pivot(index="date", columns="symbol", values="close")
    categorical = long["symbol"].astype("category")
    # The same rows with each date's symbols in another order: no longer a wide frame's rows, so
    # each symbol's rows are gathered and scattered.
    shuffled = long.iloc[
        np.lexsort((np.random.default_rng(5).random(total), long["date"].to_numpy()))
    ].reset_index(drop=True)
    shuffled_keys = shuffled["symbol"].astype("category")
    # The same rows sorted by symbol, then date, as a table keyed by symbol is kept.
    by_symbol = long.sort_values(["symbol", "date"], kind="stable").reset_index(drop=True)
    by_symbol_text = by_symbol["symbol"].to_numpy(dtype=str)
    print(f"\n4. a long panel of {symbols:,} symbols x {days:,} days ({total:,} rows, float64), "
          f"{processors} processors")
    calls = {
        "oscillator(wide frame of the same bars)": lambda: kestrafin.oscillator(pivoted, PERIOD),
        "oscillator(close, by=symbol)  (strings)":
            lambda: kestrafin.oscillator(long["close"], PERIOD, by=long["symbol"]),
        "oscillator(close, by=symbol, order=date)":
            lambda: kestrafin.oscillator(long["close"], PERIOD, by=long["symbol"], order=long["date"]),
        "oscillator(close, by=symbol as a categorical)":
            lambda: kestrafin.oscillator(long["close"], PERIOD, by=categorical),
        "the same, each date's symbols shuffled":
            lambda: kestrafin.oscillator(shuffled["close"], PERIOD, by=shuffled_keys),
        "sorted by symbol, by=symbol  (strings)":
            lambda: kestrafin.oscillator(by_symbol["close"], PERIOD, by=by_symbol["symbol"]),
        "sorted by symbol, by=symbol, order=date":
            lambda: kestrafin.oscillator(by_symbol["close"], PERIOD, by=by_symbol["symbol"],
                                         order=by_symbol["date"]),
        "sorted by symbol, by=numpy <U strings":
            lambda: kestrafin.oscillator(by_symbol["close"], PERIOD, by=by_symbol_text),
    }
    medians = interleaved_medians(calls, 15)
    for label, seconds in medians.items():
        report(label, seconds, total)
    wide_call = medians["oscillator(wide frame of the same bars)"]
    grouped = median_seconds(
        lambda: long.groupby("symbol")["close"].transform(kestrafin.oscillator, PERIOD), 3
    )
    report("groupby('symbol')['close'].transform(oscillator)", grouped, total)
    for label, seconds in list(medians.items())[1:]:
        print(f"  {label}: {seconds / wide_call:.2f} x the wide call, "
              f"{grouped / seconds:.0f} x faster than groupby().transform")


def skipping(frame, processors):
    gappy = frame.mask(np.random.default_rng(9).random(frame.shape) < 0.10)
    total = frame.size
    print(f"\n5. missing='skip' on {frame.shape[1]:,} series x {frame.shape[0]:,} bars, "
          f"{processors} processors")
    calls = {
        "oscillator(frame)  (no NaN)": lambda: kestrafin.oscillator(frame, PERIOD),
        "oscillator(frame, missing='skip')  (no NaN)":
            lambda: kestrafin.oscillator(frame, PERIOD, missing="skip"),
        "oscillator(frame with 10 % NaN, missing='skip')":
            lambda: kestrafin.oscillator(gappy, PERIOD, missing="skip"),
    }
    medians = interleaved_medians(calls, 15)
    for label, seconds in medians.items():
        report(label, seconds, total)
    plain, skip_clean, skip_gappy = medians.values()
    print(f"  skip with 10 % NaN / the call without NaN: {skip_gappy / plain:.2f} "
          f"(/ skip without NaN: {skip_gappy / skip_clean:.2f})")


def universe_updates(frame):
    symbols = frame.shape[1]
    universe = kestrafin.Streams.from_history(frame.iloc[:300], PERIOD)
    bar = frame.iloc[300].to_numpy(np.float32)
    repeats = 2000
    print(f"\n6. Streams.update of {symbols:,} symbols, one bar from an array, one processor")
    hooks = timing_hooks()
    native = statistics.median(hooks.time_update(universe._native, bar, repeats) for _ in range(9))

    def python_updates():
        update = universe.update
        for _ in range(repeats):
            update(bar)

    python = median_seconds(python_updates, 9) / repeats
    print(f"  {'C++ Streams::update (timed in C++)':<58} {native * 1e6:9.1f} us")
    print(f"  {'Streams.update(array) -> Series':<58} {python * 1e6:9.1f} us")
    print(f"  Python / C++: {python / native:.2f}")


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def layouts(processors):
    print(f"\n7. row-major DataFrames against column-major arrays into out=, {processors} processors")
    hooks = timing_hooks()
    first = kestrafin.FIRST_OUTPUT_BAR
    for bars, series, dtype in ((2520, 5000, np.float64), (100_000, 2000, np.float32)):
        values = random_walks(bars, series, seed=11).astype(dtype)
        frame = pd.DataFrame(values)  # row-major, as pandas keeps a 2-D array
        columns = np.asfortranarray(values)
        del values
        out = np.zeros(columns.shape, np.float32, order="F")  # its pages written before
        # The floor: one platform exp per output bar of every column, on the same threads.
        arguments = 2.0 * np.random.default_rng(3).standard_normal(max(bars - first, 0))
        calls = {
            "row-major frame": lambda: kestrafin.oscillator(frame, PERIOD),
            "column-major into out=": lambda: kestrafin.oscillator(columns, PERIOD, out=out),
            "exp floor (one exp an output bar)":
                lambda: hooks.time_exp_floor(arguments, series, processors),
        }
        medians = interleaved_medians(calls, 15 if bars < 10_000 else 7)
        label = f"{series:,} x {bars:,} {np.dtype(dtype).name}"
        for name, seconds in medians.items():
            report(f"{label}: {name}", seconds, bars * series)
        row, column, floor = medians.values()
        before = minor_faults()
        kestrafin.oscillator(frame, PERIOD)
        faults = minor_faults() - before
        print(f"  {label}: row-major / column-major into out=: {row / column:.2f}; "
              f"column-major into out= / exp floor: {column / floor:.2f}; "
              f"page faults of a row-major call: {faults:,}")
        del frame, columns, out


def sweeps(one, every):
    print("\n8. sweeps of periods against one period's call plus writing the results (fresh)")
    cases = [(1_000_000, 1, range(5, 101)), (1_000_000, 1, range(10, 101, 10)),
             (1_000, 1, range(5, 101)), (1_000, 1, range(10, 101, 10)),
             (2_000, 2_500, range(10, 101, 10))]
    for bars, series, periods in cases:
        periods = list(periods)
        os.sched_setaffinity(0, {one} if series == 1 else set(every))
        values = random_walks(bars, series, seed=5).astype(np.float32)
        if series == 1:
            values, shape = values[:, 0], (bars, len(periods))
        else:
            values = pd.DataFrame(values)
            shape = (bars, series * len(periods))
        calls = {
            "sweep": lambda: kestrafin.oscillator(values, periods),
            "one period": lambda: kestrafin.oscillator(values, periods[0]),
            "numpy.full of the result": lambda: np.full(shape, np.nan, dtype=np.float32),
        }
        sweep, single, full = interleaved_medians(calls, 7 if bars * series >= 10**6 else 201).values()
        where = "one processor" if series == 1 else f"{len(every)} processors"
        label = f"{bars:,} bars x {series:,}, {len(periods)} periods, {where}"
        report(label, sweep, bars * series * len(periods))
        print(f"  {label}: / floor {sweep / (single + full):.2f}; / one period {sweep / single:.2f}")
    os.sched_setaffinity(0, set(every))


if __name__ == "__main__":
    main()
