"""A camera in the files other tools read, and back.

::

    text = vxpng.export.to_text(cam, "opencv")       # OpenCV FileStorage YAML
    vxpng.export.write(cam, "ir.yaml", "ros")        # ROS camera_info YAML
    cam = vxpng.export.from_opencv("calib.yml")      # an OpenCV calibration as a Camera
    cam = vxpng.export.from_ros("camera_info.yaml")
    cam = vxpng.export.from_text(data, "calib.yml")  # either, from a file's bytes

Forms (:data:`FORMS`): "opencv" and "opencv-json" (FileStorage, keys as
OpenCV's calibration samples name them), "ros" (camera_calibration_parsers'
YAML), "open3d" (PinholeCameraIntrinsic JSON) and "json" (every figure of
the camera, units named). Lengths are metres in every form. Reals are
written in their shortest exact decimal form, so a reader gets the very
float64 values of the camera. Writing needs no other library; reading an
OpenCV file needs OpenCV (its own parser), a ROS file PyYAML.
"""

from __future__ import annotations

import json
import math
import os
from typing import Any, Dict, List, Mapping, Optional

import numpy as np

from ._atomic import write_parts
from .camera import Camera, CameraError
from .conventions import Conventions

__all__ = ["FORMS", "to_text", "write", "from_opencv", "from_ros", "from_text", "suffix"]

FORMS = ("opencv", "opencv-json", "ros", "open3d", "json")
"""The forms :func:`to_text` writes."""

# Metres per unit of a T read from another tool's file.
_T_UNITS = {"m": 1.0, "mm": 1e-3, "cm": 1e-2, "um": 1e-6}


def suffix(form: str) -> str:
    """The file ending ``vxpng-camera --write`` gives a form: ".yaml" for
    the YAML forms, ".camera.json" for the JSON ones (never ".json", which
    is the record document ``vxpng`` writes)."""
    _check_form(form)
    return ".yaml" if form in ("opencv", "ros") else ".camera.json"


def _check_form(form: str) -> None:
    if form not in FORMS:
        raise ValueError(f"unknown form {form!r}; known: {', '.join(FORMS)}")


def _real(value: float) -> str:
    """The shortest text that reads back as ``value`` (Python's repr)."""
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{value} cannot be written: not finite")
    return repr(value)


def _list(values: Any) -> str:
    return "[ " + ", ".join(_real(v) for v in np.asarray(values, dtype=np.float64).ravel()) + " ]"


def _projection(camera: Camera) -> np.ndarray:
    """ROS's P for an unrectified monocular camera: [K | 0]."""
    return np.hstack([camera.K, np.zeros((3, 1))])


# OpenCV FileStorage.

def _opencv_entries(camera: Camera) -> List[tuple]:
    """(key, kind, value) in file order: kind "int", "real", "text" or a
    matrix shape (rows, cols)."""
    entries: List[tuple] = [
        ("camera_name", "text", camera.name),
        ("image_width", "int", camera.width),
        ("image_height", "int", camera.height),
        ("camera_matrix", (3, 3), camera.K),
        ("distortion_model", "text", camera.distortion_model),
        ("distortion_coefficients", (1, 5), camera.dist),
    ]
    if camera.R is not None and camera.t is not None:
        entries += [("R", (3, 3), camera.R), ("T", (3, 1), camera.t),
                    ("extrinsics", "text", camera.extrinsics)]
    for key in ("baseline", "depth_scale", "pixel_size"):
        value = getattr(camera, key)
        if value is not None:
            entries.append((key, "real", value))
    return entries


def _opencv_yaml(camera: Camera) -> str:
    lines = ["%YAML:1.0", "---"]
    for key, kind, value in _opencv_entries(camera):
        if kind == "int":
            lines.append(f"{key}: {int(value)}")
        elif kind == "real":
            lines.append(f"{key}: {_real(value)}")
        elif kind == "text":
            lines.append(f"{key}: {json.dumps(value)}")
        else:
            lines += [f"{key}: !!opencv-matrix", f"   rows: {kind[0]}", f"   cols: {kind[1]}",
                      "   dt: d", f"   data: {_list(value)}"]
    return "\n".join(lines) + "\n"


