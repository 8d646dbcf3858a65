"""What the readers take: a path, a whole file's bytes, or a binary file
object, each loaded through the matching entry of the native module."""

from __future__ import annotations

from typing import Any, Tuple, Union

from . import _vxpng
from ._paths import PathLike, native_path

Source = Union[PathLike, bytes, bytearray, memoryview, Any]
"""A path (``str`` or ``os.PathLike``), the bytes of a whole file (anything
with the buffer protocol; ``bytes`` are content, never a path) or a binary
file object (anything with ``read``)."""


def _content(data: Any) -> memoryview:
    """A buffer as one contiguous run of bytes."""
    view = memoryview(data)
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    return view.cast("B") if view.ndim != 1 or view.format != "B" else view


def resolve(source: Any) -> tuple:
    """``("path", encoded, name)`` or ``("memory", buffer, name)`` for
    ``source``; a file object is read whole (its exceptions propagate).
    Raises TypeError naming the type of anything else."""
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        encoded, name = native_path(source)
        return "path", encoded, name
    try:
        return "memory", _content(source), None
    except TypeError:
        pass
    read = getattr(source, "read", None)
    if callable(read):
        data = read()
        name = getattr(source, "name", None)
        if not isinstance(name, (str, bytes)):
            name = None
        try:
            return "memory", _content(data), name
        except TypeError:
            raise TypeError("expected a binary file object, whose read() gives bytes, not "
                            f"{type(data).__name__}") from None
    raise TypeError("expected a path (str or os.PathLike), a bytes-like object or a binary "
                    f"file object, not {type(source).__name__}")


def load_flags(*, any_png: bool = False, records_only: bool = False) -> int:
    """The binding's load flags for these options, named."""
    return ((_vxpng.LOAD_ANY_PNG if any_png else 0)
            | (_vxpng.LOAD_RECORDS_ONLY if records_only else 0))


def open_image(source: Any, require_records: bool = False) -> Tuple["_vxpng.Image", Any]:
    """The native image loaded whole from ``source``, and the name its
    errors report."""
    kind, what, name = resolve(source)
    any_png = not require_records
    if kind == "path":
        return _vxpng.Image.open(what, name, load_flags(any_png=any_png)), name
    return _vxpng.Image.from_buffer(what, name, load_flags(any_png=any_png)), name


def read_records(source: Any, require_records: bool = False) -> dict:
    """The records of ``source`` without decoding its picture."""
    kind, what, name = resolve(source)
    any_png = not require_records
    if kind == "path":
        return _vxpng.read_records(what, name, load_flags(any_png=any_png))
    return _vxpng.read_records_buffer(what, name, load_flags(any_png=any_png))


__all__ = ["Source", "resolve", "open_image", "read_records"]
