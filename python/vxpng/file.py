"""Reading PNG images, annotated or not."""

from __future__ import annotations

from typing import Any, Dict, Optional, Tuple

import numpy as np

from . import _vxpng
from ._arrays import dtype_of, samples, shape_of
from ._paths import PathLike, native_path
from ._sources import Source, open_image, read_records

__all__ = ["VxPngFile", "imread", "immeta", "is_vxpng"]

Records = Dict[str, Dict[str, Any]]


def is_vxpng(path: PathLike) -> bool:
    """True when ``path`` is a regular file holding an annotated PNG: the PNG
    signature, an intact IHDR and a well-formed vxHD before the first IDAT.
    Decodes no pixels and never blocks; never raises for a missing file."""
    return _vxpng.is_vxpng(native_path(path)[0])


def imread(source: Source, *, require_records: bool = False) -> np.ndarray:
    """The picture's samples as a NumPy array.

    ``source`` is a path (``str`` or ``os.PathLike``), the bytes of a whole
    PNG file (``bytes``, ``bytearray``, ``memoryview`` or anything with the
    buffer protocol: bytes are content, never a path) or a binary file object
    (anything with ``read``, read whole). Any PNG is read, annotated or not;
    with ``require_records=True`` a PNG without annotation raises
    NotAnnotatedError.

    Shape (H, W) for one channel, (H, W, C) for 2 to 4; uint8 for depths up
    to 8 (1-, 2- and 4-bit samples unpacked, one element each; palette
    images give their indices), uint16 in native byte order for 16. The
    array owns the library's map: no copy is made for 8- and 16-bit images.

    Raises OSError (FileNotFoundError, PermissionError, IsADirectoryError)
    when the path cannot be opened, NotAnnotatedError for a file that is no
    PNG (or, with ``require_records``, no annotated PNG), VxPngError when
    loading fails, MemoryError; TypeError for a source of another type.
    A file object's own exceptions propagate unchanged.
    """
    image, _ = open_image(source, require_records=require_records)
    try:
        return samples(image, writable=True)
    finally:
        image.close()


def immeta(source: Source, *, require_records: bool = False) -> Records:
    """The records of the PNG ``source`` (as :func:`imread` takes it),
    without decoding its picture: {record key: record dict} in document
    order, holding only the records the file has (one of the wrong length is
    left out); ``{}`` for a PNG without annotation. Members
    equal what ``json.loads`` gives for the document ``vxpng`` prints, with
    NaN as ``float('nan')`` where the document prints ``null``.

    Raises as :func:`imread` does, except for damaged picture data, which
    goes unnoticed because it is skipped."""
    return read_records(source, require_records=require_records)


class VxPngFile:
    """A PNG, annotated or not, loaded whole (picture and records).

    Use as a context manager::

        with vxpng.VxPngFile("capture.png") as f:
            depth = f.asarray()
            fx = f.records["IR_SENSOR_INFO"]["fx"]

    Arrays and buffers obtained from it stay valid after :meth:`close`.
    Takes its source as :func:`imread` does and raises on opening as it
    does.
    """

    def __init__(self, source: Source, *, require_records: bool = False) -> None:
        """Loads ``source``: a path, a whole file's bytes or a binary file
        object (see :func:`imread`)."""
        self._image, self._name = open_image(source, require_records=require_records)

    def __enter__(self) -> "VxPngFile":
        """The file itself."""
        return self

    def __exit__(self, *exc_info: Any) -> None:
        """Closes the file (see :meth:`close`)."""
        self.close()

    def close(self) -> None:
        """Releases this object's share of the map; arrays and buffers taken
        from it keep theirs."""
        self._image.close()

    @property
    def closed(self) -> bool:
        """True after :meth:`close`."""
        return bool(self._image.closed)

    @property
    def filename(self) -> Any:
        """The path as given (a file object's ``name``; None for bytes)."""
        return self._name

    @property
    def annotated(self) -> bool:
        """True for a PNG with the annotation header (and so records)."""
        return bool(self._image.annotated)

    @property
    def width(self) -> int:
        """Picture width in pixels."""
        return int(self._image.width)

    @property
    def height(self) -> int:
        """Picture height in pixels (rows)."""
        return int(self._image.height)

    @property
    def bit_depth(self) -> int:
        """Bits per sample: 1, 2, 4, 8 or 16."""
        return int(self._image.bit_depth)

    @property
    def color_type(self) -> int:
        """PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA."""
        return int(self._image.color_type)

    @property
    def shape(self) -> Tuple[int, ...]:
        """Shape of :meth:`asarray`: (H, W) or (H, W, C)."""
        return shape_of(self._image)

    @property
    def dtype(self) -> np.dtype:
        """dtype of :meth:`asarray`: uint8, or uint16 for 16-bit samples."""
        return dtype_of(self._image)

    def asarray(self) -> np.ndarray:
        """The picture's samples, as :func:`imread` gives them.

        For 8- and 16-bit images a read-only view on the library's map (no
        copy), which keeps that memory alive after the file is closed;
        1-, 2- and 4-bit samples are unpacked into a new array."""
        return samples(self._image, writable=False)

    @property
    def raw(self) -> memoryview:
        """The exact bytes ``vxpng`` writes to NAME.raw (rows packed, 16-bit
        little-endian), as a read-only buffer on the library's map."""
        array = self._image.map()
        array.flags.writeable = False
        return memoryview(array)

    @property
    def palette(self) -> Optional[np.ndarray]:
        """Palette images: the palette as (N, 3) uint8, or (N, 4) with the
        tRNS alphas (255 past them) when the file has tRNS; otherwise None."""
        return self._image.palette()

    @property
    def records(self) -> Records:
        """The records, as :func:`immeta` gives them (a new dict each time)."""
        return self._image.records()

    def document(self) -> str:
        """The JSON document exactly as ``vxpng`` prints it and writes it to
        NAME.json."""
        return str(self._image.document())

    def preview(self, max_side: int = 512, colormap: str = "grey") -> bytes:
        """A PNG of the picture at most ``max_side`` pixels a side, as
        ``vxpng-view`` draws it: one- and two-channel pictures through
        ``colormap`` ("grey", "viridis", "turbo") between the 1st and 99th
        percentiles of their non-zero samples, zeros in the no-data colour
        (magenta); a small picture enlarged by a whole factor (crisp
        pixels); palette images in their colours, RGB(A) at 8 bits."""
        from ._preview import preview_png
        return preview_png(self.asarray(), self.bit_depth, self.color_type, self.palette,
                           max_side, colormap)

    def _repr_html_(self) -> str:
        """Notebook view: the picture beside the records tree, as the
        viewer's page shows them."""
        from ._preview import preview_html, preview_size
        from ._render import auto_range, histogram
        samples = self.asarray()
        shape = preview_size(samples.shape[0], samples.shape[1], 512)
        if self.color_type == 3:
            range_text = "palette colours"
        elif samples.ndim == 2 or samples.shape[2] <= 2:
            low, high = auto_range(histogram(samples if samples.ndim == 2 else samples[..., 0]))
            range_text = f"range {low}–{high}"
        else:
            range_text = "colours as stored"
        title = (f"{self.filename!s}: {self.width}x{self.height}, {self.bit_depth}-bit, "
                 f"colour type {self.color_type}")
        return preview_html(title, self.preview(), shape, self.annotated, self.records, "grey",
                            range_text)

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.width}x{self.height} {self.bit_depth}-bit"
        return f"<vxpng.VxPngFile {self._name!r} {state}>"
