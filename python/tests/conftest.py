"""Shared helpers: the tools of the same build, the sample and PngSuite
images, annotated copies made by vxpng-annotate, and chunk surgery."""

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
PNGSUITE = SOURCE_DIR / "tests" / "data" / "pngsuite"
# The public PNG test suites beside the source tree, read in place.
CORPUS = next((d for d in (SOURCE_DIR.parent / "shared" / "corpus",
                           SOURCE_DIR.parent.parent / "shared" / "corpus") if d.is_dir()), None)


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
    sample's records by the tool."""
    src = PNGSUITE / name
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
