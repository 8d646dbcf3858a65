"""Failures: each ends as the documented Python exception, with the
library's code (the one vxpng prints) and the file name."""

from __future__ import annotations

import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import zlib

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, assemble, plain_png, run_tool

READERS = [vxpng.imread, vxpng.immeta, vxpng.VxPngFile]


def make(tmp_path, kind):
    """A path of the given kind in tmp_path."""
    path = tmp_path / f"{kind}.png"
    if kind == "missing":
        pass
    elif kind == "directory":
        path.mkdir()
    elif kind == "unreadable":
        shutil.copy(SAMPLE, path)
        path.chmod(0)
    elif kind == "text":
        path.write_text("not a picture\n")
    elif kind == "empty":
        path.write_bytes(b"")
    elif kind == "plain_png":
        plain_png(path, 16)
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "truncated":
        path.write_bytes(SAMPLE.read_bytes()[:100000])
    return path


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("kind, error", [
    ("missing", FileNotFoundError),
    ("directory", IsADirectoryError),
    ("unreadable", PermissionError),
])
def test_paths_that_cannot_be_opened(tmp_path, reader, kind, error):
    path = make(tmp_path, kind)
    if kind == "unreadable" and os.access(path, os.R_OK):
        pytest.skip("running with permission to read any file")
    with pytest.raises(error) as caught:
        reader(path)
    assert caught.value.filename == str(path)
    assert not vxpng.is_vxpng(path)


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("kind", ["text", "empty", "plain_png", "fifo"])
def test_files_that_are_not_annotated(tmp_path, reader, kind):
    path = make(tmp_path, kind)
    result = {}

    def attempt():
        try:
            reader(path, require_records=True)
        except Exception as e:  # noqa: BLE001 - checked below
            result["error"] = e

    # A FIFO with no writer must not block the reader.
    worker = threading.Thread(target=attempt, daemon=True)
    worker.start()
    worker.join(10)
    assert not worker.is_alive()
    error = result["error"]
    assert isinstance(error, vxpng.NotAnnotatedError) and isinstance(error, ValueError)
    assert error.filename == str(path) and error.code < 0
    assert not vxpng.is_vxpng(path)


def test_load_failure_carries_the_tools_code(tmp_path):
    path = make(tmp_path, "truncated")
    assert vxpng.is_vxpng(path)
    with pytest.raises(vxpng.VxPngError) as caught:
        vxpng.imread(path)
    error = caught.value
    assert not isinstance(error, vxpng.NotAnnotatedError)
    status, out, _, _ = run_tool(path)
    assert f"error {error.code}\n" in out
    assert error.filename == str(path)
    assert re.search(r"truncated", str(error))


def test_bad_path_arguments():
    with pytest.raises(TypeError):
        vxpng.imread(3)
    with pytest.raises(ValueError):
        vxpng.imread("a\0b")
    with pytest.raises(TypeError):
        vxpng.is_vxpng(None)


@pytest.mark.parametrize("array, error", [
    (np.zeros((4, 4), np.float32), TypeError),
    (np.zeros((4, 4), np.int16), TypeError),
    (np.zeros((4, 4), bool), TypeError),
    ([[1, 2], [3, 4]], TypeError),
    (np.zeros((4,), np.uint8), ValueError),
    (np.zeros((2, 2, 2, 2), np.uint8), ValueError),
    (np.zeros((4, 4, 5), np.uint8), ValueError),
    (np.zeros((4, 4, 0), np.uint8), ValueError),
    (np.zeros((0, 4), np.uint16), ValueError),
])
def test_imwrite_refuses_before_touching_the_file(tmp_path, array, error):
    path = tmp_path / "out.png"
    path.write_bytes(b"old")
    with pytest.raises(error):
        vxpng.imwrite(path, array)
    assert path.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["out.png"]


def _palette_without_plte():
    return assemble([(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 3, 0, 0, 0)),
                     (b"IDAT", zlib.compress(b"\0\0")), (b"IEND", b"")])


def _bad_header(bit_depth, color_type):
    """A 32x32 PNG whose IHDR has a bit depth and colour type PNG does not
    allow together."""
    return assemble([(b"IHDR", struct.pack(">IIBBBBB", 32, 32, bit_depth, color_type, 0, 0, 0)),
                     (b"IDAT", zlib.compress(bytes(32 * 97))), (b"IEND", b"")])


# Sound chunks whose copy vxpng would refuse: annotate reads its copy back
# as vxpng reads it (the image data undecoded) before putting it in place.
@pytest.mark.parametrize("source", ["colour type 1", "colour type 9", "bit depth 0", "bit depth 3",
                                    "bit depth 99", "palette without PLTE"])
