"""Notebook views: a PNG thumbnail of the picture and a table of records."""

from __future__ import annotations

import html
from typing import Any, Dict, Optional

import numpy as np

from . import _vxpng


def _stretch16(samples: np.ndarray, whole: np.ndarray) -> np.ndarray:
    """16-bit samples to 8 bits between the 1st and 99th percentiles of the
    non-zero samples of the whole map; zero stays black (0), others map to
    1-255."""
    # Counted in blocks: bincount widens its input to intp.
    flat = whole.reshape(-1)
    counts = np.zeros(65536, dtype=np.int64)
    for start in range(0, flat.size, 1 << 20):
        counts += np.bincount(flat[start:start + (1 << 20)], minlength=65536)
    counts[0] = 0
    total = int(counts.sum())
    out = np.zeros(samples.shape, dtype=np.uint8)
    if total == 0:
        return out
    cumulative = np.cumsum(counts)
    low = int(np.searchsorted(cumulative, 0.01 * total, side="left"))
    high = int(np.searchsorted(cumulative, 0.99 * total, side="left"))
    span = max(high - low, 1)
    scaled = (samples.astype(np.float32) - low) * (254.0 / span) + 1.0
    np.clip(scaled, 1.0, 255.0, out=scaled)
    out[...] = scaled.astype(np.uint8)
    out[samples == 0] = 0
    return out


def preview_png(samples: np.ndarray, bit_depth: int, color_type: int,
                palette: Optional[np.ndarray], max_side: int = 512) -> bytes:
    """The PNG bytes of a thumbnail of ``samples`` at most ``max_side``
    pixels a side (nearest samples; pictures already small enough are
    shown whole)."""
    if max_side < 1:
        raise ValueError(f"max_side: expected at least 1, got {max_side}")
    height, width = samples.shape[:2]
    scale = min(1.0, max_side / max(height, width))
    rows = max(1, min(max_side, round(height * scale)))
    cols = max(1, min(max_side, round(width * scale)))
    thumb = samples[(np.arange(rows) * height // rows)[:, None], np.arange(cols) * width // cols]
    if color_type == 3 and palette is not None:
        indices = np.minimum(thumb, len(palette) - 1)
        thumb = palette[indices]
    elif bit_depth == 16:
        thumb = _stretch16(thumb, samples)
    elif bit_depth < 8:
        thumb = (thumb.astype(np.uint16) * 255 // ((1 << bit_depth) - 1)).astype(np.uint8)
    thumb = np.ascontiguousarray(thumb, dtype=np.uint8)
    channels = 1 if thumb.ndim == 2 else thumb.shape[2]
    color = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    return _vxpng.encode_png(thumb, thumb.shape[1], thumb.shape[0], 8, color)


def _cell(value: Any) -> str:
    return html.escape(str(value))


def records_table(records: Dict[str, Dict[str, Any]]) -> str:
    """An HTML table of the records: one row per member, sub-object members
    as "object.member"."""
    rows = []
    for key, record in records.items():
        members = []
        for name, value in record.items():
            if isinstance(value, dict):
                members.extend((f"{name}.{sub}", v) for sub, v in value.items())
            else:
                members.append((name, value))
        for i, (name, value) in enumerate(members):
            head = (f'<th rowspan="{len(members)}" style="text-align:left;vertical-align:top">'
                    f"{_cell(key)}</th>" if i == 0 else "")
            rows.append(f"<tr>{head}<td style=\"text-align:left\">{_cell(name)}</td>"
                        f"<td style=\"text-align:left\">{_cell(value)}</td></tr>")
    if not rows:
        return "<p>No records.</p>"
    return "<table>" + "".join(rows) + "</table>"
