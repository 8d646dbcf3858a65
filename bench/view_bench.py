"""vxpng-view's goals, measured in headless Chromium against a server run as
the command runs it, as medians (and ranges) over ROUNDS page loads:

- a 10,000-file set: from the navigation to the first rows painted with
  their values (the fixed columns; then the three record columns the page
  adds; then the checks' findings marked), by the page's clock, whose zero
  is the navigation;
- scrolling the whole table, a screen at a time and by wheel turns: at
  every step, after the frame, the rows in sight that are missing or have
  an empty cell are counted (a blank row), and the time to the frame;
  after each wheel turn, a screenshot too, whose rows in sight must show
  text in the path column;
- a 4096x4096 16-bit capture: from its selection to the picture on screen
  (the frame after it was drawn), fetch and colour mapping included;
- hover read-out and pan: the time each pointer and wheel handler took
  (median, 95th percentile, maximum), over real mouse moves, drags and
  wheel turns on that capture;
- the server's resident memory with the set open, its findings made and
  thumbnails served, then after a derived column was added, after the
  whole table was scrolled and after the large capture was sent (VmRSS,
  and the peak VmHWM).

    PYTHONPATH=build/python /usr/bin/python3 bench/view_bench.py [FILES] [ROUNDS]

Generates the set (small annotated captures, fx varying) and the large
capture in a temporary directory first; prints figures and the load
average, times nothing against a limit.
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
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import vxpng

FILES = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.png")

# Installed before the page's own scripts at every load (through the
# browser's devtools, not the page: its CSP allows no inline script). Notes
# the page's clock at the frame after the first table row has every text
# cell filled, and again once the record column fx is among them.
PROBE = r"""
(() => {
  const probe = window.vxBench = { rows: null, columns: null };
  const after = (name) => requestAnimationFrame(() => setTimeout(() => {
    probe[name] = performance.now();
  }, 0));
  const filled = (row) => [...row.querySelectorAll('.cell:not(.thumb)')]
    .every((c) => c.textContent !== '');
  const seen = new MutationObserver(() => {
    const row = document.querySelector('.tbody-row');
    if (!row || !filled(row)) return;
    if (probe.rows === null) { probe.rows = 0; after('rows'); }
    if (probe.columns === null &&
        document.querySelector('#table-head [data-column="IR_SENSOR_INFO.fx"]') &&
        row.children.length === document.querySelector('#table-head .names').children.length) {
      probe.columns = 0;
      after('columns');
      seen.disconnect();
    }
  });
  seen.observe(document, { childList: true, subtree: true });
})();
"""

# Scrolls the table from top to bottom, `arguments[0]` of its height a step,
# and at each step, after the frame, counts the rows in sight that are not
# drawn or have a text cell without its value.
SCROLL = r"""
const [fraction, done] = arguments;
const scroll = document.getElementById('table-scroll');
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const result = { steps: 0, blank: 0, missing: 0, stepMs: [], rows: 0 };
(async () => {
  scroll.scrollTop = 0;
  await frame();
  const height = document.querySelector('.tbody-row').offsetHeight;
  const total = Math.round(document.getElementById('table-spacer').offsetHeight / height);
  result.rows = total;
  const step = Math.max(1, Math.floor(scroll.clientHeight * fraction));
  for (let y = 0; ; y += step) {
    const started = performance.now();
    scroll.scrollTop = y;
    await frame();
    result.stepMs.push(performance.now() - started);
    result.steps++;
    const box = scroll.getBoundingClientRect();
    const inSight = [...scroll.querySelectorAll('.tbody-row')].filter((row) => {
      const b = row.getBoundingClientRect();
      return b.bottom > box.top && b.top < box.bottom;
    });
    const first = Math.floor(scroll.scrollTop / height);
    const last = Math.min(total, Math.ceil((scroll.scrollTop + scroll.clientHeight) / height));
    result.missing += Math.max(0, last - first - inSight.length);
    result.blank += inSight.filter((row) => [...row.querySelectorAll('.cell:not(.thumb)')]
      .some((c) => c.textContent === '')).length;
    if (scroll.scrollTop + scroll.clientHeight >= scroll.scrollHeight - 1) break;
  }
  // The thumbnails of the last rows in sight, from the last step on.
  const started = performance.now();
  const shown = () => [...scroll.querySelectorAll('.cell.thumb img')]
    .every((img) => img.complete && img.naturalWidth > 0);
  while (!shown() && performance.now() - started < 120000) await frame();
  result.thumbsMs = performance.now() - started;
  done(result);
})();
"""

# The rows in sight now that are not drawn or have an empty text cell.
BLANK_NOW = r"""
const scroll = document.getElementById('table-scroll');
const height = document.querySelector('.tbody-row').offsetHeight;
const box = scroll.getBoundingClientRect();
const inSight = [...scroll.querySelectorAll('.tbody-row')].filter((row) => {
  const b = row.getBoundingClientRect();
  return b.bottom > box.top && b.top < box.bottom;
});
const first = Math.floor(scroll.scrollTop / height);
const last = Math.ceil((scroll.scrollTop + scroll.clientHeight) / height);
return Math.max(0, last - first - inSight.length) + inSight.filter((row) =>
  [...row.querySelectorAll('.cell:not(.thumb)')].some((c) => c.textContent === '')).length;
