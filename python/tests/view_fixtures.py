"""A small capture set for the viewer's tests and a server on it, run in a
thread of the test process on 127.0.0.1 and a free port."""

from __future__ import annotations

import contextlib
import shutil
import threading

import numpy as np

import vxpng
from vxpng.view.catalog import Catalog
from vxpng.view.server import ViewServer
from conftest import PNGSUITE, SAMPLE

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
    shutil.copy(PNGSUITE / "basn0g08.png", top / "d-plain.png")
    (top / "e-damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n not really")
    broken = bytearray(SAMPLE.read_bytes())
    broken[broken.index(b"vxRC") + 6] ^= 0xFF  # a record fails its CRC
    (top / "f-broken.png").write_bytes(bytes(broken))
    return top


@contextlib.contextmanager
def serving(paths):
    """A ViewServer on ``paths`` running in a thread; yields it."""
    server = ViewServer(Catalog([str(p) for p in paths]))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
