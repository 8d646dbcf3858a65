"""The calibration as a camera: the records of one sensor (the IR camera or
the ToF camera) read under the conventions into the figures OpenCV, ROS
and Open3D take, in SI units.

::

    cam = vxpng.Camera("capture.png")             # the IR camera, default conventions
    cam.K, cam.dist, cam.R, cam.t                 # float64; t in metres
    tof = vxpng.Camera("capture.png", sensor="tof")
    both = vxpng.cameras("capture.png")           # {"ir": Camera, "tof": Camera}, those present
    records = cam.to_records()                    # back to record dicts, exact to 32-bit floats

The records state no units: lengths, the rotation form, the direction of
the extrinsics, the distortion order and the depth step are the
conventions' (:func:`vxpng.conventions`), given as ``conventions=`` or as
keyword overrides (``Camera(path, length_unit="m")``).
"""

from __future__ import annotations

import math
import re
from collections.abc import Mapping
from typing import Any, Dict, Optional, Sequence, Tuple

import numpy as np

from . import rotation
from ._sources import Source, read_records
from .conventions import Conventions, conventions as _conventions

__all__ = ["Camera", "CameraError", "cameras", "SENSORS"]

SENSORS = ("ir", "tof")
"""The sensors a file describes: the IR (structured light) camera and the
time-of-flight camera."""

# What each sensor reads: its intrinsics record, the record of its image
# size, the record and member of its depth step, and its baseline's record.
_SENSOR_RECORDS = {
    "ir": {"intrinsics": "IR_SENSOR_INFO", "size": "IR_SENSOR_INFO",
           "depth": ("DATA_INFO", "depth_uint"), "baseline": "EXTERNAL_INFO",
           "what": "the IR camera"},
    "tof": {"intrinsics": "TOF_IR_SENSOR_INFO", "size": "TOF_DATA_INFO",
            "depth": ("TOF_DATA_INFO", "depth_unit"), "baseline": "TOF_ENV_INFO",
            "what": "the ToF camera"},
}
_DISTORTION = "DISTORTION_INFO"
_EXTRINSICS = "EXTERNAL_INFO"
# The distortion models the toolkit knows: disto_model 0 is Brown-Conrady.
_DISTORTION_MODELS = {0: "plumb_bob"}
# The frame each value of extrinsics_direction states: (from, to).
_FRAMES = {"ir_to_projector": ("ir", "projector"), "projector_to_ir": ("projector", "ir")}


class CameraError(ValueError):
    """A camera could not be made: a record it needs is missing, a value is
    not finite or cannot be meant (fx zero, an unknown distortion model),
    or parameters do not fit the records.

    ``record`` and ``member`` name what failed where known (else None);
    ``filename`` is the file concerned (or None)."""

    record: Optional[str]
    member: Optional[str]
    filename: Optional[str]

    def __init__(self, message: str, record: Optional[str] = None,
                 member: Optional[str] = None, filename: Optional[str] = None) -> None:
        super().__init__(f"{filename}: {message}" if filename else message)
        self.record = record
        self.member = member
        self.filename = filename


def _name_of(source: Any) -> Optional[str]:
    import os
    if isinstance(source, str) or hasattr(source, "__fspath__"):
        return os.fsdecode(os.fspath(source))
    name = getattr(source, "name", None)
    return name if isinstance(name, str) else None


def _resolve_conventions(conv: Optional[Conventions], overrides: Mapping[str, str]) -> Conventions:
    if conv is None:
        return _conventions(**overrides)
    if not isinstance(conv, Conventions):
        raise TypeError(f"conventions: expected vxpng.Conventions or None, "
                        f"got {type(conv).__name__}")
    return conv.replace(**overrides) if overrides else conv


def _readonly(array: np.ndarray) -> np.ndarray:
    array.flags.writeable = False
    return array


