"""The columns the page shows that no record holds: each row's cameras read
from its record columns by :class:`vxpng.Camera`, and the figures the
camera code computes (focal lengths in mm, angles of view, baseline, depth
step). The page shows these values as sent; it computes none of them."""

from __future__ import annotations

import math
from typing import Any, Dict, List, Optional

import pandas as pd

from ..camera import Camera, CameraError, SENSORS
from ..catalogue import catalogue
from .._render import real_text

PREFIX = "camera."

_SENSOR_WORDS = {"ir": "IR camera", "tof": "ToF camera"}

# name, label, unit, meaning, figure (None when the camera does not know it).
_FIGURES: List[tuple] = [
    ("fx_mm", "fx", "mm", "Focal length along x on the sensor: fx in pixels times the pixel size.",
     lambda c: None if c.focal_lengths is None else c.focal_lengths[0] * 1e3),
    ("fy_mm", "fy", "mm", "Focal length along y on the sensor: fy in pixels times the pixel size.",
     lambda c: None if c.focal_lengths is None else c.focal_lengths[1] * 1e3),
    ("fov_h", "horizontal FOV", "deg",
     "Horizontal angle of view, edge to edge through the principal point (distortion aside).",
     lambda c: math.degrees(c.field_of_view[0])),
    ("fov_v", "vertical FOV", "deg",
     "Vertical angle of view, edge to edge through the principal point (distortion aside).",
     lambda c: math.degrees(c.field_of_view[1])),
    ("baseline", "baseline", "m", "Distance to the other device's optical centre.",
     lambda c: c.baseline),
    ("depth_scale", "depth step", "mm", "Depth of one stored depth unit.",
     lambda c: None if c.depth_scale is None else c.depth_scale * 1e3),
]


def columns() -> List[Dict[str, Any]]:
    """The derived columns as the page lists them: name, label, unit and
    meaning (each a real)."""
    out = []
    for sensor in SENSORS:
        for name, label, unit, meaning, _ in _FIGURES:
            out.append({"name": f"{PREFIX}{sensor}.{name}", "kind": "real",
                        "label": f"{sensor} {label}", "unit": unit, "basis": "derived",
                        "meaning": f"{_SENSOR_WORDS[sensor]}: {meaning} "
                                   "Computed by vxpng.Camera from the row's records; "
                                   "NA when they do not give a camera."})
    return out


def _plain(value: Any) -> Any:
    if value is None or value is pd.NA:
        return None
    if isinstance(value, float) and math.isnan(value):
        return None
    return value.item() if hasattr(value, "item") else value


def _records_by_row(frame) -> List[Dict[str, Dict[str, Any]]]:
    """Each row's records rebuilt from its record columns (members it lacks
    left out, records it lacks absent)."""
    members = {}
    for f in (f for r in catalogue().records for f in r.fields):
        if f.column in frame.columns:
            members[f.column] = (f.record, f.path, [_plain(v) for v in frame[f.column]])
    rows: List[Dict[str, Dict[str, Any]]] = [{} for _ in range(len(frame))]
    for record, path, values in members.values():
        for row, value in enumerate(values):
            if value is None:
                continue
            node = rows[row].setdefault(record, {})
            for part in path[:-1]:
                node = node.setdefault(part, {})
            node[path[-1]] = value
    return rows


def compute(frame) -> Dict[str, List[Optional[float]]]:
    """Every derived column's values (None where absent), by name."""
    out: Dict[str, List[Optional[float]]] = {c["name"]: [] for c in columns()}
    status = list(frame["status"])
    for row, records in enumerate(_records_by_row(frame)):
        for sensor in SENSORS:
            camera = None
            if status[row] == "ok":
                try:
                    camera = Camera(records, sensor)
                except CameraError:
                    camera = None
            for name, _, _, _, figure in _FIGURES:
                value = None if camera is None else figure(camera)
                if value is not None:
                    # Shown as the records' reals are: shortest float32 form.
                    value = float(real_text(value)) if math.isfinite(value) else None
                out[f"{PREFIX}{sensor}.{name}"].append(value)
    return out
