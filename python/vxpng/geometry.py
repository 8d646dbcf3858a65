"""A camera at work on pictures: undistortion (through OpenCV) and depth
maps as point clouds (NumPy alone).

::

    flat = vxpng.undistort(image, cam)              # as cv2.undistort
    map_x, map_y = vxpng.undistort_maps(cam)        # as cv2.initUndistortRectifyMap
    xyz = vxpng.points(depth, cam)                  # (N, 3) float32 metres
    vxpng.write_ply("cloud.ply", xyz)
"""

from __future__ import annotations

from typing import Any, Optional, Tuple

import numpy as np

from .camera import Camera

__all__ = ["undistort", "undistort_maps", "points"]


def _cv2() -> Any:
    try:
        import cv2
    except ImportError as error:
        raise ImportError("undistorting needs OpenCV (the Debian package python3-opencv); "
                          "without it vxpng gives the camera's K and dist for another tool, "
                          "and points() on the picture as it is") from error
    return cv2


def _check_size(shape: Tuple[int, ...], camera: Camera, what: str) -> None:
    if len(shape) < 2 or (shape[0], shape[1]) != (camera.height, camera.width):
        got = "x".join(str(s) for s in shape[1::-1]) if len(shape) >= 2 else str(shape)
        raise ValueError(f"{what}: a {got} picture does not fit the camera's "
                         f"{camera.width}x{camera.height} image (shape {tuple(shape)}, "
                         f"expected ({camera.height}, {camera.width}))")


def undistort_maps(camera: Camera, m1type: Optional[int] = None) -> Tuple[np.ndarray, np.ndarray]:
    """The maps ``cv2.remap`` takes to undistort a picture of ``camera``:
    ``cv2.initUndistortRectifyMap(K, dist, None, K, size, m1type)``, the new
    camera matrix being K (so the undistorted picture has the same
    intrinsics). ``m1type`` defaults to ``cv2.CV_32FC1`` (two float maps).
    Needs OpenCV (ImportError saying so otherwise)."""
    cv2 = _cv2()
    kind = cv2.CV_32FC1 if m1type is None else m1type
    return cv2.initUndistortRectifyMap(camera.K, camera.dist, None, camera.K, camera.size, kind)


def undistort(image: np.ndarray, camera: Camera) -> np.ndarray:
    """``image`` (H, W) or (H, W, C) as ``camera`` would see it without lens
    distortion: ``cv2.undistort(image, K, dist)``, bilinear, pixels from
    outside the picture black. Needs OpenCV. ValueError when the picture's
    size is not the camera's."""
    cv2 = _cv2()
    image = np.asarray(image)
    _check_size(image.shape, camera, "image")
    return cv2.undistort(image, camera.K, camera.dist)


def _depth_array(depth: Any) -> np.ndarray:
    if isinstance(depth, np.ndarray):
        return depth
    from .file import imread
    return imread(depth)


def points(depth: Any, camera: Camera, *, depth_scale: Optional[float] = None,
           mask_zero: bool = True, undistort: bool = False) -> np.ndarray:
    """The 3D points of a depth map in ``camera``'s frame, metres, as an
    (N, 3) float32 array in row-major pixel order.

    ``depth`` is an (H, W) array of stored depth units (any integer or
    float dtype) or a PNG ``imread`` reads (a path, bytes or a file object:
    a plain 16-bit depth PNG). Each pixel (u, v) of depth d gives
    z = d * scale, x = (u - cx) z / fx, y = (v - cy) z / fy, ``scale``
    being ``depth_scale`` (metres per stored unit) or else the camera's
    (:attr:`Camera.depth_scale`). ``mask_zero`` leaves out pixels of depth
    zero (no measurement), as Open3D's ``create_from_depth_image`` does;
    without it every pixel gives a point. ``undistort`` first maps the depth
    map to the undistorted image (nearest pixel, so depths are never
    blended; needs OpenCV).

    Raises ValueError when the map's size is not the camera's, when there
    is no depth scale or it is not a finite positive number, and for a map
    that is not 2-D or holds non-finite or negative depths."""
    array = _depth_array(depth)
    if array.ndim != 2:
        raise ValueError(f"depth: expected a 2-D depth map, got shape {array.shape}")
    _check_size(array.shape, camera, "depth")
    scale = camera.depth_scale if depth_scale is None else depth_scale
    if scale is None:
        raise ValueError(f"depth_scale: the camera {camera.name} has no depth scale (its data "
                         "format record is missing or gives 0); pass depth_scale= in metres "
                         "per stored unit")
    scale = float(scale)
    if not np.isfinite(scale) or scale <= 0.0:
        raise ValueError(f"depth_scale: {scale} is not a positive number of metres per unit")
    if array.dtype.kind == "f":
        if not np.isfinite(array).all():
            raise ValueError("depth: the map holds values that are not finite (NaN or inf)")
    elif array.dtype.kind not in "ui":
        raise ValueError(f"depth: expected an integer or float depth map, got {array.dtype}")
    if array.dtype.kind in "if" and array.size and array.min() < 0:
        raise ValueError("depth: the map holds negative depths")
    if undistort:
        cv2 = _cv2()
        map_x, map_y = undistort_maps(camera)
        source = array if array.dtype.kind == "u" and array.itemsize <= 2 else \
            array.astype(np.float32)
        array = cv2.remap(source, map_x, map_y, cv2.INTER_NEAREST,
                          borderMode=cv2.BORDER_CONSTANT, borderValue=0)

    height, width = array.shape
    # (u - cx) / fx per column and (v - cy) / fy per row, in float64 then
    # float32: each point costs two float32 products.
    xs = ((np.arange(width, dtype=np.float64) - camera.cx) / camera.fx).astype(np.float32)
    ys = ((np.arange(height, dtype=np.float64) - camera.cy) / camera.fy).astype(np.float32)
    z = np.multiply(array, np.float32(scale), dtype=np.float32)
    out = np.empty((height, width, 3), dtype=np.float32)
    np.multiply(xs[None, :], z, out=out[:, :, 0])
    np.multiply(ys[:, None], z, out=out[:, :, 1])
    out[:, :, 2] = z
    if not mask_zero:
        return out.reshape(-1, 3)
    # The kept points, each 12 bytes moved as one item.
    whole = out.reshape(-1).view(np.dtype((np.void, 12)))
    return whole[array.reshape(-1) != 0].view(np.float32).reshape(-1, 3)
