"""Point clouds as PLY files: binary little-endian, float x y z and,
optionally, uchar red green blue per vertex (Open3D, MeshLab and
CloudCompare read them)."""

from __future__ import annotations

import os
from typing import Any, Optional, Tuple

import numpy as np

from ._atomic import write_parts

__all__ = ["write_ply", "read_ply"]


def _vertex_dtype(colors: bool) -> np.dtype:
    fields = [("x", "<f4"), ("y", "<f4"), ("z", "<f4")]
    if colors:
        fields += [("red", "u1"), ("green", "u1"), ("blue", "u1")]
    return np.dtype(fields)


def _header(count: int, colors: bool) -> bytes:
    lines = ["ply", "format binary_little_endian 1.0", "comment written by vxpng",
             f"element vertex {count}", "property float x", "property float y",
             "property float z"]
    if colors:
        lines += ["property uchar red", "property uchar green", "property uchar blue"]
    lines.append("end_header")
    return ("\n".join(lines) + "\n").encode("ascii")


def _check(points: Any, colors: Any) -> Tuple[np.ndarray, Optional[np.ndarray]]:
    xyz = np.asarray(points)
    if xyz.ndim != 2 or xyz.shape[1] != 3:
        raise ValueError(f"points: expected an (N, 3) array, got shape {xyz.shape}")
    if xyz.dtype.kind not in "fiu":
        raise ValueError(f"points: expected numbers, got dtype {xyz.dtype}")
    if xyz.dtype.kind == "f" and not np.isfinite(xyz).all():
        raise ValueError("points: the array holds values that are not finite (NaN or inf)")
    if colors is None:
        return xyz, None
    rgb = np.asarray(colors)
    if rgb.shape != xyz.shape:
        raise ValueError(f"colors: expected shape {xyz.shape} (one RGB per point), got "
                         f"{rgb.shape}")
    if rgb.dtype == np.uint8:
        return xyz, rgb
    if rgb.dtype.kind == "f":
        if not np.isfinite(rgb).all() or (rgb.size and (rgb.min() < 0.0 or rgb.max() > 1.0)):
            raise ValueError("colors: float colours must lie in [0, 1]")
        return xyz, np.rint(rgb * 255.0).astype(np.uint8)
    raise ValueError(f"colors: expected uint8 (0-255) or floats in [0, 1], got {rgb.dtype}")


def write_ply(path: Any, points: Any, colors: Any = None) -> None:
    """Writes ``points`` ((N, 3), stored as float32) and, when given,
    ``colors`` ((N, 3) uint8, or floats in [0, 1]) to the PLY file
    ``path``, binary little-endian. ValueError for arrays of another shape,
    non-finite points or colours out of range, before any file is touched;
    the file is written to a temporary file and renamed, so ``path`` is
    either unchanged or complete."""
    xyz, rgb = _check(points, colors)
    vertices = np.empty(xyz.shape[0], dtype=_vertex_dtype(rgb is not None))
    vertices["x"], vertices["y"], vertices["z"] = xyz[:, 0], xyz[:, 1], xyz[:, 2]
    if rgb is not None:
        vertices["red"], vertices["green"], vertices["blue"] = rgb[:, 0], rgb[:, 1], rgb[:, 2]
    write_parts(os.fspath(path), (_header(xyz.shape[0], rgb is not None), vertices))


def read_ply(path: Any) -> Tuple[np.ndarray, Optional[np.ndarray]]:
    """(points float32 (N, 3), colors uint8 (N, 3) or None) of a PLY file
    as :func:`write_ply` writes it. ValueError for any other layout."""
    name = os.fspath(path)
    with open(name, "rb") as f:
        data = f.read()
    end = data.find(b"end_header\n")
    if not data.startswith(b"ply\n") or end < 0:
        raise ValueError(f"{name}: not a PLY file")
    header = data[:end].decode("ascii", "replace").splitlines()
    if "format binary_little_endian 1.0" not in header:
        raise ValueError(f"{name}: not a binary little-endian PLY file")
    count = next((int(line.split()[2]) for line in header
                  if line.startswith("element vertex ")), None)
    properties = [line.split()[1:] for line in header if line.startswith("property ")]
    colors = properties == [["float", "x"], ["float", "y"], ["float", "z"], ["uchar", "red"],
                            ["uchar", "green"], ["uchar", "blue"]]
    if count is None or (properties != [["float", c] for c in "xyz"] and not colors):
        raise ValueError(f"{name}: not a PLY file of float x y z (and uchar red green blue)")
    dtype = _vertex_dtype(colors)
    body = data[end + len(b"end_header\n"):]
    if len(body) != count * dtype.itemsize:
        raise ValueError(f"{name}: {len(body)} bytes of vertices, expected "
                         f"{count * dtype.itemsize}")
    vertices = np.frombuffer(body, dtype=dtype)
    xyz = np.stack([vertices["x"], vertices["y"], vertices["z"]], axis=1).astype(np.float32)
    rgb = (np.stack([vertices["red"], vertices["green"], vertices["blue"]], axis=1)
           if colors else None)
    return xyz, rgb
