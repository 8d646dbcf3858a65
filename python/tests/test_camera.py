"""vxpng.Camera: the sample's two sensors under the conventions, every
source form, clear errors naming the record, and the round trip through
imwrite and annotate exact to 32-bit floats."""

from __future__ import annotations

import io
import math

import numpy as np
import pytest

import vxpng
from camera_fixtures import DELETE, RECORDS, changed, f32, no_user_conventions  # noqa: F401
from conftest import SAMPLE, plain_png
from vxpng import rotation

EXT = RECORDS["EXTERNAL_INFO"]
RVEC = (EXT["rx"], EXT["ry"], EXT["rz"])


def test_the_sample_ir_camera_in_si_units():
    cam = vxpng.Camera(SAMPLE)
    assert (cam.sensor, cam.width, cam.height, cam.size) == ("ir", 640, 480, (640, 480))
    assert cam.K.tolist() == [[570.25, 0, 319.75], [0, 570.5, 241.125], [0, 0, 1]]
    assert (cam.fx, cam.fy, cam.cx, cam.cy) == (570.25, 570.5, 319.75, 241.125)
    d = RECORDS["DISTORTION_INFO"]["disto_data"]
    assert cam.dist.tolist() == [d["k1"], d["k2"], d["t1"], d["t2"], d["k3"]]
    assert cam.distortion_model == "plumb_bob"
    assert cam.frame == ("ir", "projector")
    assert cam.extrinsics == "X_projector = R X_ir + t (t in metres)"
    np.testing.assert_allclose(cam.t, [-0.04, 0.15e-3, -0.2e-3], rtol=1e-7)
    assert cam.baseline == pytest.approx(0.04) and cam.depth_scale == pytest.approx(1e-3)
    assert cam.pixel_size == pytest.approx(3e-6)
    assert rotation.is_rotation(cam.R)
    assert cam.name == "VX200_000137_ir"
    assert cam.K.dtype == np.float64 and not cam.K.flags.writeable
    inverse_r, inverse_t = cam.inverse_extrinsics()
    np.testing.assert_allclose(inverse_r @ (cam.R @ [1.0, 2.0, 3.0] + cam.t) + inverse_t,
                               [1.0, 2.0, 3.0], atol=1e-12)


@pytest.mark.parametrize("width, height, fx, fy, cx, cy, pixel, lengths, view", [
    # A centred principal point: 2 atan(w / 2 fx) each way.
    (640, 480, 320.0, 240.0, 320.0, 240.0, 2e-6, (0.64e-3, 0.48e-3), (90.0, 90.0)),
    # Off centre: the two sides' angles added, not twice the wider one.
    (100, 100, 100.0, 100.0, 0.0, 50.0, None, None, (45.0, 2 * math.degrees(math.atan(0.5)))),
])
def test_focal_lengths_and_field_of_view(width, height, fx, fy, cx, cy, pixel, lengths, view):
    cam = vxpng.Camera.from_parameters(width, height, [[fx, 0, cx], [0, fy, cy], [0, 0, 1]],
                                       pixel_size=pixel)
    assert cam.focal_lengths == (None if lengths is None else pytest.approx(lengths))
    assert [math.degrees(a) for a in cam.field_of_view] == pytest.approx(view)


def test_the_sample_tof_camera():
    cam = vxpng.Camera(SAMPLE, sensor="tof")
    assert (cam.width, cam.height) == (320, 240)
    assert cam.K.tolist() == [[215.5, 0, 159.5], [0, 215.25, 119.75], [0, 0, 1]]
    assert cam.dist.tolist() == [0.0] * 5 and cam.distortion_model == "plumb_bob"
    assert cam.R is None and cam.t is None and cam.frame is None and cam.extrinsics is None
    assert cam.depth_scale == pytest.approx(0.25e-3) and cam.baseline == pytest.approx(0.04)
    assert cam.pixel_size is None and cam.name == "VX200_000137_tof"


def test_the_rotation_vector_is_opencvs_rodrigues():
    cv2 = pytest.importorskip("cv2")
    cam = vxpng.Camera(SAMPLE)
    np.testing.assert_allclose(cam.R, cv2.Rodrigues(np.array(RVEC))[0], rtol=0, atol=1e-15)


@pytest.mark.parametrize("vector", [(0, 0, 0), (1e-9, 0, 0), (0.3, -0.2, 0.1), (0, 0, 3.0),
                                    (2.0, 2.0, -1.0), (0, math.pi, 0), (1.8, 1.8, 1.8),
                                    (math.pi - 1e-7, 0, 0)])
