"""Writing: annotate gives vxpng-annotate's bytes; imwrite round trips every
dtype and channel count; records in every accepted form."""

from __future__ import annotations

import json
import os

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, SAMPLE_RECORDS, plain_png, pngsuite_png, run_annotate_tool, run_tool

DOC_TEXT = SAMPLE_RECORDS.read_text()
RECORDS = vxpng.immeta(SAMPLE)


@pytest.mark.parametrize("name", ["sample.png", "basn3p04.png", "basi6a16.png", "basn0g01.png"])
@pytest.mark.parametrize("form", ["records", "text", "parsed"])
def test_annotate_matches_the_tool(tmp_path, name, form):
    src = SAMPLE if name == "sample.png" else pngsuite_png(name)
    status, err = run_annotate_tool(src, SAMPLE_RECORDS, tmp_path / "tool.png")
    assert status == 0, err
    records = {"records": RECORDS, "text": DOC_TEXT, "parsed": json.loads(DOC_TEXT)}[form]
    vxpng.annotate(src, records, tmp_path / "py.png")
    assert (tmp_path / "py.png").read_bytes() == (tmp_path / "tool.png").read_bytes()


def test_annotate_leaves_out_none_records_and_may_replace_its_input(tmp_path):
    doc = json.loads(DOC_TEXT)
    doc["VXPNG"][1]["DEVICE_INFO"] = ""
    (tmp_path / "doc.json").write_text(json.dumps(doc))
    assert run_annotate_tool(SAMPLE, tmp_path / "doc.json", tmp_path / "tool.png")[0] == 0
    records = dict(RECORDS, DEVICE_INFO=None)
    path = tmp_path / "inplace.png"
    path.write_bytes(SAMPLE.read_bytes())
    vxpng.annotate(path, records, path)
    assert path.read_bytes() == (tmp_path / "tool.png").read_bytes()
    assert "DEVICE_INFO" not in vxpng.immeta(path)
    assert sorted(os.listdir(tmp_path)) == ["doc.json", "inplace.png", "tool.png"]


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
@pytest.mark.parametrize("shape", [(3, 5), (3, 5, 1), (3, 5, 2), (3, 5, 3), (3, 5, 4)])
def test_imwrite_round_trip(tmp_path, dtype, shape):
    rng = np.random.default_rng(sum(shape))
    array = rng.integers(0, np.iinfo(dtype).max, size=shape, endpoint=True, dtype=dtype)
    path = tmp_path / "out.png"
    vxpng.imwrite(path, array, RECORDS)
    back = vxpng.imread(path)
    expected = array[:, :, 0] if shape[-1:] == (1,) and len(shape) == 3 else array
    assert back.dtype == np.dtype(dtype) and np.array_equal(back, expected)
    assert vxpng.immeta(path) == RECORDS
    status, _, _, raw = run_tool(path)
    assert status == 0 and raw == expected.astype(np.dtype(dtype).newbyteorder("<")).tobytes()


@pytest.mark.parametrize("make", [
    lambda a: a.T,                      # Fortran order
    lambda a: a[::2, 1::3],             # strided
    lambda a: a.astype(">u2"),          # big-endian
    lambda a: np.dstack([a, a, a])[:, :, ::-1],  # negative stride in channels
], ids=["transposed", "strided", "big-endian", "reversed-channels"])
def test_imwrite_any_layout(tmp_path, make):
    base = np.arange(40 * 30, dtype=np.uint16).reshape(40, 30) * 7
    array = make(base)
    vxpng.imwrite(tmp_path / "out.png", array)
    assert np.array_equal(vxpng.imread(tmp_path / "out.png"), array)
    assert vxpng.immeta(tmp_path / "out.png") == {}


def test_edit_one_record_and_write_back(tmp_path):
    with vxpng.VxPngFile(SAMPLE) as f:
        depth = f.asarray()
        records = f.records
    records["ENV_INFO"] = dict(records["ENV_INFO"])
    key = next(k for k, v in records["ENV_INFO"].items() if isinstance(v, int))
    records["ENV_INFO"][key] = 1234
    vxpng.imwrite(tmp_path / "edited.png", depth, records)
    assert vxpng.immeta(tmp_path / "edited.png")["ENV_INFO"][key] == 1234
    assert np.array_equal(vxpng.imread(tmp_path / "edited.png"), depth)


def _depth_like(height, width, seed):
    """Smooth depth in millimetres with noise and holes of zeros."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    depth = 1500 + 3 * x + 2 * y + rng.integers(0, 6, size=(height, width))
    depth[(x // 37 + y // 23) % 7 == 0] = 0
    return depth.astype(np.uint16)


@pytest.mark.parametrize("level,threads,parts", [
    (0, 1, None), (1, 1, None), (2, 1, None), (3, 1, None),
    (1, 2, None), (0, 3, 5), (1, 1, 4), (2, 2, 2)])
@pytest.mark.parametrize("kind", ["depth16", "rgb8", "grey8", "noise16"])
def test_imwrite_levels_and_parts_read_equal_in_pillow_and_opencv(
        tmp_path, level, threads, parts, kind):
    cv2 = pytest.importorskip("cv2")
    image = pytest.importorskip("PIL.Image")
    depth = _depth_like(97, 131, level * 10 + threads)
    if kind == "noise16":
        # Noise stores blocks rather than coding them, in several IDAT
        # chunks a part.
        array = np.random.default_rng(level).integers(0, 65536, (700, 1100), dtype=np.uint16)
    else:
        array = {"depth16": depth,
                 "rgb8": np.dstack([depth % 251, depth % 241, depth // 40]).astype(np.uint8),
                 "grey8": (depth // 40).astype(np.uint8)}[kind]
    path = tmp_path / "out.png"
    vxpng.imwrite(path, array, RECORDS, level=level, threads=threads, parts=parts)
    assert np.array_equal(vxpng.imread(path), array)
    assert vxpng.immeta(path) == RECORDS
    back = cv2.imread(str(path), cv2.IMREAD_UNCHANGED)
    assert np.array_equal(back[..., ::-1] if back.ndim == 3 else back, array)
    with image.open(path) as im:
        assert np.array_equal(np.asarray(im).astype(array.dtype), array)
    has_table = b"vxPT" in path.read_bytes()
    assert has_table == ((threads if parts is None else parts) > 1)


@pytest.mark.parametrize("keyword,value,error", [
    ("level", 4, ValueError), ("level", -1, ValueError), ("level", 1.0, TypeError),
    ("threads", 0, ValueError), ("threads", True, TypeError), ("parts", 0, ValueError),
    ("parts", "2", TypeError)])
def test_imwrite_refuses_bad_encoder_options(tmp_path, keyword, value, error):
    with pytest.raises(error, match=keyword):
        vxpng.imwrite(tmp_path / "out.png", np.zeros((4, 4), np.uint16), **{keyword: value})
    assert not (tmp_path / "out.png").exists()


@pytest.mark.parametrize("writer", ["imwrite", "annotate"])
def test_writers_replace_a_link_at_the_destination_and_leave_its_target(tmp_path, writer):
    victim = tmp_path / "victim.txt"
    victim.write_text("keep me")
    dst = tmp_path / "out.png"
    dst.symlink_to(victim.name)
    if writer == "imwrite":
        vxpng.imwrite(dst, np.zeros((2, 3), np.uint16), RECORDS)
    else:
        vxpng.annotate(plain_png(tmp_path / "plain.png"), RECORDS, dst)
    assert victim.read_text() == "keep me"
    assert not dst.is_symlink() and dst.is_file()
    assert vxpng.immeta(dst) == RECORDS
