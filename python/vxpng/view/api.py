"""The page's JSON and binary endpoints: the set, record columns, a
capture's records, its samples, its document and raw map, thumbnails."""

from __future__ import annotations

import collections
import json
import os
import struct
import threading
import urllib.parse
import zlib
from typing import Any, Callable, Dict, Iterator, List, Mapping, Optional, Tuple

import numpy as np

from .. import _vxpng
from .._arrays import samples as image_samples
from ..edit import diff as diff_files
from ..errors import VxPngError
from .catalog import Catalog, fd_path, shown_name
from . import points as points_view
from .memory import LARGE, give_back
from .._render import auto_range, colorize, colormaps_json, histogram, records_tree

CHUNK = 1 << 20
THUMB_SIDE = 96


class Reply:
    """A response: status, content type, body (bytes, an iterator of byte
    chunks written as they come, or None for a HEAD answer that knows no
    length) and extra headers; ``encoding`` "gzip" for a body kept
    compressed (sent so to a client that accepts it, expanded for one that
    does not). ``close`` runs the reply's releases (its share of the decode
    budget) once it is sent or dropped."""

    def __init__(self, status: int, ctype: str, body: Any,
                 headers: Optional[Dict[str, str]] = None,
                 encoding: Optional[str] = None) -> None:
        self.status, self.ctype, self.body = status, ctype, body
        self.headers = headers or {}
        self.encoding = encoding
        self.releases: List[Callable[[], None]] = []

    def close(self) -> None:
        releases, self.releases = self.releases, []
        for release in releases:
            release()


def json_reply(value: Any, status: int = 200) -> Reply:
    data = json.dumps(value, allow_nan=False, separators=(",", ":")).encode("utf-8")
    return Reply(status, "application/json; charset=utf-8", data)


# Items of a long list turned into JSON at a time when packing.
PIECE = 4096


def json_pieces(value: Any) -> Iterator[str]:
    """The compact JSON text of ``value`` (as json.dumps with separators
    "," and ":" and no NaN gives it) in pieces: dictionaries member by
    member and long lists PIECE items at a time, so no text of the whole
    is ever held."""
    if isinstance(value, dict):
        yield "{"
        for i, (key, item) in enumerate(value.items()):
            yield ("," if i else "") + json.dumps(str(key)) + ":"
            yield from json_pieces(item)
        yield "}"
    elif isinstance(value, list) and len(value) > PIECE:
        yield "["
        for start in range(0, len(value), PIECE):
            text = json.dumps(value[start:start + PIECE], allow_nan=False,
                              separators=(",", ":"))
            yield ("," if start else "") + text[1:-1]
        yield "]"
    else:
        yield json.dumps(value, allow_nan=False, separators=(",", ":"))


class Packed:
    """A JSON reply made once (again when the set changes: the --verify
    pass) and kept gzip-compressed: the set's summary and its findings
    repeat names and messages row after row, so they keep a small part of
    their size (the findings of 10,000 copies of one device: 17 MB of JSON,
    0.1 MB packed). It is packed piece by piece as it is written."""

    def __init__(self, make: Callable[[], Any], version: Callable[[], int]) -> None:
        self._make, self._version = make, version
        self._made: Optional[Tuple[int, bytes]] = None  # (version, body)
        self._lock = threading.Lock()

    def reply(self) -> Reply:
        """The reply, made again when ``version()`` has changed since."""
        with self._lock:
            version = self._version()
            if self._made is None or self._made[0] != version:
                packer = zlib.compressobj(6, zlib.DEFLATED, 16 + zlib.MAX_WBITS)  # gzip
                parts = [packer.compress(piece.encode("utf-8"))
                         for piece in json_pieces(self._make())]
                parts.append(packer.flush())
                self._made = (version, b"".join(parts))
                del parts
                give_back()
            body = self._made[1]
        return Reply(200, "application/json; charset=utf-8", body, encoding="gzip")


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


class Busy(Exception):
    """The decode budget stayed spent for longer than a request waits."""


class DecodeBudget:
    """Bytes of memory that decodes in flight may hold together. A request
    takes its estimate before it reads a file and gives it back when its
    reply is sent; one larger than the whole budget runs alone."""

    def __init__(self, capacity: int, wait: float = 60.0) -> None:
        self.capacity, self.wait = capacity, wait
        self.used = self.peak = 0
        self._free = threading.Condition()

    def take(self, cost: int) -> Callable[[], None]:
        """Waits until ``cost`` bytes fit and returns the function that gives
        them back; raises Busy after ``wait`` seconds."""
        cost = max(0, min(cost, self.capacity))
        with self._free:
            if not self._free.wait_for(lambda: self.used + cost <= self.capacity, self.wait):
                raise Busy(f"the server is decoding other pictures; {self.used >> 20} MiB "
                           "of its decode memory are in use")
            self.used += cost
            self.peak = max(self.peak, self.used)
        given = [False]

        def release() -> None:
            with self._free:
                if not given[0]:
                    given[0] = True
                    self.used -= cost
                    self._free.notify_all()
        return release


