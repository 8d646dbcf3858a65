"""Makes the viewer's screenshots in docs/ (view-*.png) from a small fleet
it writes first: sixteen units of one model with a depth map each (a wall,
a box and a post, with the occlusion band and dropouts a structured-light
camera leaves), one unit whose fx is far from the others' (an outlier),
one with a broken temperature reading, one without its device record and
one damaged file. The viewer runs on it as a user runs it and headless
Chromium takes the pictures.

    PYTHONPATH=build/python /usr/bin/python3 scripts/view_screenshots.py [OUT_DIR=docs]

A tooltip is drawn by the browser outside the page, so a screenshot does not
show it: for the tooltip picture the script puts the hovered cell's own
title text in a box where the tooltip appears.
"""

from __future__ import annotations

import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import vxpng

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "samples", "sample.png")
OUT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "docs"))
UNITS = 16
OUTLIER, HOT, NO_DEVICE, DAMAGED = 5, 9, 12, 14


def scene(unit, rng):
    """A 640x480 depth map in mm: a wall tilted away to the right, a box and
    a round post in front, the band left of each the projector cannot
    light, sensor noise and dropouts."""
    y, x = np.mgrid[0:480, 0:640].astype(np.float32)
    depth = 1500 + 0.45 * x + 0.1 * y
    shift = 6 * unit
    box = (x > 180 + shift) & (x < 330 + shift) & (y > 170) & (y < 400)
    depth[box] = 1180 + 0.08 * (x[box] - 180)
    post = (np.abs(x - (470 - shift)) < 45) & (y > 60)
    bulge = np.sqrt(np.clip(1 - (x - (470 - shift)) ** 2 / 45 ** 2, 0, 1))
    depth[post] = 1320 - 40 * bulge[post]
    depth += rng.normal(0, 1.5, depth.shape)
    holes = np.zeros(depth.shape, bool)
    holes[:, :34] = True  # the projector does not light this band
    # The box's shadow on the wall, then dropouts.
    holes |= (x > 180 + shift - 22) & (x <= 180 + shift) & (y > 170) & (y < 400)
    holes |= rng.random(depth.shape) < 0.002
    depth[holes] = 0
    return depth.astype(np.uint16)