def _opencv_json(camera: Camera) -> str:
    parts = []
    for key, kind, value in _opencv_entries(camera):
        if kind == "int":
            text = str(int(value))
        elif kind == "real":
            text = _real(value)
        elif kind == "text":
            text = json.dumps(value)
        else:
            text = ('{\n        "type_id": "opencv-matrix",\n'
                    f'        "rows": {kind[0]},\n        "cols": {kind[1]},\n'
                    f'        "dt": "d",\n        "data": {_list(value)}\n    }}')
        parts.append(f"    {json.dumps(key)}: {text}")
    return "{\n" + ",\n".join(parts) + "\n}\n"


# ROS camera_info, as camera_calibration_parsers writes it.

def _ros_matrix(key: str, rows: int, cols: int, values: Any) -> List[str]:
    return [f"{key}:", f"  rows: {rows}", f"  cols: {cols}", f"  data: {_list(values)}"]


def _ros_yaml(camera: Camera) -> str:
    lines = [f"image_width: {camera.width}", f"image_height: {camera.height}",
             f"camera_name: {camera.name}"]
    lines += _ros_matrix("camera_matrix", 3, 3, camera.K)
    lines.append(f"distortion_model: {camera.distortion_model}")
    lines += _ros_matrix("distortion_coefficients", 1, 5, camera.dist)
    lines += _ros_matrix("rectification_matrix", 3, 3, np.eye(3))
    lines += _ros_matrix("projection_matrix", 3, 4, _projection(camera))
    return "\n".join(lines) + "\n"


# Open3D and our own JSON.

def _open3d_json(camera: Camera) -> str:
    # Open3D keeps intrinsic_matrix column by column.
    data = _list(camera.K.T)
    return (f'{{\n\t"height" : {camera.height},\n\t"intrinsic_matrix" : {data},\n'
            f'\t"width" : {camera.width}\n}}\n')


def _json(camera: Camera) -> str:
    return json.dumps(to_dict(camera)) + "\n"


def to_dict(camera: Camera) -> Dict[str, Any]:
    """Every figure of ``camera`` as plain Python values (the "json" form)."""
    def matrix(a: Optional[np.ndarray]) -> Any:
        return None if a is None else a.tolist()
    return {
        "file": camera.filename, "sensor": camera.sensor, "name": camera.name,
        "width": camera.width, "height": camera.height,
        "K": matrix(camera.K), "dist": matrix(camera.dist),
        "distortion_model": camera.distortion_model,
        "R": matrix(camera.R), "t": matrix(camera.t),
        "frame": None if camera.frame is None else list(camera.frame),
        "extrinsics": camera.extrinsics,
        "baseline": camera.baseline, "depth_scale": camera.depth_scale,
        "pixel_size": camera.pixel_size,
        "units": {"K": "px", "t": "m", "baseline": "m", "depth_scale": "m per stored unit",
                  "pixel_size": "m"},
        "conventions": dict(camera.conventions),
    }


_WRITERS = {"opencv": _opencv_yaml, "opencv-json": _opencv_json, "ros": _ros_yaml,
            "open3d": _open3d_json, "json": _json}


def to_text(camera: Camera, form: str = "opencv") -> str:
    """``camera`` in ``form`` (one of :data:`FORMS`)."""
    _check_form(form)
    return _WRITERS[form](camera)


def write(camera: Camera, path: Any, form: str = "opencv") -> None:
    """Writes :func:`to_text` to ``path``, whole or not at all (a temporary
    file in the same directory, renamed into place)."""
    text = to_text(camera, form)
    write_parts(os.fspath(path), [text.encode("utf-8")])


# Imports.

def _t_scale(t_unit: str) -> float:
    if t_unit not in _T_UNITS:
        raise ValueError(f"t_unit: expected one of {', '.join(_T_UNITS)}, got {t_unit!r}")
    return _T_UNITS[t_unit]


