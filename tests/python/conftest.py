"""The reference every test compares with: the shared library's export, loaded with ctypes.

The library is the one the test command builds (build/linux/src/libKestrafin.so); the
environment variable KESTRAFIN_SHARED_LIBRARY names another.
"""

import ctypes
import os
from pathlib import Path

import numpy as np
import pytest

CHECKOUT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def export():
    """Kestrafin(values, period, count, results) on float32 arrays, exactly as a host calls it."""
    path = Path(
        os.environ.get("KESTRAFIN_SHARED_LIBRARY", CHECKOUT / "build/linux/src/libKestrafin.so")
    )
    if not path.exists():
        pytest.fail(
            f"no shared library at {path}: build it with `cmake --preset linux && cmake --build "
            "--preset linux --target kestrafin_shared`, or name it in KESTRAFIN_SHARED_LIBRARY"
        )
    routine = ctypes.CDLL(str(path)).Kestrafin
    routine.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p]
    routine.restype = None

    def call(values, period, results):
        for array in (values, results):
            assert array.dtype == np.float32 and array.flags.c_contiguous
        routine(values.ctypes.data, period, len(values), results.ctypes.data)

    return call


@pytest.fixture(scope="session")
def reference(export):
    """What the export writes for values (as float32) into results pre-filled with NaN."""

    def compute(values, period):
        values = np.ascontiguousarray(np.asarray(values).astype(np.float32))
        results = np.full(len(values), np.nan, dtype=np.float32)
        export(values, period, results)
        return results

    return compute
