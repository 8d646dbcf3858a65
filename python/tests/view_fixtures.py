"""A small capture set for the viewer's tests and a server on it, run in a
thread of the test process on 127.0.0.1 and a free port."""

from __future__ import annotations

import contextlib
import http.client
import os
import shutil
import threading

import numpy as np

import vxpng
from vxpng.view.catalog import Catalog
from vxpng.view.server import ViewServer
from conftest import SAMPLE, plain_png

# Record texts that must show as text.
SCRIPT_TEXT = "<script>f()</script>"
IMG_TEXT = '"><img src onerror=f>'


def small_depth():
    """12x10 16-bit samples with zeros (no data) in the first column."""
    depth = (np.arange(120, dtype=np.uint16).reshape(10, 12) * 37 + 500).astype(np.uint16)
    depth[:, 0] = 0
    return depth


def make_set(root):
    """The set under ``root``/set: the sample, a small capture with some
    records missing, one with markup in its texts, a plain PNG, a file that is
    no PNG, a damaged annotation and a nested directory. Returns the set directory."""
    top = root / "set"
    (top / "nested").mkdir(parents=True)
    shutil.copy(SAMPLE, top / "a-sample.png")
    records = vxpng.immeta(SAMPLE)
    small = {k: records[k] for k in ("VX_PNG_INFO", "IR_SENSOR_INFO", "ENV_INFO")}
    vxpng.imwrite(top / "b-small.png", small_depth(), small)
    marked = dict(small)
    marked["DEVICE_INFO"] = dict(records["DEVICE_INFO"], device=SCRIPT_TEXT, ir_model=IMG_TEXT)
    vxpng.imwrite(top / "nested" / "c-markup.png", small_depth()[::-1].copy(), marked)
    plain_png(top / "d-plain.png")
    (top / "e-damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n not really")
    broken = bytearray(SAMPLE.read_bytes())
    broken[broken.index(b"vxRC") + 6] ^= 0xFF  # a record fails its CRC
    (top / "f-broken.png").write_bytes(bytes(broken))
    return top


@contextlib.contextmanager
def serving(paths, **options):
    """A ViewServer on ``paths`` (ViewServer's ``options``) running in a
    thread; yields it. A --verify pass a test starts is waited for."""
    catalog = Catalog([os.fsdecode(p) for p in paths])
    server = ViewServer(catalog, **options)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
        if server.api.verification is not None:
            server.api.verification.join()
        catalog.close()


def key_of(server, name, missing=False):
    """The key of the row whose path ends in ``name`` (bytes or text);
    with ``missing``, "none" when the row has no key."""
    frame = server.api.catalog.frame
    wanted = os.fsdecode(name)
    rows = [i for i, p in enumerate(frame["path"]) if p.endswith("/" + wanted)]
    assert len(rows) == 1, (name, rows)
    key = server.api.catalog.keys[rows[0]]
    if key is None:
        assert missing, f"{name} has no key"
        return "none"
    return key


def request(server, path, method="GET", host=None, token=True, cookie=None, header=None,
            encoding=None):
    """(status, headers, body) of one request; the token as a query
    parameter unless ``token`` is False (or a string to send instead);
    ``header`` as X-Vxview-Token, ``encoding`` as Accept-Encoding."""
    if token:
        value = server.token if token is True else token
        path += ("&" if "?" in path else "?") + f"token={value}"
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    headers = {"Host": host or f"127.0.0.1:{server.port}"}
    if cookie:
        headers["Cookie"] = cookie
    if header:
        headers["X-Vxview-Token"] = header
    if encoding is not None:
        headers["Accept-Encoding"] = encoding
    connection.request(method, path, headers=headers)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.headers, body
