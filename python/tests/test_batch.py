"""Batches: imread_many and imstack give what imread gives for each source,
in input order, on any number of threads; imstack decodes into one array
(the caller's, when given) and refuses frames of another shape; the first
failing source raises what imread raises for it."""

from __future__ import annotations

import io
import pathlib
import struct
import zlib

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, assemble, pngsuite_png


def frame_files(directory, count=7):
    """count 16-bit grey 5x7 files of distinct maps, annotated and plain in
    turn."""
    directory.mkdir(exist_ok=True)
    paths = []
    for i in range(count):
        array = (np.arange(35).reshape(5, 7) * (i + 1)).astype(np.uint16)
        path = directory / f"f{i}.png"
        if i % 2:
            rows = b"".join(b"\0" + row.astype(">u2").tobytes() for row in array)
            header = struct.pack(">IIBBBBB", 7, 5, 16, 0, 0, 0, 0)
            path.write_bytes(assemble([(b"IHDR", header), (b"IDAT", zlib.compress(rows)),
                                       (b"IEND", b"")]))
        else:
            vxpng.imwrite(str(path), array)
        paths.append(path)
    return paths


# Every kind of source, each made afresh from a path.
KINDS = [
    lambda p: str(p),
    lambda p: pathlib.Path(p),
    lambda p: p.read_bytes(),
    lambda p: bytearray(p.read_bytes()),
    lambda p: memoryview(p.read_bytes()),
    lambda p: io.BytesIO(p.read_bytes()),
    lambda p: open(p, "rb"),
]


@pytest.mark.parametrize("threads", [None, 1, 4])
def test_every_source_kind_in_order(tmp_path, threads):
    paths = frame_files(tmp_path)
    assert vxpng.is_vxpng(str(paths[0])) and not vxpng.is_vxpng(str(paths[1]))
    want = [vxpng.imread(str(p)) for p in paths]
    got = vxpng.imread_many([KINDS[i](p) for i, p in enumerate(paths)], threads=threads)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g.dtype == w.dtype and np.array_equal(g, w)
    stack = vxpng.imstack([KINDS[-1 - i](p) for i, p in enumerate(paths)], threads=threads)
    assert stack.dtype == np.uint16 and np.array_equal(stack, np.stack(want))


def test_imread_many_takes_every_format():
    names = ["basn0g01.png", "basn2c16.png", "basi3p04.png", "basn6a16.png", "basi4a08.png"]
    paths = [pngsuite_png(n) for n in names] + [SAMPLE]
    for threads in (1, 4):
        got = vxpng.imread_many(paths, threads=threads)
        for path, array in zip(paths, got):
            want = vxpng.imread(path)
            assert array.shape == want.shape and array.dtype == want.dtype, path.name
            assert np.array_equal(array, want), path.name


@pytest.mark.parametrize("names", [
    ["basn0g16.png", "basi0g16.png"],                  # 16 bits, interlaced in place
    ["basn6a16.png", "basi6a16.png"],                  # RGBA
    ["basn0g08.png", "basn0g04.png", "basn0g01.png"],  # fewer bits after 8: unpacked
    ["basn0g02.png", "basn0g08.png", "basi0g02.png"],  # sub-byte first
    ["basn3p04.png", "basn0g08.png"],                  # palette indices beside grey
], ids=["gray16", "rgba16", "8-then-sub-byte", "sub-byte-first", "palette"])
def test_imstack_matches_imread(names):
    paths = [pngsuite_png(n) for n in names]
    want = np.stack([vxpng.imread(p) for p in paths])
    for threads in (1, 4):
        got = vxpng.imstack(paths, threads=threads)
        assert got.dtype == want.dtype and np.array_equal(got, want)


def test_imstack_decodes_into_out(tmp_path):
    paths = frame_files(tmp_path, count=4)
    out = np.full((4, 5, 7), 0xFFFF, np.uint16)
    got = vxpng.imstack(paths, out=out, threads=2)
    assert got is out and np.shares_memory(got, out)
    assert np.array_equal(out, np.stack([vxpng.imread(p) for p in paths]))


@pytest.mark.parametrize("out, needs", [
    (np.zeros((3, 5, 7), np.uint16), "shape"),
    (np.zeros((4, 7, 5), np.uint16), "shape"),
    (np.zeros((4, 5, 7), np.uint8), "dtype"),
    (np.zeros((4, 5, 14), np.uint16)[:, :, ::2], "C-contiguous"),
    ([[0]], "NumPy array"),
])
def test_imstack_refuses_an_out_that_does_not_fit(tmp_path, out, needs):
    paths = frame_files(tmp_path, count=4)
    with pytest.raises(ValueError, match=needs):
        vxpng.imstack(paths, out=out)


def _readonly(array):
    array.flags.writeable = False
    return array


