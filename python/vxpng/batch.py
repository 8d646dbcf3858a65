"""Many pictures at once: a list of arrays, or one stacked array decoded in
place. The sources are resolved (file objects read) with the GIL; the
decoding then runs on native threads without it."""

from __future__ import annotations

import os
import sys
from typing import Iterable, List, Optional

import numpy as np

from . import _vxpng
from ._arrays import dtype_of, samples, shape_of
from ._sources import Source, resolve

# The first source's header, read for the stack's shape and sample type.
HEADER_ONLY = _vxpng.LOAD_RECORDS_ONLY | _vxpng.LOAD_ANY_PNG

__all__ = ["imread_many", "imstack"]


def _thread_count(threads: Optional[int]) -> int:
    if threads is None:
        return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError(f"threads must be a positive integer or None, not {threads!r}")
    return threads


def imread_many(sources: Iterable[Source], threads: Optional[int] = None) -> List[np.ndarray]:
    """The pictures of ``sources`` as :func:`vxpng.imread` gives each, in
    input order.

    Each source is a path, a whole file's bytes or a binary file object, as
    :func:`vxpng.imread` takes it; file objects are read first. The files
    are decoded on ``threads`` native threads (None: one per core; 1: the
    calling thread alone) while the GIL is released. On the first failure
    in input order the other threads stop and the exception
    :func:`vxpng.imread` would raise for that source is raised, naming it.
    An empty sequence gives ``[]``.
    """
    count = _thread_count(threads)
    resolved = [resolve(source) for source in sources]
    images = _vxpng.load_batch(resolved, count)
    arrays = []
    for image in images:
        arrays.append(samples(image, writable=True))
        image.close()
    return arrays


def imstack(sources: Iterable[Source], threads: Optional[int] = None,
            out: Optional[np.ndarray] = None) -> np.ndarray:
    """The pictures of ``sources`` stacked along a new first axis: one
    ``(N, H, W)`` or ``(N, H, W, C)`` array.

    The first source's header gives the frame's shape and dtype, as
    :func:`vxpng.imread` gives them (uint8 up to 8 bits, sub-byte samples
    unpacked; uint16 for 16). Each 8- and 16-bit picture is decoded straight
    into its slice, without a copy. ``out``, when given, must be a writable
    C-contiguous array of exactly that shape and dtype, and is filled and
    returned. Sources, threads and failures as for :func:`imread_many`;
    ``ValueError`` names the first source whose shape or dtype differs from
    the first one's.

    An empty sequence raises ``ValueError`` (no shape to use), unless
    ``out`` is given with a first axis of 0: then ``out`` is returned.
    """
    count = _thread_count(threads)
    resolved = [resolve(source) for source in sources]
    if not resolved:
        if out is None:
            raise ValueError("imstack of no sources: no shape to use; pass out to allow it")
        if not isinstance(out, np.ndarray) or out.ndim < 1 or out.shape[0] != 0:
            raise ValueError("imstack of no sources takes an out array of 0 frames")
        return out
    kind, what, name = resolved[0]
    if kind == "path":
        header = _vxpng.Image.open(what, name, HEADER_ONLY)
    else:
        header = _vxpng.Image.from_buffer(what, name, HEADER_ONLY)
    frame = shape_of(header)
    dtype = dtype_of(header)
    shape = (header.width, header.height, header.channels, header.bit_depth)
    header.close()
    full = (len(resolved),) + frame
    if out is None:
        out = np.empty(full, dtype)
    elif not isinstance(out, np.ndarray):
        raise ValueError(f"out must be a NumPy array, not {type(out).__name__}")
    elif out.shape != full or out.dtype != dtype:
        raise ValueError(f"out has shape {out.shape} and dtype {out.dtype}; the stack needs "
                         f"shape {full} and dtype {dtype}")
    elif not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError("out must be a writable C-contiguous array")
    images = _vxpng.load_batch(resolved, count, shape, out)
    for index, image in enumerate(images):
        if image is not None:
            # Fewer than 8 bits a sample: unpacked into the slice.
            out[index] = samples(image, writable=False)
            image.close()
    if dtype == np.uint16 and sys.byteorder != "little":
        out.byteswap(inplace=True)
    return out
