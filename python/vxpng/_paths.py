"""Paths as the native module takes them."""

from __future__ import annotations

import os
from typing import Tuple, Union

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def native_path(path: PathLike) -> Tuple[bytes, Union[str, bytes]]:
    """The file system bytes of ``path`` and the name errors report:
    ``os.fspath(path)``, as Python's own open() reports it."""
    name = os.fspath(path)
    encoded = os.fsencode(name)
    if b"\0" in encoded:
        raise ValueError("embedded null byte in path")
    return encoded, name
