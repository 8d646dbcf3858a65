"""vxpng-view's 3D view, measured in headless Chromium (WebGL 2 through
SwiftShader, a software renderer: no GPU) against a server run as the
command runs it:

- a 1280x720 16-bit depth capture with its camera: from its selection in
  the 3D view to its points on screen (the page's own clock: the points
  fetched, coloured, drawn, and a pixel read back, which waits until the
  drawing is done), with the page's steps;
- the same capture in the capture view (the 2D picture, colour-mapped), in
  the same run, as the baseline the 3D view is put against;
- a 2560x1440 capture (3.7 M points) thinned to the default budget of 1 M;
- orbiting the 1280x720 capture's points: the intervals between the
  browser's frames while the mouse drags (each drag redraws every point).

    PYTHONPATH=build/python /usr/bin/python3 bench/view_points_bench.py [ROUNDS]

Generates the captures in a temporary directory first; prints figures and
the load average, times nothing against a limit.
"""

from __future__ import annotations

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import numpy as np
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import vxpng

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 7
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.png")
SIZES = {"hd.png": (1280, 720), "qhd.png": (2560, 1440)}


def depth_map(width, height, rng):
    """A slanted wall with a ball before it, in millimetres, with noise and
    a corner without data."""
    v, u = np.mgrid[0:height, 0:width].astype(np.float32)
    depth = 900 + 0.6 * u + 0.3 * v
    r = np.hypot(u - width / 2, v - height / 2)
    ball = r < height * 0.3
    depth[ball] -= 2 * np.sqrt((height * 0.3) ** 2 - r[ball] ** 2)
    depth += rng.normal(0, 2, depth.shape).astype(np.float32)
    out = depth.astype(np.uint16)
    out[: height // 10, : width // 10] = 0
    return out


def make_captures(top):
    records = vxpng.immeta(SAMPLE)
    rng = np.random.default_rng(7)
    for name, (width, height) in SIZES.items():
        records["IR_SENSOR_INFO"] = dict(records["IR_SENSOR_INFO"], width=width, height=height,
                                         fx=0.9 * width, fy=0.9 * width, cx=width / 2 - 0.5,
                                         cy=height / 2 - 0.5)
        vxpng.imwrite(os.path.join(top, name), depth_map(width, height, rng), records)


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,900", "--force-device-scale-factor=1",
                     "--enable-unsafe-swiftshader"):
        options.add_argument(argument)
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=options)


def shown(driver, url, fragment, metric):
    """Loads the page on the set, then selects ``fragment``; returns the
    page's figure ``metric`` once it is set."""
    driver.get("about:blank")
    driver.get(url + "#view=set")
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script("return document.body.dataset.ready"))
    driver.execute_script(f"window.vxviewMetrics.{metric} = null; location.hash = arguments[0]",
                          fragment)
    WebDriverWait(driver, 120).until(
        lambda d: d.execute_script(f"return window.vxviewMetrics.{metric}"))
    return driver.execute_script(f"return window.vxviewMetrics.{metric}")


FRAMES = """
window.benchFrames = [];
let last = performance.now();
const tick = (t) => {
  window.benchFrames.push(t - last);
  last = t;
  if (window.benchFrames.length < 5000) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def orbit_frames(driver, url):
    """The intervals (ms) between the frames while the mouse orbits the
    1280x720 capture's points for 60 moves."""
    shown(driver, url, "#view=points&c=0", "pointsMs")
    canvas = driver.find_element(By.ID, "points-canvas")
    driver.execute_script(FRAMES)
    actions = ActionChains(driver, duration=0).move_to_element(canvas).click_and_hold()
    for i in range(60):
        actions.move_by_offset(3 if i < 30 else -3, 1 if i % 2 else -1)
    actions.release().perform()
    return driver.execute_script("const f = window.benchFrames; window.benchFrames = "
                                 "[1e9]; return f.slice(1);")


def figures(values):
    return (f"median {statistics.median(values):.0f}  range {min(values):.0f}-{max(values):.0f}"
            f"  ({len(values)} times)")


def main():
    work = tempfile.mkdtemp(prefix="vxpng-points-bench.")
    try:
        print(f"load average at the start {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
        make_captures(work)
        server = subprocess.Popen([sys.executable, "-m", "vxpng.view", "--no-browser", work],
                                  stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().split(" at ")[1].strip()
        driver = None
        steps, counts = {}, {}
        try:
            driver = browser()
            # The rows are in name order: hd.png (key 0), qhd.png (key 1).
            # The cases alternate round by round, so a change of the
            # machine's load falls on all of them.
            cases = (("1280x720 3D points", "#view=points&c=0", "pointsMs"),
                     ("1280x720 2D picture", "#view=capture&c=0", "pictureMs"),
                     ("2560x1440 3D points, thinned", "#view=points&c=1", "pointsMs"))
            results = {label: [] for label, _, _ in cases}
            for _ in range(ROUNDS):
                for label, fragment, metric in cases:
                    results[label].append(shown(driver, url, fragment, metric))
                    if metric == "pointsMs":
                        steps[label] = driver.execute_script(
                            "return window.vxviewMetrics.pointsSteps")
                        counts[label] = driver.execute_script(
                            "return document.getElementById('points-count').textContent")
            frames = orbit_frames(driver, url)
        finally:
            if driver is not None:
                driver.quit()
            server.terminate()
            server.wait()
        for label, last in steps.items():
            print(f"{label}: {counts[label]}; last steps, ms from selection: " +
                  ", ".join(f"{k} {v:.0f}" for k, v in last.items()))
        print(f"load average at the end {' '.join(f'{v:.1f}' for v in os.getloadavg())}, "
              f"{os.cpu_count()} cores")
        for label, values in results.items():
            print(f"{label}: selected to on screen, ms: {figures(values)}")
        frames.sort()
        print(f"orbiting the 1280x720 capture's points: frame intervals, ms ({len(frames)} "
              f"frames): median {statistics.median(frames):.0f}  95th percentile "
              f"{frames[int(0.95 * (len(frames) - 1))]:.0f}  max {frames[-1]:.0f}")
        ratio = statistics.median(results["1280x720 3D points"]) / \
            statistics.median(results["1280x720 2D picture"])
        print(f"1280x720: the 3D view takes {ratio:.1f} times the 2D picture's time (medians)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