_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def decode_cost(header: bytes, size: int) -> int:
    """What reading and decoding a file of ``size`` bytes whose first bytes
    are ``header`` may hold: the file, and twice its samples (the decoded
    map and the decoder's own buffer) as its IHDR gives them. A file
    without a readable IHDR costs its size (the reader refuses it)."""
    if len(header) < 26 or header[12:16] != b"IHDR":
        return size
    width, height = struct.unpack(">II", header[16:24])
    depth, color = header[24], header[25]
    samples = width * height * _CHANNELS.get(color, 4) * (2 if depth == 16 else 1)
    return size + 2 * samples


def _chunks(data: memoryview) -> Iterator[bytes]:
    for start in range(0, len(data), CHUNK):
        yield bytes(data[start:start + CHUNK])


def _attachment(path: str, suffix: str) -> Dict[str, str]:
    """A download named after ``path``: an ASCII name for every client and
    the whole name as UTF-8 (RFC 6266; a byte that is not UTF-8 becomes "?"),
    so no name gives a header that cannot be sent."""
    name = os.path.splitext(os.path.basename(path))[0] + suffix
    plain = "".join(c if c.isascii() and (c.isalnum() or c in "-_.") else "_" for c in name)
    utf8 = urllib.parse.quote(name.encode("utf-8", "replace"), safe="")
    return {"Content-Disposition": f"attachment; filename=\"{plain}\"; filename*=UTF-8''{utf8}"}


def load(source: bytes, name: str, require_records: bool = False) -> "_vxpng.Image":
    """The image the library loads from ``source``, the path of a descriptor
    the file is open on (/proc/self/fd/N): the same file, read by the library
    as it reads any path, without a copy in Python; errors name ``name``."""
    return _vxpng.Image.open(source, name, 0 if require_records else _vxpng.LOAD_ANY_PNG)


