"""Draws the sample series' close above its oscillator, to a PNG.

    python3 examples/plot.py OUTPUT.png [PERIOD]

The README's picture, docs/oscillator.png, is this script's output with period 20.
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # a file, no screen

import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

import kestrafin  # noqa: E402

SAMPLE = Path(__file__).resolve().parent / "sample.csv"


def main(output, period=20):
    bars = pd.read_csv(SAMPLE, index_col="day")
    oscillator = kestrafin.oscillator(bars["close"], period)

    figure, (price, lower) = plt.subplots(
        2, 1, sharex=True, figsize=(9, 5.4), height_ratios=[3, 2], layout="constrained"
    )
    price.fill_between(bars.index, bars["low"], bars["high"], color="#c9d6e8", lw=0,
                       label="low to high")
    price.plot(bars.index, bars["close"], color="#1f4e8c", lw=1.3, label="close")
    price.set_ylabel("price")
    price.legend(loc="upper left", frameon=False)
    price.set_title(f"examples/sample.csv and its oscillator, period {period}", loc="left")

    warm_up = kestrafin.FIRST_OUTPUT_BAR
    for axes in (price, lower):
        axes.axvspan(bars.index[0], bars.index[warm_up], color="#eeeeee", lw=0)
        axes.grid(axis="y", color="#dddddd", lw=0.6)
        axes.spines[["top", "right"]].set_visible(False)
    lower.axhline(0.0, color="#888888", lw=0.8)
    for level in (-1.0, 1.0):
        lower.axhline(level, color="#bbbbbb", lw=0.8, ls="--")
    lower.plot(oscillator.index, oscillator, color="#b5451b", lw=1.3)
    lower.set_ylim(-1.25, 1.25)
    lower.set_ylabel("oscillator")
    lower.set_xlabel("bar (day)")
    lower.set_xlim(bars.index[0], bars.index[-1])
    lower.text(warm_up / 2, 0.7, "warm-up:\nno value", ha="center", va="center",
               fontsize=8, color="#666666")

    figure.savefig(output, dpi=110, metadata={"Software": None})


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(sys.argv[1], *(int(argument) for argument in sys.argv[2:]))
