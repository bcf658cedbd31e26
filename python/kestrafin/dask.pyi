"""kestrafin.dask: the oscillator of Dask collections, with the bits of one call a series."""

from typing import (
    Any,
    Final,
    Hashable,
    Literal,
    Optional,
    Sequence,
    SupportsIndex,
    TypeVar,
    Union,
    overload,
)

import dask.array
import dask.dataframe
import numpy as np
import numpy.typing as npt
import pandas as pd

__all__ = ["oscillator"]

# The dask configuration key giving each task more native threads than one.
THREADS_CONFIG: Final[str]

_Collection = TypeVar(
    "_Collection", dask.array.Array, dask.dataframe.Series, dask.dataframe.DataFrame
)
# Several periods at once: non-empty, without duplicates (docs/sweeps.md).
_Periods = Union[Sequence[SupportsIndex], range, npt.NDArray[np.integer[Any]], pd.Index]

@overload
def oscillator(
    collection: dask.array.Array,
    period: _Periods,
    *,
    missing: Literal["propagate", "skip"] = "propagate",
) -> dask.array.Array:
    """Every period: the array's axes and a last axis of periods. See docs/dask.md."""

@overload
def oscillator(
    collection: Union[dask.dataframe.Series, dask.dataframe.DataFrame],
    period: _Periods,
    *,
    by: Optional[Hashable] = None,
    order: Optional[Hashable] = None,
    missing: Literal["propagate", "skip"] = "propagate",
    groups: Optional[int] = None,
) -> dask.dataframe.DataFrame:
    """Every period, a column a period: of a Series, or of a panel's one value column (with by).
    A wide DataFrame takes one period. See docs/dask.md."""

@overload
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
