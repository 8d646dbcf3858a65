"""The files a viewer serves: the roots it was given, the scanner's rows, and
the confinement of every file request to those roots."""

from __future__ import annotations

import math
import os
import urllib.parse
from typing import Any, Dict, List, Optional, Sequence, Tuple

from .. import _vxpng
from ..scan import expand_paths, scan
from .._render import real_text


class Refused(Exception):
    """A request for a path outside the roots, or one spelled to escape them."""


class Root:
    """A path given on the command line: a directory (every file under it)
    or a file (that file alone)."""

    def __init__(self, given: bytes) -> None:
        self.given = given
        self.real = os.path.realpath(given)
        self.is_dir = os.path.isdir(self.real)


def _text(path: bytes) -> str:
    return os.fsdecode(path)


class Catalog:
    """The scanner's rows for ``paths`` and the key of each row's file: the
    root's index and the path below it ("0/sub/a.png"), or the file name for
    a file root ("3/a.png"). A row whose file names no root (a pattern that
    matched nothing, a missing file) has no key."""

    def __init__(self, paths: Sequence[str], jobs: Optional[int] = None) -> None:
        given = expand_paths(list(paths))
        self.roots = [Root(p) for p in given if os.path.exists(p)]
        self.frame = scan(list(paths), jobs=jobs)
        self._plain_sizes()
        # A file given twice (by name and by a pattern) keeps its first key.
        self._file_roots: Dict[bytes, int] = {}
        for i, r in enumerate(self.roots):
            if not r.is_dir:
                self._file_roots.setdefault(r.given, i)
        self.keys: List[Optional[str]] = [self._key(os.fsencode(p)) for p in self.frame["path"]]
        self.index: Dict[str, int] = {}
        for i, k in enumerate(self.keys):
            if k is not None:
                self.index.setdefault(k, i)
        self.sizes = [self._size(p) for p in self.frame["path"]]

    def _plain_sizes(self) -> None:
        """The picture size and format of PNGs without annotation, which the
        scanner leaves NA: read from their headers (no pixel is decoded)."""
        fields = ("width", "height", "bit_depth", "color_type")
        for row in (self.frame["status"] == "not-annotated").to_numpy().nonzero()[0]:
            path = os.fsencode(self.frame["path"].iat[row])
            try:
                image = _vxpng.Image.open(path, None, records_only=True, any_png=True)
            except (OSError, ValueError):
                continue  # no PNG: the row keeps the scanner's status and message
            try:
                for name in fields:
                    self.frame.loc[row, name] = int(getattr(image, name))
            finally:
                image.close()

    def _key(self, path: bytes) -> Optional[str]:
        if path in self._file_roots:
            return f"{self._file_roots[path]}/{_text(os.path.basename(path))}"
        for i, root in enumerate(self.roots):
            prefix = root.given.rstrip(b"/") + b"/"
            if root.is_dir and path.startswith(prefix):
                return f"{i}/{_text(path[len(prefix):])}"
        return None

    @staticmethod
    def _size(path: str) -> Optional[int]:
        try:
            return os.stat(path).st_size
        except OSError:
            return None

    def resolve(self, quoted: str) -> Tuple[int, str]:
        """The row and real path of a key as it arrives in a URL (percent-
        encoded, "/"-separated). Raises Refused for an empty, "." or ".."
        segment, an encoded separator or NUL, a root that does not exist,
        a path outside its root after symlinks are followed, and KeyError
        for a file the scan did not list."""
        segments = quoted.split("/")
        names = [urllib.parse.unquote(s, errors="strict") for s in segments]
        for name in names:
            if name in ("", ".", "..") or any(c in name for c in "/\\\0"):
                raise Refused(f"path segment {name!r} is not allowed")
        if not names[0].isdigit() or int(names[0]) >= len(self.roots) or len(names) < 2:
            raise Refused("no such root")
        root = self.roots[int(names[0])]
        relative = os.fsencode(os.path.join(*names[1:]))
        if root.is_dir:
            real = os.path.realpath(os.path.join(root.real, relative))
            if os.path.commonpath([real, root.real]) != root.real:
                raise Refused("the path leads out of its root")
        else:
            if relative != os.path.basename(root.given):
                raise Refused("a file root has no other files")
            real = root.real
        key = "/".join(names)
        if key not in self.index:
            raise KeyError(key)
        return self.index[key], _text(real)

    def summary(self) -> Dict[str, Any]:
        """The set as the page takes it: the fixed columns per row, the
        record columns' names and kinds."""
        f = self.frame
        fixed = {}
        for name in ("path", "status", "code", "error", "width", "height", "bit_depth",
                     "color_type"):
            fixed[name] = [None if _missing(v) else _plain(v) for v in f[name]]
        fixed["key"] = self.keys
        fixed["size"] = self.sizes
        records = [{"name": name, "kind": _kind(f[name])} for name in f.columns
                   if "." in name]
        return {"count": len(f), "columns": fixed, "record_columns": records}

    def column(self, name: str) -> Dict[str, Any]:
        """One record column's values, reals in their shortest float32 form
        (as JSON numbers), absent values null. KeyError for another name."""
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


def _kind(series) -> str:
    dtype = str(series.dtype)
    if dtype.lower().startswith("float"):
        return "real"
    if dtype.startswith("Int") or dtype.startswith("int"):
        return "integer"
    return "text"


def _missing(value: Any) -> bool:
    try:
        import pandas as pd
        return bool(pd.isna(value))
    except (TypeError, ValueError):
        return False


def _plain(value: Any) -> Any:
    if hasattr(value, "item"):
        return value.item()
    return value
