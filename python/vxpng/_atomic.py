"""Writing a file whole or not at all: a temporary file in the target's
directory, renamed into place once complete."""

from __future__ import annotations

import os
import tempfile
from typing import Any, Iterable


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_parts(path: str, parts: Iterable[Any]) -> None:
    """Writes each part (bytes, or a NumPy array's bytes) in turn to
    ``path``; on any failure ``path`` is left as it was and the temporary
    file removed. The new file gets the usual mode (0666 less the umask)."""
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".vxpng-")
    try:
        with os.fdopen(fd, "wb") as f:
            for part in parts:
                f.write(part.data if hasattr(part, "dtype") else part)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
