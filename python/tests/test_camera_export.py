"""Each export read back by its peer's own parser (OpenCV's FileStorage,
ROS's camera_calibration_parsers, Open3D), and the imports from OpenCV and
ROS files into a Camera and so into records."""

from __future__ import annotations

import numpy as np
import pytest

import vxpng
from camera_fixtures import f32, no_user_conventions  # noqa: F401
from conftest import SAMPLE
from vxpng import export

CAMERAS = {"ir": vxpng.Camera(SAMPLE), "tof": vxpng.Camera(SAMPLE, sensor="tof")}
SENSORS = list(CAMERAS)


def written(tmp_path, camera, form):
    path = tmp_path / f"camera{export.suffix(form)}"
    export.write(camera, path, form)
    assert path.read_text(encoding="utf-8") == export.to_text(camera, form)
    return path


@pytest.mark.parametrize("form", ["opencv", "opencv-json"])
@pytest.mark.parametrize("sensor", SENSORS)
def test_opencv_filestorage_reads_it_back(tmp_path, form, sensor):
    cv2 = pytest.importorskip("cv2")
    cam = CAMERAS[sensor]
    fs = cv2.FileStorage(str(written(tmp_path, cam, form)), cv2.FILE_STORAGE_READ)
    assert fs.isOpened()
    assert int(fs.getNode("image_width").real()) == cam.width
    assert int(fs.getNode("image_height").real()) == cam.height
    np.testing.assert_array_equal(fs.getNode("camera_matrix").mat(), cam.K)
    np.testing.assert_array_equal(fs.getNode("distortion_coefficients").mat(), cam.dist[None, :])
    assert fs.getNode("camera_name").string() == cam.name
    assert fs.getNode("distortion_model").string() == "plumb_bob"
    if cam.R is None:
        assert fs.getNode("R").empty() and fs.getNode("T").empty()
    else:
        np.testing.assert_array_equal(fs.getNode("R").mat(), cam.R)
        np.testing.assert_array_equal(fs.getNode("T").mat(), cam.t[:, None])
        assert fs.getNode("extrinsics").string() == cam.extrinsics
    assert fs.getNode("depth_scale").real() == cam.depth_scale
    fs.release()


@pytest.mark.parametrize("sensor", SENSORS)
def test_ros_camera_calibration_parsers_read_it_back(tmp_path, sensor):
    parsers = pytest.importorskip("camera_calibration_parsers")
    cam = CAMERAS[sensor]
    result = parsers.readCalibration(str(written(tmp_path, cam, "ros")))
    assert result is not None
    name, info = result
    assert name == cam.name
    assert (info.width, info.height) == (cam.width, cam.height)
    assert info.distortion_model == "plumb_bob"
    assert list(info.K) == cam.K.ravel().tolist()
    assert list(info.D) == cam.dist.tolist()
    assert list(info.R) == np.eye(3).ravel().tolist()
    assert list(info.P) == np.hstack([cam.K, np.zeros((3, 1))]).ravel().tolist()


@pytest.mark.parametrize("sensor", SENSORS)
def test_open3d_reads_the_pinhole_intrinsic(tmp_path, sensor):
    o3d = pytest.importorskip("open3d")
    cam = CAMERAS[sensor]
    intrinsic = o3d.io.read_pinhole_camera_intrinsic(str(written(tmp_path, cam, "open3d")))
    assert (intrinsic.width, intrinsic.height) == (cam.width, cam.height)
    np.testing.assert_array_equal(intrinsic.intrinsic_matrix, cam.K)


def test_the_json_form_holds_every_figure():
    import json
    cam = CAMERAS["ir"]
    doc = json.loads(export.to_text(cam, "json"))
    assert export.to_text(cam, "json").count("\n") == 1
    assert doc["K"] == cam.K.tolist() and doc["t"] == cam.t.tolist()
    assert doc["frame"] == ["ir", "projector"] and doc["units"]["t"] == "m"
    assert doc["file"] == str(SAMPLE)
    assert doc["conventions"] == dict(vxpng.conventions())
    assert json.loads(export.to_text(CAMERAS["tof"], "json"))["R"] is None


def test_forms_and_their_files():
    assert [export.suffix(f) for f in export.FORMS] == [
        ".yaml", ".camera.json", ".yaml", ".camera.json", ".camera.json"]
    with pytest.raises(ValueError, match="unknown form 'xml'; known: opencv, opencv-json"):
        export.to_text(CAMERAS["ir"], "xml")


