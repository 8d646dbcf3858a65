"""Geometry: undistort and its maps equal OpenCV's on the same camera,
points equal Open3D's create_from_depth_image, write_ply read back by
Open3D and by the plain reader; bad input refused with no file written."""

from __future__ import annotations

import builtins
import sys

import numpy as np
import pytest

import vxpng
from camera_fixtures import no_user_conventions  # noqa: F401
from conftest import SAMPLE

IR = vxpng.Camera(SAMPLE)
TOF = vxpng.Camera(SAMPLE, sensor="tof")


def depth_map(camera, seed=3, zeros=0.2, high=16000):
    rng = np.random.default_rng(seed)
    depth = rng.integers(1, high, (camera.height, camera.width), dtype=np.uint16)
    depth[rng.random(depth.shape) < zeros] = 0
    return depth


# Undistortion.

def test_undistort_and_its_maps_equal_opencvs():
    cv2 = pytest.importorskip("cv2")
    picture = vxpng.imread(SAMPLE)
    expected = cv2.undistort(picture, IR.K, IR.dist)
    np.testing.assert_array_equal(vxpng.undistort(picture, IR), expected)
    map_x, map_y = vxpng.undistort_maps(IR)
    ex, ey = cv2.initUndistortRectifyMap(IR.K, IR.dist, None, IR.K, (640, 480), cv2.CV_32FC1)
    np.testing.assert_array_equal(map_x, ex)
    np.testing.assert_array_equal(map_y, ey)
    # cv2.undistort remaps through the fixed-point maps.
    fixed = vxpng.undistort_maps(IR, cv2.CV_16SC2)
    assert fixed[0].dtype == np.int16 and fixed[0].shape == (480, 640, 2)
    np.testing.assert_array_equal(cv2.remap(picture, *fixed, cv2.INTER_LINEAR), expected)
    colour = np.dstack([picture] * 3)
    np.testing.assert_array_equal(vxpng.undistort(colour, IR),
                                  cv2.undistort(colour, IR.K, IR.dist))


def test_undistort_refuses_a_picture_of_another_size():
    pytest.importorskip("cv2")
    with pytest.raises(ValueError, match="a 320x240 picture does not fit the camera's 640x480"):
        vxpng.undistort(np.zeros((240, 320), np.uint16), IR)


def test_without_opencv_undistort_says_what_to_install(monkeypatch):
    real_import = builtins.__import__

    def no_cv2(name, *args, **kwargs):
        if name == "cv2":
            raise ImportError("No module named 'cv2'")
        return real_import(name, *args, **kwargs)
    monkeypatch.delitem(sys.modules, "cv2", raising=False)
    monkeypatch.setattr(builtins, "__import__", no_cv2)
    with pytest.raises(ImportError, match="needs OpenCV \\(the Debian package python3-opencv\\)"):
        vxpng.undistort(np.zeros((480, 640), np.uint16), IR)
    with pytest.raises(ImportError, match="python3-opencv"):
        vxpng.undistort_maps(IR)
    # Points need no OpenCV unless undistorted.
    assert vxpng.points(depth_map(TOF), TOF).shape[1] == 3


# Points.

def open3d_points(o3d, depth, camera, scale):
    intrinsic = o3d.camera.PinholeCameraIntrinsic(camera.width, camera.height, camera.fx,
                                                  camera.fy, camera.cx, camera.cy)
    cloud = o3d.geometry.PointCloud.create_from_depth_image(
        o3d.geometry.Image(depth), intrinsic, depth_scale=1.0 / scale, depth_trunc=1e9)
    return np.asarray(cloud.points)


@pytest.mark.parametrize("camera,scale", [(TOF, None), (IR, None), (IR, 0.0005)],
                         ids=["tof", "ir", "ir-scale"])
def test_points_equal_open3ds(camera, scale):
    o3d = pytest.importorskip("open3d")
    depth = depth_map(camera)
    ours = vxpng.points(depth, camera, depth_scale=scale)
    assert ours.dtype == np.float32 and ours.shape == (np.count_nonzero(depth), 3)
    theirs = open3d_points(o3d, depth, camera, scale or camera.depth_scale)
    assert theirs.shape == ours.shape
    np.testing.assert_allclose(ours, theirs, rtol=1e-6, atol=0)


def test_points_by_the_formula_and_without_the_mask():
    depth = np.array([[0, 1000], [2000, 4000]], np.uint16)
    cam = vxpng.Camera.from_parameters(2, 2, [[100, 0, 0.5], [0, 200, 0.25], [0, 0, 1]],
                                       depth_scale=1e-3)
    expected = [[(1 - 0.5) * 1.0 / 100, (0 - 0.25) * 1.0 / 200, 1.0],
                [(0 - 0.5) * 2.0 / 100, (1 - 0.25) * 2.0 / 200, 2.0],
                [(1 - 0.5) * 4.0 / 100, (1 - 0.25) * 4.0 / 200, 4.0]]
    np.testing.assert_allclose(vxpng.points(depth, cam), expected, rtol=1e-6)
    every = vxpng.points(depth, cam, mask_zero=False)
    assert every.shape == (4, 3) and every[0].tolist() == [0.0, 0.0, 0.0]
    np.testing.assert_allclose(every[1:], expected, rtol=1e-6)
    # Float depth maps in stored units too.
    np.testing.assert_allclose(vxpng.points(depth.astype(np.float32), cam), expected, rtol=1e-6)


