"""The files a viewer serves: the roots it was given, the scanner's rows, and
the confinement of every file request to those roots."""

from __future__ import annotations

import base64
import math
import os
import resource
import threading
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from .. import _vxpng
from ..scan import _frame, expand_paths, walk
from .._render import real_text
from ..catalogue import catalogue
from . import confine, derived
from .findings import findings as check_findings
from .memory import give_back
from .confine import Refused

# A header read: the picture's size and kind, no samples.
HEADER_ONLY = _vxpng.LOAD_RECORDS_ONLY | _vxpng.LOAD_ANY_PNG

__all__ = ["Catalog", "Entry", "Refused", "Root", "fd_path"]


class Root:
    """A path given on the command line: a directory (every file under it)
    or a file (that file alone). Resolved once, at start, and held open: a
    directory root as a descriptor of itself, a file root as one of the
    directory it is in and its name there, so a file root too is opened
    below a descriptor at every request and never through a link put in its
    place later."""

    def __init__(self, given: bytes) -> None:
        self.given = given
        self.real = os.path.realpath(given)
        self.is_dir = os.path.isdir(self.real)
        self.error: Optional[OSError] = None
        self.name = b""
        directory = self.real
        if not self.is_dir:
            directory, self.name = os.path.split(self.real)
        try:
            self.fd = os.open(directory or b".", confine.DIR_FLAGS)
        except OSError as exc:  # its files' rows say why
            self.fd, self.error = -1, exc

    def parts(self, path: bytes) -> Optional[Tuple[bytes, ...]]:
        """The components of the scanned ``path`` below this root, or None
        when it is not under it."""
        if not self.is_dir:
            return (self.name,) if path == self.given else None
        prefix = self.given.rstrip(b"/") + b"/"
        if not path.startswith(prefix):
            return None
        return tuple(p for p in path[len(prefix):].split(b"/") if p not in (b"", b"."))

    def close(self) -> None:
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class Entry:
    """A served file: its row, root and components below the root."""

    def __init__(self, row: int, root: Root, parts: Tuple[bytes, ...]) -> None:
        self.row, self.root, self.parts = row, root, parts

    def open(self) -> int:
        if self.root.error is not None:
            raise self.root.error
        return confine.open_file(self.root.fd, self.parts)


def fd_path(fd: int) -> bytes:
    """A path that opens the file the descriptor ``fd`` holds (the same
    inode, wherever its name now leads)."""
    return FD_DIR + b"/%d" % fd


# The scanner reads each file through the descriptor opened below its root:
# this directory names a process's open descriptors.
FD_DIR = b"/proc/self/fd" if os.path.isdir("/proc/self/fd") else b"/dev/fd"
_OPENS_BELOW = os.open in os.supports_dir_fd