def test_rotation_vectors_both_ways(vector):
    cv2 = pytest.importorskip("cv2")
    r = rotation.matrix(vector, "rotation_vector")
    np.testing.assert_allclose(r, cv2.Rodrigues(np.array(vector, dtype=np.float64))[0],
                               atol=1e-12)
    np.testing.assert_allclose(rotation.matrix(rotation.triple(r, "rotation_vector"),
                                               "rotation_vector"), r, atol=1e-9)


@pytest.mark.parametrize("form,angles", [("euler_xyz_rad", (0.1, -0.2, 0.3)),
                                         ("euler_xyz_deg", (10.0, 20.0, -30.0)),
                                         ("euler_xyz_rad", (0.0, math.pi / 2, 0.0))])
def test_euler_angles_are_rz_ry_rx(form, angles):
    a = [math.radians(v) for v in angles] if form.endswith("deg") else list(angles)

    def about(axis, angle):
        c, s = math.cos(angle), math.sin(angle)
        i, j = [(1, 2), (2, 0), (0, 1)][axis]
        m = np.eye(3)
        m[i, i] = m[j, j] = c
        m[i, j], m[j, i] = -s, s
        return m
    expected = about(2, a[2]) @ about(1, a[1]) @ about(0, a[0])
    r = rotation.matrix(angles, form)
    np.testing.assert_allclose(r, expected, atol=1e-15)
    np.testing.assert_allclose(rotation.matrix(rotation.triple(r, form), form), r, atol=1e-12)


def test_every_source_gives_the_same_camera():
    data = SAMPLE.read_bytes()
    cam = vxpng.Camera(SAMPLE)
    for source in (str(SAMPLE), data, bytearray(data), io.BytesIO(data), RECORDS):
        assert vxpng.Camera(source) == cam
    assert vxpng.cameras(SAMPLE) == {"ir": cam, "tof": vxpng.Camera(SAMPLE, sensor="tof")}
    assert list(vxpng.cameras(SAMPLE)) == ["ir", "tof"]


def test_cameras_gives_the_sensors_present(tmp_path):
    only_ir = {k: v for k, v in RECORDS.items() if not k.startswith("TOF_")}
    assert list(vxpng.cameras(only_ir)) == ["ir"]
    assert vxpng.cameras({}) == {}
    with pytest.raises(vxpng.NotAnnotatedError):
        vxpng.cameras(plain_png(tmp_path / "plain.png", 16))


@pytest.mark.parametrize("settings,check", [
    ({"length_unit": "m"}, lambda c: c.t[0] == -40.0 and c.baseline == 40.0
     and c.pixel_size == pytest.approx(0.003)),
    ({"length_unit": "cm"}, lambda c: c.t[0] == pytest.approx(-0.4)),
    ({"extrinsics_direction": "projector_to_ir"}, lambda c: c.frame == ("projector", "ir")
     and c.extrinsics == "X_ir = R X_projector + t (t in metres)"),
    ({"rotation": "euler_xyz_rad"}, lambda c: np.allclose(
        c.R, rotation.matrix(RVEC, "euler_xyz_rad"), atol=0)),
    ({"rotation": "euler_xyz_deg"}, lambda c: np.allclose(
        c.R, rotation.matrix([math.radians(v) for v in RVEC], "euler_xyz_rad"))),
    ({"distortion_model": "plumb_bob_swapped"}, lambda c: c.dist[2] == pytest.approx(-0.00022)
     and c.dist[3] == pytest.approx(0.00031)),
    ({"depth_unit": "m"}, lambda c: c.depth_scale == 1.0),
    ({"depth_unit": "1/mm"}, lambda c: c.depth_scale == pytest.approx(1e-3)),
])
def test_the_conventions_decide_the_reading(settings, check):
    assert check(vxpng.Camera(SAMPLE, **settings))
    assert check(vxpng.Camera(SAMPLE, conventions=vxpng.conventions(**settings)))


@pytest.mark.parametrize("text,words", [('rotaton = "euler_xyz_deg"\n', "unknown convention"),
                                        ("length_unit = 0.001\n", "expected a string")])
def test_a_bad_conventions_file_is_refused(tmp_path, monkeypatch, text, words):
    path = tmp_path / "bad.toml"
    path.write_text(text, encoding="utf-8")
    monkeypatch.setenv("VXPNG_CONVENTIONS", str(path))
    for make in (lambda: vxpng.Camera(SAMPLE), lambda: vxpng.cameras(SAMPLE)):
        with pytest.raises(vxpng.ConventionsError, match=f"{path}, line 1: .*{words}"):
            make()