def test_points_from_a_plain_depth_png(tmp_path):
    cv2 = pytest.importorskip("cv2")
    depth = depth_map(TOF)
    path = tmp_path / "depth.png"
    assert cv2.imwrite(str(path), depth)
    np.testing.assert_array_equal(vxpng.points(path, TOF), vxpng.points(depth, TOF))
    np.testing.assert_array_equal(vxpng.points(path.read_bytes(), TOF), vxpng.points(depth, TOF))


def test_points_undistorted_are_the_nearest_remapped_depths():
    cv2 = pytest.importorskip("cv2")
    depth = depth_map(IR, zeros=0.0, high=3000)
    map_x, map_y = vxpng.undistort_maps(IR)
    flat = cv2.remap(depth, map_x, map_y, cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT,
                     borderValue=0)
    ours = vxpng.points(depth, IR, undistort=True)
    np.testing.assert_array_equal(ours, vxpng.points(flat, IR))
    # Nearest: every depth is one of the map's, never a blend.
    assert set(np.unique(ours[:, 2] / np.float32(IR.depth_scale)).round().astype(int)) <= \
        set(np.unique(depth).tolist())


@pytest.mark.parametrize("depth,kwargs,words", [
    (np.zeros((480, 640), np.uint16), {}, "a 640x480 picture does not fit the camera's 320x240"),
    (np.zeros((240, 320, 3), np.uint16), {}, "expected a 2-D depth map"),
    (np.full((240, 320), np.nan, np.float32), {}, "not finite"),
    (np.full((240, 320), -1, np.int32), {}, "negative depths"),
    (np.zeros((240, 320), np.uint16), {"depth_scale": 0.0}, "not a positive number"),
    (np.zeros((240, 320), np.uint16), {"depth_scale": float("nan")}, "not a positive number"),
    (np.zeros((240, 320), bool), {}, "integer or float depth map"),
])
def test_points_refuses_bad_input(depth, kwargs, words):
    with pytest.raises(ValueError, match=words):
        vxpng.points(depth, TOF, **kwargs)


def test_points_without_a_depth_scale_says_how_to_give_one():
    records = {k: v for k, v in vxpng.immeta(SAMPLE).items() if k != "TOF_DATA_INFO"}
    records["TOF_DATA_INFO"] = dict(vxpng.immeta(SAMPLE)["TOF_DATA_INFO"], depth_unit=0.0)
    cam = vxpng.Camera(records, "tof")
    assert cam.depth_scale is None
    with pytest.raises(ValueError, match="has no depth scale .* pass depth_scale="):
        vxpng.points(depth_map(TOF), cam)
    assert vxpng.points(depth_map(TOF), cam, depth_scale=1e-3).shape[1] == 3


# PLY.

def test_write_ply_is_read_back_equal(tmp_path):
    o3d = pytest.importorskip("open3d")
    xyz = vxpng.points(depth_map(TOF), TOF)
    rng = np.random.default_rng(1)
    rgb = rng.integers(0, 256, xyz.shape, dtype=np.uint8)
    for colors in (None, rgb, rgb / 255.0):
        path = tmp_path / "cloud.ply"
        vxpng.write_ply(path, xyz, colors)
        cloud = o3d.io.read_point_cloud(str(path))
        np.testing.assert_array_equal(np.asarray(cloud.points), xyz.astype(np.float64))
        points, read_rgb = vxpng.read_ply(path)
        np.testing.assert_array_equal(points, xyz)
        if colors is None:
            assert not cloud.has_colors() and read_rgb is None
        else:
            np.testing.assert_array_equal(read_rgb, rgb)
            np.testing.assert_allclose(np.asarray(cloud.colors), rgb / 255.0, atol=1e-12)
    assert path.read_bytes().startswith(b"ply\nformat binary_little_endian 1.0\n")


def test_an_empty_cloud_is_a_valid_file(tmp_path):
    vxpng.write_ply(tmp_path / "empty.ply", np.zeros((0, 3), np.float32))
    points, colors = vxpng.read_ply(tmp_path / "empty.ply")
    assert points.shape == (0, 3) and colors is None


@pytest.mark.parametrize("points,colors,words", [
    (np.zeros((5, 2)), None, r"expected an \(N, 3\) array"),
    (np.array([[0.0, np.nan, 1.0]]), None, "not finite"),
    (np.zeros((5, 3)), np.zeros((4, 3), np.uint8), "one RGB per point"),
    (np.zeros((1, 3)), np.array([[0.0, 1.5, 0.0]]), r"lie in \[0, 1\]"),
    (np.zeros((1, 3)), np.array([[0, 300, 0]]), "expected uint8"),
])
def test_write_ply_refuses_bad_arrays_and_writes_nothing(tmp_path, points, colors, words):
    path = tmp_path / "cloud.ply"
    path.write_bytes(b"old")
    with pytest.raises(ValueError, match=words):
        vxpng.write_ply(path, points, colors)
    assert path.read_bytes() == b"old"
    assert [p.name for p in tmp_path.iterdir()] == ["cloud.ply"]


def test_read_ply_refuses_other_layouts(tmp_path):
    path = tmp_path / "ascii.ply"
    path.write_bytes(b"ply\nformat ascii 1.0\nelement vertex 0\nend_header\n")
    with pytest.raises(ValueError, match="not a binary little-endian PLY"):
        vxpng.read_ply(path)