def from_opencv(path: Any, *, sensor: str = "ir", t_unit: str = "m",
                conventions: Optional[Conventions] = None, **overrides: str) -> Camera:
    """A camera from an OpenCV FileStorage file (YAML, XML or JSON), read
    with OpenCV's own parser: ``camera_matrix``, ``distortion_coefficients``
    (or ``dist_coeffs``), ``image_width``, ``image_height``, and ``R``
    (matrix or rotation vector) with ``T`` where present; ``T`` in
    ``t_unit`` ("m" as :func:`write` writes it; OpenCV's calibrations give
    the unit of the pattern's squares). Raises :class:`CameraError` naming
    the file and the key for what is missing or cannot be used, ImportError
    without OpenCV."""
    name = os.fspath(path)
    # OpenCV says only that it cannot open a file; Python's open says why.
    with open(name, "rb"):
        pass
    return _opencv_camera(name, None, sensor, t_unit, conventions, overrides)


def _opencv_camera(name: str, text: Optional[str], sensor: str, t_unit: str,
                   conventions: Optional[Conventions], overrides: Mapping[str, str]) -> Camera:
    """from_opencv of the file ``name``, or of ``text`` (its content) when
    given."""
    try:
        import cv2
    except ImportError as error:
        raise ImportError("reading an OpenCV FileStorage file needs OpenCV "
                          "(the Debian package python3-opencv)") from error
    try:
        storage = cv2.FileStorage(name, cv2.FILE_STORAGE_READ) if text is None else \
            cv2.FileStorage(text, cv2.FILE_STORAGE_READ | cv2.FILE_STORAGE_MEMORY)
    except (cv2.error, SystemError) as error:
        # OpenCV's parser reports a syntax error as cv2.error (SystemError
        # in some versions, wrapping it).
        cause = error.__cause__ if isinstance(error, SystemError) else error
        detail = getattr(cause, "err", None) or str(cause or error)
        raise CameraError(f"not an OpenCV FileStorage file: {detail.strip()}",
                          filename=name) from None
    try:
        if not storage.isOpened():
            raise CameraError("not an OpenCV FileStorage file", filename=name)

        def node(*keys: str, needed: bool = True) -> Any:
            for key in keys:
                n = storage.getNode(key)
                if not n.empty() and not n.isNone():
                    return key, n
            if needed:
                raise CameraError(f"{keys[0]}: the key is missing", member=keys[0], filename=name)
            return None, None

        def number(*keys: str) -> int:
            key, n = node(*keys)
            if not (n.isInt() or n.isReal()) or n.real() != int(n.real()):
                raise CameraError(f"{key}: expected an integer", member=key, filename=name)
            return int(n.real())

        def mat(*keys: str, needed: bool = True) -> Optional[np.ndarray]:
            key, n = node(*keys, needed=needed)
            if n is None:
                return None
            value = n.mat()
            if value is None:
                raise CameraError(f"{key}: expected an opencv-matrix", member=key, filename=name)
            return np.asarray(value, dtype=np.float64)

        width, height = number("image_width"), number("image_height")
        k = mat("camera_matrix", "K")
        dist = mat("distortion_coefficients", "dist_coeffs", "D", needed=False)
        r = mat("R", needed=False)
        t = mat("T", needed=False)
        _, model_node = node("distortion_model", needed=False)
        model = "plumb_bob" if model_node is None else model_node.string()
        _, cam_name = node("camera_name", needed=False)
        name_text = None if cam_name is None else cam_name.string()
        scales = {}
        for key in ("baseline", "depth_scale", "pixel_size"):
            _, n = node(key, needed=False)
            if n is not None:
                if not n.isReal() and not n.isInt():
                    raise CameraError(f"{key}: expected a number", member=key, filename=name)
                scales[key] = n.real()
    finally:
        storage.release()
    return _build(name, width, height, k, dist, r, t, t_unit, model, name_text, sensor,
                  conventions, overrides, scales)


def from_ros(path: Any, *, sensor: str = "ir", conventions: Optional[Conventions] = None,
             **overrides: str) -> Camera:
    """A camera from a ROS camera_info YAML file (as camera_calibration_parsers
    and ROS's camera calibrator write it), read with PyYAML. Only the
    plumb_bob distortion model is known. Raises :class:`CameraError` naming
    the file and the key, ImportError without PyYAML."""
    name = os.fspath(path)
    with open(name, "rb") as f:
        data = f.read()
    return _ros_camera(name, data, sensor, conventions, overrides)


