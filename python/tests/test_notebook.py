"""Notebook views, drawn as the viewer's page draws them: the preview is a
PNG of the picture through a colour map over the automatic range (zeros in
the no-data colour, small pictures enlarged by whole factors) and the HTML
shows it beside the records tree."""

from __future__ import annotations

import base64
import re

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, annotated_copy, plain_png
from vxpng._render import COLORMAPS, NO_DATA, auto_range, color_index, histogram


def decode(png, tmp_path):
    path = tmp_path / "preview.png"
    path.write_bytes(png)
    return vxpng.imread(path)


def test_sixteen_bit_preview(tmp_path):
    depth = np.zeros((1200, 700), np.uint16)
    depth[:, 350:] = np.linspace(1000, 3000, 1200, dtype=np.uint16)[:, None]
    depth[0, 400] = 60000  # an outlier above the 99th percentile
    vxpng.imwrite(tmp_path / "in.png", depth)
    with vxpng.VxPngFile(tmp_path / "in.png") as f:
        thumb = decode(f.preview(), tmp_path)
        small = decode(f.preview(max_side=100), tmp_path)
        turbo = decode(f.preview(colormap="turbo"), tmp_path)
        with pytest.raises(ValueError, match="colormap"):
            f.preview(colormap="jet")
    assert thumb.shape[2] == 3 and max(thumb.shape) <= 512 and thumb.shape[0] > thumb.shape[1]
    assert max(small.shape[:2]) <= 100
    half = thumb.shape[1] // 2
    assert (thumb[:, :half - 1] == NO_DATA).all()     # zero in the no-data colour
    right = thumb[:, half + 1:]
    assert (right[..., 0] == right[..., 1]).all()     # grey
    assert right[0, :, 0].mean() < 10 and (right[-1] == 255).all()
    # The same colours as the page: the map's entry for each sample's index.
    low, high = auto_range(histogram(depth))
    rows = np.arange(turbo.shape[0]) * 1200 // turbo.shape[0]
    want = COLORMAPS["turbo"][color_index(depth[rows, 699], low, high)]
    assert np.array_equal(turbo[:, -1], want)


def test_small_picture_enlarged_crisp(tmp_path):
    depth = (np.arange(120, dtype=np.uint16).reshape(10, 12) + 1) * 50
    vxpng.imwrite(tmp_path / "small.png", depth)
    with vxpng.VxPngFile(tmp_path / "small.png") as f:
        thumb = decode(f.preview(), tmp_path)
        page = f._repr_html_()
    assert thumb.shape == (210, 252, 3)  # 21 times, within 256 pixels
    blocks = thumb.reshape(10, 21, 12, 21, 3)
    assert (blocks == blocks[:, :1, :, :1]).all()     # each sample a square of one colour
    assert 'width="252" height="210"' in page and "image-rendering:pixelated" in page


# kind: the PNG's bit depth and colour type.
KINDS = {"palette4": (4, 3), "gray2": (2, 0), "rgba16": (16, 6)}


@pytest.mark.parametrize("kind, shape", [("palette4", (32 * 8, 32 * 8, 3)),
                                         ("gray2", (256, 256, 3)),
                                         ("rgba16", (256, 256, 4))])
def test_other_formats_preview(tmp_path, kind, shape):
    (tmp_path / "plain").mkdir()
    plain = plain_png(tmp_path / "plain" / f"{kind}.png", *KINDS[kind])
    with vxpng.VxPngFile(annotated_copy(tmp_path, plain)) as f:
        thumb = decode(f.preview(), tmp_path)
        samples = f.asarray()
        if kind == "palette4":
            assert np.array_equal(thumb[::8, ::8], f.palette[samples])
        if kind == "gray2":
            assert (samples == 0).any() and (thumb[::8, ::8][samples == 0] == NO_DATA).all()
        if kind == "rgba16":
            assert np.array_equal(thumb[::8, ::8], samples >> 8)
    assert thumb.shape == shape


def test_html_shows_preview_and_records_tree(tmp_path):
    with vxpng.VxPngFile(SAMPLE) as f:
        page = f._repr_html_()
        records = f.records
    data = re.search(r'src="data:image/png;base64,([^"]+)"', page).group(1)
    assert decode(base64.b64decode(data), tmp_path).shape == (384, 512, 3)
    assert page.index("<img") < page.index("<details")
    for key in records:
        assert f'data-record="{key}"' in page
    assert ">0.003<" in page and "0.00300000" not in page   # the shortest float32 form
    with pytest.raises(ValueError):
        vxpng.VxPngFile(SAMPLE).preview(max_side=0)


def test_html_names_missing_records_and_escapes_texts(tmp_path):
    records = {"VX_PNG_INFO": {"vxpng_magic": "VXPNG", "name": "<script>\u00e9</script>",
                               "version": "1.0.0.0"}}
    vxpng.imwrite(tmp_path / "few.png", np.ones((4, 4), np.uint16), records)
    with vxpng.VxPngFile(tmp_path / "few.png") as f:
        page = f._repr_html_()
    # ASCII whatever the page's encoding: other characters as references.
    assert "&lt;script&gt;&#233;&lt;/script&gt;" in page and "<script>" not in page
    assert page.isascii()
    missing = len(vxpng.catalogue().records) - 1
    assert page.count(": missing</div>") == missing and "DISTORTION_INFO: missing" in page
