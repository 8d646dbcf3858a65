"""Freed memory handed back to the system. The C library keeps what the
process freed for its next allocations: after the scan, the findings or a
large capture's decode, the server would go on holding tens of MiB it no
longer uses (20 to 50 MiB after the scan and the findings of a set of
10,000 files). Where the C library can trim its heap (glibc's
malloc_trim), ``give_back`` does; elsewhere it does nothing."""

from __future__ import annotations

import ctypes
import ctypes.util
import gc
from typing import Callable, Optional

# Replies that decoded at least this many bytes give their memory back
# when they are done; smaller ones (thumbnails) leave it for the next.
LARGE = 8 << 20


def _trim() -> Optional[Callable[[int], int]]:
    name = ctypes.util.find_library("c")
    if name is None:
        return None
    try:
        trim = ctypes.CDLL(name).malloc_trim
    except (OSError, AttributeError):
        return None
    trim.argtypes, trim.restype = [ctypes.c_size_t], ctypes.c_int
    return trim


_TRIM = _trim()


def give_back() -> None:
    """Collects the garbage in reference cycles (the camera figures leave
    some), then returns the freed pages of every heap of the process to
    the system."""
    if _TRIM is not None:
        gc.collect()
        _TRIM(0)