# The private loader checks its out buffer itself, as imstack does: a view
# it cannot fill frame by frame is refused before anything is written, and
# the memory around it stays as it was.
@pytest.mark.parametrize("make, needs", [
    (lambda: np.zeros((4, 5, 7), np.uint16)[::-1], "C-contiguous"),
    (lambda: np.zeros((4, 5, 7), np.uint16)[:, ::-1], "C-contiguous"),
    (lambda: np.zeros((4, 5, 7), np.uint16)[:, :, ::-1], "C-contiguous"),
    (lambda: np.zeros((8, 5, 7), np.uint16)[::2], "C-contiguous"),
    (lambda: np.zeros((4, 7, 5), np.uint16).transpose(0, 2, 1), "C-contiguous"),
    (lambda: np.zeros((3, 5, 7), np.uint16), "shape"),
    (lambda: np.zeros((4 * 5 * 7,), np.uint16), "shape"),
    (lambda: np.zeros((4, 5, 7), np.uint8), "dtype"),
    (lambda: np.zeros((4, 5, 7), np.int16), "dtype"),
    (lambda: np.zeros((4, 5, 7), ">u2"), "dtype"),
    (lambda: _readonly(np.zeros((4, 5, 7), np.uint16)), "writable"),
    (lambda: b"\0" * 280, "writable"),
    (lambda: [[0]], "NumPy array"),
], ids=["frames reversed", "rows reversed", "columns reversed", "every other frame",
        "transposed", "too few frames", "flat", "uint8", "int16", "big-endian", "read-only",
        "bytes", "list"])
def test_load_batch_refuses_an_out_it_cannot_fill(tmp_path, make, needs):
    paths = frame_files(tmp_path, count=4)
    sources = [("path", bytes(p), str(p)) for p in paths]
    out = make()
    base = out.base if isinstance(out, np.ndarray) and out.base is not None else out
    before = base.copy() if isinstance(base, np.ndarray) else None
    with pytest.raises(ValueError, match=needs):
        vxpng._vxpng.load_batch(sources, 2, (7, 5, 1, 16), out)
    if before is not None:
        assert np.array_equal(base, before)


def test_load_batch_fills_an_out_that_fits(tmp_path):
    paths = frame_files(tmp_path, count=4)
    out = np.zeros((4, 5, 7), np.uint16)
    sources = [("path", bytes(p), str(p)) for p in paths]
    got = vxpng._vxpng.load_batch(sources, 2, (7, 5, 1, 16), out)
    assert got == [None] * 4
    assert np.array_equal(out, np.stack([vxpng.imread(p) for p in paths]))


@pytest.mark.parametrize("shape, dtype", [
    ((5, 8), np.uint16),    # larger: would not fit its slice
    ((4, 7), np.uint16),    # smaller: would
    ((5, 7), np.uint8),     # another dtype
    ((5, 7, 2), np.uint16),  # another channel count
])
def test_imstack_names_the_first_source_of_another_shape(tmp_path, shape, dtype):
    paths = frame_files(tmp_path, count=5)
    odd = tmp_path / "odd.png"
    vxpng.imwrite(str(odd), np.ones(shape, dtype))
    late = tmp_path / "late.png"
    vxpng.imwrite(str(late), np.ones((9, 9), np.uint8))
    sources = paths[:2] + [odd] + paths[2:] + [late]
    for threads in (1, 4):
        with pytest.raises(ValueError, match=r"odd\.png: shape .* differ from the first"):
            vxpng.imstack([str(s) for s in sources], threads=threads)
    with pytest.raises(ValueError, match="source 1: shape"):
        vxpng.imstack([paths[0].read_bytes(), odd.read_bytes()])


def bad_sources(tmp_path):
    """(label, source, filename imread reports) for sources imread refuses."""
    truncated = tmp_path / "truncated.png"
    data = SAMPLE.read_bytes()
    truncated.write_bytes(data[:len(data) // 2])
    text = tmp_path / "text.png"
    text.write_text("no PNG")
    return [
        ("missing", str(tmp_path / "missing.png")),
        ("truncated", str(truncated)),
        ("not a PNG", str(text)),
        ("truncated bytes", data[:len(data) // 2]),
        ("directory", str(tmp_path)),
    ]


@pytest.mark.parametrize("call", [vxpng.imread_many, vxpng.imstack])
def test_the_first_failing_source_raises_as_imread(tmp_path, call):
    paths = [str(p) for p in frame_files(tmp_path / "ok", count=6)]
    for label, bad in bad_sources(tmp_path):
        with pytest.raises(Exception) as single:
            vxpng.imread(bad)
        for threads in (1, 4):
            # A second bad source later: the earlier one is reported.
            sources = paths[:3] + [bad] + paths[3:] + [str(tmp_path / "later.png")]
            with pytest.raises(type(single.value)) as batch:
                call(sources, threads=threads)
            assert str(batch.value) == str(single.value), label
            filename = getattr(single.value, "filename", None)
            assert getattr(batch.value, "filename", None) == filename, label


def test_bad_sources_and_arguments_raise_before_decoding(tmp_path):
    paths = [str(p) for p in frame_files(tmp_path, count=2)]

    class Failing(io.RawIOBase):
        def read(self, size=-1):
            raise ConnectionResetError("gone")

    for call in (vxpng.imread_many, vxpng.imstack):
        with pytest.raises(TypeError, match="not int"):
            call(paths + [42])
        with pytest.raises(ConnectionResetError, match="gone"):
            call(paths + [Failing()])
        for threads in (0, -1, 1.5, True):
            with pytest.raises(ValueError, match="threads"):
                call(paths, threads=threads)


def test_empty_inputs():
    assert vxpng.imread_many([]) == []
    assert vxpng.imread_many(iter([])) == []
    with pytest.raises(ValueError, match="no shape"):
        vxpng.imstack([])
    out = np.empty((0, 5, 7), np.uint16)
    assert vxpng.imstack([], out=out) is out
    with pytest.raises(ValueError, match="0 frames"):
        vxpng.imstack([], out=np.empty((2, 5, 7), np.uint16))