class _Reader:
    """Reads members of the records, each check naming record and member."""

    def __init__(self, records: Mapping[str, Any], filename: Optional[str]) -> None:
        self.records = records
        self.filename = filename

    def error(self, message: str, record: Optional[str] = None,
              member: Optional[str] = None) -> CameraError:
        return CameraError(message, record, member, self.filename)

    def record(self, key: str, needed_for: Optional[str]) -> Optional[Mapping[str, Any]]:
        value = self.records.get(key)
        if isinstance(value, Mapping):
            return value
        if needed_for is None:
            return None
        raise self.error(f"{key}: the record is missing; {needed_for}", key)

    def value(self, key: str, record: Mapping[str, Any], *path: str) -> Any:
        node: Any = record
        for part in path:
            if not (type(node) is dict or isinstance(node, Mapping)) or part not in node:
                raise self.error(f"{key}.{'.'.join(path)}: the member is missing", key, path[-1])
            node = node[part]
        return node

    def real(self, key: str, record: Mapping[str, Any], *path: str) -> float:
        value = self.value(key, record, *path)
        if type(value) is float and math.isfinite(value):
            return value
        member = ".".join(path)
        if value is None:
            value = float("nan")
        elif isinstance(value, bool) or not isinstance(value, (int, float)):
            raise self.error(f"{key}.{member}: expected a number, got {value!r}", key, path[-1])
        value = float(value)
        if not math.isfinite(value):
            raise self.error(f"{key}.{member}: {value} is not a finite value", key, path[-1])
        return value

    def integer(self, key: str, record: Mapping[str, Any], *path: str) -> int:
        value = self.value(key, record, *path)
        if isinstance(value, bool) or not isinstance(value, int):
            raise self.error(f"{key}.{'.'.join(path)}: expected an integer, got {value!r}",
                             key, path[-1])
        return value


def _check_intrinsics(width: int, height: int, k: np.ndarray,
                      fail: Any) -> None:
    if width <= 0 or height <= 0:
        fail(f"image size {width}x{height}: a camera's image has at least one pixel", "width")
    for name, value in (("fx", k[0, 0]), ("fy", k[1, 1])):
        if not math.isfinite(value) or value == 0.0:
            fail(f"{name} {value}: a focal length must be finite and not zero", name)
    for name, value in (("cx", k[0, 2]), ("cy", k[1, 2])):
        if not math.isfinite(value):
            fail(f"{name} {value}: the principal point must be finite", name)