"""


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
    return f"{fields['VmRSS']:.0f} MiB resident, {fields['VmHWM']:.0f} MiB peak"


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,900", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    driver = webdriver.Chrome(service=Service(driver), options=options)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    driver.set_script_timeout(900)  # a whole table scrolled in steps
    return driver


def spread(values, unit="ms"):
    """The median and the range of ``values``."""
    values = sorted(values)
    return (f"median {statistics.median(values):.0f} {unit} "
            f"(range {values[0]:.0f}-{values[-1]:.0f}, {len(values)} runs)")


def summary(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(0.95 * len(values)))]
    return f"median {statistics.median(values):.2f}  p95 {p95:.2f}  max {values[-1]:.2f}"


def load_average():
    return " ".join(f"{v:.1f}" for v in os.getloadavg())


def open_page(driver, url):
    driver.get("about:blank")
    driver.get(url)
    WebDriverWait(driver, 120).until(
        lambda d: d.execute_script("return document.body.dataset.ready"))


def measure_table(driver, url):
    rows, columns, findings = [], [], []
    for _ in range(ROUNDS):
        open_page(driver, url)
        WebDriverWait(driver, 60).until(
            lambda d: d.execute_script("return window.vxBench.columns > 0"))
        probe = driver.execute_script("return window.vxBench")
        rows.append(probe["rows"])
        columns.append(probe["columns"])
        findings.append(driver.execute_script("return window.vxviewMetrics.marks.findings"))
    return rows, columns, findings


def derived_column(driver, name="camera.ir.fx_mm"):
    """Adds the derived column ``name`` from the page's picker; the ms
    until its header is drawn (the server computes every row's cameras at
    the first)."""
    start = time.perf_counter()
    Select(driver.find_element(By.ID, "column-picker")).select_by_value(name)
    WebDriverWait(driver, 120).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, f'#table-head [data-column="{name}"]'))
    return (time.perf_counter() - start) * 1000


def measure_scroll(driver):
    """The whole table a screen and a fifth of a screen a step, then wheel
    turns without waiting for a frame in between."""
    results = {}
    for fraction in (1.0, 0.2):
        results[fraction] = driver.execute_async_script(SCROLL, fraction)
    table = driver.find_element(By.ID, "table-scroll")
    driver.execute_script("arguments[0].scrollTop = 0", table)
    wheel_blank, unpainted, turns = 0, 0, 60
    for i in range(turns):
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(table), 0,
                                                2000 if i < 40 else -1500).perform()
        wheel_blank += driver.execute_script(BLANK_NOW)
        unpainted += unpainted_rows(driver)
    return results, wheel_blank, unpainted, turns


# Where the table's path column is on screen, its row height and scroll.
GEOMETRY = r"""
const scroll = document.getElementById('table-scroll');
const box = scroll.getBoundingClientRect();
const path = document.querySelector('#table-head [data-column="path"]').getBoundingClientRect();
return { top: box.top, bottom: box.top + scroll.clientHeight, left: path.left,
         right: path.right, row: document.querySelector('.tbody-row').offsetHeight,
         scrollTop: scroll.scrollTop };