def test_annotate_refuses_a_source_vxpng_would_refuse(tmp_path, source):
    src = tmp_path / "src.png"
    headers = {"colour type 1": (8, 1), "colour type 9": (8, 9), "bit depth 0": (0, 2),
               "bit depth 3": (3, 2), "bit depth 99": (99, 2)}
    if source in headers:
        src.write_bytes(_bad_header(*headers[source]))
    else:
        src.write_bytes(_palette_without_plte())
    dst = tmp_path / "out.png"
    dst.write_bytes(b"old")
    with pytest.raises(vxpng.VxPngError) as caught:
        vxpng.annotate(src, None, dst)
    assert caught.value.code == -5 and caught.value.filename == str(src)
    assert "not a PNG, or damaged" in str(caught.value)
    assert dst.read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["out.png", "src.png"]


def test_write_failures_leave_the_destination(tmp_path):
    dst = tmp_path / "out.png"
    dst.write_bytes(b"old")
    text = tmp_path / "text.png"
    text.write_text("not a png")
    with pytest.raises(vxpng.VxPngError) as caught:
        vxpng.annotate(text, None, dst)
    assert caught.value.code == -5 and caught.value.filename == str(text)
    with pytest.raises(FileNotFoundError) as missing:
        vxpng.annotate(tmp_path / "none.png", None, dst)
    assert missing.value.filename == str(tmp_path / "none.png")
    with pytest.raises(FileNotFoundError) as no_dir:
        vxpng.imwrite(tmp_path / "no" / "out.png", np.zeros((2, 2), np.uint8))
    assert no_dir.value.filename == str(tmp_path / "no" / "out.png")
    assert dst.read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["out.png", "text.png"]


def test_unwritable_directory_is_a_permission_error(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root may write anywhere")
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o500)
    with pytest.raises(PermissionError) as caught:
        vxpng.imwrite(locked / "out.png", np.zeros((2, 2), np.uint8))
    assert caught.value.filename == str(locked / "out.png")


def test_interpreter_survives_many_failures(tmp_path):
    path = make(tmp_path, "truncated")
    for _ in range(200):
        with pytest.raises(vxpng.VxPngError):
            vxpng.imread(path)
    assert vxpng.imread(SAMPLE).shape == (480, 640)


def test_out_of_memory_is_memory_error(tmp_path):
    # In a child whose address space cannot hold the map: MemoryError, and
    # the interpreter goes on working.
    path = tmp_path / "big.png"
    vxpng.imwrite(path, np.zeros((4096, 4096), np.uint16))
    script = f"""
import resource, vxpng
# The readers (and NumPy with them) are imported at first use: before the limit.
readers = (vxpng.imread, vxpng.VxPngFile, vxpng.immeta)
status = open('/proc/self/status').read()
size = int(status.split('VmSize:')[1].split()[0]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + 16 * 2**20, resource.RLIM_INFINITY))
for reader in (vxpng.imread, vxpng.VxPngFile):
    try:
        reader({str(path)!r})
        raise SystemExit('no MemoryError')
    except MemoryError:
        pass
assert vxpng.immeta({str(path)!r}) == {{}}
print('survived')
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ))
    assert done.returncode == 0 and done.stdout.strip() == "survived", done.stderr


def _damaged_record(data):
    """The file with one bit flipped in the first vxRC's data (CRC kept):
    the damaged bytes and the CRC field's offset and the record's identifier."""
    at = 8
    while True:
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"vxRC":
            break
        at += 12 + length
    damaged = bytearray(data)
    damaged[at + 8 + 5] ^= 0x10
    return bytes(damaged), at + 8 + length, data[at + 8]


@pytest.mark.parametrize("source", ["path", "bytes"])
def test_damage_is_placed(tmp_path, source):
    damaged, crc_at, record_id = _damaged_record(SAMPLE.read_bytes())
    path = tmp_path / "damaged.png"
    path.write_bytes(damaged)
    with pytest.raises(vxpng.VxPngError) as caught:
        vxpng.imread(path if source == "path" else damaged)
    error = caught.value
    assert error.code == -5
    assert error.damage == "CRC mismatch"
    assert error.chunk_type == "vxRC"
    assert error.record_id == record_id
    assert error.record_key == vxpng.catalogue().by_chunk_id(record_id).key
    assert error.offset == crc_at
    assert error.row is None


def test_damage_of_a_cut_file_is_placed(tmp_path):
    data = SAMPLE.read_bytes()
    path = tmp_path / "cut.png"
    path.write_bytes(data[: len(data) // 2])
    with pytest.raises(vxpng.VxPngError) as caught:
        vxpng.imread(path)
    assert caught.value.damage == "chunk length beyond the end of the file"
    assert caught.value.chunk_type == "IDAT"
    assert caught.value.offset == len(data) // 2
    assert caught.value.record_key is None


def test_errors_without_damage_have_no_place(tmp_path):
    with pytest.raises(vxpng.NotAnnotatedError) as caught:
        vxpng.imread(make(tmp_path, "text"))
    assert caught.value.damage is None and caught.value.offset is None
