"""Tables across many captures: the records of every file as one pandas frame."""

from __future__ import annotations

import glob
import os
from typing import List, Optional, Sequence, Union

from . import _vxpng
from ._paths import PathLike

Paths = Union[PathLike, Sequence[PathLike]]

_GLOB_CHARS = ("*", "?", "[")


def expand_paths(paths: Paths) -> List[bytes]:
    """The scan inputs ``paths`` names, as file system bytes, in order.

    ``paths`` is a file, a directory, a glob pattern or a list of them. A
    pattern that names an existing path is taken as that path; otherwise its
    matches come in sorted order (``**`` matches across directories). A
    pattern that matches nothing is kept, so the scan reports it as missing.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    result: List[bytes] = []
    for path in paths:
        name = os.fspath(path)
        encoded = os.fsencode(name)
        if b"\0" in encoded:
            raise ValueError("embedded null byte in path")
        text = os.fsdecode(name)
        if any(c in text for c in _GLOB_CHARS) and not os.path.lexists(encoded):
            matches = sorted(os.fsencode(m) for m in glob.glob(text, recursive=True))
            if matches:
                result.extend(matches)
                continue
        result.append(encoded)
    return result


def frame_from_columns(columns: dict):
    """The pandas frame of the scanner's native columns: a cell the file does
    not have is ``pd.NA`` in every column kind, a stored NaN stays NaN."""
    import numpy as np
    import pandas as pd

    data = {}
    for name, kind in _vxpng.scan_column_kinds():
        values = columns[name]
        if kind == "integer":
            data[name] = pd.arrays.IntegerArray(values[0], values[1])
        elif kind == "real":
            data[name] = pd.arrays.FloatingArray(values[0], values[1])
        else:
            data[name] = pd.array(np.array(values, dtype=object), dtype="string")
    return pd.DataFrame(data)


# The name the viewer takes it by.
_frame = frame_from_columns


def check_jobs(jobs: Optional[int]) -> None:
    if jobs is not None and (not isinstance(jobs, int) or isinstance(jobs, bool)
                             or not 1 <= jobs <= 1024):
        raise ValueError(f"jobs must be a number of threads from 1 to 1024, not {jobs!r}")


def scan(paths: Paths, jobs: Optional[int] = None, verify: bool = False):
    """Reads the records of many annotated PNGs into one ``pandas.DataFrame``.

    One row per file, in the order ``vxpng-scan`` gives: each path in turn,
    directories walked recursively in sorted order taking ``*.png`` files.
    The columns are those of ``vxpng-scan --format csv``: ``path``,
    ``status`` (``"ok"``, ``"not-annotated"`` for a PNG without records,
    ``"empty"``, ``"not-png"``, ``"error"``), ``code``, ``error``,
    ``width``, ``height``, ``bit_depth``, ``color_type``, ``file_size`` and
    ``mtime_ns`` (the file as scanned, by which ``vxpng.write_back`` sees a
    file changed since), the ``damage...`` columns of a damaged file,
    ``picture_code`` and ``picture_error``, then one column per record
    member (``DEVICE_INFO.dev_serial``...). Integers are nullable ``Int64``,
    reals nullable ``Float64``, texts ``string``: a value the file does not
    have (a missing record, a failed file) is ``pd.NA``, while a NaN the
    file stores stays NaN (``frame[c].isna()`` is the missing cells only).

    ``paths``: a file, a directory, a glob pattern or a list of them.
    ``jobs``: worker threads (default: the number of cores). ``verify``:
    also decode every picture, so damaged image data is an error; such a
    file keeps its records, with the damage in ``picture_code`` and
    ``picture_error``. The scan runs without holding the GIL.
    """
    check_jobs(jobs)
    columns = _vxpng.scan_columns(expand_paths(paths), jobs or 0, bool(verify))
    return frame_from_columns(columns)


def walk(paths: Paths) -> List[bytes]:
    """The files a scan of ``paths`` reads, in its order, as bytes."""
    return _vxpng.scan_walk(expand_paths(paths))
