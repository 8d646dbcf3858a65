"""Notebook views, drawn as the viewer's page draws them: the picture through
the same colour maps and automatic range (zeros in the no-data colour),
small pictures enlarged with crisp pixels, and the records as the same
tree."""

from __future__ import annotations

import html
from typing import Any, Dict, List, Optional

import numpy as np

from . import _vxpng
from ._render import COLORMAPS, NO_DATA, auto_range, colorize, histogram, records_tree

# Small pictures are enlarged by a whole factor towards this many pixels a side.
ENLARGE_TO = 256


def _nearest(samples: np.ndarray, rows: int, cols: int) -> np.ndarray:
    height, width = samples.shape[:2]
    return samples[(np.arange(rows) * height // rows)[:, None], np.arange(cols) * width // cols]


def preview_size(height: int, width: int, max_side: int) -> tuple:
    """(rows, cols) of the preview: shrunk to ``max_side`` a side, or a small
    picture enlarged by the largest whole factor that keeps it within
    ENLARGE_TO and ``max_side``."""
    longest = max(height, width)
    if longest > max_side:
        scale = max_side / longest
        return (max(1, min(max_side, round(height * scale))),
                max(1, min(max_side, round(width * scale))))
    factor = max(1, min(ENLARGE_TO, max_side) // longest)
    return height * factor, width * factor


def preview_png(samples: np.ndarray, bit_depth: int, color_type: int,
                palette: Optional[np.ndarray], max_side: int = 512,
                colormap: str = "grey") -> bytes:
    """The PNG bytes of a picture of ``samples`` at most ``max_side`` pixels a
    side (nearest samples): one- and two-channel pictures through the colour
    map over the automatic range of the whole picture (zeros in the no-data
    colour), palette images in their colours, RGB(A) scaled to 8 bits."""
    if max_side < 1:
        raise ValueError(f"max_side: expected at least 1, got {max_side}")
    if colormap not in COLORMAPS:
        raise ValueError(f"colormap: expected one of {', '.join(COLORMAPS)}, got {colormap!r}")
    rows, cols = preview_size(samples.shape[0], samples.shape[1], max_side)
    thumb = _nearest(samples, rows, cols)
    if color_type == 3 and palette is not None:
        thumb = palette[np.minimum(thumb, len(palette) - 1)]
    elif samples.ndim == 2 or samples.shape[2] <= 2:
        channel = samples if samples.ndim == 2 else samples[..., 0]
        low, high = auto_range(histogram(channel))
        thumb = colorize(thumb if thumb.ndim == 2 else thumb[..., 0], low, high, colormap)
    elif bit_depth == 16:
        thumb = (thumb >> 8).astype(np.uint8)
    thumb = np.ascontiguousarray(thumb, dtype=np.uint8)
    channels = 1 if thumb.ndim == 2 else thumb.shape[2]
    color = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    return _vxpng.encode_png(thumb, thumb.shape[1], thumb.shape[0], 8, color)


_NAME = "color:#5f6b7a;padding-right:10px;white-space:nowrap"
_VALUE = "font-family:monospace;word-break:break-all"


def _members(members: List[Dict[str, Any]]) -> str:
    items = []
    for m in members:
        name = html.escape(m["name"])
        if m["kind"] == "object":
            items.append(f"<li><details open><summary>{name}</summary>"
                         f"{_members(m['members'])}</details></li>")
        else:
            items.append(f'<li data-member="{name}"><span style="{_NAME}">{name}</span>'
                         f'<span style="{_VALUE}">{html.escape(m["text"])}</span></li>')
    return '<ul style="list-style:none;margin:2px 0 4px 14px;padding:0">' + "".join(items) + "</ul>"


def records_html(records: Optional[Dict[str, Dict[str, Any]]]) -> str:
    """The records as the page's tree: the catalogued records in document
    order, absent ones named missing, reals in their shortest float32 form;
    every text escaped. None: a PNG without annotation."""
    if records is None:
        return "<div>No records: a plain PNG without annotation.</div>"
    parts = []
    for node in records_tree(records):
        name = html.escape(node["name"])
        if node["kind"] == "missing":
            parts.append(f'<div data-record="{name}" style="color:#b42318;font-style:italic">'
                         f"{name}: missing</div>")
        else:
            parts.append(f'<details open data-record="{name}"><summary style="font-weight:600">'
                         f"{name}</summary>{_members(node['members'])}</details>")
    return "".join(parts)


def preview_html(title: str, png: bytes, shape: tuple, annotated: bool,
                 records: Optional[Dict[str, Dict[str, Any]]], colormap: str,
                 range_text: str) -> str:
    """A notebook cell's view: the picture (crisp pixels) beside the records,
    in ASCII (every other character as a reference), so that it reads the
    same in a page of any encoding."""
    import base64
    data = base64.b64encode(png).decode("ascii")
    swatch = "rgb({},{},{})".format(*NO_DATA)
    legend = (f'{html.escape(colormap)} {html.escape(range_text)} · no data '
              f'<span style="display:inline-block;width:10px;height:10px;background:{swatch}">'
              "</span>")
    page = ('<div style="display:flex;gap:16px;align-items:flex-start;font-size:13px">'
            f'<div><div style="font-weight:600;margin-bottom:4px">{html.escape(title)}</div>'
            f'<img src="data:image/png;base64,{data}" width="{shape[1]}" height="{shape[0]}" '
            'style="image-rendering:pixelated;image-rendering:crisp-edges" />'
            f'<div style="color:#5f6b7a">{legend}</div></div>'
            '<div style="max-height:420px;overflow-y:auto;min-width:280px">'
            f"{records_html(records if annotated else None)}</div></div>")
    return page.encode("ascii", "xmlcharrefreplace").decode("ascii")