# Imports.

@pytest.mark.parametrize("form", ["opencv", "opencv-json"])
@pytest.mark.parametrize("sensor", SENSORS)
def test_our_opencv_files_import_back_equal(tmp_path, form, sensor):
    pytest.importorskip("cv2")
    cam = CAMERAS[sensor]
    back = export.from_opencv(written(tmp_path, cam, form), sensor=sensor)
    assert back == cam and back.name == cam.name


@pytest.mark.parametrize("sensor", SENSORS)
def test_our_ros_files_import_back(tmp_path, sensor):
    pytest.importorskip("yaml")
    cam = CAMERAS[sensor]
    back = export.from_ros(written(tmp_path, cam, "ros"), sensor=sensor)
    np.testing.assert_array_equal(back.K, cam.K)
    np.testing.assert_array_equal(back.dist, cam.dist)
    assert back.size == cam.size and back.name == cam.name


def test_an_opencv_calibration_goes_into_an_annotated_png(tmp_path):
    """A file as OpenCV's stereo calibration writes it (T in the pattern's
    millimetres, 8 coefficients of which the last three are zero)."""
    cv2 = pytest.importorskip("cv2")
    k = np.array([[612.3456789, 0, 331.2345678], [0, 611.9876543, 242.3456789], [0, 0, 1]])
    dist = np.array([[-0.0412345678, 0.1187654321, 3.1e-4, -2.2e-4, -0.0615, 0, 0, 0]])
    r = cv2.Rodrigues(np.array([0.01, -0.02, 0.003]))[0]
    t = np.array([[-50.123456], [0.25], [-0.125]])
    path = tmp_path / "stereo.yml"
    fs = cv2.FileStorage(str(path), cv2.FILE_STORAGE_WRITE)
    for key, value in (("image_width", 640), ("image_height", 480), ("camera_matrix", k),
                       ("distortion_coefficients", dist), ("R", r), ("T", t)):
        fs.write(key, value)
    fs.release()
    cam = export.from_opencv(path, t_unit="mm")
    np.testing.assert_allclose(cam.t, t.ravel() * 1e-3, rtol=1e-15)
    assert cam.name == "stereo" and cam.filename == str(path)
    dst = tmp_path / "calibrated.png"
    vxpng.annotate(SAMPLE, {**vxpng.immeta(SAMPLE), **cam.to_records()}, dst)
    back = vxpng.Camera(dst)
    np.testing.assert_array_equal(back.K, f32(k))
    np.testing.assert_array_equal(back.dist, f32(dist.ravel()[:5]))
    np.testing.assert_array_equal(back.t, f32(t.ravel()) * 1e-3)
    np.testing.assert_allclose(back.R, r, atol=1e-7)
    assert vxpng.immeta(dst)["EXTERNAL_INFO"]["tx"] == float(np.float32(-50.123456))


def _opencv_file(tmp_path, cv2, **entries):
    path = tmp_path / "calib.yml"
    fs = cv2.FileStorage(str(path), cv2.FILE_STORAGE_WRITE)
    base = {"image_width": 640, "image_height": 480, "camera_matrix": np.eye(3) * [500, 500, 1]}
    base.update(entries)
    for key, value in base.items():
        if value is not None:
            fs.write(key, value)
    fs.release()
    return path


@pytest.mark.parametrize("entries,words", [
    ({"camera_matrix": None}, "calib.yml: camera_matrix: the key is missing"),
    ({"image_width": None}, "image_width: the key is missing"),
    ({"image_width": 640.5}, "image_width: expected an integer"),
    ({"camera_matrix": np.diag([500.0, 0.0, 1.0])}, "fy 0.0: a focal length"),
    ({"camera_matrix": np.zeros((3, 3))}, r"\[fx 0 cx; 0 fy cy; 0 0 1\]"),
    ({"distortion_coefficients": np.ones((1, 8))}, "not plumb_bob"),
    ({"distortion_model": "rational_polynomial"}, "'rational_polynomial': a distortion model"),
    ({"R": np.eye(3)}, "give both or neither"),
])
def test_opencv_files_that_cannot_be_a_camera(tmp_path, entries, words):
    cv2 = pytest.importorskip("cv2")
    path = _opencv_file(tmp_path, cv2, **entries)
    with pytest.raises(vxpng.CameraError, match=words):
        export.from_opencv(path)


