"""Rotations between the three forms the ``rotation`` convention allows and
a 3x3 matrix, in NumPy (no OpenCV needed; the tests hold the rotation
vector to ``cv2.Rodrigues``)."""

from __future__ import annotations

import math
from typing import Tuple

import numpy as np

__all__ = ["matrix", "triple", "is_rotation"]

Triple = Tuple[float, float, float]


def _from_vector(v: Triple) -> np.ndarray:
    """Rodrigues' formula: R = I + sin(a) K + (1 - cos(a)) K^2 for the unit
    axis's cross-product matrix K and the angle a = |v|."""
    x, y, z = (float(c) for c in v)
    angle = math.sqrt(x * x + y * y + z * z)
    if angle == 0.0:
        return np.eye(3)
    kx, ky, kz = x / angle, y / angle, z / angle
    s, c = math.sin(angle), math.cos(angle)
    k = np.array([[0.0, -kz, ky], [kz, 0.0, -kx], [-ky, kx, 0.0]])
    n = np.array([kx, ky, kz])
    return c * np.eye(3) + s * k + (1.0 - c) * np.outer(n, n)


def _to_vector(r: np.ndarray) -> Triple:
    """The rotation vector of ``r``: axis times angle, angle in [0, pi]."""
    w = 0.5 * np.array([r[2, 1] - r[1, 2], r[0, 2] - r[2, 0], r[1, 0] - r[0, 1]])
    s = float(np.linalg.norm(w))
    c = max(-1.0, min(1.0, (float(np.trace(r)) - 1.0) * 0.5))
    angle = math.atan2(s, c)
    if s > 1e-6 or c > 0.0:
        # sin(a) * axis is w; away from a = pi the quotient is well conditioned,
        # and for tiny angles a / sin(a) tends to 1.
        scale = angle / s if s > 0.0 else 1.0
        return float(w[0] * scale), float(w[1] * scale), float(w[2] * scale)
    # Near a half turn: R + I = 2 n n^T; take the best-conditioned column.
    m = 0.5 * (r + np.eye(3))
    i = int(np.argmax(np.diag(m)))
    n = m[:, i] / math.sqrt(max(m[i, i], 1e-300))
    if s > 0.0 and float(np.dot(n, w)) < 0.0:
        n = -n
    n = n / np.linalg.norm(n)
    return float(n[0] * angle), float(n[1] * angle), float(n[2] * angle)


def _from_euler(rx: float, ry: float, rz: float) -> np.ndarray:
    """R = Rz(rz) Ry(ry) Rx(rx): about the fixed x, then y, then z axis."""
    cx, sx = math.cos(rx), math.sin(rx)
    cy, sy = math.cos(ry), math.sin(ry)
    cz, sz = math.cos(rz), math.sin(rz)
    return np.array([[cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx],
                     [sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx],
                     [-sy, cy * sx, cy * cx]])


def _to_euler(r: np.ndarray) -> Triple:
    ry = math.asin(max(-1.0, min(1.0, -float(r[2, 0]))))
    if abs(float(r[2, 0])) < 1.0 - 1e-12:
        return (math.atan2(float(r[2, 1]), float(r[2, 2])), ry,
                math.atan2(float(r[1, 0]), float(r[0, 0])))
    # Gimbal lock: only rx - rz (or rx + rz) is defined; rz = 0.
    return math.atan2(-float(r[1, 2]), float(r[1, 1])), ry, 0.0


def matrix(values: Triple, form: str) -> np.ndarray:
    """The 3x3 rotation of ``values`` (rx ry rz) read as ``form``, a value of
    the ``rotation`` convention."""
    if form == "rotation_vector":
        return _from_vector(values)
    if form == "euler_xyz_rad":
        return _from_euler(*(float(v) for v in values))
    if form == "euler_xyz_deg":
        return _from_euler(*(math.radians(float(v)) for v in values))
    raise ValueError(f"rotation: unknown form {form!r}")


def triple(r: np.ndarray, form: str) -> Triple:
    """rx ry rz of the rotation ``r`` in ``form`` (the inverse of :func:`matrix`)."""
    if form == "rotation_vector":
        return _to_vector(r)
    if form == "euler_xyz_rad":
        return _to_euler(r)
    if form == "euler_xyz_deg":
        return tuple(math.degrees(a) for a in _to_euler(r))  # type: ignore[return-value]
    raise ValueError(f"rotation: unknown form {form!r}")


def is_rotation(r: np.ndarray, tolerance: float = 1e-6) -> bool:
    """True for a finite 3x3 orthonormal matrix of determinant +1."""
    r = np.asarray(r, dtype=np.float64)
    return (r.shape == (3, 3) and bool(np.isfinite(r).all())
            and bool(np.abs(r.T @ r - np.eye(3)).max() <= tolerance)
            and float(np.linalg.det(r)) > 0.0)
