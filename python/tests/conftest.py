"""Shared helpers: the tools of the same build, the sample and PngSuite
images, PNGs without annotation made here, annotated copies made by
vxpng-annotate, and chunk surgery."""

from __future__ import annotations

import os
import pathlib
import shutil
import struct
import subprocess
import zlib

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("VXPNG_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = SOURCE_DIR / "build"
TOOL = os.environ.get("VXPNG_TOOL", str(BUILD_DIR / "src" / "vxpng"))
ANNOTATE_TOOL = os.environ.get("VXPNG_ANNOTATE_TOOL",
                               str(BUILD_DIR / "src" / "annotate" / "vxpng-annotate"))
SAMPLE = SOURCE_DIR / "samples" / "sample.png"
SAMPLE_RECORDS = SOURCE_DIR / "samples" / "sample-records.json"


def _shared(name):
    """shared/NAME beside the source tree or one level further up, read in
    place and never copied into the tree; None where there is none."""
    return next((d for d in (SOURCE_DIR.parent / "shared" / name,
                             SOURCE_DIR.parent.parent / "shared" / name) if d.is_dir()), None)


# The public PNG test suites, and the PngSuite images.
CORPUS = _shared("corpus")
PNGSUITE = _shared("pngsuite")


def pngsuite_png(name):
    """A PngSuite image by its file name; the test is skipped where there
    is no PngSuite."""
    if PNGSUITE is None:
        pytest.skip("no ../shared/pngsuite beside the source tree")
    return PNGSUITE / name


def plain_png(path, bit_depth=8, color_type=0, size=32):
    """Writes a size x size PNG without annotation at path and returns
    path: unfiltered rows of samples that change from pixel to pixel and,
    for colour type 3, a grey palette with an entry for every index."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    row = (size * channels * bit_depth + 7) // 8
    rows = b"".join(b"\0" + bytes((x * 37 + y * 11 + 5) & 255 for x in range(row))
                    for y in range(size))
    parts = [(b"IHDR", struct.pack(">IIBBBBB", size, size, bit_depth, color_type, 0, 0, 0))]
    if color_type == 3:
        entries = 1 << bit_depth
        parts.append((b"PLTE", bytes(i * 255 // (entries - 1) for i in range(entries)
                                     for _ in range(3))))
    parts += [(b"IDAT", zlib.compress(rows)), (b"IEND", b"")]
    path = pathlib.Path(path)
    path.write_bytes(assemble(parts))
    return path


def corpus_png(relative):
    """A file of ../shared/corpus; the test is skipped where there is none."""
    if CORPUS is None:
        pytest.skip("no ../shared/corpus beside the source tree")
    return CORPUS / relative


def run_annotate_tool(src, doc, dst):
    """Runs vxpng-annotate; returns (status, stderr)."""
    done = subprocess.run([ANNOTATE_TOOL, str(src), str(doc), str(dst)], capture_output=True,
                          text=True)
    return done.returncode, done.stderr


def run_tool(path):
    """Runs vxpng on path; returns (status, stdout, .json text, .raw bytes)."""
    done = subprocess.run([TOOL, str(path)], capture_output=True)
    base = str(path).rsplit(".", 1)[0]
    json_text = raw = None
    if done.returncode == 0:
        json_text = pathlib.Path(base + ".json").read_text(encoding="utf-8")
        raw = pathlib.Path(base + ".raw").read_bytes()
    return done.returncode, done.stdout.decode("utf-8", "replace"), json_text, raw


def annotated_copy(tmp_path, name, doc=SAMPLE_RECORDS):
    """A PngSuite image (a name in PNGSUITE, or a path) annotated with the
    sample's records by the tool; skipped by name where there is no
    PngSuite."""
    src = pathlib.Path(name) if pathlib.Path(name).is_absolute() else pngsuite_png(name)
    dst = tmp_path / src.name
    status, err = run_annotate_tool(src, doc, dst)
    assert status == 0, err
    return dst


def chunks(data):
    """[(type, data)] of a PNG datastream."""
    out, pos = [], 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        out.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return out


def assemble(chunk_list):
    """A PNG datastream from [(type, data)], with correct CRCs."""
    out = bytearray(b"\x89PNG\r\n\x1a\n")
    for kind, data in chunk_list:
        out += struct.pack(">I", len(data)) + kind + data
        out += struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return bytes(out)


def damage_picture(path):
    """Flips bytes of the first IDAT's compressed data past its zlib
    header, so the records stay readable and the picture does not."""
    parts = [(kind, body[:2] + bytes(b ^ 0x55 for b in body[2:12]) + body[12:])
             if kind == b"IDAT" else (kind, body)
             for kind, body in chunks(pathlib.Path(path).read_bytes())]
    pathlib.Path(path).write_bytes(assemble(parts))


@pytest.fixture
def sample(tmp_path):
    """A copy of the sample in a scratch directory."""
    path = tmp_path / "sample.png"
    shutil.copy(SAMPLE, path)
    return path