def test_the_users_conventions_file_is_read(tmp_path, monkeypatch):
    path = tmp_path / "mine.toml"
    path.write_text('length_unit = "m"\n', encoding="utf-8")
    monkeypatch.setenv("VXPNG_CONVENTIONS", str(path))
    assert vxpng.Camera(SAMPLE).t[0] == -40.0
    assert vxpng.Camera(SAMPLE, length_unit="mm").t[0] == -0.04


@pytest.mark.parametrize("sensor,path,value,record,words", [
    ("ir", "IR_SENSOR_INFO", DELETE, "IR_SENSOR_INFO", "the record is missing"),
    ("ir", "DISTORTION_INFO", DELETE, "DISTORTION_INFO", "the record is missing"),
    ("ir", "IR_SENSOR_INFO.fx", 0.0, "IR_SENSOR_INFO", "IR_SENSOR_INFO.fx: fx 0.0"),
    ("ir", "IR_SENSOR_INFO.fy", float("nan"), "IR_SENSOR_INFO", "IR_SENSOR_INFO.fy: nan"),
    ("ir", "IR_SENSOR_INFO.fx", float("inf"), "IR_SENSOR_INFO", "IR_SENSOR_INFO.fx: inf"),
    ("ir", "IR_SENSOR_INFO.cy", None, "IR_SENSOR_INFO", "not a finite value"),
    ("ir", "IR_SENSOR_INFO.width", 0, "IR_SENSOR_INFO", "image size 0x480"),
    ("ir", "DISTORTION_INFO.DISTO_MODEL_TYPE.disto_model", 3, "DISTORTION_INFO",
     "3 is a distortion model the toolkit does not know"),
    ("ir", "DISTORTION_INFO.disto_data.k2", float("nan"), "DISTORTION_INFO",
     "DISTORTION_INFO.disto_data.k2"),
    ("ir", "EXTERNAL_INFO.tz", float("-inf"), "EXTERNAL_INFO", "EXTERNAL_INFO.tz: -inf"),
    ("ir", "DATA_INFO.depth_uint", -1.0, "DATA_INFO", "DATA_INFO.depth_uint: -1.0"),
    ("tof", "TOF_IR_SENSOR_INFO", DELETE, "TOF_IR_SENSOR_INFO", "the record is missing"),
    ("tof", "TOF_DATA_INFO", DELETE, "TOF_DATA_INFO", "image size"),
    ("tof", "TOF_IR_SENSOR_INFO.fy", 0.0, "TOF_IR_SENSOR_INFO", "fy 0.0"),
    ("tof", "TOF_ENV_INFO.baseline", float("nan"), "TOF_ENV_INFO", "TOF_ENV_INFO.baseline"),
])
def test_unusable_records_are_named(tmp_path, sensor, path, value, record, words):
    records = changed(path, value)
    with pytest.raises(vxpng.CameraError, match=words) as caught:
        vxpng.Camera(records, sensor)
    assert caught.value.record == record
    # The same from a file: the message starts with its name.
    dst = tmp_path / "bad.png"
    vxpng.imwrite(dst, np.zeros((1, 1), np.uint16), records)
    with pytest.raises(vxpng.CameraError) as caught:
        vxpng.Camera(dst, sensor)
    assert str(caught.value).startswith(f"{dst}: {record}")


def test_optional_records_give_none():
    records = {k: v for k, v in RECORDS.items() if k not in ("EXTERNAL_INFO", "DATA_INFO")}
    cam = vxpng.Camera(records)
    assert cam.R is None and cam.t is None and cam.baseline is None and cam.depth_scale is None
    assert vxpng.Camera(changed("IR_SENSOR_INFO.pixel_size", 0.0)).pixel_size is None


def test_bad_arguments():
    with pytest.raises(ValueError, match="sensor: expected 'ir' or 'tof'"):
        vxpng.Camera(SAMPLE, sensor="rgb")
    with pytest.raises(vxpng.ConventionsError, match="unknown convention 'lenght_unit'"):
        vxpng.Camera(SAMPLE, lenght_unit="m")
    with pytest.raises(vxpng.ConventionsError, match="'inch' is not allowed"):
        vxpng.Camera(SAMPLE, length_unit="inch")
    with pytest.raises(TypeError, match="conventions: expected vxpng.Conventions"):
        vxpng.Camera(SAMPLE, conventions={"length_unit": "m"})


# The round trip: records -> Camera -> records -> file -> Camera.

