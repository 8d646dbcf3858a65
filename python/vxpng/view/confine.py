"""Opening a file below a directory descriptor without leaving it.

Every file the viewer reads is opened relative to an open descriptor of its
root, never by a path checked first and opened later: with Linux's
openat2(RESOLVE_BENEATH) a relative symbolic link that stays below the root
is followed and any other is refused by the kernel; without openat2 the path
is walked one component at a time with O_NOFOLLOW, so no symbolic link is
followed at all. Either way the descriptor is then checked to be a regular
file, and what is read is the file the descriptor holds."""

from __future__ import annotations

import ctypes
import errno
import os
import platform
import stat
import sys
from typing import Optional, Sequence

# O_NONBLOCK: a FIFO put in the tree does not hold the request at open.
FILE_FLAGS = os.O_RDONLY | os.O_CLOEXEC | os.O_NOCTTY | os.O_NONBLOCK
DIR_FLAGS = os.O_RDONLY | os.O_CLOEXEC | os.O_DIRECTORY | os.O_NOFOLLOW

_RESOLVE_NO_MAGICLINKS = 0x02
_RESOLVE_BENEATH = 0x08
# openat2 has the same number on every Linux architecture but alpha.
_SYS_OPENAT2 = 437


class Refused(Exception):
    """A request for a file outside the roots, or one that is not a regular file."""


class _OpenHow(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint64), ("mode", ctypes.c_uint64),
                ("resolve", ctypes.c_uint64)]


def _load_openat2():
    if not sys.platform.startswith("linux") or platform.machine() == "alpha":
        return None
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        call = libc.syscall
    except (OSError, AttributeError):
        return None
    call.restype = ctypes.c_long
    call.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_char_p,
                     ctypes.POINTER(_OpenHow), ctypes.c_size_t]
    return call


_openat2 = _load_openat2()
# Cleared when the kernel (or a seccomp filter) turns openat2 down.
use_openat2 = _openat2 is not None


def check_parts(parts: Sequence[bytes]) -> None:
    """Refuses an empty path and any component that is empty, "." or ".." or
    holds a separator or NUL: the paths below a root are plain names."""
    if not parts:
        raise Refused("an empty path")
    for part in parts:
        if part in (b"", b".", b"..") or b"/" in part or b"\0" in part:
            raise Refused(f"path component {os.fsdecode(part)!r} is not allowed")


def _beneath(root_fd: int, path: bytes) -> Optional[int]:
    """The descriptor openat2 gives, or None when openat2 is unavailable."""
    global use_openat2
    how = _OpenHow(FILE_FLAGS, 0, _RESOLVE_BENEATH | _RESOLVE_NO_MAGICLINKS)
    for _ in range(8):  # EAGAIN: a rename raced the lookup; the kernel asks for a retry
        fd = _openat2(_SYS_OPENAT2, root_fd, path, ctypes.byref(how), ctypes.sizeof(how))
        if fd >= 0:
            return fd
        code = ctypes.get_errno()
        if code == errno.EAGAIN:
            continue
        if code in (errno.ENOSYS, errno.EPERM):
            use_openat2 = False
            return None
        if code == errno.EXDEV:
            raise Refused("a symbolic link leads out of the root")
        if code == errno.ELOOP:
            raise Refused("too many symbolic links, or a link the kernel will not follow")
        raise OSError(code, os.strerror(code), os.fsdecode(path))
    raise Refused("the path kept changing while it was opened")


def _walk(root_fd: int, parts: Sequence[bytes]) -> int:
    """Opens ``parts`` below ``root_fd`` one component at a time, following
    no symbolic link."""
    fd = root_fd
    try:
        for i, part in enumerate(parts):
            last = i == len(parts) - 1
            try:
                next_fd = os.open(part, (FILE_FLAGS | os.O_NOFOLLOW) if last else DIR_FLAGS,
                                  dir_fd=fd)
            except OSError as exc:
                # With O_NOFOLLOW, ELOOP means the component is a link.
                if exc.errno == errno.ELOOP or (
                        exc.errno == errno.ENOTDIR and
                        stat.S_ISLNK(os.lstat(part, dir_fd=fd).st_mode)):
                    raise Refused("a symbolic link is not followed on this system") from None
                raise
            if fd != root_fd:
                os.close(fd)
            fd = next_fd
        return fd
    except BaseException:
        if fd != root_fd:
            os.close(fd)
        raise


def open_file(root_fd: int, parts: Sequence[bytes]) -> int:
    """A descriptor of the regular file ``parts`` below the directory
    ``root_fd``. Raises Refused for a path that leaves the root or a file
    that is not regular, OSError when it cannot be opened."""
    check_parts(parts)
    fd = _beneath(root_fd, b"/".join(parts)) if use_openat2 else None
    if fd is None:
        fd = _walk(root_fd, parts)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise Refused("not a regular file")
    except BaseException:
        os.close(fd)
        raise
    return fd
