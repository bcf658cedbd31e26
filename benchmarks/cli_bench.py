#!/usr/bin/python3
"""The kestrafin program end to end against pandas doing the same job.

For each input (one column, and a seven-column daily-bars export with a Date column), at each
row count, this runs

  kestrafin:  build/linux/kestrafin --period 20 INPUT > OUTPUT
  pandas:     read_csv, the Close column as float32 through Kestrafin (libKestrafin.so by ctypes),
              a frame of the key (or bar number), value and oscillator, to_csv

each as a process of its own, and reports the median wall time and the peak resident memory of
each, and checks that the two outputs hold the same oscillator. With --reference (another build
of the program, the one before a change) it also checks that both builds write the same bytes. Then the same for a long panel
(Date, Symbol, Close; 2,000 symbols, sorted by date then symbol):

  kestrafin:  build/linux/kestrafin --period 20 --by Symbol PANEL > OUTPUT
  pandas:     read_csv, groupby("Symbol")["Close"].transform through Kestrafin, to_csv
 The memory is GNU time's (%M):
a process started straight from this script would count the resident pages of the Python it was
forked from. Inputs are made once under --work (default /tmp) and kept for later runs.

Run with Debian's Python, which has pandas (python3-pandas), after building the linux preset:

    /usr/bin/python3 benchmarks/cli_bench.py                  # 10^6 and 10^7 rows, 3 runs each
    /usr/bin/python3 benchmarks/cli_bench.py --rows 1000000 --runs 1
    /usr/bin/python3 benchmarks/cli_bench.py --panel-only --rows 10000000
    /usr/bin/python3 benchmarks/cli_bench.py --against-cut --reference /tmp/kestrafin.before

--against-cut instead times the program and `cut` printing the same column (`cut -d, -f5` of the
seven-column export, `cut -d, -f1` of the one-column file), both pinned to one processor with
taskset, in turns, and reports the ratio of their medians.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import pandas as pd

PERIOD = 20
CHUNK = 500_000  # rows formatted at a time while making an input

PANDAS_JOB = r"""
import ctypes, sys
import numpy as np, pandas as pd
source, target, library, column, key = sys.argv[1:6]
kestrafin = ctypes.CDLL(library)
kestrafin.Kestrafin.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
kestrafin.Kestrafin.restype = None
frame = pd.read_csv(source)
values = np.ascontiguousarray(frame[column].to_numpy(dtype=np.float32))
oscillator = np.full(len(values), np.nan, dtype=np.float32)
kestrafin.Kestrafin(values.ctypes.data, %d, len(values), oscillator.ctypes.data)
first = frame[key] if key else pd.Series(np.arange(len(values)))
pd.DataFrame({key or "bar": first, "value": values, "oscillator": oscillator}).to_csv(
    target, index=False)
""" % PERIOD

PANEL_SYMBOLS = 2000

PANDAS_BY_JOB = r"""
import ctypes, sys
import numpy as np, pandas as pd
source, target, library = sys.argv[1:4]
kestrafin = ctypes.CDLL(library)
kestrafin.Kestrafin.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
kestrafin.Kestrafin.restype = None
def oscillator(closes):
    values = np.ascontiguousarray(closes.to_numpy(dtype=np.float32))
    out = np.full(len(values), np.nan, dtype=np.float32)
    kestrafin.Kestrafin(values.ctypes.data, %d, len(values), out.ctypes.data)
    return out
frame = pd.read_csv(source)
result = frame.groupby("Symbol", sort=False)["Close"].transform(oscillator)
pd.DataFrame({"Date": frame["Date"], "Symbol": frame["Symbol"],
              "value": frame["Close"].astype(np.float32),
              "oscillator": result.astype(np.float32)}).to_csv(target, index=False)
