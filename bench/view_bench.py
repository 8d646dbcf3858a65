"""vxpng-view's goals, measured in headless Chromium against a server run as
the command runs it:

- a 10,000-file set: the first rows of the table on screen, and the
  checks' findings marked in it, in ms after the page was requested (the
  page's own performance clock, which starts at the request);
- a 4096x4096 16-bit capture: from its selection to the picture on screen
  (the frame after it was drawn), fetch and colour mapping included;
- hover read-out and pan: the time each pointer and wheel handler took
  (median, 95th percentile, maximum), over real mouse moves, drags and
  wheel turns on that capture;
- the server's resident memory with the set open, thumbnails served and
  the large capture sent (VmRSS, and the peak VmHWM).

    PYTHONPATH=build/python /usr/bin/python3 bench/view_bench.py [FILES] [ROUNDS]

Generates the set (small annotated captures, fx varying) and the large
capture in a temporary directory first; prints figures, times nothing
against a limit.
"""

from __future__ import annotations

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import vxpng

FILES = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.png")


def make_set(top):
    records = vxpng.immeta(SAMPLE)
    rng = np.random.default_rng(7)
    depth = rng.integers(400, 4000, (48, 64), dtype=np.uint16)
    for i in range(FILES):
        sub = os.path.join(top, "set", f"d{i // 1000:02d}")
        os.makedirs(sub, exist_ok=True)
        records["IR_SENSOR_INFO"]["fx"] = 560.0 + (i % 97) * 0.25
        vxpng.imwrite(os.path.join(sub, f"c{i:05d}.png"), depth, records)
    big = rng.integers(0, 8000, (4096, 4096), dtype=np.uint16)
    big[:256] = 0
    vxpng.imwrite(os.path.join(top, "large.png"), big, records)


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0]) / 1024
    return fields


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,900", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=options)


def summary(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(0.95 * len(values)))]
    return f"median {statistics.median(values):.2f}  p95 {p95:.2f}  max {values[-1]:.2f}"


def main():
    work = tempfile.mkdtemp(prefix="vxpng-view-bench.")
    try:
        start = time.perf_counter()
        make_set(work)
        print(f"generated {FILES} captures and a 4096x4096 one in "
              f"{time.perf_counter() - start:.1f} s")
        start = time.perf_counter()
        server = subprocess.Popen([sys.executable, "-m", "vxpng.view", "--no-browser",
                                   os.path.join(work, "set"), os.path.join(work, "large.png")],
                                  stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().split(" at ")[1].strip()
        print(f"server up (scan of the set included) in {time.perf_counter() - start:.2f} s, "
              f"{url.split('?')[0]}")
        driver = None
        first_rows, pictures, findings = [], [], []
        try:
            driver = browser()
            for _ in range(ROUNDS):
                driver.get("about:blank")
                driver.get(url)
                WebDriverWait(driver, 60).until(
                    lambda d: d.execute_script("return document.body.dataset.ready"))
                first_rows.append(driver.execute_script(
                    "return window.vxviewMetrics.marks.tableRows"))
                findings.append(driver.execute_script(
                    "return window.vxviewMetrics.marks.findings"))
                WebDriverWait(driver, 60).until(
                    lambda d: d.execute_script(
                        "return document.querySelectorAll('.cell.thumb img').length > 0 && "
                        "[...document.querySelectorAll('.cell.thumb img')]"
                        ".every((i) => i.src && i.complete)"))
            rows = driver.execute_script("return document.querySelectorAll('.tbody-row').length")
            print(f"memory after the set and {rows} rows' thumbnails: {memory(server.pid)}")
            for _ in range(ROUNDS):
                driver.get("about:blank")
                driver.get(url + "#view=set")
                WebDriverWait(driver, 60).until(
                    lambda d: d.execute_script("return document.body.dataset.ready"))
                # The large capture is the row after the set's (its key).
                driver.execute_script("window.vxviewMetrics.pictureMs = null; "
                                      f"location.hash = '#view=capture&c={FILES}'")
                WebDriverWait(driver, 60).until(
                    lambda d: d.execute_script("return window.vxviewMetrics.pictureMs"))
                pictures.append(driver.execute_script("return window.vxviewMetrics.pictureMs"))
                steps = driver.execute_script("return window.vxviewMetrics.pictureSteps")
                print("  capture steps, ms from selection: " +
                      ", ".join(f"{k} {v:.0f}" for k, v in steps.items()))
            canvas = driver.find_element(By.ID, "capture-canvas")
            driver.execute_script("window.vxviewMetrics.handlers.length = 0")
            actions = ActionChains(driver, duration=0)
            actions.move_to_element_with_offset(canvas, -200, -150)
            for i in range(150):
                actions.move_by_offset(2, 1 if i % 2 else 0)
            actions.click_and_hold()
            for i in range(150):
                actions.move_by_offset(-2, -1)
            actions.release()
            actions.perform()
            for i in range(20):
                ActionChains(driver).scroll_from_origin(
                    webdriver.common.actions.wheel_input.ScrollOrigin.from_element(canvas),
                    0, -120 if i < 10 else 120).perform()
            handlers = driver.execute_script("return window.vxviewMetrics.handlers")
            print(f"memory after the 4096x4096 capture: {memory(server.pid)}")
        finally:
            if driver is not None:
                driver.quit()
            server.terminate()
            server.wait()
        print(f"first rows of the {FILES}-file table on screen, ms after the request "
              f"({ROUNDS} loads): {', '.join(f'{v:.0f}' for v in first_rows)}")
        print(f"the checks' findings marked in the table, ms after the request ({ROUNDS} "
              f"loads; the first runs the checks): {', '.join(f'{v:.0f}' for v in findings)}")
        print(f"4096x4096 16-bit capture selected to on screen, ms ({ROUNDS} times): "
              f"{', '.join(f'{v:.0f}' for v in pictures)}")
        print(f"pointer and wheel handlers, ms ({len(handlers)} events): {summary(handlers)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