def make_fleet(top):
    records = vxpng.immeta(SAMPLE)
    rng = np.random.default_rng(11)
    line = os.path.join(top, "line-2")
    os.makedirs(line)
    for unit in range(UNITS):
        name = os.path.join(line, f"unit-{unit:02d}.png")
        if unit == DAMAGED:
            data = open(SAMPLE, "rb").read()
            open(name, "wb").write(data[:len(data) // 3])
            continue
        fx = 578.4 if unit == OUTLIER else round(570.25 + rng.normal(0, 0.4), 2)
        unit_records = dict(
            records,
            VX_PNG_INFO=dict(records["VX_PNG_INFO"], name=f"wall-box-post-{unit:02d}"),
            DEVICE_INFO=dict(records["DEVICE_INFO"], dev_serial=f"VX200-{2310 + unit:06d}",
                             ldmp_serial=f"VXL850-{5120 + unit:06d}"),
            IR_SENSOR_INFO=dict(records["IR_SENSOR_INFO"], fx=fx,
                                fy=round(fx + 0.25 + rng.normal(0, 0.1), 2),
                                cx=round(319.75 + rng.normal(0, 0.6), 2),
                                cy=round(241.1 + rng.normal(0, 0.6), 2)),
            ENV_INFO=dict(records["ENV_INFO"],
                          ir_temp=2150 if unit == HOT else 405 + unit,
                          ldmp_temp=396 + unit))
        if unit == NO_DEVICE:
            del unit_records["DEVICE_INFO"]
        vxpng.imwrite(name, scene(unit, rng), unit_records)


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1800,900", "--force-device-scale-factor=1",
                     "--hide-scrollbars", "--enable-unsafe-swiftshader"):
        options.add_argument(argument)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def shoot(driver, name):
    # No focus ring on the control used last; twice through a frame, so
    # what was just changed is drawn.
    driver.execute_script("document.activeElement.blur(); "
                          "return new Promise((r) => requestAnimationFrame(() => "
                          "requestAnimationFrame(r)))")
    path = os.path.join(OUT, name)
    # Kept as 256 colours, which the flat page and its colour maps fit in:
    # half the bytes or less.
    shot = Image.open(io.BytesIO(driver.get_screenshot_as_png())).convert("RGB")
    shot.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(
        path, optimize=True)
    print(f"wrote {path}")


def row_of(driver, name):
    return driver.execute_script("""
        return [...document.querySelectorAll('.tbody-row')].find((r) =>
          r.querySelectorAll('.cell')[1].textContent.endsWith(arguments[0]));""", name)


def thumbs_loaded(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.cell.thumb img')].every((i) => i.complete && "
        "i.naturalWidth > 0) && document.querySelectorAll('.cell.thumb img').length > 0")


# The cell's title text in a box below and right of the pointer, as the
# browser draws a tooltip (styles set through the DOM: the page's CSP
# allows no inline style markup).
TOOLTIP = r"""
const [cell] = arguments;
const box = cell.getBoundingClientRect();
const tip = document.createElement('div');
tip.textContent = cell.title;
Object.assign(tip.style, { position: 'fixed',
  left: `${Math.min(box.left + 20, innerWidth - 620)}px`, top: `${box.bottom + 6}px`,
  maxWidth: '600px', whiteSpace: 'pre-wrap', background: '#fff', color: '#222',
  border: '1px solid #999', boxShadow: '2px 2px 4px rgba(0,0,0,.25)',
  padding: '3px 6px', font: '12px system-ui, "DejaVu Sans", sans-serif', zIndex: 10 });
document.body.append(tip);
"""


def main():
    work = tempfile.mkdtemp(prefix="vxpng-view-shots.")
    server = driver = None
    try:
        make_fleet(work)
        os.makedirs(OUT, exist_ok=True)
        # Run in the fleet's directory, so the page shows short paths.
        search = os.environ.get("PYTHONPATH", "").split(os.pathsep)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in search if p))
        server = subprocess.Popen([sys.executable, "-m", "vxpng.view", "--no-browser", "line-2"],
                                  cwd=work, env=env, stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().split(" at ")[1].strip()
        driver = browser()
        driver.get(url)
        wait = WebDriverWait(driver, 60)
        wait.until(lambda d: d.execute_script("return document.body.dataset.ready"))
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '.hcell[data-column="findings"]'))
        # The temperature beside fx: the broken reading's cell is marked;
        # then only the rows with findings.
        Select(driver.find_element(By.ID, "column-picker")).select_by_value("ENV_INFO.ir_temp")
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR,
                                             '.hcell[data-column="ENV_INFO.ir_temp"]'))
        wait.until(thumbs_loaded)
        shoot(driver, "view-set.png")
        Select(driver.find_element(By.ID, "findings-filter")).select_by_value("any")
        shoot(driver, "view-set-findings.png")
        Select(driver.find_element(By.ID, "findings-filter")).select_by_value("")

        # The outlier's fx cell and its tooltip.
        cell = driver.find_element(
            By.CSS_SELECTOR, f'.tbody-row[data-row="{OUTLIER}"] .cell.outlier')
        ActionChains(driver).move_to_element(cell).perform()
        driver.execute_script(TOOLTIP, cell)
        shoot(driver, "view-tooltip.png")
        driver.refresh()
        wait.until(lambda d: d.execute_script("return document.body.dataset.ready"))

        # Derived columns in their units, sorted by fx.
        for name in ("camera.ir.fx_mm", "camera.ir.fov_h", "camera.ir.baseline"):
            Select(driver.find_element(By.ID, "column-picker")).select_by_value(name)
            wait.until(lambda d: d.find_elements(By.CSS_SELECTOR,
                                                 f'.hcell[data-column="{name}"]'))
        driver.find_element(By.CSS_SELECTOR, '.hcell[data-column="IR_SENSOR_INFO.fx"]').click()
        driver.find_element(By.CSS_SELECTOR, '.hcell[data-column="IR_SENSOR_INFO.fx"]').click()
        driver.execute_script("const s = document.getElementById('table-scroll'); "
                              "s.scrollLeft = s.scrollWidth;")
        wait.until(thumbs_loaded)
        shoot(driver, "view-set-columns.png")

        # A capture, the pointer on the box.
        row_of(driver, "unit-03.png").click()
        wait.until(lambda d: "×" in d.find_element(By.ID, "capture-title").text)
        canvas = driver.find_element(By.ID, "capture-canvas")
        ActionChains(driver).move_to_element_with_offset(canvas, -60, 40).perform()
        shoot(driver, "view-capture.png")

        # Compare: the outlier against a unit of the same line.
        driver.execute_script(f"location.hash = '#view=compare&a={OUTLIER}&b=3'")
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#record-diff tr"))
        time.sleep(0.5)
        shoot(driver, "view-compare-records.png")

        # The 3D view of a capture, turned a little from the sensor's view,
        # once all its points are drawn again.
        driver.execute_script("location.hash = '#view=points&c=3'")
        wait.until(lambda d: d.execute_script("return window.vxviewMetrics.pointsMs"))
        canvas = driver.find_element(By.ID, "points-canvas")
        ActionChains(driver).move_to_element(canvas).click_and_hold() \
            .move_by_offset(40, -14).release().perform()
        count = driver.find_element(By.ID, "points-count")
        wait.until(lambda d: canvas.get_attribute("data-drawn") ==
                   count.get_attribute("data-count"))
        shoot(driver, "view-points.png")
    finally:
        if driver is not None:
            driver.quit()
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
