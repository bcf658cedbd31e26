"""kestrafin.dask on a long panel read from CSV files, over 1 to 8 worker processes, against pandas.

    build/python-venv/bin/python benchmarks/dask_bench.py [--symbols 2000] [--bars 100000]
        [--files 100] [--workers 1,2,4,8] [--memory-limit MiB] [--folder DIR]

    build/python-venv/bin/python benchmarks/dask_bench.py --wide [--wide-bars 300]
        [--wide-columns 20000] [--wide-partitions 10] [--workers 4]

(the venv that scripts/check-python makes, or any Python where kestrafin, dask and distributed
are installed). The panel is rows of (bar, symbol, close), --symbols symbols x --bars bars, in
--files CSV files of consecutive bars (written once into --folder, kept for the next run). The
job: dask.dataframe.read_csv of every file (a partition per file), kestrafin.dask.oscillator by
symbol in bar order, and an exact checksum of the output bits. Each worker count runs on a fresh
distributed.LocalCluster of that many processes of one thread each, every worker limited to
--memory-limit (by default half the panel's size in memory, so that no worker can hold the
whole panel, but at least SMALLEST_LIMIT). Reported: wall time, speed-up over one worker, the
largest peak resident memory of a worker; and beside them the same job in one process with
pandas (read every file, concatenate, one kestrafin call by symbol on one thread), its time and
peak memory. Every run gives the same checksum or the benchmark fails. With --wide instead: a
wide frame of --wide-bars bars x --wide-columns columns in --wide-partitions partitions, already
held by the workers of a cluster of each worker count, as a Dask DataFrame, as the Dask array of
the same values (a chunk a partition and a worker's share of the columns) and as the DataFrame
turned into such an array (to_dask_array and rechunk, inside the timing): the best of three
computes of each, every result bit for bit the in-memory call's. Figures: docs/dask.md.
"""

import argparse
import resource
import time
from pathlib import Path

import numpy as np
import pandas as pd

import kestrafin

PERIOD = 20
MIB = 2**20
# Bytes a panel row takes in pandas once read: an int64 bar, a float64 close and a symbol string
# object (its pointer and the string itself), measured on this benchmark's frames.
ROW_BYTES = 8 + 8 + 8 + 56
# The least default memory limit of a worker: an idle worker process holds about 130 MiB (the
# interpreter, numpy, pandas, dask), and pauses when its memory nears the limit.
SMALLEST_LIMIT = 512 * MIB
# How often a worker's resident memory is sampled.
SAMPLE_SECONDS = 0.02


def write_panel(folder, symbols, bars, files):
    """The CSV files of the panel, oldest bars first; written only if not already there."""
    folder = Path(folder) / f"panel-{symbols}x{bars}-{files}"
    paths = [folder / f"part-{number:04d}.csv" for number in range(files)]
    if all(path.exists() for path in paths):
        return paths
    folder.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(7)
    names = np.array([f"S{number:05d}" for number in range(symbols)])
    level = np.full(symbols, 100.0)
    edges = np.linspace(0, bars, files + 1).astype(int)
    for path, start, end in zip(paths, edges, edges[1:]):
        moves = rng.integers(-25, 26, (end - start, symbols)) * 0.01
        closes = level + np.cumsum(moves, axis=0)
        level = closes[-1]
        frame = pd.DataFrame(
            {
                "bar": np.repeat(np.arange(start, end), symbols),
                "symbol": np.tile(names, end - start),
                "close": closes.ravel().round(2),
            }
        )
        temporary = path.with_suffix(".tmp")
        frame.to_csv(temporary, index=False)
        temporary.rename(path)
    return paths


def checksum(frame):
    """The sum of the output bits (as unsigned integers) and the count of outputs, NaN aside."""
    values = frame["close"].to_numpy(dtype=np.float32)
    bits = values[~np.isnan(values)].view(np.uint32).astype(np.uint64)
    return pd.DataFrame({"bits": [int(bits.sum())], "outputs": [len(bits)]})


def panel_oscillator(frame):
    """One kestrafin call over an in-memory panel, by symbol in bar order, as a frame."""
    outputs = kestrafin.oscillator(
        frame["close"], PERIOD, by=frame["symbol"], order=frame["bar"], threads=1
    )
    return outputs.to_frame("close")


def on_one_machine(paths):
    start = time.perf_counter()
    frame = pd.concat([pd.read_csv(path) for path in paths], ignore_index=True)
    result = checksum(panel_oscillator(frame))
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    return seconds, peak, (int(result["bits"][0]), int(result["outputs"][0]))


class _PeakSampler:
    """The largest resident memory of this process, sampled every SAMPLE_SECONDS on a thread (a
    worker's own peak: getrusage would also count the process it was started from)."""

    def __init__(self):
        import psutil
        import threading

        self.process = psutil.Process()
        self.peak = self.process.memory_info().rss
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.stopped.wait(SAMPLE_SECONDS):
            self.peak = max(self.peak, self.process.memory_info().rss)

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return max(self.peak, self.process.memory_info().rss)


def start_sampling(dask_worker):
    dask_worker.kestrafin_peak = _PeakSampler()


def stop_sampling(dask_worker):
    return dask_worker.kestrafin_peak.stop()