def thumbnail(source: bytes, name: str, colormap: str) -> bytes:
    """A PNG at most THUMB_SIDE pixels a side: the first channel colour-
    mapped over its automatic range (nearest samples)."""
    image = load(source, name)
    try:
        samples = image_samples(image, writable=False)
    finally:
        image.close()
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
    """Answers /api/... requests for one catalog. Every file is opened below
    its root at each request and read through that descriptor, so nothing
    reopens it by name; reads that decode share ``decode_bytes`` of
    memory."""

    def __init__(self, catalog: Catalog, thumb_bytes: int = 32 << 20,
                 decode_bytes: int = 1 << 30) -> None:
        self.catalog = catalog
        self.thumbs = ThumbCache(thumb_bytes)
        self.budget = DecodeBudget(decode_bytes)
        self._summary = Packed(catalog.summary, lambda: catalog.generation)
        self._findings = Packed(catalog.findings, lambda: catalog.generation)
        # The --verify pass, when the server runs one (see verify.py).
        self.verification: Optional[Any] = None
        self._routes: Dict[str, Callable[[str, Dict[str, str], bool], Reply]] = {
            "info": self.info, "samples": self.samples, "document": self.document,
            "raw": self.raw, "thumb": self.thumb}

    def handle(self, route: str, rest: str, query: Dict[str, str], head: bool = False,
               headers: Optional[Mapping[str, str]] = None) -> Reply:
        if route == "set" and not rest:
            # Made again once the --verify pass has taken its rows.
            return self._summary.reply()
        if route == "export" and not rest:
            return self.export(query)
        if route == "verify" and not rest:
            if self.verification is None:
                return json_reply({"verify": False})
            since = query.get("from", "0")
            if not since.isascii() or not since.isdigit():
                return error_reply(400, f"from: {since!r} is not a row number")
            return json_reply(self.verification.state(int(since)))
        if route == "column" and not rest:
            try:
                return json_reply(self.catalog.column(query.get("name", "")))
            except KeyError:
                return error_reply(404, f"no record column {query.get('name', '')!r}")
        if route == "diff" and rest:
            return self.diff(rest, query.get("with", ""))
        if route == "findings" and not rest:
            return self._findings.reply()
        if route == "colormaps" and not rest:
            return json_reply(colormaps_json())
        if route == "points" and rest:
            return self.points(rest, query, head,
                               (headers or {}).get(points_view.CALIBRATION_HEADER))
        if route in self._routes and rest:
            return self._routes[route](rest, query, head)
        return error_reply(404, "no such endpoint")

    EXPORT_FORMS = ("csv", "csv-safe", "json")

    def export(self, query: Dict[str, str]) -> Reply:
        """The cells of the scan columns named in ``columns`` (comma
        separated) as vxpng-scan writes them in ``form``, for the page to
        put together into the table it shows; nothing is written here."""
        form = query.get("form", "csv")
        if form not in self.EXPORT_FORMS:
            return error_reply(400, f"form: {form!r} is not one of {', '.join(self.EXPORT_FORMS)}")
        names = [n for n in query.get("columns", "").split(",") if n]
        if not names:
            return error_reply(400, "columns: name at least one scan column")
        try:
            return json_reply(self.catalog.export(names, form))
        except KeyError as exc:
            return error_reply(404, f"no scan column {exc.args[0]!r}")

    def _load_error(self, exc: Exception) -> Reply:
        if isinstance(exc, (VxPngError, ValueError)):
            return error_reply(422, f"cannot read the capture: {exc}")
        return error_reply(404, f"cannot open the capture: {exc}")

    def _open(self, key: str, decodes: bool,
              more: Optional[Callable[[bytes, int, int], int]] = None
              ) -> Tuple[int, int, Callable[[], None]]:
        """The row of ``key``, a descriptor of its file opened below its root
        now, and the release of the budget taken for reading it (the file,
        and twice its samples when the request ``decodes``; ``more(header,
        size, cost)`` gives a larger cost). Raises KeyError,
        confine.Refused, OSError or Busy."""
        entry = self.catalog.entry(key)
        fd = entry.open()
        try:
            size = os.fstat(fd).st_size
            header = os.pread(fd, 26, 0)
            cost = decode_cost(header, size) if decodes else size
            if more is not None:
                cost = more(header, size, cost)
            release = self.budget.take(cost)
            if cost < LARGE:
                return entry.row, fd, release

            def release_and_give_back() -> None:
                release()
                give_back()
            return entry.row, fd, release_and_give_back
        except BaseException:
            os.close(fd)
            raise

    def _head(self, key: str, ctype: str) -> Reply:
        """A HEAD answer: the file is looked up and opened below its root
        (so the status is a GET's for a missing or refused file) but not
        read or decoded."""
        os.close(self.catalog.entry(key).open())
        return Reply(200, ctype, None)

    def _file_reply(self, key: str, head: bool, ctype: str, decodes: bool,
                    build: Callable[[int, bytes, str], Reply],
                    more: Optional[Callable[[bytes, int, int], int]] = None) -> Reply:
        """Opens ``key``'s file and answers with ``build(row, source,
        name)``: ``source`` names the open descriptor, ``name`` the file."""
        try:
            if head:
                return self._head(key, ctype)
            row, fd, release = self._open(key, decodes, more)
        except OSError as exc:
            return self._load_error(exc)
        except Busy as exc:
            reply = error_reply(503, f"busy: {exc}")
            reply.headers["Retry-After"] = "5"
            return reply
        try:
            reply = build(row, fd_path(fd), self._path(row))
        except (OSError, VxPngError, ValueError) as exc:
            reply = self._load_error(exc)
        except BaseException:
            release()
            raise
        finally:
            os.close(fd)
        reply.releases.append(release)
        return reply

    def _path(self, row: int) -> str:
        return str(self.catalog.frame["path"][row])

    def info(self, key: str, query: Dict[str, str], head: bool = False) -> Reply:
        def build(row: int, source: bytes, name: str) -> Reply:
            records = _vxpng.read_records(source, name, _vxpng.LOAD_ANY_PNG)
            status = str(self.catalog.frame["status"][row])
            tree = records_tree(records if status == "ok" else None)
            return json_reply({"row": row, "key": key, "path": shown_name(name),
                               "annotated": status == "ok", "records": tree})
        return self._file_reply(key, head, "application/json; charset=utf-8", False, build)

    def samples(self, key: str, query: Dict[str, str], head: bool = False) -> Reply:
        def build(row: int, source: bytes, name: str) -> Reply:
            image = load(source, name)
            try:
                array = image_samples(image, writable=False)
            finally:
                image.close()
            if array.dtype == np.uint16 and array.dtype.byteorder == ">":
                array = array.astype("<u2")
            array = np.ascontiguousarray(array)
            shape = array.shape + ((1,) if array.ndim == 2 else ())
            headers = {"X-Samples-Shape": ",".join(str(n) for n in shape),
                       "X-Samples-Type": str(array.dtype)}
            view = memoryview(array).cast("B")
            headers["Content-Length"] = str(len(view))
            return Reply(200, "application/octet-stream", _chunks(view), headers)
        return self._file_reply(key, head, "application/octet-stream", True, build)

    def document(self, key: str, query: Dict[str, str], head: bool = False) -> Reply:
        def build(row: int, source: bytes, name: str) -> Reply:
            image = load(source, name, require_records=True)
            try:
                text = str(image.document())
            finally:
                image.close()
            return Reply(200, "application/json; charset=utf-8", text.encode("utf-8"),
                         _attachment(name, ".json"))
        return self._file_reply(key, head, "application/json; charset=utf-8", True, build)

    def raw(self, key: str, query: Dict[str, str], head: bool = False) -> Reply:
        def build(row: int, source: bytes, name: str) -> Reply:
            image = load(source, name)
            try:
                raw = memoryview(image.map()).cast("B")
            finally:
                image.close()
            headers = _attachment(name, ".raw")
            headers["Content-Length"] = str(len(raw))
            return Reply(200, "application/octet-stream", _chunks(raw), headers)
        return self._file_reply(key, head, "application/octet-stream", True, build)

    def diff(self, key_a: str, key_b: str) -> Reply:
        """The records of two served files member by member, as vxpng-diff
        compares them (the same core); both are opened below their roots and
        read through those descriptors, and named as the set shows them."""
        fds: List[int] = []
        try:
            for key in (key_a, key_b):
                fds.append(self.catalog.entry(key).open())
            release = self.budget.take(sum(os.fstat(fd).st_size for fd in fds))
        except KeyError as exc:
            for fd in fds:
                os.close(fd)
            return error_reply(404, f"no served file {exc}")
        except (OSError, Busy) as exc:
            for fd in fds:
                os.close(fd)
            return self._load_error(exc) if isinstance(exc, OSError) else \
                error_reply(503, f"busy: {exc}")
        try:
            found = diff_files(fd_path(fds[0]), fd_path(fds[1]))
        except (OSError, VxPngError, ValueError) as exc:
            return error_reply(422, f"cannot compare the records: {exc}")
        finally:
            release()
            for fd in fds:
                os.close(fd)
        rows = [self.catalog.entry(k).row for k in (key_a, key_b)]
        found["a"], found["b"] = (shown_name(self._path(r)) for r in rows)
        return json_reply(found)

    def points(self, key: str, query: Dict[str, str], head: bool = False,
               calibration: Optional[str] = None) -> Reply:
        """The capture's depth map as points (float32 x y z, metres), from
        its own camera, the served file ``camera`` names or the calibration
        file sent in the header (``calibration``); the count and the camera
        in headers."""
        try:
            options = points_view.Options(query, calibration)
            camera_entry = self.catalog.entry(options.camera) if options.camera else None
        except points_view.Refusal as exc:
            return error_reply(exc.status, str(exc))
        except KeyError:
            return error_reply(404, f"camera: no served file {options.camera!r}")

        def build(row: int, source: bytes, name: str) -> Reply:
            camera_fd = None if camera_entry is None else camera_entry.open()
            try:
                camera = None if camera_fd is None else \
                    (fd_path(camera_fd), self._path(camera_entry.row))
                xyz, info = points_view.compute(source, name, camera, options)
            except points_view.Refusal as exc:
                return error_reply(exc.status, f"no points: {exc}")
            finally:
                if camera_fd is not None:
                    os.close(camera_fd)
            camera_from = "its own records" if camera is None else shown_name(camera[1])
            if options.calibration is not None:
                camera_from = f"the calibration file {options.calibration_name}"
            view = memoryview(xyz).cast("B")
            headers = {"X-Points-Count": str(info["count"]),
                       "X-Points-Measured": str(info["measured"]),
                       "X-Points-Info": points_view.info_header(info, camera_from),
                       "Content-Length": str(len(view))}
            return Reply(200, "application/octet-stream", _chunks(view), headers)
        return self._file_reply(key, head, "application/octet-stream", True, build,
                                points_view.cost)

    def thumb(self, key: str, query: Dict[str, str], head: bool = False) -> Reply:
        colormap = query.get("map", "grey")
        from .._render import COLORMAPS
        if colormap not in COLORMAPS:
            return error_reply(400, f"no colour map {colormap!r}")
        headers = {"Cache-Control": "private, max-age=3600"}
        cached = self.thumbs.get((key, colormap))
        if cached is not None:
            # Served from the cache only while the file is still served.
            try:
                os.close(self.catalog.entry(key).open())
            except OSError as exc:
                return self._load_error(exc)
            return Reply(200, "image/png", None if head else cached, headers)

        def build(row: int, source: bytes, name: str) -> Reply:
            png = thumbnail(source, name, colormap)
            self.thumbs.put((key, colormap), png)
            return Reply(200, "image/png", png, dict(headers))
        return self._file_reply(key, head, "image/png", True, build)