def test_a_file_that_is_no_filestorage(tmp_path):
    pytest.importorskip("cv2")
    path = tmp_path / "not.yml"
    path.write_text("this is: [not, closed\n", encoding="utf-8")
    with pytest.raises(vxpng.CameraError, match="not.yml: not an OpenCV FileStorage file"):
        export.from_opencv(path)
    with pytest.raises(FileNotFoundError):
        export.from_opencv(tmp_path / "missing.yml")


ROS = """image_width: 640
image_height: 480
camera_name: narrow_stereo
camera_matrix:
  rows: 3
  cols: 3
  data: [500.5, 0, 320.25, 0, 501.5, 240.75, 0, 0, 1]
distortion_model: plumb_bob
distortion_coefficients:
  rows: 1
  cols: 5
  data: [-0.1, 0.05, 0.001, -0.002, 0]
rectification_matrix:
  rows: 3
  cols: 3
  data: [1, 0, 0, 0, 1, 0, 0, 0, 1]
projection_matrix:
  rows: 3
  cols: 4
  data: [500.5, 0, 320.25, 0, 0, 501.5, 240.75, 0, 0, 0, 1, 0]
"""


def test_a_ros_camera_info_goes_into_records(tmp_path):
    pytest.importorskip("yaml")
    path = tmp_path / "narrow.yaml"
    path.write_text(ROS, encoding="utf-8")
    cam = export.from_ros(path)
    assert cam.name == "narrow_stereo" and cam.size == (640, 480)
    assert cam.dist.tolist() == [-0.1, 0.05, 0.001, -0.002, 0.0]
    records = cam.to_records()
    assert records["IR_SENSOR_INFO"]["fx"] == 500.5
    assert records["DISTORTION_INFO"]["disto_data"]["t2"] == -0.002
    assert "EXTERNAL_INFO" not in records


@pytest.mark.parametrize("old,new,words", [
    ("distortion_model: plumb_bob", "distortion_model: equidistant",
     "'equidistant': a distortion model the toolkit does not know"),
    ("image_width: 640", "image_width: wide", "image_width: expected an integer"),
    ("  data: [500.5, 0, 320.25, 0, 501.5, 240.75, 0, 0, 1]", "  data: [500.5, 0, 320.25]",
     "camera_matrix: expected 9 values, got 3"),
    ("camera_matrix:", "camera_matrices:", "camera_matrix: the key is missing"),
    ("image_width: 640", "image_width: [640", "not a YAML file"),
])
def test_ros_files_that_cannot_be_a_camera(tmp_path, old, new, words):
    pytest.importorskip("yaml")
    path = tmp_path / "bad.yaml"
    path.write_text(ROS.replace(old, new, 1), encoding="utf-8")
    with pytest.raises(vxpng.CameraError, match=words) as caught:
        export.from_ros(path)
    assert str(caught.value).startswith(str(path))


def test_from_text_reads_each_form_as_its_file_reads(tmp_path):
    """A file's content gives the camera its file gives: OpenCV FileStorage
    told from ROS camera_info by the content alone."""
    pytest.importorskip("cv2")
    for sensor, cam in CAMERAS.items():
        for form, read in (("opencv", export.from_opencv), ("opencv-json", export.from_opencv),
                           ("ros", export.from_ros)):
            path = written(tmp_path, cam, form)
            expected = read(path, sensor=sensor)
            for data in (path.read_bytes(), path.read_text(encoding="utf-8"),
                         b"\xef\xbb\xbf\n" + path.read_bytes()):
                got = export.from_text(data, "given.yml", sensor=sensor)
                assert got == expected and got.depth_scale == expected.depth_scale, (form, sensor)
                assert got.filename == "given.yml"


@pytest.mark.parametrize("data,words", [
    (b"\xff\xfe%YAML", "given.yml: not a calibration file: byte 0 is not UTF-8 text"),
    (b"%YAML:1.0\nimage_width: [", "given.yml: not an OpenCV FileStorage file"),
    (b"<?xml version='1.0'?><opencv_storage><image_width>4</image_width></opencv_storage>",
     "given.yml: image_height: the key is missing"),
    (b"image_width: 4\n", "given.yml: image_height: the key is missing"),
    (b"", "given.yml: not a camera_info file: expected a mapping of keys"),
])
def test_from_text_that_is_no_calibration(data, words):
    pytest.importorskip("cv2")
    with pytest.raises(vxpng.CameraError) as caught:
        export.from_text(data, "given.yml")
    assert str(caught.value).startswith(words), str(caught.value)
