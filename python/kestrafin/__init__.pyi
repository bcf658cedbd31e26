"""Kestrafin: one technical-analysis oscillator, exactly the bits of the host's library.

The contract of every function: docs/python.md.
"""

from typing import (
    Any,
    Final,
    Hashable,
    Literal,
    Mapping,
    Optional,
    Sequence,
    SupportsIndex,
    Tuple,
    Union,
    overload,
)

import numpy as np
import numpy.typing as npt
import pandas as pd

__all__ = [
    "FIRST_OUTPUT_BAR", "Stream", "Streams", "lanes", "lanes_available", "oscillator", "__version__"
]

__version__: Final[str]

# The first bar that has a value: 2 bars of lag plus a window of 50 differences.
FIRST_OUTPUT_BAR: Final[int]

# A real number for Stream.update and Stream.peek: rounded to float32.
_Real = Union[float, int, np.floating, np.integer]
# What a NaN value is: a value like any other, or no bar.
_Missing = Literal["propagate", "skip"]
# One key a row of a long panel, or one sortable value a row.
_Keys = Union[npt.ArrayLike, pd.Series, pd.Index]
# A kind of vector lanes, narrowest first; every kind gives the same bits.
_Lanes = Literal["pairs", "wide", "widest"]
# Several periods at once: non-empty, without duplicates (docs/sweeps.md).
_Periods = Union[Sequence[SupportsIndex], range, npt.NDArray[np.integer[Any]], pd.Index]

