"""Reading: the package gives what the tool writes (document, raw map) and
the samples the map holds, for the sample and a table of picture formats."""

from __future__ import annotations

import json
import math
import pathlib

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, annotated_copy, assemble, chunks, plain_png, run_tool

# name: (shape, dtype) for the picture formats PNG has.
FORMATS = {
    "basn0g01.png": ((32, 32), np.uint8),
    "basn0g02.png": ((32, 32), np.uint8),
    "basn0g08.png": ((32, 32), np.uint8),
    "basi0g16.png": ((32, 32), np.uint16),
    "basn2c08.png": ((32, 32, 3), np.uint8),
    "basi2c16.png": ((32, 32, 3), np.uint16),
    "basn3p01.png": ((32, 32), np.uint8),
    "basn3p04.png": ((32, 32), np.uint8),
    "basn3p08.png": ((32, 32), np.uint8),
    "basi4a16.png": ((32, 32, 2), np.uint16),
    "basn6a08.png": ((32, 32, 4), np.uint8),
    "basi6a16.png": ((32, 32, 4), np.uint16),
    "s01n3p01.png": ((1, 1), np.uint8),
    "basi0g04.png": ((32, 32), np.uint8),
    "basi3p02.png": ((32, 32), np.uint8),
    "basn4a08.png": ((32, 32, 2), np.uint8),
    "s35i3p04.png": ((35, 35), np.uint8),
}


def expected_records(document_text):
    """The records as json.loads reads them from the document, "" left out."""
    out = {}
    for group in json.loads(document_text)["VXPNG"]:
        for key, value in group.items():
            if value != "":
                out[key] = value
    return out


def same_values(actual, expected):
    """Equal, where the document's null stands for NaN."""
    if isinstance(expected, dict):
        return (isinstance(actual, dict) and list(actual) == list(expected)
                and all(same_values(actual[k], expected[k]) for k in expected))
    if expected is None:
        return isinstance(actual, float) and math.isnan(actual)
    return type(actual) is type(expected) and actual == expected


def repack(samples, depth, row_bytes):
    """The map bytes of unpacked 1-, 2- or 4-bit samples."""
    height, width = samples.shape
    shifts = np.arange(depth - 1, -1, -1, dtype=np.uint8)
    bits = ((samples[:, :, None] >> shifts) & 1).reshape(height, width * depth)
    packed = np.packbits(bits, axis=1)
    return packed[:, :row_bytes].tobytes()


def check_against_tool(path, shape, dtype):
    status, _, document, raw = run_tool(path)
    assert status == 0
    with vxpng.VxPngFile(path) as f:
        assert f.shape == shape and f.dtype == np.dtype(dtype)
        assert f.document() == document
        assert bytes(f.raw) == raw
        records = f.records
        array = f.asarray()
        depth = f.bit_depth
    assert array.shape == shape and array.dtype == np.dtype(dtype)
    assert same_values(records, expected_records(document))
    assert same_values(vxpng.immeta(path), expected_records(document))
    read = vxpng.imread(path)
    assert np.array_equal(read, array) and read.dtype == array.dtype
    if array.dtype == np.uint16:
        assert np.array_equal(array, np.frombuffer(raw, "<u2").reshape(shape))
    elif depth == 8:
        assert np.array_equal(array, np.frombuffer(raw, np.uint8).reshape(shape))
    else:
        assert int(array.max()) < 2 ** depth
        row_bytes = len(raw) // shape[0]
        assert repack(array, depth, row_bytes) == raw
    return array


def test_sample_matches_the_tool(sample):
    array = check_against_tool(sample, (480, 640), np.uint16)
    assert array.flags.writeable is False
    assert vxpng.is_vxpng(sample)
    # The sample holds every record the document names.
    groups = json.loads(vxpng.VxPngFile(sample).document())["VXPNG"]
    assert sorted(vxpng.immeta(sample)) == sorted(key for group in groups for key in group)


@pytest.mark.parametrize("name", sorted(FORMATS))
def test_picture_formats_match_the_tool(tmp_path, name):
    shape, dtype = FORMATS[name]
    check_against_tool(annotated_copy(tmp_path, name), shape, dtype)


def test_path_types(sample):
    for path in (str(sample), pathlib.Path(sample)):
        assert vxpng.imread(path).shape == (480, 640)
        assert vxpng.is_vxpng(path)
        assert "DEVICE_INFO" in vxpng.immeta(path)
    # The readers take bytes as the file's content (test_sources.py).
    assert vxpng.is_vxpng(bytes(sample))


