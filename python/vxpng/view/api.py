"""The page's JSON and binary endpoints: the set, record columns, a
capture's records, its samples, its document and raw map, thumbnails."""

from __future__ import annotations

import collections
import json
import os
import threading
from typing import Any, Callable, Dict, Iterator, Optional, Tuple

import numpy as np

from .. import _vxpng
from ..errors import VxPngError
from ..file import VxPngFile, immeta
from .catalog import Catalog
from .._render import auto_range, colorize, colormaps_json, histogram, records_tree

CHUNK = 1 << 20
THUMB_SIDE = 96


class Reply:
    """A response: status, content type, body (bytes, or an iterator of
    byte chunks written as they come) and extra headers."""

    def __init__(self, status: int, ctype: str, body: Any,
                 headers: Optional[Dict[str, str]] = None) -> None:
        self.status, self.ctype, self.body = status, ctype, body
        self.headers = headers or {}


def json_reply(value: Any, status: int = 200) -> Reply:
    data = json.dumps(value, allow_nan=False, separators=(",", ":")).encode("utf-8")
    return Reply(status, "application/json; charset=utf-8", data)


def error_reply(status: int, message: str) -> Reply:
    return json_reply({"error": message}, status)


class ThumbCache:
    """Thumbnails (PNG bytes) by key, least recently used first out once
    their bytes pass ``capacity``."""

    def __init__(self, capacity: int) -> None:
        self.capacity = capacity
        self.size = 0
        self._items: "collections.OrderedDict[Tuple[str, str], bytes]" = collections.OrderedDict()
        self._lock = threading.Lock()

    def get(self, key: Tuple[str, str]) -> Optional[bytes]:
        with self._lock:
            value = self._items.get(key)
            if value is not None:
                self._items.move_to_end(key)
            return value

    def put(self, key: Tuple[str, str], value: bytes) -> None:
        with self._lock:
            if key in self._items:
                return
            self._items[key] = value
            self.size += len(value)
            while self.size > self.capacity and self._items:
                _, old = self._items.popitem(last=False)
                self.size -= len(old)


def _chunks(data: memoryview) -> Iterator[bytes]:
    for start in range(0, len(data), CHUNK):
        yield bytes(data[start:start + CHUNK])


def _attachment(path: str, suffix: str) -> Dict[str, str]:
    name = os.path.splitext(os.path.basename(path))[0] + suffix
    safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in name)
    return {"Content-Disposition": f'attachment; filename="{safe}"'}


def thumbnail(path: str, colormap: str) -> bytes:
    """A PNG at most THUMB_SIDE pixels a side: the first channel colour-
    mapped over its automatic range (nearest samples)."""
    with VxPngFile(path) as f:
        samples = f.asarray()
    channel = samples if samples.ndim == 2 else samples[..., 0]
    height, width = channel.shape
    scale = min(1.0, THUMB_SIDE / max(height, width))
    rows = max(1, round(height * scale))
    cols = max(1, round(width * scale))
    small = channel[(np.arange(rows) * height // rows)[:, None], np.arange(cols) * width // cols]
    low, high = auto_range(histogram(channel))
    rgb = np.ascontiguousarray(colorize(small, low, high, colormap))
    return _vxpng.encode_png(rgb, cols, rows, 8, 2)


class Api:
    """Answers /api/... requests for one catalog."""

    def __init__(self, catalog: Catalog, thumb_bytes: int = 32 << 20) -> None:
        self.catalog = catalog
        self.thumbs = ThumbCache(thumb_bytes)
        self._summary: Optional[bytes] = None
        self._routes: Dict[str, Callable[[str, Dict[str, str]], Reply]] = {
            "info": self.info, "samples": self.samples, "document": self.document,
            "raw": self.raw, "thumb": self.thumb}

    def handle(self, route: str, rest: str, query: Dict[str, str]) -> Reply:
        if route == "set" and not rest:
            if self._summary is None:
                self._summary = json_reply(self.catalog.summary()).body
            return Reply(200, "application/json; charset=utf-8", self._summary)
        if route == "column" and not rest:
            try:
                return json_reply(self.catalog.column(query.get("name", "")))
            except KeyError:
                return error_reply(404, f"no record column {query.get('name', '')!r}")
        if route == "colormaps" and not rest:
            return json_reply(colormaps_json())
        if route in self._routes and rest:
            return self._routes[route](rest, query)
        return error_reply(404, "no such endpoint")

    def _load_error(self, exc: Exception) -> Reply:
        if isinstance(exc, (VxPngError, ValueError)):
            return error_reply(422, f"cannot read the capture: {exc}")
        return error_reply(404, f"cannot open the capture: {exc}")

    def info(self, key: str, query: Dict[str, str]) -> Reply:
        row, path = self.catalog.resolve(key)
        try:
            records = immeta(path)
        except (OSError, VxPngError, ValueError) as exc:
            return self._load_error(exc)
        status = str(self.catalog.frame["status"][row])
        tree = records_tree(records if status == "ok" else None)
        return json_reply({"row": row, "key": key, "path": self.catalog.frame["path"][row],
                           "annotated": status == "ok", "records": tree})

    def samples(self, key: str, query: Dict[str, str]) -> Reply:
        _, path = self.catalog.resolve(key)
        try:
            with VxPngFile(path) as f:
                array = f.asarray()
        except (OSError, VxPngError, ValueError) as exc:
            return self._load_error(exc)
        if array.dtype == np.uint16 and array.dtype.byteorder == ">":
            array = array.astype("<u2")
        array = np.ascontiguousarray(array)
        shape = array.shape + ((1,) if array.ndim == 2 else ())
        headers = {"X-Samples-Shape": ",".join(str(n) for n in shape),
                   "X-Samples-Type": str(array.dtype)}
        data = memoryview(array).cast("B")
        headers["Content-Length"] = str(len(data))
        return Reply(200, "application/octet-stream", _chunks(data), headers)

    def document(self, key: str, query: Dict[str, str]) -> Reply:
        _, path = self.catalog.resolve(key)
        try:
            with VxPngFile(path, require_records=True) as f:
                text = f.document()
        except (OSError, VxPngError, ValueError) as exc:
            return self._load_error(exc)
        return Reply(200, "application/json; charset=utf-8", text.encode("utf-8"),
                     _attachment(path, ".json"))

    def raw(self, key: str, query: Dict[str, str]) -> Reply:
        _, path = self.catalog.resolve(key)
        try:
            with VxPngFile(path) as f:
                data = f.raw
        except (OSError, VxPngError, ValueError) as exc:
            return self._load_error(exc)
        headers = _attachment(path, ".raw")
        headers["Content-Length"] = str(len(data))
        return Reply(200, "application/octet-stream", _chunks(data.cast("B")), headers)

    def thumb(self, key: str, query: Dict[str, str]) -> Reply:
        _, path = self.catalog.resolve(key)
        colormap = query.get("map", "grey")
        from .._render import COLORMAPS
        if colormap not in COLORMAPS:
            return error_reply(400, f"no colour map {colormap!r}")
        cached = self.thumbs.get((key, colormap))
        if cached is None:
            try:
                cached = thumbnail(path, colormap)
            except (OSError, VxPngError, ValueError) as exc:
                return self._load_error(exc)
            self.thumbs.put((key, colormap), cached)
        return Reply(200, "image/png", cached, {"Cache-Control": "private, max-age=3600"})
