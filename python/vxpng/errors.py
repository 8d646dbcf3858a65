"""Exceptions raised by vxpng."""

from __future__ import annotations

import os
from typing import Optional, Union

__all__ = ["VxPngError", "NotAnnotatedError"]


class VxPngError(ValueError):
    """The library refused a file: it is damaged, truncated or too large
    (or, with code -12, the library failed on its own account).

    ``code`` is the library's negative result code (the number ``vxpng``
    prints, e.g. -5 for a damaged chunk), ``filename`` the path concerned
    (or None) and the message the library's description of the code.
    """

    code: int
    filename: Optional[Union[str, bytes, os.PathLike]]

    def __init__(self, message: str, code: int = 0,
                 filename: Optional[Union[str, bytes, os.PathLike]] = None) -> None:
        """The library's text for ``code``, the code and the path."""
        super().__init__(message, code, filename)
        self.code = code
        self.filename = filename

    def __str__(self) -> str:
        message = self.args[0]
        if self.filename is not None:
            return f"{os.fsdecode(self.filename)}: {message} (code {self.code})"
        return f"{message} (code {self.code})"


class NotAnnotatedError(VxPngError):
    """The file is no annotated PNG: not a PNG at all, or a PNG without the
    annotation header (vxHD) before its picture data."""