"""


def unpainted_rows(driver):
    """The rows wholly in sight whose path cell has no text on screen, by
    the screenshot's pixels (what was painted, not what the page holds)."""
    g = driver.execute_script(GEOMETRY)
    shot = vxpng.imread(driver.get_screenshot_as_png())
    row = g["row"]
    offset = -(g["scrollTop"] % row)
    blank = 0
    top = g["top"] + offset
    while top + row <= g["bottom"]:
        if top >= g["top"]:
            band = shot[int(top) + 2:int(top + row) - 2, int(g["left"]) + 4:int(g["right"]) - 4, :3]
            if not (band.max(axis=2) < 128).any():  # no dark text pixel
                blank += 1
        top += row
    return blank


def measure_picture(driver, url):
    pictures = []
    for _ in range(ROUNDS):
        open_page(driver, url + "#view=set")
        # The large capture is the row after the set's (its key).
        driver.execute_script("window.vxviewMetrics.pictureMs = null; "
                              f"location.hash = '#view=capture&c={FILES}'")
        WebDriverWait(driver, 60).until(
            lambda d: d.execute_script("return window.vxviewMetrics.pictureMs"))
        pictures.append(driver.execute_script("return window.vxviewMetrics.pictureMs"))
        steps = driver.execute_script("return window.vxviewMetrics.pictureSteps")
        print("  capture steps, ms from selection: " +
              ", ".join(f"{k} {v:.0f}" for k, v in steps.items()))
    return pictures


def measure_handlers(driver):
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
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas),
                                                0, -120 if i < 10 else 120).perform()
    return driver.execute_script("return window.vxviewMetrics.handlers")


def main():
    work = tempfile.mkdtemp(prefix="vxpng-view-bench.")
    try:
        start = time.perf_counter()
        make_set(work)
        print(f"generated {FILES} captures and a 4096x4096 one in "
              f"{time.perf_counter() - start:.1f} s")
        print(f"load average at the start: {load_average()}")
        start = time.perf_counter()
        server = subprocess.Popen([sys.executable, "-m", "vxpng.view", "--no-browser",
                                   os.path.join(work, "set"), os.path.join(work, "large.png")],
                                  stdout=subprocess.PIPE, text=True)
        url = server.stdout.readline().split(" at ")[1].strip()
        print(f"server up (scan of the set included) in {time.perf_counter() - start:.2f} s, "
              f"{url.split('?')[0]}")
        driver = None
        try:
            driver = browser()
            rows, columns, findings = measure_table(driver, url)
            print(f"memory with the set open, its findings made and a screen of thumbnails: "
                  f"{memory(server.pid)}")
            print(f"a derived column (every row's cameras) added in {derived_column(driver):.0f} "
                  f"ms; memory: {memory(server.pid)}")
            scrolled, wheel_blank, unpainted, turns = measure_scroll(driver)
            print(f"memory after the whole table was scrolled: {memory(server.pid)}")
            pictures = measure_picture(driver, url)
            handlers = measure_handlers(driver)
            print(f"memory after the 4096x4096 capture: {memory(server.pid)}")
        finally:
            if driver is not None:
                driver.quit()
            server.terminate()
            server.wait()
        print(f"first rows of the {FILES}-file table painted with their values, after the "
              f"navigation: {spread(rows)}")
        print(f"  with the record columns name, serial and fx: {spread(columns)}")
        print(f"  the checks' findings marked (the first load runs the checks): "
              f"{spread(findings)}")
        for fraction, result in scrolled.items():
            print(f"whole table scrolled, {fraction:g} screen a step ({result['steps']} steps, "
                  f"{result['rows']} rows): {result['missing']} rows in sight not drawn, "
                  f"{result['blank']} with an empty cell; step to frame "
                  f"{summary(result['stepMs'])} ms; the last rows' thumbnails "
                  f"{result['thumbsMs']:.0f} ms after the last step")
        print(f"{turns} wheel turns, checked right after each: {wheel_blank} blank rows in sight "
              f"in the page, {unpainted} rows without text in the screenshot")
        print(f"4096x4096 16-bit capture selected to on screen: {spread(pictures)}")
        print(f"pointer and wheel handlers, ms ({len(handlers)} events): {summary(handlers)}")
        print(f"load average at the end: {load_average()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