def test_views_outlive_the_file(sample):
    with vxpng.VxPngFile(sample) as f:
        view = f.asarray()
        raw = f.raw
        first = view.copy()
    assert f.closed
    del f
    assert np.array_equal(view, first)
    assert bytes(raw[:4]) == first.ravel()[:2].astype("<u2").tobytes()
    with pytest.raises(ValueError):
        view[0, 0] = 1  # shared with raw: read-only
    assert vxpng.imread(sample).flags.writeable  # imread's array is the caller's


def test_closed_file_refuses(sample):
    f = vxpng.VxPngFile(sample)
    f.close()
    with pytest.raises(ValueError):
        f.asarray()
    with pytest.raises(ValueError):
        f.records


def test_palettes(tmp_path):
    (tmp_path / "plain").mkdir()
    plain = plain_png(tmp_path / "plain" / "palette.png", 4, 3)
    with vxpng.VxPngFile(annotated_copy(tmp_path, plain)) as f:
        palette = f.palette
        assert palette.dtype == np.uint8 and palette.shape == (16, 3)
        assert int(f.asarray().max()) < len(palette)
    # tRNS: alphas for the first entries, 255 past them.
    alphas = bytes([0, 64, 128, 255, 7])
    parts = chunks(plain_png(tmp_path / "plain" / "alphas.png", 8, 3).read_bytes())
    parts.insert([k for k, _ in parts].index(b"PLTE") + 1, (b"tRNS", alphas))
    (tmp_path / "plain" / "alphas.png").write_bytes(assemble(parts))
    with vxpng.VxPngFile(annotated_copy(tmp_path, tmp_path / "plain" / "alphas.png")) as f:
        palette = f.palette
        assert palette.shape == (256, 4)
        assert list(palette[:len(alphas), 3]) == list(alphas)
        assert (palette[len(alphas):, 3] == 255).all()
    rgb = plain_png(tmp_path / "plain" / "rgb.png", 8, 2)
    with vxpng.VxPngFile(annotated_copy(tmp_path, rgb)) as f:
        assert f.palette is None


def test_nan_and_wrong_length_records(tmp_path):
    records = vxpng.immeta(SAMPLE)
    records["IR_SENSOR_INFO"]["fx"] = None  # NaN
    path = tmp_path / "nan.png"
    vxpng.annotate(SAMPLE, records, path)
    # Shorten record 13's bytes by one: the document shows it as "".
    data = path.read_bytes()
    edited = []
    for kind, body in chunks(data):
        if kind == b"vxRC" and body[0] == 13:
            body = body[:-1]
        edited.append((kind, body))
    path.write_bytes(assemble(edited))
    status, _, document, _ = run_tool(path)
    assert status == 0
    meta = vxpng.immeta(path)
    assert math.isnan(meta["IR_SENSOR_INFO"]["fx"])
    assert '"fx" : null' in document
    expected = expected_records(document)
    assert same_values(meta, expected)
    missing = [k for k in records if k not in meta]
    assert len(missing) == 1 and missing[0] not in expected


def test_immeta_decodes_no_pixels(tmp_path):
    # Damaged picture data: the load fails, the records still read.
    data = SAMPLE.read_bytes()
    edited = []
    for kind, body in chunks(data):
        if kind == b"IDAT":
            body = bytes(len(body))
        edited.append((kind, body))
    path = tmp_path / "damaged.png"
    path.write_bytes(assemble(edited))
    assert vxpng.immeta(path) == vxpng.immeta(SAMPLE)
    with pytest.raises(vxpng.VxPngError) as caught:
        vxpng.imread(path)
    assert caught.value.code == -6 and not isinstance(caught.value, vxpng.NotAnnotatedError)


def test_texts_as_the_document_shows_them(tmp_path):
    # Bytes that are no UTF-8 read back as U+FFFD, as json.loads reads the document.
    records = vxpng.immeta(SAMPLE)
    records["DEVICE_INFO"]["device"] = "caf\u00e9-\u6df1\u5ea6"
    path = tmp_path / "text.png"
    vxpng.annotate(SAMPLE, records, path)
    data = path.read_bytes().replace("caf\u00e9".encode(), b"caf\xff\xfe")
    edited = [(k, b) for k, b in chunks(data)]
    path.write_bytes(assemble(edited))
    _, _, document, _ = run_tool(path)
    meta = vxpng.immeta(path)
    written = json.loads(document)["VXPNG"][1]["DEVICE_INFO"]["device"]
    assert meta["DEVICE_INFO"]["device"] == written
    assert "\ufffd" in meta["DEVICE_INFO"]["device"]