def on_a_cluster(paths, workers, memory_limit):
    import dask.dataframe as dd
    import distributed

    import kestrafin.dask

    with distributed.LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        memory_limit=memory_limit,
        dashboard_address=None,
    ) as cluster, distributed.Client(cluster) as client:
        client.run(start_sampling)  # every worker up before the clock starts
        start = time.perf_counter()
        panel = dd.read_csv([str(path) for path in paths], blocksize=None)
        outputs = kestrafin.dask.oscillator(panel, PERIOD, by="symbol", order="bar")
        sums = outputs.map_partitions(checksum, meta={"bits": "u8", "outputs": "i8"})
        total = sums.compute().sum()
        seconds = time.perf_counter() - start
        peaks = client.run(stop_sampling)
    return seconds, max(peaks.values()), (int(total["bits"]), int(total["outputs"]))


def wide_section(bars, columns, partitions, workers):
    """The best of three computes of a wide frame, its array and the frame as an array."""
    import dask.array as da
    import dask.dataframe as dd
    import distributed

    import kestrafin.dask

    values = np.random.default_rng(1).normal(100, 1, (bars, columns)).astype(np.float32)
    frame = pd.DataFrame(values, columns=[f"S{number:05d}" for number in range(columns)])
    expected = kestrafin.oscillator(values, PERIOD).view(np.int32)
    column_chunk = -(-columns // workers)
    with distributed.LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster):
        wide = dd.from_pandas(frame, npartitions=partitions).persist()
        array = da.from_array(values, chunks=(-(-bars // partitions), column_chunk))
        array = array.persist()
        distributed.wait([wide, array])
        cases = {
            "DataFrame": lambda: wide,
            "array": lambda: array,
            "DataFrame as array": lambda: wide.to_dask_array(lengths=True).rechunk({1: column_chunk}),
        }
        print(
            f"wide: {bars} bars x {columns:,} columns in {wide.npartitions} partitions, "
            f"{workers} worker{'s' if workers > 1 else ''}"
        )
        for label, collection in cases.items():
            best = None
            for _ in range(3):
                start = time.perf_counter()
                outputs = np.asarray(kestrafin.dask.oscillator(collection(), PERIOD).compute())
                seconds = time.perf_counter() - start
                best = seconds if best is None else min(best, seconds)
                if not np.array_equal(outputs.view(np.int32), expected):
                    raise SystemExit(f"{label}: outputs differ from the in-memory call")
            print(f"{label:<22}{best:>9.2f} s", flush=True)
        # What Dask itself takes to give frames of these columns: a partition-wise + 1.
        best = None
        for _ in range(3):
            start = time.perf_counter()
            wide.map_partitions(lambda part: part + 1).compute()
            seconds = time.perf_counter() - start
            best = seconds if best is None else min(best, seconds)
        print(f"{'DataFrame + 1 (Dask)':<22}{best:>9.2f} s", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--symbols", type=int, default=2000)
    parser.add_argument("--bars", type=int, default=100_000)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--workers", default="1,2,4,8", help="worker counts, comma-separated")
    parser.add_argument("--memory-limit", type=int, help="MiB per worker (default: half the panel)")
    parser.add_argument("--folder", default="/tmp/kestrafin-dask-bench", help="where the CSV go")
    parser.add_argument("--no-pandas", action="store_true", help="skip the one-process run")
    parser.add_argument("--wide", action="store_true", help="time a wide frame instead")
    parser.add_argument("--wide-bars", type=int, default=300)
    parser.add_argument("--wide-columns", type=int, default=20_000)
    parser.add_argument("--wide-partitions", type=int, default=10)
    arguments = parser.parse_args()
    if arguments.wide:
        for workers in (int(count) for count in arguments.workers.split(",")):
            wide_section(arguments.wide_bars, arguments.wide_columns, arguments.wide_partitions, workers)
        return

    paths = write_panel(arguments.folder, arguments.symbols, arguments.bars, arguments.files)
    rows = arguments.symbols * arguments.bars
    in_memory = rows * ROW_BYTES
    limit = max(in_memory // 2, SMALLEST_LIMIT)
    if arguments.memory_limit:
        limit = arguments.memory_limit * MIB
    csv_bytes = sum(path.stat().st_size for path in paths)
    print(
        f"panel: {arguments.symbols} symbols x {arguments.bars} bars = {rows:,} rows in "
        f"{len(paths)} CSV files of {csv_bytes / MIB:,.0f} MiB, about {in_memory / MIB:,.0f} MiB "
        f"in pandas; period {PERIOD}; worker memory limit {limit / MIB:,.0f} MiB"
    )
    print(f"{'run':<22}{'wall s':>9}{'speed-up':>10}{'peak MiB':>10}", flush=True)
    results = []
    one = None
    for workers in (int(count) for count in arguments.workers.split(",")):
        seconds, peak, result = on_a_cluster(paths, workers, limit)
        one = one or seconds
        label = f"dask, {workers} worker{'s' if workers > 1 else ''}"
        print(f"{label:<22}{seconds:>9.2f}{one / seconds:>9.2f}x{peak / MIB:>10,.0f}", flush=True)
        results.append((label, result))
    if not arguments.no_pandas:
        # Last, so that its memory is the process's peak and no worker is started from it.
        seconds, peak, result = on_one_machine(paths)
        label = "pandas, one process"
        print(f"{label:<22}{seconds:>9.2f}{one / seconds:>9.2f}x{peak / MIB:>10,.0f}")
        results.append(("pandas", result))
    for label, result in results:
        if result != results[0][1]:
            raise SystemExit(f"{label}: checksum {result}, {results[0][0]} {results[0][1]}")
    print(f"every run: checksum {results[0][1][0]} over {results[0][1][1]:,} outputs")


if __name__ == "__main__":
    main()
