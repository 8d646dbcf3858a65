"""Notebook views: the preview is a PNG thumbnail of the picture (16-bit
stretched, zero black) and the HTML shows it above the records."""

from __future__ import annotations

import base64
import re

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, annotated_copy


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
    assert thumb.dtype == np.uint8 and max(thumb.shape) <= 512 and thumb.shape[0] > thumb.shape[1]
    assert max(small.shape) <= 100
    half = thumb.shape[1] // 2
    assert (thumb[:, :half - 1] == 0).all()          # zero shown black
    right = thumb[:, half + 1:]
    assert right.min() >= 1 and right.max() == 255   # stretched over the range
    assert right[0].mean() < 10 and right[-1].mean() == 255


@pytest.mark.parametrize("name, shape", [("basn3p04.png", (32, 32, 3)), ("basn0g02.png", (32, 32)),
                                         ("basn6a16.png", (32, 32, 4))])
def test_other_formats_preview(tmp_path, name, shape):
    with vxpng.VxPngFile(annotated_copy(tmp_path, name)) as f:
        thumb = decode(f.preview(), tmp_path)
        if name == "basn3p04.png":
            assert np.array_equal(thumb, f.palette[f.asarray()])
        if name == "basn0g02.png":
            assert set(np.unique(thumb)) <= {0, 85, 170, 255}
    assert thumb.shape == shape


def test_html_shows_preview_and_records(tmp_path):
    with vxpng.VxPngFile(SAMPLE) as f:
        page = f._repr_html_()
        records = f.records
    data = re.search(r'src="data:image/png;base64,([^"]+)"', page).group(1)
    assert decode(base64.b64decode(data), tmp_path).shape == (384, 512)
    assert page.index("<img") < page.index("<table")
    for key in records:
        assert key in page
    with pytest.raises(ValueError):
        vxpng.VxPngFile(SAMPLE).preview(max_side=0)
