"""What the viewer page and the notebook preview draw alike: the colour maps,
the automatic range, sample-to-colour mapping and the records as a tree.

The page receives the tables and the tree from here (as JSON), so both show
the same colours and texts; the page computes the automatic range with the
same rule on its own histogram. It sits below both the core package and
vxpng.view, so the core package never imports the viewer; the records'
order comes from the record catalogue."""

from __future__ import annotations

import math
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from .catalogue import catalogue

# The records of an annotated file, in the order the document lists them,
# from the record catalogue.
RECORD_ORDER = catalogue().keys

# Samples of value 0 (no data) are drawn in this colour, found in no map.
NO_DATA = (255, 0, 255)

# Polynomial fits of the perceptual maps, lowest power first, per channel.
_VIRIDIS = (
    (0.2777273272234177, 0.005407344544966578, 0.3340998053353061),
    (0.1050930431085774, 1.404613529898575, 1.384590162594685),
    (-0.3308618287255563, 0.214847559468213, 0.09509516302823659),
    (-4.634230498983486, -5.799100973351585, -19.33244095627987),
    (6.228269936347081, 14.17993336680509, 56.69055260068105),
    (4.776384997670288, -13.74514537774601, -65.35303263337234),
    (-5.435455855934631, 4.645852612178535, 26.3124352495832))
_TURBO = (
    (0.13572138, 0.09140261, 0.10667330),
    (4.61539260, 2.19418839, 12.64194608),
    (-42.66032258, 4.84296658, -60.58204836),
    (132.13108234, -14.18503333, 110.36276771),
    (-152.94239396, 4.27729857, -89.90310912),
    (59.28637943, 2.82956604, 27.34824973))
# A diverging map for differences: blue below zero, white at zero, red above.
_DIVERGING = ((0.23, 0.30, 0.75), (0.97, 0.97, 0.97), (0.71, 0.02, 0.15))


def _polynomial(coefficients) -> np.ndarray:
    t = np.linspace(0.0, 1.0, 256)[:, None]
    value = np.zeros((256, 3))
    for c in reversed(coefficients):
        value = value * t + np.array(c)
    return value


def _diverging() -> np.ndarray:
    t = np.linspace(0.0, 1.0, 256)[:, None]
    low, mid, high = (np.array(c) for c in _DIVERGING)
    return np.where(t < 0.5, low + (mid - low) * (t * 2), mid + (high - mid) * (t * 2 - 1))


def _table(values: np.ndarray) -> np.ndarray:
    return np.clip(np.rint(values * 255.0), 0, 255).astype(np.uint8)


COLORMAPS: Dict[str, np.ndarray] = {
    "grey": np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1),
    "viridis": _table(_polynomial(_VIRIDIS)),
    "turbo": _table(_polynomial(_TURBO)),
    "diverging": _table(_diverging()),
}


def colormaps_json() -> Dict[str, Any]:
    """The tables as the page takes them: 256 [r, g, b] per map."""
    return {"maps": {name: table.tolist() for name, table in COLORMAPS.items()},
            "no_data": list(NO_DATA)}


def histogram(channel: np.ndarray) -> np.ndarray:
    """Counts of every sample value of an 8- or 16-bit channel (counted in
    blocks: bincount widens its input)."""
    flat = channel.reshape(-1)
    size = 65536 if channel.dtype == np.uint16 else 256
    counts = np.zeros(size, dtype=np.int64)
    for start in range(0, flat.size, 1 << 20):
        counts += np.bincount(flat[start:start + (1 << 20)], minlength=size)
    return counts


def auto_range(counts: np.ndarray) -> Tuple[int, int]:
    """The 1st and 99th percentiles of the non-zero samples counted in
    ``counts``: the first values whose cumulative count reaches 1% and 99%
    of them. (0, 0) when every sample is zero."""
    counts = counts.copy()
    counts[0] = 0
    total = int(counts.sum())
    if total == 0:
        return 0, 0
    cumulative = np.cumsum(counts)
    low = int(np.searchsorted(cumulative, 0.01 * total, side="left"))
    high = int(np.searchsorted(cumulative, 0.99 * total, side="left"))
    return low, high


def color_index(values: np.ndarray, low: float, high: float) -> np.ndarray:
    """The colour table index (0-255) of each sample for the range
    [low, high]: floor((v - low) * 255 / (high - low) + 0.5) clamped, the
    same double arithmetic the page does; a range of one value splits at it."""
    v = values.astype(np.float64)
    if high > low:
        index = np.floor((v - low) * 255.0 / (high - low) + 0.5)
    else:
        index = np.where(v >= high, 255.0, 0.0)
    return np.clip(index, 0, 255).astype(np.uint8)


def colorize(channel: np.ndarray, low: float, high: float, name: str = "grey") -> np.ndarray:
    """An (H, W, 3) uint8 picture of one channel: the map's colours, zeros in
    the no-data colour."""
    rgb = COLORMAPS[name][color_index(channel, low, high)]
    rgb[channel == 0] = NO_DATA
    return rgb


def real_text(value: float) -> str:
    """The shortest decimal that reads back to the same float32 (0.003, not
    0.003000000026077032); nan and inf as numpy names them."""
    return str(np.float32(value))


def _member(name: str, value: Any) -> Dict[str, Any]:
    if isinstance(value, dict):
        return {"name": name, "kind": "object",
                "members": [_member(k, v) for k, v in value.items()]}
    if isinstance(value, bool):
        return {"name": name, "kind": "integer", "text": str(int(value))}
    if isinstance(value, float):
        return {"name": name, "kind": "real", "text": real_text(value)}
    if isinstance(value, int):
        return {"name": name, "kind": "integer", "text": str(value)}
    return {"name": name, "kind": "text", "text": str(value)}


def records_tree(records: Optional[Dict[str, Dict[str, Any]]]) -> List[Dict[str, Any]]:
    """The records as tree nodes: the catalogued records in document
    order, each present one with its members (sub-objects nested), each
    absent one marked missing; records outside the catalogue follow. None
    (a PNG without annotation) gives no nodes."""
    if records is None:
        return []
    nodes = []
    for key in RECORD_ORDER:
        if key in records:
            nodes.append({"name": key, "kind": "record",
                          "members": [_member(k, v) for k, v in records[key].items()]})
        else:
            nodes.append({"name": key, "kind": "missing"})
    for key, record in records.items():
        if key not in RECORD_ORDER:
            nodes.append({"name": key, "kind": "record",
                          "members": [_member(k, v) for k, v in record.items()]})
    return nodes


def finite(value: Any) -> Any:
    """A float JSON can carry: None for nan and the infinities."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value
