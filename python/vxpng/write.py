"""Writing annotated PNG images."""

from __future__ import annotations

from typing import Any, Mapping, Optional, Union

import numpy as np

from . import _vxpng
from ._paths import PathLike, native_path

__all__ = ["imwrite", "annotate"]

RecordsArg = Optional[Union[Mapping[str, Any], str]]

# PNG colour type for each channel count.
_COLOR_TYPES = {1: 0, 2: 4, 3: 2, 4: 6}
_PNG_MAX_SIDE = 2**31 - 1


def _check_records(records: Any) -> Any:
    if records is None or isinstance(records, (str, dict)):
        return records
    if isinstance(records, Mapping):
        return dict(records)
    raise TypeError("records: expected a dict of records, a document (str or dict) or None, "
                    f"got {type(records).__name__}")


def _check_count(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name}: expected {low} to {high}, got {value}")
    return int(value)


def imwrite(path: PathLike, array: np.ndarray, records: RecordsArg = None, *, level: int = 1,
            threads: int = 1, parts: Optional[int] = None) -> None:
    """Writes ``array`` as a new annotated PNG at ``path`` with ``records``.

    ``array``: uint8 or uint16, shape (H, W) or (H, W, C) with C from 1 to 4
    (grey, grey and alpha, RGB, RGBA); any memory layout. ``records``: a dict
    {record key: record dict} as :func:`vxpng.immeta` gives it (a record that
    is absent, None or "" is left out; None for a real member means NaN), or
    a whole document as ``vxpng`` prints it (str, or its parsed dict), where
    likewise a record key not given, a record given as "" or null, and the
    groups after the end of a shorter group array are absent records.

    ``level``: 0 (fastest) to 3 (smallest), 1 by default (fast, about the
    size OpenCV's default gives). ``threads``: how many threads encode at
    once. ``parts``: how many independently inflatable parts the image data
    is cut into, recorded in a vxPT chunk (still a standard PNG); by default
    one per thread, so one thread writes one plain stream.

    Raises TypeError or ValueError for another dtype, an empty array, more
    channels or a refused record value (same rules and messages as
    ``vxpng-annotate``, naming the record and member), all before any file
    is touched; OSError when the file cannot be written. The file is written
    to a temporary file and renamed: ``path`` is either unchanged or
    complete.
    """
    if not isinstance(array, np.ndarray):
        raise TypeError(f"array: expected a numpy.ndarray, got {type(array).__name__}")
    if array.dtype not in (np.dtype(np.uint8), np.dtype(np.uint16)):
        # A byte-swapped uint16 is still uint16.
        if not (array.dtype.kind == "u" and array.dtype.itemsize == 2):
            raise TypeError(f"array: expected dtype uint8 or uint16, got {array.dtype}")
    if array.ndim not in (2, 3):
        raise ValueError(f"array: expected shape (H, W) or (H, W, C), got {array.shape}")
    channels = 1 if array.ndim == 2 else array.shape[2]
    if channels not in _COLOR_TYPES:
        raise ValueError(f"array: expected 1 to 4 channels, got {channels}")
    height, width = array.shape[0], array.shape[1]
    if height == 0 or width == 0:
        raise ValueError(f"array: empty picture of shape {array.shape}")
    if height > _PNG_MAX_SIDE or width > _PNG_MAX_SIDE:
        raise ValueError(f"array: a PNG side is at most {_PNG_MAX_SIDE} pixels, got {array.shape}")
    level = _check_count("level", level, 0, 3)
    threads = _check_count("threads", threads, 1, 1024)
    parts = threads if parts is None else _check_count("parts", parts, 1, 2**32 - 1)
    records = _check_records(records)
    encoded, name = native_path(path)
    depth = 8 * array.dtype.itemsize
    map_ = np.ascontiguousarray(array, dtype="<u2" if depth == 16 else np.uint8)
    _vxpng.write_png(encoded, name, map_, width, height, depth, _COLOR_TYPES[channels], records,
                     level, threads, parts)


def annotate(src: PathLike, records: RecordsArg, dst: PathLike) -> None:
    """Writes ``dst``: the PNG datastream of ``src`` with a fresh vxHD chunk
    and one vxRC chunk per record, like ``vxpng-annotate`` (the same bytes
    for the same input and document). vxHD and vxRC chunks already in
    ``src`` are replaced; every other chunk is kept as it was; the picture
    is not re-encoded. ``dst`` may be ``src``.

    ``records`` as for :func:`imwrite`. Raises ValueError for a refused
    record value (before any file is touched), OSError when ``src`` cannot
    be read or ``dst`` written, VxPngError when ``src`` is no PNG or is
    damaged. ``dst`` is either unchanged or complete.
    """
    records = _check_records(records)
    src_encoded, src_name = native_path(src)
    dst_encoded, dst_name = native_path(dst)
    _vxpng.annotate(src_encoded, src_name, records, dst_encoded, dst_name)