def _ros_camera(name: str, data: bytes, sensor: str, conventions: Optional[Conventions],
                overrides: Mapping[str, str]) -> Camera:
    """from_ros of the file ``name`` whose content is ``data``."""
    try:
        import yaml
    except ImportError as error:
        raise ImportError("reading a ROS camera_info file needs PyYAML "
                          "(the Debian package python3-yaml)") from error
    try:
        doc = yaml.safe_load(data)
    except yaml.YAMLError as error:
        raise CameraError(f"not a YAML file: {error}", filename=name) from None
    if not isinstance(doc, Mapping):
        raise CameraError("not a camera_info file: expected a mapping of keys", filename=name)

    def get(key: str) -> Any:
        if key not in doc:
            raise CameraError(f"{key}: the key is missing", member=key, filename=name)
        return doc[key]

    def integer(key: str) -> int:
        value = get(key)
        if isinstance(value, bool) or not isinstance(value, int):
            raise CameraError(f"{key}: expected an integer, got {value!r}", member=key,
                              filename=name)
        return value

    def matrix(key: str, rows: int, cols: Optional[int] = None) -> np.ndarray:
        value = get(key)
        data_ = value.get("data") if isinstance(value, Mapping) else None
        if not isinstance(data_, list) or not all(
                isinstance(v, (int, float)) and not isinstance(v, bool) for v in data_):
            raise CameraError(f"{key}: expected rows, cols and a list of numbers as data",
                              member=key, filename=name)
        array = np.asarray(data_, dtype=np.float64)
        if cols is not None and array.size != rows * cols:
            raise CameraError(f"{key}: expected {rows * cols} values, got {array.size}",
                              member=key, filename=name)
        return array.reshape(rows, -1) if cols is not None else array

    width, height = integer("image_width"), integer("image_height")
    k = matrix("camera_matrix", 3, 3)
    model = get("distortion_model")
    if not isinstance(model, str):
        raise CameraError(f"distortion_model: expected a text, got {model!r}",
                          member="distortion_model", filename=name)
    dist = matrix("distortion_coefficients", 1)
    cam_name = doc.get("camera_name")
    return _build(name, width, height, k, dist, None, None, "m", model,
                  cam_name if isinstance(cam_name, str) else None, sensor, conventions,
                  overrides, {})


def from_text(data: Any, name: str = "<calibration>", *, sensor: str = "ir",
              t_unit: str = "m", conventions: Optional[Conventions] = None,
              **overrides: str) -> Camera:
    """A camera from the content of a calibration file (bytes or text),
    ``name`` naming it in messages: an OpenCV FileStorage file (YAML that
    starts ``%YAML`` or holds an ``opencv-matrix``, XML, or JSON) as
    :func:`from_opencv` reads it, else a ROS camera_info YAML as
    :func:`from_ros` does. Raises as they do; :class:`CameraError` for
    content that is not UTF-8 text."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        try:
            text = bytes(data).decode("utf-8")
        except UnicodeDecodeError as error:
            raise CameraError(f"not a calibration file: byte {error.start} is not UTF-8 text",
                              filename=name) from None
    else:
        text = str(data)
    head = text.lstrip("\ufeff \t\r\n")
    if head.startswith(("%YAML", "<", "{")) or "opencv-matrix" in text:
        return _opencv_camera(name, head, sensor, t_unit, conventions, overrides)
    return _ros_camera(name, text.encode("utf-8"), sensor, conventions, overrides)


def _build(filename: str, width: int, height: int, k: Any, dist: Optional[np.ndarray],
           r: Optional[np.ndarray], t: Optional[np.ndarray], t_unit: str, model: str,
           name: Optional[str], sensor: str, conventions: Optional[Conventions],
           overrides: Mapping[str, str], scales: Mapping[str, float]) -> Camera:
    scale = _t_scale(t_unit)
    if model != "plumb_bob":
        raise CameraError(f"distortion_model {model!r}: a distortion model the toolkit does not "
                          "know (known: plumb_bob)", member="distortion_model", filename=filename)
    try:
        camera = Camera.from_parameters(
            width, height, k, None if dist is None else dist.ravel(), sensor=sensor,
            R=r, t=None if t is None else np.asarray(t).ravel() * scale,
            name=name or os.path.splitext(os.path.basename(filename))[0],
            conventions=conventions, **scales, **overrides)
    except CameraError as error:
        raise CameraError(str(error), error.record, error.member, filename) from None
    camera.filename = filename
    return camera
