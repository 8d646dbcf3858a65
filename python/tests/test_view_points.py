"""The viewer's 3D view: /api/points against vxpng.points and vxpng.Camera
on the same files (the camera chosen, the budget, the depth step and the
refusals), and the page in headless Chromium with WebGL (SwiftShader) and
without. Screenshots go to $VXPNG_VIEW_SHOTS."""

from __future__ import annotations

import base64
import http.client
import json
import shutil

import numpy as np
import pytest
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import vxpng
from vxpng import export
from vxpng._render import COLORMAPS
from vxpng.view.points import DEFAULT_BUDGET, MAX_BUDGET, MAX_CALIBRATION
from conftest import SAMPLE, plain_png
from test_view_browser import SHOTS
from view_fixtures import key_of, request, serving

BACKGROUND = (0x2A, 0x2F, 0x36)


def scene(width, height):
    """A slanted wall with a ball before it (stored millimetres) and a
    corner without data."""
    v, u = np.mgrid[0:height, 0:width].astype(np.float64)
    depth = 900 + 4.0 * u + 2.0 * v
    r = np.hypot(u - width / 2, v - height / 2)
    ball = r < height * 0.3
    depth[ball] -= 2 * np.sqrt((height * 0.3) ** 2 - r[ball] ** 2) * 4
    out = depth.astype(np.uint16)
    out[: height // 6, : width // 6] = 0
    return out


def records_for(width, height, sensor="ir", drop=()):
    """The sample's records with the sensor's image made width x height."""
    records = vxpng.immeta(SAMPLE)
    if sensor == "ir":
        records["IR_SENSOR_INFO"] = dict(records["IR_SENSOR_INFO"], width=width, height=height,
                                         fx=width * 0.9, fy=width * 0.9, cx=width / 2 - 0.5,
                                         cy=height / 2 - 0.5)
    else:
        records["TOF_DATA_INFO"] = dict(records["TOF_DATA_INFO"], width=width, height=height)
    for key in drop:
        del records[key]
    return records


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    top = tmp_path_factory.mktemp("points") / "set"
    top.mkdir()
    vxpng.imwrite(top / "depth.png", scene(64, 48), records_for(64, 48))
    vxpng.imwrite(top / "plain.png", scene(64, 48)[::-1].copy())
    vxpng.imwrite(top / "large.png", scene(640, 480), records_for(640, 480))
    vxpng.imwrite(top / "tof.png", scene(40, 30), records_for(40, 30, "tof"))
    vxpng.imwrite(top / "no-step.png", scene(64, 48), records_for(64, 48, drop=("DATA_INFO",)))
    vxpng.imwrite(top / "no-lens.png", scene(64, 48),
                  records_for(64, 48, drop=("DISTORTION_INFO",)))
    plain_png(top / "rgb.png", 8, 2)
    plain_png(top / "palette.png", 8, 3)
    (top / "not-png.png").write_bytes(b"\x89PNG\r\n\x1a\n not really")
    with serving([top]) as server:
        yield server, top


def calibration_request(server, name, query, data):
    """(status, headers, body) of /api/points for ``name`` with the
    calibration file content ``data`` (bytes, or a str sent as it is) in its
    header."""
    sent = base64.b64encode(data).decode() if isinstance(data, bytes) else data
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    connection.request("GET", f"/api/points/{key_of(server, name)}{query}",
                       headers={"Host": f"127.0.0.1:{server.port}", "X-Vxview-Token": server.token,
                                "X-Vxview-Calibration": sent})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.headers, body


def get_points(server, name, query="", calibration=None):
    if calibration is None:
        status, headers, body = request(server, f"/api/points/{key_of(server, name)}{query}")
    else:
        status, headers, body = calibration_request(server, name, query, calibration)
    assert status == 200, body
    xyz = np.frombuffer(body, "<f4").reshape(-1, 3)
    assert headers["Content-Type"] == "application/octet-stream"
    assert int(headers["X-Points-Count"]) == len(xyz)
    return xyz, json.loads(headers["X-Points-Info"])


def test_points_are_the_camera_codes(site):
    server, top = site
    cases = [  # file, query, camera file, sensor, depth scale given
        ("depth.png", "", "depth.png", "ir", None),
        ("tof.png", "", "tof.png", "tof", None),  # auto: the ToF camera fits the map
        ("depth.png", "?sensor=ir&depth_scale=0.00025", "depth.png", "ir", 0.00025),
        ("plain.png", "?camera={depth.png}", "depth.png", "ir", None),
    ]
    for name, query, camera_file, sensor, scale in cases:
        query = query.replace("{depth.png}", key_of(server, "depth.png"))
        xyz, info = get_points(server, name, query)
        camera = vxpng.Camera(top / camera_file, sensor)
        depth = vxpng.imread(top / name)
        expected = vxpng.points(depth, camera, depth_scale=scale)
        assert np.array_equal(xyz, expected), (name, query)
        assert info["sensor"] == sensor and info["camera"] == camera.name
        assert (info["measured"], info["count"], info["pixels"]) == \
            (len(expected), len(expected), depth.size)
        assert info["depth_scale"] == (scale or camera.depth_scale)
        assert info["camera_from"] == ("its own records" if camera_file == name
                                       else str(top / camera_file))
        assert info["budget"] == DEFAULT_BUDGET


def test_points_from_a_calibration_file_the_page_sends(site):
    server, top = site
    camera = vxpng.Camera(top / "depth.png")
    depth = vxpng.imread(top / "plain.png")
    cases = [  # form, depth scale, assumed
        ("opencv", camera.depth_scale, False), ("opencv-json", camera.depth_scale, False),
        ("ros", 0.001, True)]
    for form, scale, assumed in cases:
        text = export.to_text(camera, form).encode()
        name = f"ir{export.suffix(form)}"
        xyz, info = get_points(server, "plain.png", f"?calibration={name}", text)
        expected = vxpng.points(depth, export.from_text(text, name), depth_scale=scale)
        assert np.array_equal(xyz, expected), form
        assert (info["depth_scale"], info["depth_scale_assumed"]) == (scale, assumed), form
        assert info["camera_from"] == f"the calibration file {name}"


def test_budget_thins_evenly_and_keeps_order(site):
    server, top = site
    every, _ = get_points(server, "depth.png")
    for budget in (1, 7, 1000, len(every) - 1, len(every), MAX_BUDGET):
        xyz, info = get_points(server, "depth.png", f"?budget={budget}")
        n = min(budget, len(every))
        assert (info["count"], info["measured"], info["budget"]) == (n, len(every), budget)
        assert np.array_equal(xyz, every[np.arange(n) * len(every) // n])


def test_depth_step_said_and_assumed(site):
    server, _ = site
    cases = [  # file, query, depth scale, assumed, words of its source
        ("depth.png", "", 0.001, True, "DATA_INFO.depth_uint 1 read as mm per step"),
        ("no-step.png", "", 0.001, True, "assumed: the records give no depth step"),
        ("no-step.png", "?depth_scale=0.002", 0.002, False, "set on the page"),
    ]
    for name, query, scale, assumed, words in cases:
        xyz, info = get_points(server, name, query)
        assert (info["depth_scale"], info["depth_scale_assumed"]) == (scale, assumed)
        assert words in info["depth_scale_from"]
        depth = vxpng.imread(site[1] / name)
        assert np.allclose(np.sort(xyz[:, 2]), np.sort(depth[depth > 0] * np.float32(scale)))


def test_points_refusals(site):
    server, top = site
    depth, plain = key_of(server, "depth.png"), key_of(server, "plain.png")
    cases = [  # file, query, status, words of the message
        ("plain.png", "", 422, "no calibration records; choose the camera"),
        ("depth.png", f"?camera={plain}", 422, "plain.png: no calibration records"),
        ("depth.png", "?camera=999", 404, "camera: no served file '999'"),
        ("depth.png", "?camera=x", 404, "camera: no served file 'x'"),
        ("no-lens.png", "", 422, "no camera fits the 64x48 map (ir: DISTORTION_INFO: the "
                                 "record is missing"),
        ("tof.png", "?sensor=ir", 422, "does not fit the camera's 640x480 image"),
        ("depth.png", "?sensor=tof", 422, "does not fit the camera's 320x240 image"),
        ("depth.png", "?sensor=rgb", 400, "sensor: expected auto, ir or tof"),
        ("rgb.png", f"?camera={depth}", 422, "a picture of 3 channels is no depth map"),
        ("palette.png", f"?camera={depth}", 422, "a palette picture is no depth map"),
        ("not-png.png", "", 422, "cannot read the capture"),
    ]
    for value in ("0", "-1", "abc", "1.5", str(MAX_BUDGET + 1), "%205", "%EF%BC%95"):
        cases.append(("depth.png", f"?budget={value}", 400, "budget: "))
    for value in ("0", "-0.001", "nan", "inf", "abc"):
        cases.append(("depth.png", f"?depth_scale={value}", 400, "depth_scale: "))
    for name, query, status, words in cases:
        got, headers, body = request(server, f"/api/points/{key_of(server, name)}{query}")
        assert (got, headers["Content-Type"]) == (status, "application/json; charset=utf-8"), \
            (name, query, body)
        assert words in json.loads(body)["error"], (name, query, body)
    tof_text = export.to_text(vxpng.Camera(SAMPLE, "tof"), "ros").encode()
    calibration_cases = [  # query, header, status, words
        ("?calibration=c.yml", None, 400, "calibration: the file's content goes in the "
                                          "X-Vxview-Calibration header"),
        ("?calibration=c.yml", "not base64!", 400, "header is not base64"),
        ("?calibration=c.yml", b"x" * (MAX_CALIBRATION + 1), 400,
         f"c.yml: {MAX_CALIBRATION + 1} bytes; a calibration file is at most"),
        (f"?calibration=c.yml&camera={depth}", b"", 400, "give one of them"),
        ("?calibration=c.yml", b"hello", 422, "c.yml: not a camera_info file"),
        ("?calibration=c.yml", b"\xff", 422, "c.yml: not a calibration file"),
        ("?calibration=c.yml", tof_text, 422, "does not fit the camera's 320x240 image"),
    ]
    for query, header, status, words in calibration_cases:
        if header is None:
            got, headers, body = request(server, f"/api/points/{plain}{query}")
        else:
            got, headers, body = calibration_request(server, "plain.png", query, header)
        assert got == status and words in json.loads(body)["error"], (query, body)
    got, _, _ = request(server, f"/api/points/{depth}", token=False)
    assert got == 403
    got, headers, body = request(server, f"/api/points/{depth}", method="HEAD")
    assert (got, headers["Content-Type"], body) == (200, "application/octet-stream", b"")


# The page in Chromium.

def start_browser(*arguments):
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,900", "--force-device-scale-factor=1",
                     "--no-first-run", "--disable-extensions", *arguments):
        options.add_argument(argument)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def open_points(driver, server, name):
    key = key_of(server, name)
    driver.get(f"http://127.0.0.1:{server.port}/?token={server.token}#view=points&c={key}")
    WebDriverWait(driver, 30).until(
        lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")


def wait_drawn(driver, before=None):
    """Waits for the points drawn after the mark ``before``; returns the mark."""
    WebDriverWait(driver, 30).until(lambda d: d.execute_script(
        "return window.vxviewMetrics.marks.pointsShown") not in (None, before))
    return driver.execute_script("return window.vxviewMetrics.marks.pointsShown")


def canvas_pixels(driver, name=None):
    """The 3D canvas' drawing, read back, (H, W, 3) uint8; with ``name``
    the page's screenshot is kept under that name."""
    if name:
        SHOTS.mkdir(parents=True, exist_ok=True)
        (SHOTS / name).write_bytes(driver.get_screenshot_as_png())
    url = driver.execute_script("return document.getElementById('points-canvas').toDataURL()")
    return vxpng.imread(base64.b64decode(url.partition(",")[2]))[..., :3]


def drawn(pixels):
    return ~(pixels == BACKGROUND).all(axis=-1)


@pytest.fixture(scope="module")
def webgl():
    driver = start_browser("--enable-unsafe-swiftshader")
    try:
        yield driver
    finally:
        driver.quit()


def test_page_draws_the_points_in_the_maps_colours(site, webgl):
    server, _ = site
    driver = webgl
    open_points(driver, server, "depth.png")
    first = wait_drawn(driver)
    _, info = get_points(server, "depth.png")
    count = driver.find_element(By.ID, "points-count")
    assert count.text.startswith(f"{info['count']:,} points (every pixel with depth)")
    assert count.get_attribute("data-count") == str(info["count"])
    scale_note = driver.find_element(By.ID, "points-scale-note")
    assert "depth step 1 mm per stored unit: DATA_INFO.depth_uint 1" in scale_note.text
    assert "assumed" in scale_note.get_attribute("class")
    pixels = canvas_pixels(driver, "points-view.png")
    shown = drawn(pixels)
    # From the sensor's viewpoint the picture fills the canvas' height, a
    # pixel or more for each point; every drawn pixel is a colour of the map
    # (no shading, no sRGB step).
    rows = np.flatnonzero(shown.any(axis=1))
    assert rows[-1] - rows[0] > 0.8 * len(shown), (rows[0], rows[-1], len(shown))
    assert shown.sum() >= info["count"]
    turbo = {tuple(c) for c in COLORMAPS["turbo"]}
    colours = {tuple(c) for c in pixels[shown]}
    assert colours <= turbo, list(colours - turbo)[:5]
    assert len(colours) > 32

    Select(driver.find_element(By.ID, "points-colormap")).select_by_value("grey")
    grey = canvas_pixels(driver)
    assert np.array_equal(drawn(grey), shown)
    assert (grey[shown][:, 0] == grey[shown][:, 2]).all()
    assert driver.find_element(By.ID, "colormap").get_attribute("value") == "grey"

    # Dragging orbits: another picture, still of points; the sensor view
    # gives the first back.
    canvas = driver.find_element(By.ID, "points-canvas")
    ActionChains(driver).move_to_element(canvas).click_and_hold().move_by_offset(250, 60) \
        .release().perform()
    turned = canvas_pixels(driver)
    assert drawn(turned).any() and not np.array_equal(drawn(turned), shown)
    driver.find_element(By.ID, "points-reset").click()
    assert np.array_equal(drawn(canvas_pixels(driver)), shown)

    # A budget thins the points the page shows.
    budget = driver.find_element(By.ID, "points-budget")
    budget.clear()
    budget.send_keys("500\n")
    wait_drawn(driver, first)
    assert count.text.startswith(f"500 points of {info['measured']:,} with depth")
    Select(driver.find_element(By.ID, "points-colormap")).select_by_value("turbo")


def test_page_draws_a_share_while_the_view_moves(site, webgl):
    """A capture of more than 250,000 points: every second one while the
    mouse drags, all of them once it is released."""
    server, _ = site
    driver = webgl
    open_points(driver, server, "large.png")
    wait_drawn(driver)
    _, info = get_points(server, "large.png")
    canvas = driver.find_element(By.ID, "points-canvas")
    assert info["count"] > 250_000 and canvas.get_attribute("data-drawn") == str(info["count"])
    ActionChains(driver).move_to_element(canvas).click_and_hold().move_by_offset(40, 10) \
        .perform()
    assert canvas.get_attribute("data-drawn") == str((info["count"] + 1) // 2)
    moving = drawn(canvas_pixels(driver))
    ActionChains(driver).release().perform()
    WebDriverWait(driver, 10).until(
        lambda d: canvas.get_attribute("data-drawn") == str(info["count"]))
    still = drawn(canvas_pixels(driver))
    assert moving.any() and still.sum() > moving.sum()


def test_page_takes_another_captures_camera(site, webgl):
    server, top = site
    driver = webgl
    open_points(driver, server, "plain.png")
    message = driver.find_element(By.ID, "points-message")
    WebDriverWait(driver, 30).until(lambda d: message.is_displayed())
    assert "no calibration records; choose the camera" in message.text
    before = driver.execute_script("return window.vxviewMetrics.marks.pointsShown")
    Select(driver.find_element(By.ID, "points-camera")).select_by_visible_text(
        str(top / "depth.png"))
    wait_drawn(driver, before)
    assert not message.is_displayed()
    _, info = get_points(server, "plain.png", f"?camera={key_of(server, 'depth.png')}")
    assert driver.find_element(By.ID, "points-count").get_attribute("data-count") == \
        str(info["count"])
    assert f"from {top / 'depth.png'}" in driver.find_element(By.ID, "points-note").text
    assert drawn(canvas_pixels(driver)).sum() >= info["count"]

    # A calibration file from this computer: ROS camera_info, no depth step.
    path = top.parent / "ir-camera.yaml"
    export.write(vxpng.Camera(top / "depth.png"), path, "ros")
    before = wait_drawn(driver)
    driver.find_element(By.ID, "points-file").send_keys(str(path))
    wait_drawn(driver, before)
    camera = driver.find_element(By.ID, "points-camera")
    assert Select(camera).first_selected_option.text == "file: ir-camera.yaml"
    _, info = get_points(server, "plain.png", "?calibration=ir-camera.yaml", path.read_bytes())
    assert driver.find_element(By.ID, "points-count").get_attribute("data-count") == \
        str(info["count"])
    assert "from the calibration file ir-camera.yaml" in \
        driver.find_element(By.ID, "points-note").text
    assert "assumed: the calibration file gives no depth_scale" in \
        driver.find_element(By.ID, "points-scale-note").text


def test_page_without_webgl_says_so_and_works_on(site):
    server, _ = site
    driver = start_browser("--disable-webgl")
    try:
        open_points(driver, server, "depth.png")
        message = driver.find_element(By.ID, "points-message")
        assert message.is_displayed()
        assert message.text.startswith("3D needs WebGL 2, which this browser does not offer")
        canvas_pixels(driver, "points-view-no-webgl.png")
        driver.find_element(By.CSS_SELECTOR, '.tab[data-view="set"]').click()
        rows = driver.find_elements(By.CSS_SELECTOR, ".tbody-row")
        assert len(rows) == len(server.api.catalog.frame)
    finally:
        driver.quit()
