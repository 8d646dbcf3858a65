"""The library's map as NumPy arrays of samples."""

from __future__ import annotations

import sys
from typing import Tuple

import numpy as np

from . import _vxpng


def shape_of(image: "_vxpng.Image") -> Tuple[int, ...]:
    """(H, W) for one channel, (H, W, C) for 2 to 4."""
    if image.channels == 1:
        return (image.height, image.width)
    return (image.height, image.width, image.channels)


def dtype_of(image: "_vxpng.Image") -> np.dtype:
    """uint16 for 16-bit samples, uint8 for every other depth."""
    return np.dtype(np.uint16 if image.bit_depth == 16 else np.uint8)


def samples(image: "_vxpng.Image", writable: bool) -> np.ndarray:
    """The picture's samples. 8- and 16-bit maps (16-bit on a little-endian
    machine) are a view on the library's memory; 1-, 2- and 4-bit samples are
    unpacked into a new array, one element each."""
    raw = image.map()
    shape = shape_of(image)
    depth = image.bit_depth
    if depth == 8:
        array = raw.reshape(shape)
    elif depth == 16:
        array = raw.view("<u2").reshape(shape)
        if sys.byteorder != "little":
            array = array.astype(np.uint16)
    else:
        # Rows start on a byte boundary; samples are packed most significant
        # bits first.
        rows = raw.reshape(image.height, image.row_bytes)
        bits = np.unpackbits(rows, axis=1)
        per_row = image.width * image.channels
        if depth == 1:
            array = bits[:, :per_row]
        else:
            groups = bits[:, :per_row * depth].reshape(image.height, per_row, depth)
            weights = (1 << np.arange(depth - 1, -1, -1)).astype(np.uint8)
            array = (groups * weights).sum(axis=2, dtype=np.uint8)
        array = np.ascontiguousarray(array).reshape(shape)
        return array
    if not writable:
        array.flags.writeable = False
    return array