class Camera:
    """One sensor's calibration: image size, camera matrix, distortion,
    extrinsics and the scales, in SI units under the conventions.

    ``Camera(source, sensor="ir", *, conventions=None, **overrides)`` reads
    a file (a path, a whole file's bytes or a binary file object, as
    :func:`vxpng.immeta` takes it) or a dict of records as
    :func:`vxpng.immeta` gives them. ``conventions`` is a
    :class:`vxpng.Conventions` (None: :func:`vxpng.conventions`, the
    defaults and the user's file); ``overrides`` set conventions by keyword.
    :meth:`from_parameters` builds a camera from figures (an OpenCV or ROS
    calibration). Raises :class:`CameraError` naming the record and member
    when a needed record is missing or a value cannot be used. Two cameras
    are equal when every figure is (their names aside)."""

    sensor: str
    """"ir" or "tof"."""
    name: str
    """A name for the camera: the device serial and the sensor
    ("VX200_000137_ir"), letters, digits and underscores only."""
    width: int
    """Image width in pixels."""
    height: int
    """Image height in pixels."""
    K: np.ndarray
    """The camera matrix [fx 0 cx; 0 fy cy; 0 0 1] in pixels, (3, 3) float64."""
    dist: np.ndarray
    """Distortion coefficients in OpenCV's order k1 k2 p1 p2 k3, (5,) float64
    (zero for the ToF camera, whose lens the file does not describe)."""
    distortion_model: str
    """The model ``dist`` stands for: "plumb_bob" (Brown-Conrady, OpenCV's
    five-coefficient model)."""
    R: Optional[np.ndarray]
    """The extrinsic rotation, (3, 3) float64, X_to = R X_from + t in
    :attr:`frame`; None when the file has no extrinsics for the sensor."""
    t: Optional[np.ndarray]
    """The extrinsic translation in metres, (3,) float64; None as ``R``."""
    frame: Optional[Tuple[str, str]]
    """(from, to) of ``R``, ``t``: ("ir", "projector") means
    X_projector = R X_ir + t; None without extrinsics."""
    baseline: Optional[float]
    """Distance to the other device's optical centre in metres, or None."""
    depth_scale: Optional[float]
    """Metres per stored depth unit, as the data format record says, or None."""
    pixel_size: Optional[float]
    """Edge of one sensor pixel in metres, or None (the ToF camera's is not
    recorded)."""
    conventions: Conventions
    """The conventions the records were (and are) read under."""
    filename: Optional[str]
    """The file it was read from (None for records or figures)."""

    def __init__(self, source: Any, sensor: str = "ir", *,
                 conventions: Optional[Conventions] = None, **overrides: str) -> None:
        if sensor not in SENSORS:
            raise ValueError(f"sensor: expected 'ir' or 'tof', got {sensor!r}")
        conv = _resolve_conventions(conventions, overrides)
        if isinstance(source, Mapping):
            records, filename = source, None
        else:
            filename = _name_of(source)
            records = read_records(source, require_records=True)
        self._read(records, sensor, conv, filename)

    # Reading records.

    def _read(self, records: Mapping[str, Any], sensor: str, conv: Conventions,
              filename: Optional[str]) -> None:
        sensor_records = _SENSOR_RECORDS[sensor]
        what = sensor_records["what"]
        reader = _Reader(records, filename)
        mpl = conv.metres_per_length_unit
        intrinsics_key = sensor_records["intrinsics"]
        intr = reader.record(intrinsics_key, f"{what} needs it for its camera matrix")
        size_key = sensor_records["size"]
        size = reader.record(size_key, f"{what} needs it for its image size")
        assert intr is not None and size is not None
        width = reader.integer(size_key, size, "width")
        height = reader.integer(size_key, size, "height")
        fx, fy, cx, cy = (reader.real(intrinsics_key, intr, m) for m in ("fx", "fy", "cx", "cy"))
        k = np.array([[fx, 0.0, cx], [0.0, fy, cy], [0.0, 0.0, 1.0]])

        def fail(message: str, member: str) -> None:
            key = size_key if member == "width" else intrinsics_key
            raise reader.error(f"{key}.{member}: {message}" if member != "width" else
                               f"{key}: {message}", key, member)

        _check_intrinsics(width, height, k, fail)

        pixel_size = None
        if sensor == "ir":
            stored = reader.real(intrinsics_key, intr, "pixel_size")
            pixel_size = stored * mpl if stored != 0.0 else None

        dist = np.zeros(5)
        model = "plumb_bob"
        if sensor == "ir":
            dist, model = self._read_distortion(reader, conv)

        r = t = None
        frame = None
        rotation_values = None
        baseline = None
        if sensor == "ir":
            ext = reader.record(_EXTRINSICS, None)
            if ext is not None:
                rotation_values = tuple(reader.real(_EXTRINSICS, ext, m)
                                        for m in ("rx", "ry", "rz"))
                r = rotation.matrix(rotation_values, conv.rotation)
                t = np.array([reader.real(_EXTRINSICS, ext, m) for m in ("tx", "ty", "tz")]) * mpl
                frame = _FRAMES[conv.extrinsics_direction]
                baseline = reader.real(_EXTRINSICS, ext, "baseline") * mpl
        else:
            env = reader.record(sensor_records["baseline"], None)
            if env is not None:
                baseline = reader.real(sensor_records["baseline"], env, "baseline") * mpl

        depth_scale = None
        depth_key, depth_member = sensor_records["depth"]
        depth_record = reader.record(depth_key, None)
        if depth_record is not None:
            figure = reader.real(depth_key, depth_record, depth_member)
            if figure < 0.0:
                raise reader.error(f"{depth_key}.{depth_member}: {figure} is no depth step "
                                   "(negative)", depth_key, depth_member)
            if figure > 0.0:
                depth_scale = conv.depth_step_metres(figure)

        self.filename = filename
        self._set(sensor=sensor, name=_camera_name(records, sensor), width=width,
                  height=height, k=k, dist=dist, model=model, r=r, t=t, frame=frame,
                  baseline=baseline, depth_scale=depth_scale, pixel_size=pixel_size,
                  conv=conv, records=records, rotation_values=rotation_values)

    @staticmethod
    def _read_distortion(reader: _Reader, conv: Conventions) -> Tuple[np.ndarray, str]:
        key = _DISTORTION
        rec = reader.record(key, "the IR camera needs it for its lens distortion")
        assert rec is not None
        code = reader.integer(key, rec, "DISTO_MODEL_TYPE", "disto_model")
        if code not in _DISTORTION_MODELS:
            known = ", ".join(f"{c} ({m})" for c, m in _DISTORTION_MODELS.items())
            raise reader.error(f"{key}.DISTO_MODEL_TYPE.disto_model: {code} is a distortion "
                               f"model the toolkit does not know (known: {known})", key,
                               "disto_model")
        k1, k2, t1, t2, k3 = (reader.real(key, rec, "disto_data", m)
                              for m in ("k1", "k2", "t1", "t2", "k3"))
        p1, p2 = (t2, t1) if conv.distortion_model == "plumb_bob_swapped" else (t1, t2)
        return np.array([k1, k2, p1, p2, k3]), _DISTORTION_MODELS[code]

    def _set(self, *, sensor: str, name: str, width: int, height: int, k: np.ndarray,
             dist: np.ndarray, model: str, r: Optional[np.ndarray], t: Optional[np.ndarray],
             frame: Optional[Tuple[str, str]], baseline: Optional[float],
             depth_scale: Optional[float], pixel_size: Optional[float], conv: Conventions,
             records: Mapping[str, Any], rotation_values: Optional[Tuple[float, ...]]) -> None:
        self.sensor = sensor
        self.name = name
        self.width = int(width)
        self.height = int(height)
        self.K = _readonly(np.array(k, dtype=np.float64))
        self.dist = _readonly(np.array(dist, dtype=np.float64))
        self.distortion_model = model
        self.R = None if r is None else _readonly(np.array(r, dtype=np.float64))
        self.t = None if t is None else _readonly(np.array(t, dtype=np.float64))
        self.frame = frame
        self.baseline = baseline
        self.depth_scale = depth_scale
        self.pixel_size = pixel_size
        self.conventions = conv
        self._records = records
        # rx ry rz as read (in the conventions' rotation form), so writing
        # back gives the stored floats whatever the matrix arithmetic does.
        self._rotation_values = rotation_values
        self._rotation_read = self.R

    # Building from figures.

    @classmethod
    def from_parameters(cls, width: int, height: int, K: Any,
                        dist: Optional[Sequence[float]] = None,
                        *, sensor: str = "ir", R: Any = None, t: Any = None,
                        frame: Tuple[str, str] = ("ir", "projector"),
                        baseline: Optional[float] = None, depth_scale: Optional[float] = None,
                        pixel_size: Optional[float] = None, name: Optional[str] = None,
                        dist_model: str = "plumb_bob",
                        conventions: Optional[Conventions] = None,
                        **overrides: str) -> "Camera":
        """A camera from figures: ``K`` 3x3 in pixels without skew, ``dist``
        in OpenCV's order (4, 5, 8, 12 or 14 coefficients; those past k3
        must be zero: the records hold plumb_bob), ``R`` and ``t`` (metres)
        with X_to = R X_from + t in ``frame``; lengths and scales in metres;
        ``dist_model`` the model ``dist`` stands for (plumb_bob alone is
        known); ``conventions`` and ``overrides`` as for :class:`Camera`.
        Raises :class:`CameraError` for what the records cannot hold."""
        if sensor not in SENSORS:
            raise ValueError(f"sensor: expected 'ir' or 'tof', got {sensor!r}")
        conv = _resolve_conventions(conventions, overrides)

        def fail(message: str, member: Optional[str] = None) -> None:
            raise CameraError(message, None, member)

        if dist_model != "plumb_bob":
            fail(f"distortion model {dist_model!r}: a distortion model the toolkit does "
                 "not know (known: plumb_bob)", "dist_model")
        for label, value in (("width", width), ("height", height)):
            if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
                fail(f"{label}: expected an integer, got {value!r}", label)
        k = np.asarray(K, dtype=np.float64)
        if k.shape != (3, 3):
            fail(f"K: expected a 3x3 matrix, got shape {k.shape}", "K")
        if not np.isfinite(k).all():
            fail("K: the camera matrix holds a value that is not finite", "K")
        if k[0, 1] != 0.0 or k[1, 0] != 0.0 or list(k[2]) != [0.0, 0.0, 1.0]:
            fail("K: expected [fx 0 cx; 0 fy cy; 0 0 1] (the records hold no skew), got "
                 f"{k.tolist()}", "K")
        _check_intrinsics(int(width), int(height), k,
                          lambda message, member: fail(message, member))
        coeffs = np.zeros(5) if dist is None else np.asarray(dist, dtype=np.float64).ravel()
        if coeffs.size not in (4, 5, 8, 12, 14):
            fail(f"dist: expected 4, 5, 8, 12 or 14 coefficients in OpenCV's order, got "
                 f"{coeffs.size}", "dist")
        if not np.isfinite(coeffs).all():
            fail("dist: a distortion coefficient is not finite", "dist")
        if coeffs.size > 5 and np.any(coeffs[5:] != 0.0):
            fail(f"dist: {coeffs.size} coefficients with k4 and on not zero: not plumb_bob, "
                 "the one distortion model the records hold", "dist")
        coeffs = np.concatenate([coeffs[:5], np.zeros(max(0, 5 - coeffs.size))])
        if sensor == "tof" and np.any(coeffs != 0.0):
            fail("dist: the file holds no distortion for the ToF camera; its coefficients "
                 "must be zero", "dist")
        r = tv = None
        if (R is None) != (t is None):
            fail("R and t: give both or neither", "R" if R is None else "t")
        if R is not None:
            if sensor == "tof":
                fail("R, t: the file holds no extrinsics for the ToF camera", "R")
            r = np.asarray(R, dtype=np.float64)
            if r.size == 3:
                r = rotation.matrix(tuple(r.ravel()), "rotation_vector")
            if not rotation.is_rotation(r):
                fail("R: not a rotation matrix (3x3, orthonormal, determinant +1)", "R")
            tv = np.asarray(t, dtype=np.float64).ravel()
            if tv.shape != (3,) or not np.isfinite(tv).all():
                fail(f"t: expected three finite values, got {np.asarray(t).tolist()}", "t")
            if tuple(frame) not in _FRAMES.values():
                fail(f"frame: expected ('ir', 'projector') or ('projector', 'ir'), got {frame!r}",
                     "frame")
            if baseline is None:
                baseline = float(np.linalg.norm(tv))
        for label, value in (("baseline", baseline), ("depth_scale", depth_scale),
                             ("pixel_size", pixel_size)):
            if value is not None and (not math.isfinite(value) or value < 0.0):
                fail(f"{label}: {value} is not a finite length of 0 or more", label)
        if sensor == "tof" and pixel_size is not None:
            fail("pixel_size: the file holds no pixel size for the ToF camera", "pixel_size")
        camera = cls.__new__(cls)
        camera.filename = None
        camera._set(sensor=sensor, name=_clean_name(name or f"vxpng_{sensor}"),
                    width=int(width), height=int(height), k=k, dist=coeffs, model="plumb_bob",
                    r=r, t=tv, frame=None if r is None else tuple(frame), baseline=baseline,
                    depth_scale=depth_scale or None, pixel_size=pixel_size or None, conv=conv,
                    records={}, rotation_values=None)
        return camera

    # Figures.

    @property
    def fx(self) -> float:
        """Focal length along x in pixels."""
        return float(self.K[0, 0])

    @property
    def fy(self) -> float:
        """Focal length along y in pixels."""
        return float(self.K[1, 1])

    @property
    def cx(self) -> float:
        """Principal point x (image column) in pixels."""
        return float(self.K[0, 2])

    @property
    def cy(self) -> float:
        """Principal point y (image row) in pixels."""
        return float(self.K[1, 2])

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height), as OpenCV's functions take the image size."""
        return self.width, self.height

    @property
    def focal_lengths(self) -> Optional[Tuple[float, float]]:
        """(fx, fy) as lengths in metres: the focal lengths in pixels times
        :attr:`pixel_size`; None when the pixel size is not known."""
        if self.pixel_size is None:
            return None
        return self.fx * self.pixel_size, self.fy * self.pixel_size

    @property
    def field_of_view(self) -> Tuple[float, float]:
        """(horizontal, vertical) angle of view in radians, from edge to edge
        of the image through the principal point (distortion aside):
        atan(cx / fx) + atan((width - cx) / fx), and likewise in y."""
        return (math.atan2(self.cx, self.fx) + math.atan2(self.width - self.cx, self.fx),
                math.atan2(self.cy, self.fy) + math.atan2(self.height - self.cy, self.fy))

    @property
    def extrinsics(self) -> Optional[str]:
        """The frame of ``R``, ``t`` in words: "X_projector = R X_ir + t
        (t in metres)"; None without extrinsics."""
        if self.frame is None:
            return None
        a, b = self.frame
        return f"X_{b} = R X_{a} + t (t in metres)"

    def inverse_extrinsics(self) -> Optional[Tuple[np.ndarray, np.ndarray]]:
        """(R, t) in the other direction (X_from = R X_to + t), or None."""
        if self.R is None or self.t is None:
            return None
        r = self.R.T.copy()
        return r, -r @ self.t

    # Writing records.

    def to_records(self, conventions: Optional[Conventions] = None) -> Dict[str, Dict[str, Any]]:
        """The records that hold this camera, as :func:`vxpng.imwrite` and
        :func:`vxpng.annotate` take them, under ``conventions`` (None: the
        ones it was read under). Members the camera does not model (mirror,
        the data type codes, temperatures) come from the records it was
        read from, zero for a camera made from figures. Written and read
        back, every value is the same 32-bit float."""
        conv = conventions if conventions is not None else self.conventions
        mpl = conv.metres_per_length_unit
        base = self._records
        out: Dict[str, Dict[str, Any]] = {}
        sensor_records = _SENSOR_RECORDS[self.sensor]
        intr_key, size_key = sensor_records["intrinsics"], sensor_records["size"]
        intr = _copy(base.get(intr_key), intr_key)
        intr.update(fx=self.fx, fy=self.fy, cx=self.cx, cy=self.cy)
        if self.sensor == "ir":
            intr.update(width=self.width, height=self.height,
                        pixel_size=0.0 if self.pixel_size is None else self.pixel_size / mpl)
        out[intr_key] = intr
        if self.sensor == "ir":
            k1, k2, p1, p2, k3 = (float(v) for v in self.dist)
            t1, t2 = (p2, p1) if conv.distortion_model == "plumb_bob_swapped" else (p1, p2)
            dist = _copy(base.get(_DISTORTION), _DISTORTION)
            dist["DISTO_MODEL_TYPE"] = {"disto_model": 0}
            dist["disto_data"] = {"k1": k1, "k2": k2, "t1": t1, "t2": t2, "k3": k3}
            out[_DISTORTION] = dist
            if self.R is not None and self.t is not None and self.frame is not None:
                out[_EXTRINSICS] = self._extrinsics_record(conv, base)
        else:
            size = _copy(base.get(size_key), size_key)
            size.update(width=self.width, height=self.height)
            out[size_key] = size
            if self.baseline is not None:
                env = _copy(base.get(sensor_records["baseline"]), sensor_records["baseline"])
                env["baseline"] = self.baseline / mpl
                out[sensor_records["baseline"]] = env
        if self.depth_scale is not None:
            key, member = sensor_records["depth"]
            record = out.get(key) or _copy(base.get(key), key)
            record[member] = _depth_figure(self.depth_scale, conv)
            out[key] = record
        return out

    def _extrinsics_record(self, conv: Conventions, base: Mapping[str, Any]) -> Dict[str, Any]:
        assert self.R is not None and self.t is not None and self.frame is not None
        mpl = conv.metres_per_length_unit
        wanted = _FRAMES[conv.extrinsics_direction]
        r, t = self.R, self.t
        same = wanted == self.frame
        if not same:
            r, t = self.inverse_extrinsics()  # type: ignore[misc]
        stored = self._rotation_values
        if (same and stored is not None and self.R is self._rotation_read
                and conv.rotation == self.conventions.rotation):
            values = stored
        else:
            values = rotation.triple(r, conv.rotation)
        ext = _copy(base.get(_EXTRINSICS), _EXTRINSICS)
        ext.update(rx=values[0], ry=values[1], rz=values[2], tx=float(t[0]) / mpl,
                   ty=float(t[1]) / mpl, tz=float(t[2]) / mpl,
                   baseline=(self.baseline if self.baseline is not None
                             else float(np.linalg.norm(t))) / mpl)
        return ext

    # Comparison and display.

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Camera):
            return NotImplemented

        def same(a: Any, b: Any) -> bool:
            if a is None or b is None:
                return a is None and b is None
            return bool(np.array_equal(a, b))
        return (self.sensor == other.sensor and self.size == other.size
                and same(self.K, other.K) and same(self.dist, other.dist)
                and self.distortion_model == other.distortion_model
                and same(self.R, other.R) and same(self.t, other.t)
                and self.frame == other.frame and self.baseline == other.baseline
                and self.depth_scale == other.depth_scale and self.pixel_size == other.pixel_size)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return (f"<vxpng.Camera {self.name} {self.sensor} {self.width}x{self.height} "
                f"fx={self.fx:g} fy={self.fy:g} cx={self.cx:g} cy={self.cy:g}>")


