"""vxpng-camera: one camera per file printed or written beside it, the
point cloud of a depth map, and every failure a named line, status 1 (2 for
usage), with no file written for it."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vxpng
from camera_fixtures import DELETE, changed, no_user_conventions  # noqa: F401
from conftest import SAMPLE
from vxpng import export

# The build tree's wrapper script (as installed, less its mode bits), else
# the module.
TOOL = os.environ.get("VXPNG_CAMERA_TOOL")
COMMAND = [sys.executable, TOOL] if TOOL else [sys.executable, "-m", "vxpng.camera_cli"]


def run(*args, cwd=None, env=None):
    done = subprocess.run(COMMAND + [str(a) for a in args], capture_output=True, text=True,
                          cwd=cwd, env=env)
    return done.returncode, done.stdout, done.stderr


def files_in(directory):
    return sorted(p.name for p in directory.iterdir())


def test_prints_the_opencv_form_by_default():
    status, out, err = run(SAMPLE)
    assert (status, err) == (0, "")
    assert out == export.to_text(vxpng.Camera(SAMPLE), "opencv")


@pytest.mark.parametrize("form", export.FORMS)
@pytest.mark.parametrize("sensor", ["ir", "tof"])
def test_every_form_and_sensor(form, sensor):
    status, out, err = run(SAMPLE, "--sensor", sensor, "--to", form)
    assert (status, err) == (0, "")
    assert out == export.to_text(vxpng.Camera(SAMPLE, sensor), form)


def test_one_camera_per_file_in_order(tmp_path):
    other = tmp_path / "other.png"
    vxpng.imwrite(other, np.zeros((1, 1), np.uint16),
                  changed("IR_SENSOR_INFO.fx", 600.0))
    status, out, err = run(SAMPLE, other, SAMPLE, "--to", "json")
    assert (status, err) == (0, "")
    lines = out.splitlines()
    assert [line.count('"K": [[') for line in lines] == [1, 1, 1]
    assert [json.loads(line)["file"] for line in lines] == [str(SAMPLE), str(other), str(SAMPLE)]
    assert '[[600.0, 0.0' in lines[1] and lines[0] == lines[2]


def test_write_puts_each_camera_beside_its_file(tmp_path):
    cv2 = pytest.importorskip("cv2")
    first, second = tmp_path / "a.png", tmp_path / "b.png"
    shutil.copy(SAMPLE, first)
    shutil.copy(SAMPLE, second)
    status, out, err = run("--write", first, second)
    assert (status, out, err) == (0, "", "")
    assert files_in(tmp_path) == ["a.png", "a.yaml", "b.png", "b.yaml"]
    fs = cv2.FileStorage(str(tmp_path / "a.yaml"), cv2.FILE_STORAGE_READ)
    np.testing.assert_array_equal(fs.getNode("camera_matrix").mat(), vxpng.Camera(SAMPLE).K)
    fs.release()
    status, _, _ = run("--write", "--to", "open3d", "--sensor", "tof", first)
    assert status == 0 and (tmp_path / "a.camera.json").exists()
    assert "a.json" not in files_in(tmp_path)


def test_a_failing_file_is_named_and_the_others_are_done(tmp_path):
    good = tmp_path / "good.png"
    shutil.copy(SAMPLE, good)
    bad = tmp_path / "bad.png"
    vxpng.imwrite(bad, np.zeros((1, 1), np.uint16), changed("IR_SENSOR_INFO", DELETE))
    plain = tmp_path / "plain.png"
    plain.write_bytes(b"not a png")
    status, out, err = run("--write", bad, tmp_path / "missing.png", plain, good)
    assert status == 1 and out == ""
    assert err.splitlines() == [
        f"vxpng-camera: {bad}: IR_SENSOR_INFO: the record is missing; the IR camera needs it "
        "for its camera matrix",
        f"vxpng-camera: {tmp_path / 'missing.png'}: No such file or directory",
        f"vxpng-camera: {plain}: " + err.splitlines()[2].split(f"{plain}: ", 1)[1],
    ]
    assert files_in(tmp_path) == ["bad.png", "good.png", "good.yaml", "plain.png"]


@pytest.mark.parametrize("path,value,words", [
    ("IR_SENSOR_INFO.fx", 0.0, "IR_SENSOR_INFO.fx: fx 0.0: a focal length must be finite"),
    ("IR_SENSOR_INFO.fy", float("nan"), "IR_SENSOR_INFO.fy: nan is not a finite value"),
    ("DISTORTION_INFO.DISTO_MODEL_TYPE.disto_model", 2,
     "DISTORTION_INFO.DISTO_MODEL_TYPE.disto_model: 2 is a distortion model the toolkit does "
     "not know"),
])
def test_unusable_calibrations_write_nothing(tmp_path, path, value, words):
    bad = tmp_path / "bad.png"
    vxpng.imwrite(bad, np.zeros((1, 1), np.uint16), changed(path, value))
    status, out, err = run("--write", "--to", "ros", bad)
    assert (status, out) == (1, "")
    assert err == f"vxpng-camera: {bad}: {words}\n" or err.startswith(f"vxpng-camera: {bad}: "
                                                                      f"{words}")
    assert files_in(tmp_path) == ["bad.png"]


@pytest.mark.parametrize("text,words", [
    ('lenght_unit = "m"\n', "line 1: unknown convention 'lenght_unit'"),
    ("length_unit = 1\n", "line 1: length_unit: expected a string, got int 1"),
    ('length_unit = "inch"\n', "length_unit: 'inch' is not allowed"),
])
def test_a_bad_conventions_file_is_named_and_nothing_written(tmp_path, text, words):
    conv = tmp_path / "conv.toml"
    conv.write_text(text, encoding="utf-8")
    capture = tmp_path / "c.png"
    shutil.copy(SAMPLE, capture)
    for args in (["--conventions", conv], []):
        env = dict(os.environ, VXPNG_CONVENTIONS=str(conv))
        status, out, err = run("--write", *args, capture, env=env)
        assert (status, out) == (1, "")
        assert err.startswith(f"vxpng-camera: {conv}, ") and words in err
    assert files_in(tmp_path) == ["c.png", "conv.toml"]


def test_conventions_decide_the_export(tmp_path):
    conv = tmp_path / "conv.toml"
    conv.write_text('length_unit = "m"\n', encoding="utf-8")
    status, out, _ = run("--to", "json", "--conventions", conv, SAMPLE)
    assert status == 0 and '"t": [-40.0' in out


@pytest.mark.parametrize("args,words", [
    ([], "expected FILE... or --points DEPTH.png"),
    (["--to", "xml", SAMPLE], "argument --to: invalid choice: 'xml'"),
    (["--sensor", "rgb", SAMPLE], "argument --sensor: invalid choice: 'rgb'"),
    (["--points", SAMPLE], "--points needs -o CLOUD.ply"),
    (["--points", SAMPLE, "-o", "x.ply", SAMPLE], "--points takes no FILE arguments"),
    (["--camera", SAMPLE, SAMPLE], "--camera goes with --points"),
    (["--frobnicate", SAMPLE], "unrecognized arguments: --frobnicate"),
])
def test_usage_errors(args, words):
    status, out, err = run(*args)
    assert (status, out) == (2, "")
    lines = err.splitlines()
    assert words in lines[0] and lines[0].startswith("vxpng-camera: ")
    assert lines[-1] == "Try 'vxpng-camera --help' for more information."


def test_help_and_version():
    status, out, err = run("--help")
    assert (status, err) == (0, "") and out.startswith("usage: vxpng-camera ")
    assert "Exit status: 0 on success, 1" in out
    assert run("--version") == (0, f"vxpng-camera {vxpng.__version__}\n", "")


# Point clouds.

def depth_file(tmp_path, cv2, camera, name="depth.png", shape=None):
    rng = np.random.default_rng(5)
    depth = rng.integers(0, 8000, shape or (camera.height, camera.width), dtype=np.uint16)
    path = tmp_path / name
    assert cv2.imwrite(str(path), depth)
    return path, depth


def test_points_writes_the_cloud(tmp_path):
    cv2 = pytest.importorskip("cv2")
    tof = vxpng.Camera(SAMPLE, "tof")
    path, depth = depth_file(tmp_path, cv2, tof)
    cloud = tmp_path / "cloud.ply"
    status, out, err = run("--points", path, "--camera", SAMPLE, "--sensor", "tof", "-o", cloud)
    assert (status, out, err) == (0, "", "")
    np.testing.assert_array_equal(vxpng.read_ply(cloud)[0], vxpng.points(depth, tof))
    status, _, _ = run("--points", path, "--camera", SAMPLE, "--sensor", "tof", "-o", cloud,
                       "--depth-scale", "0.001", "--keep-zero")
    assert status == 0
    np.testing.assert_array_equal(vxpng.read_ply(cloud)[0],
                                  vxpng.points(depth, tof, depth_scale=1e-3, mask_zero=False))


def test_points_undistorted(tmp_path):
    cv2 = pytest.importorskip("cv2")
    ir = vxpng.Camera(SAMPLE)
    path, depth = depth_file(tmp_path, cv2, ir)
    cloud = tmp_path / "cloud.ply"
    status, _, err = run("--points", path, "--camera", SAMPLE, "--undistort", "-o", cloud)
    assert (status, err) == (0, "")
    np.testing.assert_array_equal(vxpng.read_ply(cloud)[0],
                                  vxpng.points(depth, ir, undistort=True))


def test_points_of_an_annotated_depth_map_need_no_camera(tmp_path):
    o3d = pytest.importorskip("open3d")
    cam = vxpng.Camera(SAMPLE)
    depth = np.full((480, 640), 1500, np.uint16)
    path = tmp_path / "annotated.png"
    vxpng.imwrite(path, depth, vxpng.immeta(SAMPLE))
    status, _, err = run("--points", path, "-o", tmp_path / "cloud.ply")
    assert (status, err) == (0, "")
    cloud = o3d.io.read_point_cloud(str(tmp_path / "cloud.ply"))
    np.testing.assert_allclose(np.asarray(cloud.points), vxpng.points(depth, cam), rtol=0)


def test_points_of_a_map_that_does_not_fit_writes_nothing(tmp_path):
    cv2 = pytest.importorskip("cv2")
    path, _ = depth_file(tmp_path, cv2, None, shape=(240, 320))
    status, out, err = run("--points", path, "--camera", SAMPLE, "-o", tmp_path / "cloud.ply")
    assert (status, out) == (1, "")
    assert err == (f"vxpng-camera: {path}: depth: a 320x240 picture does not fit the camera's "
                   "640x480 image (shape (240, 320), expected (480, 640))\n")
    assert files_in(tmp_path) == ["depth.png"]
    status, _, err = run("--points", tmp_path / "none.png", "--camera", SAMPLE, "-o",
                         tmp_path / "cloud.ply")
    assert status == 1 and "none.png: No such file or directory" in err
    assert files_in(tmp_path) == ["depth.png"]


def test_points_of_a_plain_depth_map_ask_for_its_camera(tmp_path):
    cv2 = pytest.importorskip("cv2")
    path, _ = depth_file(tmp_path, cv2, None, shape=(240, 320))
    status, out, err = run("--points", path, "-o", tmp_path / "cloud.ply")
    assert (status, out) == (1, "")
    assert err == (f"vxpng-camera: {path}: no calibration records in the depth map; give its "
                   "camera with --camera CALIB.png\n")
    assert files_in(tmp_path) == ["depth.png"]


def test_an_output_that_cannot_be_written_is_named(tmp_path):
    missing = tmp_path / "no" / "cloud.ply"
    tof_depth = tmp_path / "depth.png"
    vxpng.imwrite(tof_depth, np.ones((240, 320), np.uint16), vxpng.immeta(SAMPLE))
    status, out, err = run("--points", tof_depth, "--sensor", "tof", "-o", missing)
    assert (status, out) == (1, "")
    assert err == f"vxpng-camera: {missing}: No such file or directory\n"
    assert files_in(tmp_path) == ["depth.png"]