@overload
def oscillator(
    values: Union[npt.ArrayLike, pd.Series],
    period: _Periods,
    *,
    by: _Keys,
    order: Optional[_Keys] = None,
    missing: _Missing = "propagate",
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> pd.DataFrame:
    """Every period of a long panel in one pass: a DataFrame aligned to the rows, a column a
    period. See docs/sweeps.md."""

@overload
def oscillator(
    values: Union[pd.Series, pd.DataFrame],
    period: _Periods,
    *,
    missing: _Missing = "propagate",
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> pd.DataFrame:
    """Every period of a sequence in one pass: a Series gives a column a period, a DataFrame
    columns (period, column), periods outermost. See docs/sweeps.md."""

@overload
def oscillator(
    values: npt.ArrayLike,
    period: _Periods,
    *,
    missing: _Missing = "propagate",
    out: Optional[npt.NDArray[np.float32]] = None,
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float32]:
    """Every period of a sequence in one pass: 1-D values give bars x periods, 2-D values
    bars x series x periods. See docs/sweeps.md."""

@overload
def oscillator(
    values: npt.ArrayLike,
    period: SupportsIndex,
    *,
    by: Optional[_Keys] = None,
    order: Optional[_Keys] = None,
    missing: _Missing = "propagate",
    out: npt.NDArray[np.float32],
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float32]: ...
@overload
def oscillator(
    values: pd.Series,
    period: SupportsIndex,
    *,
    by: Optional[_Keys] = None,
    order: Optional[_Keys] = None,
    missing: _Missing = "propagate",
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> pd.Series: ...
@overload
def oscillator(
    values: pd.DataFrame,
    period: SupportsIndex,
    *,
    missing: _Missing = "propagate",
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> pd.DataFrame: ...
@overload
def oscillator(
    values: npt.ArrayLike,
    period: SupportsIndex,
    *,
    by: Optional[_Keys] = None,
    order: Optional[_Keys] = None,
    missing: _Missing = "propagate",
    out: None = None,
    threads: Optional[SupportsIndex] = None,
) -> npt.NDArray[np.float32]:
    """The oscillator of a series (1-D), of each column of bars x series (2-D), or of each key of
    a long panel (1-D with by, each key's rows in row order or by ascending order).

    Returns float32 results of the shape of values (a Series or DataFrame for pandas input, same
    index, name, columns), NaN for each series' first FIRST_OUTPUT_BAR bars, then exactly the
    bits of the host's routine. missing="skip": a NaN value is not a bar. See docs/python.md.
    """

def lanes() -> _Lanes:
    """The kind of lanes every call computes in: the widest this machine has, or the one that
    KESTRAFIN_LANES names. RuntimeError naming KESTRAFIN_LANES where it names a kind that is
    unknown or that this machine lacks, as every call that computes raises. See docs/python.md."""

def lanes_available() -> Tuple[_Lanes, ...]:
    """The kinds of lanes this build and processor can compute in, narrowest first."""

class Stream:
    """The oscillator of a live series, one bar at a time, with the bits of a whole call."""

    # Bytes of a saved state (save(), pickle).
    SAVED_BYTES: Final[int]
    __hash__: None  # type: ignore[assignment]

    def __init__(self, period: SupportsIndex, missing: _Missing = "propagate") -> None: ...
    def update(self, value: _Real) -> float:
        """Commits one closed bar and returns its output (NaN during the warm-up)."""
    def peek(self, value: _Real) -> float:
        """What update(value) would return; changes nothing."""
    def update_many(self, values: npt.ArrayLike) -> npt.NDArray[np.float32]:
        """Commits the bars of values in order; returns their outputs (numpy, for a Series too)."""
    def advance(self, values: npt.ArrayLike) -> Tuple["Stream", npt.NDArray[np.float32]]:
        """A copy after the bars of values, and their outputs; self is unchanged."""
    @property
    def bars(self) -> int:
        """The number of bars committed so far."""
    @property
    def period(self) -> int:
        """The period the stream was made with."""
    @property
    def missing(self) -> _Missing:
        """What a NaN value is: 'propagate' (a value) or 'skip' (no bar)."""
    @staticmethod
    def from_history(
        values: npt.ArrayLike,
        period: SupportsIndex,
        *,
        out: Optional[npt.NDArray[np.float32]] = None,
        missing: _Missing = "propagate",
    ) -> "Stream":
        """The stream after the bars of values, computed at the speed of a whole call."""
    def copy(self) -> "Stream":
        """An independent fork at the same bar."""
    def __copy__(self) -> "Stream": ...
    def __deepcopy__(self, memo: object) -> "Stream": ...
    def __eq__(self, other: object) -> bool:
        """The same state: the same outputs for every future bar."""
    def __dask_tokenize__(self) -> Tuple[str, bytes]: ...
    def save(self) -> bytes:
        """The whole state as SAVED_BYTES bytes (tag, format version, CRC-32)."""
    @staticmethod
    def restore(data: bytes) -> "Stream":
        """The stream saved in data (TypeError for data that is not bytes, ValueError for bytes
        that are not a state this library saved)."""

class Streams:
    """Many streams of one period and missing policy, keyed by symbol (any hashable label)."""

    __hash__: None  # type: ignore[assignment]

    def __init__(self, period: SupportsIndex, missing: _Missing = "propagate") -> None: ...
    @classmethod
    def from_history(
        cls,
        values: Union[pd.DataFrame, pd.Series, npt.ArrayLike],
        period: SupportsIndex,
        *,
        by: Optional[_Keys] = None,
        order: Optional[_Keys] = None,
        missing: _Missing = "propagate",
        threads: Optional[SupportsIndex] = None,
    ) -> "Streams":
        """The streams after a wide DataFrame's bars, or a long panel's with by= (and order=)."""
    @property
    def period(self) -> int: ...
    @property
    def missing(self) -> _Missing: ...
    @property
    def symbols(self) -> pd.Index:
        """The symbols, in the order of the streams."""
    def __len__(self) -> int: ...
    def __contains__(self, symbol: object) -> bool: ...
    def __getitem__(self, symbol: Hashable) -> Stream:
        """A copy of the symbol's stream."""
    def update(
        self, values: Union[pd.Series, Mapping[Hashable, _Real], npt.ArrayLike]
    ) -> pd.Series:
        """Commits one bar (keyed by symbol, or aligned to .symbols); outputs keyed by symbol."""
    def peek(
        self, values: Union[pd.Series, Mapping[Hashable, _Real], npt.ArrayLike]
    ) -> pd.Series:
        """What update(values) would return; changes nothing."""
    @overload
    def update_many(
        self, values: pd.DataFrame, *, by: None = None, order: None = None,
        threads: Optional[SupportsIndex] = None,
    ) -> pd.DataFrame: ...
    @overload
    def update_many(
        self, values: pd.Series, *, by: _Keys, order: Optional[_Keys] = None,
        threads: Optional[SupportsIndex] = None,
    ) -> pd.Series: ...
    @overload
    def update_many(
        self, values: npt.ArrayLike, *, by: _Keys, order: Optional[_Keys] = None,
        threads: Optional[SupportsIndex] = None,
    ) -> npt.NDArray[np.float32]:
        """Commits many bars: a wide DataFrame, or a long panel chunk with by= (and order=)."""
    def advance(
        self, values: Any, *, by: Optional[_Keys] = None, order: Optional[_Keys] = None,
        threads: Optional[SupportsIndex] = None,
    ) -> Tuple["Streams", Any]:
        """(a copy after update_many(values, ...), its outputs); self is unchanged."""
    def copy(self) -> "Streams": ...
    def __copy__(self) -> "Streams": ...
    def __deepcopy__(self, memo: object) -> "Streams": ...
    def __eq__(self, other: object) -> bool: ...
    def __dask_tokenize__(self) -> Tuple[str, str, bytes]: ...
    def save(self) -> bytes:
        """The symbols and every stream's state, with checksums (TypeError naming the type of a
        symbol that saved bytes cannot hold)."""
    @staticmethod
    def restore(data: bytes) -> "Streams":
        """The streams saved in data (TypeError, ValueError as Stream.restore)."""
