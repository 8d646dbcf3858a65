"""Sources and plain PNGs: imread, immeta and VxPngFile read a path, a whole
file's bytes or a binary file object alike, and any PNG, annotated or not."""

from __future__ import annotations

import io
import os
import pathlib
import tarfile
import zipfile

import numpy as np
import pytest

import vxpng
from vxpng import _vxpng
from vxpng._sources import load_flags
from conftest import SAMPLE, plain_png, pngsuite_png


@pytest.fixture
def plain(tmp_path):
    """A 16-bit grey PNG without annotation."""
    return plain_png(tmp_path / "plain.png", 16)


def sources(path, tmp_path):
    """The file at path as every kind of source: (label, source) pairs."""
    data = path.read_bytes()
    tar_path = tmp_path / "shard.tar"
    with tarfile.open(tar_path, "w") as tar:
        tar.add(path, arcname="frame.png")
    zip_path = tmp_path / "shard.zip"
    with zipfile.ZipFile(zip_path, "w") as archive:
        archive.write(path, "frame.png")
    return [
        ("str", str(path)),
        ("PathLike", pathlib.Path(path)),
        ("bytes", data),
        ("bytearray", bytearray(data)),
        ("memoryview", memoryview(data)),
        ("numpy", np.frombuffer(data, np.uint8)),
        ("strided", memoryview(np.repeat(np.frombuffer(data, np.uint8), 2)[::2])),
        ("open file", lambda: open(path, "rb")),
        ("BytesIO", lambda: io.BytesIO(data)),
        ("tar member", lambda: tarfile.open(tar_path).extractfile("frame.png")),
        ("zip member", lambda: zipfile.ZipFile(zip_path).open("frame.png")),
    ]


@pytest.mark.parametrize("annotated", [True, False], ids=["annotated", "plain"])
def test_every_source_kind_reads_the_same(tmp_path, plain, annotated):
    path = SAMPLE if annotated else plain
    want = vxpng.imread(str(path))
    records = vxpng.immeta(str(path))
    assert bool(records) == annotated
    for label, source in sources(path, tmp_path):
        def fresh():
            return source() if callable(source) else source
        got = vxpng.imread(fresh())
        assert got.dtype == want.dtype and np.array_equal(got, want), label
        assert vxpng.immeta(fresh()) == records, label
        with vxpng.VxPngFile(fresh()) as f:
            assert f.annotated == annotated, label
            assert f.records == records, label
            assert np.array_equal(f.asarray(), want), label


def test_plain_pngs_need_records_only_when_asked(plain):
    data = plain.read_bytes()
    for source in (str(plain), data, io.BytesIO(data)):
        for reader in (vxpng.imread, vxpng.immeta, vxpng.VxPngFile):
            with pytest.raises(vxpng.NotAnnotatedError) as caught:
                reader(source.getvalue() if isinstance(source, io.BytesIO) else source,
                       require_records=True)
            assert caught.value.code == -7
    assert vxpng.immeta(SAMPLE, require_records=True)
    assert not vxpng.is_vxpng(plain)


# The native load entry points, each on a path (bytes) and on a file's bytes.
NATIVE_LOADS = [
    ("Image.open", lambda path, **options: _vxpng.Image.open(
        os.fsencode(path), None, load_flags(**options))),
    ("Image.from_buffer", lambda path, **options: _vxpng.Image.from_buffer(
        path.read_bytes(), None, load_flags(**options))),
    ("read_records", lambda path, **options: _vxpng.read_records(
        os.fsencode(path), None, load_flags(**options))),
    ("read_records_buffer", lambda path, **options: _vxpng.read_records_buffer(
        path.read_bytes(), None, load_flags(**options))),
]


@pytest.mark.parametrize("load", [load for _, load in NATIVE_LOADS],
                         ids=[name for name, _ in NATIVE_LOADS])
def test_native_loads_take_their_options_by_name(load, tmp_path):
    """records_only and any_png are named: a bare True in a place that
    meant the other option is refused, not read as it."""
    with pytest.raises(TypeError):
        load_flags(True, True)
    with pytest.raises(ValueError, match="unknown load flags"):
        _vxpng.Image.open(os.fsencode(SAMPLE), None, 4)
    with pytest.raises(vxpng.NotAnnotatedError):
        load(plain_png(tmp_path / "plain.png", 16))
    plain = load(tmp_path / "plain.png", any_png=True)
    annotated = load(SAMPLE, any_png=False)
    if isinstance(plain, dict):  # the records alone
        assert plain == {} and annotated == vxpng.immeta(SAMPLE)
        return
    assert not plain.annotated and annotated.annotated
    assert plain.map().size == plain.map_size
    header = load(SAMPLE, records_only=True)
    assert header.annotated and header.width == annotated.width
    with pytest.raises(ValueError, match="records only"):
        header.map()


def test_every_pngsuite_image_reads_as_its_annotated_copy(tmp_path):
    """Plain, from memory, as the annotated copy reads from its path: the
    samples that test_read pins to the tool's raw map (itself checked
    against libpng's decoding by the library's tests)."""
    suite = pngsuite_png("")
    names = sorted(p.name for p in suite.glob("*.png") if not p.name.startswith("x"))
    assert len(names) > 150
    for name in names:
        copy = tmp_path / name
        vxpng.annotate(suite / name, None, copy)
        with vxpng.VxPngFile(copy) as annotated:
            want = annotated.asarray()
            palette = annotated.palette
        with vxpng.VxPngFile((suite / name).read_bytes()) as plain:
            assert not plain.annotated and plain.records == {}, name
            got = plain.asarray()
            assert got.dtype == want.dtype and np.array_equal(got, want), name
            assert (palette is None) == (plain.palette is None), name
            if palette is not None:
                assert np.array_equal(plain.palette, palette), name


def test_damaged_bytes_fail_as_the_path_does(tmp_path):
    data = SAMPLE.read_bytes()
    cases = {"cut": data[:100000], "text": b"not a png\n", "empty": b"",
             "bad crc": data[:40] + bytes([data[40] ^ 1]) + data[41:]}
    for label, damaged in cases.items():
        path = tmp_path / f"{label}.png"
        path.write_bytes(damaged)
        with pytest.raises(vxpng.VxPngError) as by_path:
            vxpng.imread(path)
        for source in (damaged, io.BytesIO(damaged)):
            with pytest.raises(type(by_path.value)) as by_memory:
                vxpng.imread(source)
            assert by_memory.value.code == by_path.value.code, label


class Failing(io.RawIOBase):
    """A file object whose read fails."""

    def readable(self):
        return True

    def read(self, size=-1):
        raise ConnectionResetError("the shard's server went away")


@pytest.mark.parametrize("reader", [vxpng.imread, vxpng.immeta, vxpng.VxPngFile],
                         ids=lambda r: r.__name__)
def test_other_sources_are_refused(reader):
    for source, kind in ((3, "int"), (None, "NoneType"), (["a.png"], "list"),
                         (io.StringIO("text"), "str")):
        with pytest.raises(TypeError, match=kind):
            reader(source)
    with pytest.raises(ConnectionResetError, match="went away"):
        reader(Failing())