def _scan_batch() -> int:
    """Files opened at once while the set is scanned: a quarter of the
    descriptors the process may hold, 64 to 4096."""
    soft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    if soft == resource.RLIM_INFINITY:
        return 4096
    return max(64, min(4096, soft // 4))


def _joined(batches: List[Dict[str, Any]]) -> Dict[str, Any]:
    """The scanner's columns of several batches as one set of columns."""
    if not batches:
        return _vxpng.scan_columns([], 0, False)
    joined: Dict[str, Any] = {}
    for name, kind in _vxpng.scan_column_kinds():
        parts = [b[name] for b in batches]
        if kind in ("integer", "real"):
            # (values, mask of missing cells)
            joined[name] = (np.concatenate([p[0] for p in parts]),
                            np.concatenate([p[1] for p in parts]))
        else:
            joined[name] = [v for p in parts for v in p]
    return joined


def _plain_sizes(columns: Dict[str, Any], inputs: List[bytes]) -> None:
    """The picture size and format of PNGs without annotation, which the
    scanner leaves NA: read from their headers (no pixel is decoded)."""
    fields = ("width", "height", "bit_depth", "color_type")
    for row, status in enumerate(columns["status"]):
        if status != "not-annotated":
            continue
        try:
            image = _vxpng.Image.open(inputs[row], None, HEADER_ONLY)
        except (OSError, ValueError):
            continue  # no PNG: the row keeps the scanner's status and message
        try:
            for name in fields:
                values, missing = columns[name]
                values[row], missing[row] = int(getattr(image, name)), False
        finally:
            image.close()


class Catalog:
    """The scanner's rows for ``paths`` and an opaque key per served file
    (its row number): URLs carry the key, never a name, so any name (not
    UTF-8, with a backslash) is served, and a request can name no file the
    scan did not list. Every file is opened below its root's descriptor,
    the scan's reads included, so a symbolic link out of a root gives a row
    "refused" with no values and no key. A row whose file names no root (a
    pattern that matched nothing, a missing file) has no key either."""

    def __init__(self, paths: Sequence[str], jobs: Optional[int] = None) -> None:
        self.generation = 0
        self.verified = False
        if not _OPENS_BELOW or not os.path.isdir(FD_DIR):
            raise ValueError("this system cannot open files below a directory descriptor "
                             "and read them through it (openat, /proc/self/fd or /dev/fd)")
        given = expand_paths(list(paths))
        self._derived: Optional[Dict[str, np.ndarray]] = None
        self._derived_lock = threading.Lock()
        self._derived_names = {c["name"] for c in derived.columns()}
        self.roots: List[Root] = []
        try:
            for p in given:
                if os.path.exists(p):
                    self.roots.append(Root(p))
            self.files, self.jobs = walk(list(paths)), jobs
            self._scan(self.files, jobs)
            give_back()
        except BaseException:
            self.close()
            raise

    def _root_of(self, path: bytes) -> Optional[Tuple[Root, Tuple[bytes, ...]]]:
        # A file given twice (by name and under a directory) takes the first
        # root that names it, file roots first.
        for want_dir in (False, True):
            for root in self.roots:
                if root.is_dir == want_dir:
                    parts = root.parts(path)
                    if parts:
                        return root, parts
        return None

    def _scan_batch(self, batch: List[bytes], start: int, jobs: Optional[int],
                    verify: bool) -> Tuple[Dict[str, Any], List[Optional[Entry]],
                                           List[Optional[int]]]:
        """The scanner's columns for the files ``batch`` (rows from ``start``),
        each read through a descriptor opened below its root; with ``verify``
        every picture is decoded too. Also each row's entry and file size."""
        entries: List[Optional[Entry]] = []
        sizes: List[Optional[int]] = []
        fds: List[Optional[int]] = []
        failed: Dict[int, Tuple[str, bool]] = {}  # batch row: (reason, refused)
        inputs = []
        try:
            for i, path in enumerate(batch):
                fd, entry, length = None, None, None
                found = self._root_of(path)
                if found is not None:
                    entry = Entry(start + i, *found)
                    try:
                        fd = entry.open()
                        length = os.fstat(fd).st_size
                    except confine.Refused as exc:
                        failed[i] = (f"refused: {exc}", True)
                        entry = None
                    except OSError as exc:
                        failed[i] = (exc.strerror or str(exc), False)
                elif os.path.lexists(path):
                    failed[i] = ("refused: not under a root", True)
                fds.append(fd)
                entries.append(entry)
                sizes.append(length)
                # Only a name that does not exist is left to the scanner; a
                # file that failed to open is not read again: the empty name
                # makes its row an open error, given our reason below.
                inputs.append(fd_path(fd) if fd is not None else b"" if i in failed else path)
            columns = _vxpng.scan_columns(inputs, jobs or 0, verify)
            _plain_sizes(columns, inputs)
        finally:
            for fd in fds:
                if fd is not None:
                    os.close(fd)
        columns["path"] = [os.fsdecode(p) for p in batch]
        for row, (message, refused) in failed.items():
            if refused:
                columns["code"][1][row] = True
            columns["error"][row] = message
        return columns, entries, sizes

    def _scan(self, files: List[bytes], jobs: Optional[int], verify: bool = False,
              size: Optional[int] = None,
              progress: Optional[Callable[[Dict[str, Any], int], None]] = None) -> None:
        """Scans ``files`` in batches of ``size`` (default: as many as may be
        open at once) and takes the result as the set's rows, all at once
        at the end; ``progress(columns, done)`` hears of each batch."""
        batches = []
        entries: List[Optional[Entry]] = []
        sizes: List[Optional[int]] = []
        size = size or _scan_batch()
        for start in range(0, len(files), size):
            columns, batch_entries, batch_sizes = self._scan_batch(
                files[start:start + size], start, jobs, verify)
            batches.append(columns)
            entries += batch_entries
            sizes += batch_sizes
            if progress is not None:
                progress(columns, start + len(batch_entries))
        columns = _joined(batches)
        frame = _frame(columns)
        keys: List[Optional[str]] = [None if e is None else str(e.row) for e in entries]
        with self._derived_lock:
            self.entries, self.sizes, self.keys = entries, sizes, keys
            self.columns, self.frame = columns, frame
            self.verified = verify
            self._derived = None
            self.generation += 1

    def verify(self, progress: Optional[Callable[[Dict[str, Any], int], None]] = None,
               batch: int = 64) -> None:
        """Scans the set again decoding every picture (as ``vxpng-scan
        --verify``) in batches of ``batch`` files, and takes those rows: a
        damaged picture makes its row an error that keeps its records. The
        rows served meanwhile are the first scan's."""
        self._scan(self.files, self.jobs, True, batch, progress)
        give_back()

    def export(self, names: Sequence[str], form: str) -> Dict[str, Any]:
        """The cells of the scan columns ``names`` as ``vxpng-scan`` writes
        them (``form`` "csv", "csv-safe" or "json"; from the scanner's own
        writers; see ``_sendable``), each with its CSV header cell, its place in a JSON line and
        its position among the scan's columns; and which rows' records were
        read (a JSON line's "records" is null for the others). KeyError for
        a name that is no scan column."""
        places = {name: (i, place, header)
                  for i, (name, place, header) in enumerate(_vxpng.scan_column_places())}
        with self._derived_lock:
            columns, frame = self.columns, self.frame
        out = []
        for name in names:
            if name not in places:
                raise KeyError(name)
            index, place, header = places[name]
            cells = [_sendable(c) for c in _vxpng.scan_cell_texts(name, columns[name], form)]
            out.append({"name": name, "index": index, "header": header, "place": list(place),
                        "cells": cells})
        picture, unchecked = columns["picture_code"]
        read = [s == "ok" or not m for s, m in zip(frame["status"], unchecked)]
        return {"form": form, "columns": out, "records_read": read}

    def findings(self) -> Dict[str, Any]:
        """The findings of ``vxpng.check``'s rules on the set, from the
        scan's columns (nothing is read again). Made at each call: the
        server keeps them packed, not as Python objects."""
        return check_findings(self.frame)

    def close(self) -> None:
        for root in self.roots:
            root.close()

    def entry(self, key: str) -> Entry:
        """The served file of ``key``; KeyError for a key the set has not."""
        if not key.isascii() or not key.isdigit() or str(int(key)) != key:
            raise KeyError(key)
        row = int(key)
        entry = self.entries[row] if row < len(self.entries) else None
        if entry is None:
            raise KeyError(key)
        return entry

    def summary(self) -> Dict[str, Any]:
        """The set as the page takes it: the fixed columns per row, the
        record columns' names and kinds."""
        f = self.frame
        fixed = {}
        for name in ("path", "status", "code", "error", "width", "height", "bit_depth",
                     "color_type"):
            fixed[name] = [None if _missing(v) else _plain(v) for v in f[name]]
        fixed["path"] = [shown_name(p) for p in fixed["path"]]
        fixed["key"] = self.keys
        fixed["size"] = self.sizes
        fields = {field.column: field for r in catalogue().records for field in r.fields}
        records = []
        for name in f.columns:
            if "." in name:
                column = {"name": name, "kind": _kind(f[name])}
                field = fields.get(name)
                if field is not None:
                    column.update(meaning=field.meaning, unit=field.unit, basis=field.basis)
                records.append(column)
        return {"count": len(f), "columns": fixed, "record_columns": records,
                "derived_columns": derived.columns(), "verified": self.verified}

    def column(self, name: str) -> Dict[str, Any]:
        """One record column's values, reals in their shortest float32 form
        (as JSON numbers), absent values null; or a derived column's
        (``camera.<sensor>.<figure>``, computed once for the whole set).
        KeyError for another name."""
        if name in self._derived_names:
            with self._derived_lock:
                if self._derived is None:
                    # Kept as arrays (NaN where absent): a list of Python
                    # floats per column would hold on to the heap the
                    # computation used, in among them.
                    self._derived = {
                        column: np.array([math.nan if v is None else v for v in values])
                        for column, values in derived.compute(self.frame).items()}
                    give_back()
                column = self._derived[name]
            values = [None if math.isnan(v) else v for v in column.tolist()]
            return {"name": name, "kind": "real", "values": values}
        if "." not in name or name not in self.frame.columns:
            raise KeyError(name)
        series = self.frame[name]
        kind = _kind(series)
        if kind == "real":
            values = [None if _missing(v) or not math.isfinite(v) else float(real_text(v))
                      for v in series]
        else:
            values = [None if _missing(v) else _plain(v) for v in series]
        return {"name": name, "kind": kind, "values": values}


def _sendable(cell: Optional[str]) -> Any:
    """A cell as JSON can carry it: a path's bytes that are not UTF-8 (held
    as lone surrogates) as {"base64": the bytes}, so the page writes the
    very bytes vxpng-scan writes; any other cell as it is."""
    if cell is None or cell.isascii():
        return cell
    try:
        cell.encode("utf-8")
        return cell
    except UnicodeEncodeError:
        return {"base64": base64.b64encode(os.fsencode(cell)).decode("ascii")}


def shown_name(path: str) -> str:
    """A file name as the page shows it: a byte that is not UTF-8 (held
    as a lone surrogate) becomes U+FFFD, so the JSON is valid Unicode; the
    file itself is reached by its key."""
    return path.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _kind(series) -> str:
    dtype = str(series.dtype)
    if dtype.lower().startswith("float"):
        return "real"
    if dtype.startswith("Int") or dtype.startswith("int"):
        return "integer"
    return "text"


def _missing(value: Any) -> bool:
    try:
        return bool(pd.isna(value))
    except (TypeError, ValueError):
        return False


def _plain(value: Any) -> Any:
    if hasattr(value, "item"):
        return value.item()
    return value