""" % PERIOD


def walk(rows, seed):
    """Close prices in whole cents: a random walk from 100.00, turned back at 1.00."""
    steps = np.random.default_rng(seed).integers(-25, 26, rows)
    return 100 + np.abs(9900 + np.cumsum(steps))


def price(cents):
    return "%d.%02d" % divmod(int(cents), 100)


def make_one_column(path, rows):
    cents = walk(rows, 1)
    with open(path, "w") as out:
        out.write("close\n")
        for start in range(0, rows, CHUNK):
            out.write("\n".join(price(c) for c in cents[start:start + CHUNK]) + "\n")


def make_seven_columns(path, rows):
    cents = walk(rows, 7)
    start_day = np.datetime64("1900-01-01")
    with open(path, "w") as out:
        out.write("Date,Open,High,Low,Close,Adj Close,Volume\n")
        for start in range(0, rows, CHUNK):
            block = cents[start:start + CHUNK]
            dates = (start_day + np.arange(start, start + len(block))).astype(str)
            lines = []
            for at, close in enumerate(block):
                before = int(cents[start + at - 1]) if start + at > 0 else 10000
                lines.append("%s,%s,%s,%s,%s,%s,%d" % (
                    dates[at], price(before), price(max(before, close) + 7),
                    price(min(before, close) - 5), price(close), price(close),
                    100000 + (start + at) % 9973))
            out.write("\n".join(lines) + "\n")


def make_panel(path, rows):
    """Date, Symbol, Close: PANEL_SYMBOLS symbols a day, sorted by date then symbol."""
    days = -(-rows // PANEL_SYMBOLS)
    symbols = np.array(["S%04d" % s for s in range(PANEL_SYMBOLS)])
    cents = walk(days * PANEL_SYMBOLS, 3).reshape(PANEL_SYMBOLS, days).T
    dates = (np.datetime64("1990-01-01") + np.arange(days)).astype(str)
    with open(path, "w") as out:
        out.write("Date,Symbol,Close\n")
        written = 0
        for day in range(days):
            count = min(PANEL_SYMBOLS, rows - written)
            out.write("".join("%s,%s,%s\n" % (dates[day], symbols[s], price(cents[day, s]))
                              for s in range(count)))
            written += count


def measured(command, stdout_path):
    """Wall seconds and peak resident MiB of one process."""
    memory_path = stdout_path + ".memory"
    with open(stdout_path, "w") as out:
        began = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", memory_path] + command,
                                 stdout=out)
        seconds = time.perf_counter() - began
    if status != 0:
        sys.exit("failed: %s" % " ".join(command))
    with open(memory_path) as memory:
        kibibytes = int(memory.read().split()[-1])
    return seconds, kibibytes / 1024.0


def oscillator_bits(path):
    """The oscillator column's float32 bits, each cell read as its own text (pandas' own
    number parser reads "-0" as +0)."""
    cells = pd.read_csv(path, usecols=["oscillator"], dtype=str, keep_default_na=False)
    texts = cells["oscillator"].replace("", "nan").to_numpy()
    return np.array(texts, dtype=np.float32).view(np.uint32)


def same_oscillator(ours, theirs):
    """The same float32 bits in every cell, or NaN in both."""
    a, b = oscillator_bits(ours), oscillator_bits(theirs)
    nan_a = (a & 0x7fffffff) > 0x7f800000
    nan_b = (b & 0x7fffffff) > 0x7f800000
    return len(a) == len(b) and np.array_equal(nan_a, nan_b) and np.array_equal(a[~nan_a], b[~nan_b])


def same_bytes(path_a, path_b):
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        while True:
            block_a, block_b = a.read(1 << 20), b.read(1 << 20)
            if block_a != block_b:
                return False
            if not block_a:
                return True


def same_as_reference(reference, options, source, ours_out):
    """"-" without a reference build, else whether it writes the bytes ours did."""
    if not reference:
        return "-"
    theirs_out = ours_out + ".reference"
    measured([reference] + options + [source], theirs_out)
    return "yes" if same_bytes(ours_out, theirs_out) else "NO"


def against_cut(arguments, program, inputs):
    """The program, the reference build if given, and cut over the same file, pinned, in turns:
    the ratios of their medians, and whether the two builds wrote the same bytes."""
    pinned = ["taskset", "-c", str(arguments.cpu)]
    print("| input | rows | `kestrafin` | reference | faster | `cut` | `kestrafin` / `cut` | "
          "same bytes as reference |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    for rows in arguments.rows or [10 ** 6, 10 ** 7]:
        for name, make, options, field in inputs:
            source = input_path(arguments, name, rows, make)
            ours_out = source + ".kestrafin.out"
            theirs_out = source + ".reference.out"
            ours, theirs, cut = [], [], []
            for _ in range(arguments.runs):
                ours.append(measured(pinned + [program] + options + [source], ours_out)[0])
                if arguments.reference:
                    theirs.append(measured(pinned + [arguments.reference] + options + [source],
                                           theirs_out)[0])
                cut.append(measured(pinned + ["cut", "-d,", "-f" + field, source],
                                    source + ".cut.out")[0])
            our_time, cut_time = statistics.median(ours), statistics.median(cut)
            their_time = statistics.median(theirs) if theirs else float("nan")
            same = ("-" if not theirs else
                    "yes" if same_bytes(ours_out, theirs_out) else "NO")
            print("| %s | %d | %.3f s | %.3f s | %.2f x | %.3f s | %.2f x | %s |" % (
                name, rows, our_time, their_time, their_time / our_time, cut_time,
                our_time / cut_time, same), flush=True)


def input_path(arguments, name, rows, make):
    source = os.path.join(arguments.work, "kestrafin-bench-%s-%d.csv" % (
        name.replace(" ", "-").replace(",", ""), rows))
    if not os.path.exists(source):
        make(source + ".part", rows)
        os.replace(source + ".part", source)
    return source


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(root, "build", "linux"))
    parser.add_argument("--work", default="/tmp")
    parser.add_argument("--rows", type=int, action="append",
                        help="row counts (default 10^6 and 10^7)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--panel-only", action="store_true", help="only the --by panel")
    parser.add_argument("--reference", help="another build of kestrafin: check it writes the same "
                        "bytes")
    parser.add_argument("--against-cut", action="store_true",
                        help="time the program against cut printing the same column, pinned")
    parser.add_argument("--cpu", type=int, default=2, help="the processor --against-cut pins to")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    program = os.path.join(arguments.build, "kestrafin")
    library = os.path.join(arguments.build, "src", "libKestrafin.so")
    for needed in (program, library, "/usr/bin/time"):
        if not os.path.exists(needed):
            sys.exit("%s is missing: build the linux preset first (and apt-get install time)"
                     % needed)

    inputs = [("one column", make_one_column, ["--period", str(PERIOD)],
               [PANDAS_JOB, "close", ""]),
              ("seven columns", make_seven_columns, ["--period", str(PERIOD)],
               [PANDAS_JOB, "Close", "Date"]),
              ("panel, --by", make_panel, ["--period", str(PERIOD), "--by", "Symbol"],
               [PANDAS_BY_JOB])]
    if arguments.against_cut:
        against_cut(arguments, program, [(name, make, options, field) for
                                         (name, make, options, _), field in
                                         zip(inputs[:2], ["1", "5"])])
        return
    if arguments.panel_only:
        inputs = inputs[2:]
    print("| input | rows | kestrafin | pandas | kestrafin faster | peak memory, kestrafin | "
          "peak memory, pandas | same oscillator | same bytes as reference |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---|")
    for rows in arguments.rows or [10 ** 6, 10 ** 7]:
        for name, make, options, job in inputs:
            source = input_path(arguments, name, rows, make)
            ours_out = source + ".kestrafin.out"
            theirs_out = source + ".pandas.out"
            ours, theirs = [], []
            for _ in range(arguments.runs):
                ours.append(measured([program] + options + [source], ours_out))
                theirs.append(measured([sys.executable, "-c", job[0], source, theirs_out,
                                        library] + job[1:], theirs_out + ".log"))
            our_time = statistics.median(run[0] for run in ours)
            their_time = statistics.median(run[0] for run in theirs)
            print("| %s | %d | %.2f s | %.2f s | %.1f x | %.1f MiB | %.0f MiB | %s | %s |" % (
                name, rows, our_time, their_time, their_time / our_time,
                max(run[1] for run in ours), max(run[1] for run in theirs),
                "yes" if same_oscillator(ours_out, theirs_out) else "NO",
                same_as_reference(arguments.reference, options, source, ours_out)), flush=True)


if __name__ == "__main__":
    main()
