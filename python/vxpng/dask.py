"""Capture sets on Dask: record tables and stacked maps, lazily.

``read_records`` splits the files into partitions that each run
:func:`vxpng.scan`; ``imread`` stacks the maps along a new first axis, one
chunk per file. Both work on any Dask scheduler (threads, processes or a
``distributed`` cluster).
"""

from __future__ import annotations

import os
from typing import List

import dask
import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd

from .scan import scan as _scan_frame
from .scan import walk as _walk
from .batch import imstack as _imstack
from .file import imread as _imread

__all__ = ["read_records", "imread"]


def _scan_part(files: List[bytes], start: int) -> pd.DataFrame:
    frame = _scan_frame(files)
    frame.index = pd.RangeIndex(start, start + len(frame))
    return frame


def read_records(paths, files_per_partition: int = 1000) -> dd.DataFrame:
    """The table of :func:`vxpng.scan` as a Dask DataFrame.

    The files are listed once, here; each partition scans up to
    ``files_per_partition`` of them. The columns and their dtypes are
    declared up front (the frame's meta), and the index runs 0, 1, ... over
    all files as in ``vxpng.scan``, with known divisions.
    """
    if not isinstance(files_per_partition, int) or files_per_partition < 1:
        raise ValueError("files_per_partition must be a positive integer, "
                         f"not {files_per_partition!r}")
    files = _walk(paths)
    meta = _scan_frame([])
    if not files:
        return dd.from_pandas(meta, npartitions=1)
    parts = []
    divisions = []
    for start in range(0, len(files), files_per_partition):
        chunk = files[start:start + files_per_partition]
        parts.append(dask.delayed(_scan_part)(chunk, start))
        divisions.append(start)
    divisions.append(len(files) - 1)
    return dd.from_delayed(parts, meta=meta, divisions=divisions, verify_meta=False)


def _read_map(path: str, shape: tuple, dtype: np.dtype, first: str) -> np.ndarray:
    # Decoded straight into the chunk, on the calling (worker) thread.
    array = _imstack([path], threads=1)
    if array.shape[1:] != shape or array.dtype != dtype:
        found = array.shape[1:]
        raise ValueError(
            f"{path}: map of shape {found} and dtype {array.dtype} differs from the first "
            f"file {first}: shape {shape}, dtype {dtype}; "
            "vxpng.dask.imread stacks maps of one shape")
    return array


def imread(pattern_or_paths) -> da.Array:
    """The maps of many captures stacked lazily along a new first axis.

    ``pattern_or_paths``: a glob pattern, a file, a directory or a list of
    them, as for :func:`vxpng.scan`. One chunk per file. The first file
    gives the shape and dtype (it is read once here); a file that differs
    raises ``ValueError`` naming both when its chunk is computed.
    """
    files = [os.fsdecode(f) for f in _walk(pattern_or_paths)]
    if not files:
        raise ValueError(f"no files found for {pattern_or_paths!r}")
    first = _imread(files[0])
    shape, dtype = first.shape, first.dtype
    chunks = [
        da.from_delayed(dask.delayed(_read_map)(f, shape, dtype, files[0]), (1,) + shape,
                        dtype=dtype)
        for f in files
    ]
    return da.concatenate(chunks, axis=0)
