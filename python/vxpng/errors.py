"""Exceptions raised by vxpng."""

from __future__ import annotations

import os

TYPE_CHECKING = False  # typing is for the type checker alone (see __init__)
if TYPE_CHECKING:
    from typing import Any, Dict, Optional, Union

__all__ = ["VxPngError", "NotAnnotatedError"]


class VxPngError(ValueError):
    """The library refused a file: it is damaged, truncated or too large
    (or, with code -12, the library failed on its own account).

    ``code`` is the library's negative result code (the number ``vxpng``
    prints, e.g. -5 for a damaged chunk), ``filename`` the path concerned
    (or None) and the message the library's description of the code.

    A load that failed on damage also says where (all None otherwise):
    ``damage`` names the kind (e.g. "CRC mismatch", "inflate error",
    "chunk length beyond the end of the file"), ``chunk_type`` and
    ``chunk_index`` the chunk it was found in (IHDR is chunk 0),
    ``record_id`` and ``record_key`` the record when that chunk is a vxRC
    whose identifier was read (the key from :func:`vxpng.catalogue`, None
    for a reserved identifier), ``offset`` the byte offset in the file, and
    ``row`` the row of the image data the decoder had reached.
    """

    code: int
    filename: Optional[Union[str, bytes, os.PathLike]]
    damage: Optional[str]
    chunk_type: Optional[str]
    chunk_index: Optional[int]
    record_id: Optional[int]
    record_key: Optional[str]
    offset: Optional[int]
    row: Optional[int]

    def __init__(self, message: str, code: int = 0,
                 filename: Optional[Union[str, bytes, os.PathLike]] = None,
                 damage: Optional[Dict[str, Any]] = None) -> None:
        """The library's text for ``code``, the code, the path and, from
        a load, where the file is damaged."""
        super().__init__(message, code, filename)
        self.code = code
        self.filename = filename
        d = damage or {}
        self.damage = d.get("kind")
        self.chunk_type = d.get("chunk_type")
        self.chunk_index = d.get("chunk_index")
        self.record_id = d.get("record_id")
        self.offset = d.get("offset")
        self.row = d.get("row")
        self.record_key = _record_key(self.record_id)

    def __str__(self) -> str:
        message = self.args[0]
        if self.filename is not None:
            return f"{os.fsdecode(self.filename)}: {message} (code {self.code})"
        return f"{message} (code {self.code})"


def _record_key(record_id: Optional[int]) -> Optional[str]:
    """The catalogue's key of a record identifier; None outside 0-13."""
    if record_id is None:
        return None
    from .catalogue import catalogue  # the binding, loaded by then
    try:
        return catalogue().by_chunk_id(record_id).key
    except KeyError:
        return None


class NotAnnotatedError(VxPngError):
    """The file is no annotated PNG: not a PNG at all, or a PNG without the
    annotation header (vxHD) before its picture data."""
