"""Writing a file whole or not at all: a temporary file in the target's
directory, renamed into place once complete."""

from __future__ import annotations

import itertools
import os
from typing import Any, Iterable

_serial = itertools.count()


def write_parts(path: str, parts: Iterable[Any]) -> None:
    """Writes each part (bytes, or a NumPy array's bytes) in turn to
    ``path``; on any failure ``path`` is left as it was and the temporary
    file removed. The new file gets the usual mode (0666 less the umask)."""
    directory, name = os.path.split(path)
    temporary = os.path.join(directory, f".{name}.{os.getpid()}.{next(_serial)}.tmp")
    try:
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL
                     | getattr(os, "O_BINARY", 0), 0o666)
    except OSError as error:
        raise _named(error, path) from None
    try:
        with os.fdopen(fd, "wb") as f:
            for part in parts:
                f.write(part.data if hasattr(part, "dtype") else part)
        os.replace(temporary, path)
    except BaseException as error:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise _named(error, path) from None
        raise


def _named(error: OSError, path: str) -> OSError:
    """The same error naming the file the caller asked for, not the
    temporary one."""
    return type(error)(error.errno, error.strerror, path) if error.errno else error
