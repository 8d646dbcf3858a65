"""A served depth map as points in 3D: the camera from the capture's own
records or from another served capture's, ``vxpng.points`` on its picture,
and the points evenly thinned to a budget, as little-endian float32 x y z
in metres (the camera's frame: x right, y down, z forward)."""

from __future__ import annotations

import base64
import binascii
import json
import math
import struct
from typing import Any, Dict, Mapping, Optional, Tuple

import numpy as np

from .. import _vxpng
from .._arrays import samples as image_samples
from ..camera import _SENSOR_RECORDS, SENSORS, Camera, CameraError
from ..conventions import Conventions, conventions
from ..export import from_text
from ..geometry import points

DEFAULT_BUDGET = 1_000_000
MAX_BUDGET = 1 << 24  # a 4096x4096 map whole
# The depth step assumed when the calibration gives none: 16-bit depth PNGs
# most often hold millimetres.
ASSUMED_SCALE = 0.001
# A calibration file the page sends (in a header: the server takes no
# request bodies) is at most this long.
MAX_CALIBRATION = 32 << 10
CALIBRATION_HEADER = "X-Vxview-Calibration"
# Bytes a request may hold per pixel of the map: all its points, the kept
# ones and the thinned ones, 12 bytes each.
BYTES_PER_PIXEL = 36


