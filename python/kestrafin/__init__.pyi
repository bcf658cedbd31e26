"""Kestrafin: one technical-analysis oscillator, exactly the bits of the host's library."""

from typing import Final, Optional, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

__all__ = ["FIRST_OUTPUT_BAR", "Stream", "oscillator", "__version__"]

__version__: Final[str]

# The first bar that has a value: 2 bars of lag plus a window of 50 differences.
FIRST_OUTPUT_BAR: Final[int]

# A real number for Stream.update and Stream.peek: rounded to float32.
_Real = Union[float, int, np.floating, np.integer]

@overload
def oscillator(
    values: npt.ArrayLike,
    period: SupportsIndex,
    *,
    out: npt.NDArray[np.float32],
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float32]: ...
@overload
def oscillator(
    values: pd.Series,
    period: SupportsIndex,
    *,
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> pd.Series: ...
@overload
def oscillator(
    values: pd.DataFrame,
    period: SupportsIndex,
    *,
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> pd.DataFrame: ...
@overload
def oscillator(
    values: npt.ArrayLike,
    period: SupportsIndex,
    *,
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float32]:
    """The oscillator of a series (1-D) or of each column of bars x series (2-D).

    values are converted to float32 as values.astype(numpy.float32) converts them; a pandas
    missing value and a masked slot of a numpy masked array become NaN. Returns a
    new float32 array (a Series or DataFrame for pandas input, same index, name, columns): NaN
    in slots 0 to FIRST_OUTPUT_BAR - 1, then exactly the bits of the host's routine. With out,
    writes slots FIRST_OUTPUT_BAR on of out (which may be values itself) and returns out. An
    out overlapping values is read as the routine reads overlapping arrays only when values is
    1-D and already C-contiguous, aligned, native-order float32; otherwise out gets the
    oscillator of a copy of values made before the call.
    """

class Stream:
    """The oscillator of a live series, one bar at a time, with the bits of a whole call."""

    # Bytes of a saved state (save(), pickle).
    SAVED_BYTES: Final[int]

    def __init__(self, period: SupportsIndex) -> None: ...
    def update(self, value: _Real) -> float:
        """Commits one closed bar and returns its output (NaN during the warm-up)."""
    def peek(self, value: _Real) -> float:
        """What update(value) would return; changes nothing."""
    def update_many(self, values: npt.ArrayLike) -> npt.NDArray[np.float32]:
        """Commits the bars of values in order; returns their outputs (numpy, for a Series too).

        A pandas missing value and a masked slot of a numpy masked array are NaN, as in oscillator.
        """
    @property
    def bars(self) -> int:
        """The number of bars committed so far."""
    @property
    def period(self) -> int:
        """The period the stream was made with."""
    @staticmethod
    def from_history(
        values: npt.ArrayLike,
        period: SupportsIndex,
        *,
        out: Optional[npt.NDArray[np.float32]] = None,
    ) -> "Stream":
        """The stream after the bars of values, computed at the speed of a whole call.

        values are read as by oscillator: pandas missing values and masked slots are NaN.
        """
    def copy(self) -> "Stream":
        """An independent fork at the same bar."""
    def __copy__(self) -> "Stream": ...
    def __deepcopy__(self, memo: object) -> "Stream": ...
    def save(self) -> bytes:
        """The whole state as SAVED_BYTES bytes (tag, format version, CRC-32)."""
    @staticmethod
    def restore(data: bytes) -> "Stream":
        """The stream saved in data.

        TypeError for data that is not bytes (or another bytes-like buffer); ValueError for bytes
        that are not a state this library saved.
        """
