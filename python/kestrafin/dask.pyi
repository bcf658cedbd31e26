"""kestrafin.dask: the oscillator of Dask collections, with the bits of one call a series."""

from typing import Final, Hashable, Literal, Optional, SupportsIndex, TypeVar

import dask.array
import dask.dataframe

__all__ = ["oscillator"]

# The dask configuration key giving each task more native threads than one.
THREADS_CONFIG: Final[str]

_Collection = TypeVar(
    "_Collection", dask.array.Array, dask.dataframe.Series, dask.dataframe.DataFrame
)

def oscillator(
    collection: _Collection,
    period: SupportsIndex,
    *,
    by: Optional[Hashable] = None,
    order: Optional[Hashable] = None,
    missing: Literal["propagate", "skip"] = "propagate",
    groups: Optional[int] = None,
) -> _Collection:
    """A lazy float32 collection of the input's kind, chunks, index, columns and divisions.

    Each series' stream is carried from partition to partition along the time axis: every output
    has the bits of kestrafin.oscillator over the whole series. by (and order) name the key (and
    time) columns of a long panel DataFrame; its other columns are values. See docs/dask.md.
    """