class Refusal(ValueError):
    """A request the page should not have made (400) or a capture that gives
    no points (422), with the line the page shows."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


class Options:
    """The query of /api/points: ``sensor`` ("auto", "ir", "tof"), ``camera``
    (the key of the served file whose records give the camera; empty: the
    capture's own), ``calibration`` (the name of a calibration file whose
    content, base64, is the header ``calibration_data``), ``depth_scale``
    (metres per stored unit; None: the camera's) and ``budget`` (most points
    sent)."""

    def __init__(self, query: Mapping[str, str], calibration_data: Optional[str] = None) -> None:
        self.sensor = query.get("sensor", "auto") or "auto"
        if self.sensor != "auto" and self.sensor not in SENSORS:
            raise Refusal(400, f"sensor: expected auto, ir or tof, got {self.sensor!r}")
        self.camera = query.get("camera", "")
        self.calibration_name = query.get("calibration", "")
        self.calibration: Optional[bytes] = None
        if self.calibration_name:
            if self.camera:
                raise Refusal(400, "camera and calibration: give one of them")
            if calibration_data is None:
                raise Refusal(400, f"calibration: the file's content goes in the "
                                   f"{CALIBRATION_HEADER} header, in base64")
            try:
                self.calibration = base64.b64decode(calibration_data, validate=True)
            except (binascii.Error, ValueError):
                raise Refusal(400, f"calibration: the {CALIBRATION_HEADER} header is not "
                                   "base64") from None
            if len(self.calibration) > MAX_CALIBRATION:
                raise Refusal(400, f"calibration: {self.calibration_name}: "
                                   f"{len(self.calibration)} bytes; a calibration file is at "
                                   f"most {MAX_CALIBRATION} bytes")
        self.depth_scale: Optional[float] = None
        text = query.get("depth_scale", "")
        if text:
            try:
                self.depth_scale = float(text)
            except ValueError:
                self.depth_scale = math.nan
            if not math.isfinite(self.depth_scale) or self.depth_scale <= 0.0:
                raise Refusal(400, f"depth_scale: {text!r} is not a positive number of metres "
                                   "per stored unit")
        text = query.get("budget", "")
        self.budget = DEFAULT_BUDGET
        if text:
            if not (text.isascii() and text.isdigit()) or not 1 <= int(text) <= MAX_BUDGET:
                raise Refusal(400, f"budget: {text!r} is not a whole number of points from 1 "
                                   f"to {MAX_BUDGET}")
            self.budget = int(text)


def cost(header: bytes, size: int, decode_cost: int) -> int:
    """The memory a points request holds for a file whose first bytes are
    ``header``: its decode, and BYTES_PER_PIXEL per pixel of its IHDR."""
    if len(header) < 24 or header[12:16] != b"IHDR":
        return decode_cost
    width, height = struct.unpack(">II", header[16:24])
    return decode_cost + BYTES_PER_PIXEL * width * height


def _camera_for(records: Mapping[str, Any], sensor: str, size: Tuple[int, int], name: str,
                conv: Conventions) -> Camera:
    """The camera of ``records`` (the file ``name``'s) for a map of ``size``
    (width, height): ``sensor``'s, or with "auto" the first of IR and ToF
    whose image is that size."""
    if not records:
        raise Refusal(422, f"{name}: no calibration records; choose the camera that took it "
                           "(a served capture with records)")
    tried = []
    for which in (SENSORS if sensor == "auto" else (sensor,)):
        try:
            camera = Camera(records, which, conventions=conv)
        except CameraError as error:
            tried.append(f"{which}: {error}")
            continue
        if sensor != "auto" or camera.size == size:
            return camera
        tried.append(f"{which}: {camera.width}x{camera.height}")
    if sensor != "auto":
        raise Refusal(422, f"{name}: {tried[0].partition(': ')[2]}")
    raise Refusal(422, f"{name}: no camera fits the {size[0]}x{size[1]} map ("
                       + "; ".join(tried) + ")")


def _calibration_camera(options: Options, size: Tuple[int, int], conv: Conventions) -> Camera:
    """The camera of the calibration file the page sent."""
    name = options.calibration_name
    assert options.calibration is not None
    try:
        camera = from_text(options.calibration, name, sensor="ir" if options.sensor == "auto"
                           else options.sensor, conventions=conv)
    except (CameraError, ImportError) as error:
        raise Refusal(422, str(error)) from None
    return camera


def _scale_of(camera: Camera, records: Optional[Mapping[str, Any]], options: Options,
              conv: Conventions) -> Tuple[float, str, bool]:
    """(metres per stored unit, where it comes from, whether the toolkit
    assumed it)."""
    if options.depth_scale is not None:
        return options.depth_scale, "set on the page", False
    if records is None:  # a calibration file
        if camera.depth_scale is not None:
            return camera.depth_scale, "depth_scale in the calibration file, metres", False
        return (ASSUMED_SCALE, "assumed: the calibration file gives no depth_scale; 1 mm per "
                "stored unit", True)
    key, member = _SENSOR_RECORDS[camera.sensor]["depth"]
    if camera.depth_scale is not None:
        figure = records[key][member]
        return (camera.depth_scale, f"{key}.{member} {figure:g} read as {conv.depth_unit} "
                "per step: the records state no unit, the toolkit assumes it (depth_unit)", True)
    return (ASSUMED_SCALE, f"assumed: the records give no depth step ({key}.{member}); "
            "1 mm per stored unit", True)


def thin(xyz: np.ndarray, budget: int) -> np.ndarray:
    """At most ``budget`` of the points, evenly spaced in their (row-major)
    order; all of them when they fit."""
    count = len(xyz)
    if count <= budget:
        return xyz
    return xyz[np.arange(budget, dtype=np.int64) * count // budget]


def compute(source: bytes, name: str, camera_source: Optional[Tuple[bytes, str]],
            options: Options) -> Tuple[np.ndarray, Dict[str, Any]]:
    """The points of the served file ``source`` (a descriptor's path; its
    name ``name``) and what the page says about them. ``camera_source`` is
    (source, name) of the file whose records give the camera, or None for
    the capture's own or the calibration file of ``options``."""
    conv = conventions()
    image = _vxpng.Image.open(source, name, _vxpng.LOAD_ANY_PNG)
    try:
        if image.color_type == 3:
            raise Refusal(422, f"{name}: a palette picture is no depth map (its samples are "
                               "colour indices)")
        own = image.records() if image.annotated else {}
        depth = image_samples(image, writable=False)
    finally:
        image.close()
    if depth.ndim != 2:
        raise Refusal(422, f"{name}: a picture of {depth.shape[2]} channels is no depth map "
                           "(a depth map has one)")
    size = (depth.shape[1], depth.shape[0])
    records: Optional[Mapping[str, Any]]
    if options.calibration is not None:
        records = None
        camera = _calibration_camera(options, size, conv)
    else:
        if camera_source is None:
            records, camera_name = own, name
        else:
            records = _vxpng.read_records(camera_source[0], camera_source[1],
                                          _vxpng.LOAD_ANY_PNG)
            camera_name = camera_source[1]
        camera = _camera_for(records, options.sensor, size, camera_name, conv)
    scale, scale_from, assumed = _scale_of(camera, records, options, conv)
    try:
        xyz = points(depth, camera, depth_scale=scale)
    except ValueError as error:
        raise Refusal(422, f"{name}: {error}") from None
    kept = thin(xyz, options.budget)
    measured = len(xyz)
    info = {"camera": camera.name, "sensor": camera.sensor, "width": camera.width,
            "height": camera.height, "fx": camera.fx, "fy": camera.fy, "cx": camera.cx,
            "cy": camera.cy, "depth_scale": scale, "depth_scale_from": scale_from,
            "depth_scale_assumed": assumed, "pixels": size[0] * size[1], "measured": measured,
            "count": len(kept), "budget": options.budget}
    return np.ascontiguousarray(kept, dtype="<f4"), info


def info_header(info: Dict[str, Any], camera_from: str) -> str:
    """The X-Points-Info header: the facts as one line of ASCII JSON."""
    return json.dumps(dict(info, camera_from=camera_from), ensure_ascii=True,
                      separators=(",", ":"), allow_nan=False)