SETTINGS = [{}, {"length_unit": "m"}, {"rotation": "euler_xyz_deg"},
            {"extrinsics_direction": "projector_to_ir"},
            {"distortion_model": "plumb_bob_swapped", "depth_unit": "1/mm"}]


@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: ",".join(s.values()) or "defaults")
@pytest.mark.parametrize("sensor", ["ir", "tof"])
def test_records_round_trip_exactly(tmp_path, settings, sensor):
    cam = vxpng.Camera(SAMPLE, sensor, **settings)
    written = cam.to_records()
    for key, record in written.items():
        assert record == RECORDS[key], key
    dst = tmp_path / "out.png"
    vxpng.imwrite(dst, np.zeros((2, 2), np.uint16), written)
    assert vxpng.Camera(dst, sensor, **settings) == cam
    vxpng.annotate(SAMPLE, {**RECORDS, **written}, tmp_path / "annotated.png")
    assert vxpng.immeta(tmp_path / "annotated.png") == RECORDS


def test_a_rotation_set_by_hand_is_the_one_written():
    cam = vxpng.Camera(SAMPLE)
    cam.R = rotation.matrix((0.0, 0.0, 0.5), "rotation_vector")
    ext = cam.to_records()["EXTERNAL_INFO"]
    assert (ext["rx"], ext["ry"]) == (0.0, 0.0) and ext["rz"] == pytest.approx(0.5)


def test_a_camera_from_figures_round_trips_to_32_bit_floats(tmp_path):
    rng = np.random.default_rng(7)
    for settings in SETTINGS:
        k = np.array([[rng.uniform(100, 2000), 0, rng.uniform(0, 1280)],
                      [0, rng.uniform(100, 2000), rng.uniform(0, 720)], [0, 0, 1]])
        dist = rng.normal(0, 0.1, 5)
        r = rotation.matrix(tuple(rng.normal(0, 0.5, 3)), "rotation_vector")
        t = rng.normal(0, 0.05, 3)
        cam = vxpng.Camera.from_parameters(1280, 720, k, dist, R=r, t=t, depth_scale=1e-3,
                                           pixel_size=2e-6, **settings)
        dst = tmp_path / "figures.png"
        vxpng.imwrite(dst, np.zeros((1, 1), np.uint16), cam.to_records())
        back = vxpng.Camera(dst, **settings)
        np.testing.assert_array_equal(back.K, f32(k))
        np.testing.assert_array_equal(back.dist, f32(dist))
        # Under projector_to_ir the file holds (and gives back) the inverse.
        expected_r, expected_t = (r, t) if back.frame == cam.frame else cam.inverse_extrinsics()
        np.testing.assert_allclose(back.R, expected_r, atol=1e-6)
        np.testing.assert_allclose(back.t, expected_t, rtol=1e-6)
        assert back.depth_scale == pytest.approx(1e-3) and back.pixel_size == pytest.approx(2e-6)
        # Written again, the file's records are the very same floats.
        assert back.to_records() == {k: vxpng.immeta(dst)[k] for k in back.to_records()}


@pytest.mark.parametrize("arguments,words", [
    ({"K": [[0, 0, 320], [0, 500, 240], [0, 0, 1]]}, "fx 0.0: a focal length"),
    ({"K": [[500, 0, 320], [0, float("nan"), 240], [0, 0, 1]]}, "not finite"),
    ({"K": [[500, 0.5, 320], [0, 500, 240], [0, 0, 1]]}, "no skew"),
    ({"K": np.eye(4)}, "3x3"),
    ({"dist": [0.1, 0.0, 0.0]}, "4, 5, 8, 12 or 14 coefficients"),
    ({"dist": [0.1, 0, 0, 0, 0, 0.2, 0, 0]}, "not plumb_bob"),
    ({"dist_model": "equidistant"}, "'equidistant': a distortion model the toolkit"),
    ({"R": np.eye(3) * 2, "t": [0, 0, 0]}, "not a rotation matrix"),
    ({"R": np.eye(3)}, "give both or neither"),
    ({"width": 0}, "image size 0x480"),
    ({"sensor": "tof", "dist": [0.1, 0, 0, 0, 0]}, "no distortion for the ToF camera"),
    ({"depth_scale": -1.0}, "depth_scale"),
])
def test_figures_the_records_cannot_hold_are_refused(arguments, words):
    given = {"width": 640, "height": 480, "K": [[500, 0, 320], [0, 500, 240], [0, 0, 1]]}
    given.update(arguments)
    with pytest.raises(vxpng.CameraError, match=words):
        vxpng.Camera.from_parameters(**given)
