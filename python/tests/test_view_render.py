"""What the viewer page and the notebook draw alike: reals in shortest
float32 form, the automatic range and the colour index at its edges."""

from __future__ import annotations

import math

import numpy as np
import pytest

from vxpng._render import COLORMAPS, auto_range, color_index, real_text


@pytest.mark.parametrize("value, text", [
    (0.0030000000260770321, "0.003"), (570.25, "570.25"), (40.0, "40.0"),
    (-0.0031000000890344381, "-0.0031"), (1e-8, "1e-08"), (3.4028234663852886e38, "3.4028235e+38"),
    (float("nan"), "nan"), (float("-inf"), "-inf")])
def test_real_text_reads_back_to_the_same_float32(value, text):
    assert real_text(value) == text
    if math.isfinite(value):
        assert np.float32(float(text)) == np.float32(value)


def test_range_and_colour_index_edges():
    counts = np.zeros(65536, np.int64)
    assert auto_range(counts) == (0, 0)                 # all zero: no data at all
    counts[0], counts[100], counts[200] = 10**6, 1, 99  # zeros never count
    assert auto_range(counts) == (100, 200)
    counts[100], counts[150], counts[200] = 1, 98, 1    # one value holds the middle 98%
    assert auto_range(counts) == (100, 150)
    values = np.array([0, 99, 100, 150, 200, 201, 65535])
    assert color_index(values, 100, 200).tolist() == [0, 0, 0, 128, 255, 255, 255]
    assert color_index(values, 150, 150).tolist() == [0, 0, 0, 255, 255, 255, 255]
    for name, table in COLORMAPS.items():
        assert table.shape == (256, 3) and table.dtype == np.uint8, name
        assert (np.abs(np.diff(table.astype(int), axis=0)) <= 16).all(), name  # no jumps