def _copy(record: Any, key: str) -> Dict[str, Any]:
    """A deep copy of a record dict, or a zeroed record of ``key``'s layout
    from the catalogue when there is none."""
    if isinstance(record, Mapping):
        return {k: (dict(v) if isinstance(v, Mapping) else v) for k, v in record.items()}
    from .catalogue import catalogue
    zero = {"text": "", "sized_text": "", "f32": 0.0, "version": "0.0.0.0"}
    out: Dict[str, Any] = {}
    for field in catalogue().record(key).fields:
        value = zero.get(field.kind, 0)
        if len(field.path) == 2:
            out.setdefault(field.path[0], {})[field.path[1]] = value
        else:
            out[field.path[0]] = value
    return out


def _depth_figure(scale: float, conv: Conventions) -> float:
    """The data format record's figure for ``scale`` metres per step: the
    inverse of :meth:`Conventions.depth_step_metres`."""
    if conv.depth_unit == "mm":
        return scale * 1e3
    if conv.depth_unit == "m":
        return scale
    return 1e-3 / scale


def _clean_name(text: str) -> str:
    name = re.sub(r"[^A-Za-z0-9_]+", "_", text).strip("_")
    return name or "vxpng"


def _camera_name(records: Mapping[str, Any], sensor: str) -> str:
    device = records.get("DEVICE_INFO")
    serial = device.get("dev_serial") if isinstance(device, Mapping) else None
    return _clean_name(f"{serial or 'vxpng'}_{sensor}")


def cameras(source: Source, *, conventions: Optional[Conventions] = None,
            **overrides: str) -> Dict[str, Camera]:
    """{sensor: Camera} for each sensor whose intrinsics record the file (or
    records dict) holds, "ir" before "tof"; ``{}`` when it holds neither.
    A sensor whose records are present but unusable raises
    :class:`CameraError` as :class:`Camera` does."""
    conv = _resolve_conventions(conventions, overrides)
    if isinstance(source, Mapping):
        records, filename = source, None
    else:
        filename = _name_of(source)
        records = read_records(source, require_records=True)
    out = {}
    for sensor in SENSORS:
        if isinstance(records.get(_SENSOR_RECORDS[sensor]["intrinsics"]), Mapping):
            camera = Camera.__new__(Camera)
            camera._read(records, sensor, conv, filename)
            out[sensor] = camera
    return out
