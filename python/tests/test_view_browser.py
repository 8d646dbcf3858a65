"""The viewer's page in headless Chromium: the set table against the scan,
the read-out and colours against imread and the colour maps, the records
tree against immeta, markup in records shown as text, compare, the plot,
the keys and the address. Screenshots go to $VXPNG_VIEW_SHOTS."""

from __future__ import annotations

import http.server
import json
import os
import pathlib
import shutil
import tempfile
import threading

import numpy as np
import pytest
from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import vxpng
from vxpng._render import COLORMAPS, NO_DATA, RECORD_ORDER, auto_range, color_index, histogram
from conftest import SAMPLE
from vxpng.checking import SEVERITIES
from view_fixtures import IMG_TEXT, SCRIPT_TEXT, key_of, make_set, serving

SHOTS = pathlib.Path(os.environ.get("VXPNG_VIEW_SHOTS")
                     or pathlib.Path(tempfile.gettempdir()) / "vxpng-view-screenshots")


def start_browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,900", "--force-device-scale-factor=1",
                     "--no-first-run", "--disable-extensions"):
        options.add_argument(argument)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    top = make_set(tmp_path_factory.mktemp("view"))
    with serving([top]) as server:
        driver = start_browser()
        try:
            yield driver, server, top
        finally:
            driver.quit()


def open_page(driver, server, fragment=""):
    driver.get(f"http://127.0.0.1:{server.port}/?token={server.token}{fragment}")
    WebDriverWait(driver, 30).until(
        lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
    assert driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true"


def shown_rows(driver):
    """[(path, status text)] of the table's rows, top to bottom."""
    rows = sorted(driver.find_elements(By.CSS_SELECTOR, ".tbody-row"),
                  key=lambda r: float(r.value_of_css_property("top")[:-2]))
    return [tuple(c.text for c in r.find_elements(By.CSS_SELECTOR, ".cell")[1:3]) for r in rows]


def select_capture(driver, name):
    """Clicks the row of the file ``name`` (the table redraws its rows as it
    scrolls, so the row is looked up again when it went stale)."""
    driver.find_element(By.CSS_SELECTOR, '.tab[data-view="set"]').click()
    for _ in range(5):
        try:
            row = driver.execute_script("""
                return [...document.querySelectorAll('.tbody-row')].find((r) =>
                  r.querySelectorAll('.cell')[1].textContent.endsWith(arguments[0]));""", name)
            assert row is not None, f"no row {name}"
            row.click()
            break
        except StaleElementReferenceException:
            continue
    wait_picture(driver, name)


def wait_picture(driver, name):
    WebDriverWait(driver, 30).until(
        lambda d: name in d.find_element(By.ID, "capture-title").text
        and "×" in d.find_element(By.ID, "capture-title").text)


def sample_point(driver, canvas, x, y):
    """The canvas' CSS pixel offsets from its centre to the middle of sample (x, y)."""
    scale, ox, oy = (float(canvas.get_attribute(f"data-{n}")) for n in ("scale", "ox", "oy"))
    return (round(ox + (x + 0.5) * scale - canvas.size["width"] / 2),
            round(oy + (y + 0.5) * scale - canvas.size["height"] / 2))


def hover(driver, canvas, x, y, readout="capture-readout"):
    dx, dy = sample_point(driver, canvas, x, y)
    ActionChains(driver).move_to_element_with_offset(canvas, dx, dy).perform()
    return driver.find_element(By.ID, readout).text


def screenshot(driver, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    png = driver.get_screenshot_as_png()
    (SHOTS / name).write_bytes(png)
    return vxpng.imread(png)


def test_set_table_is_the_scan_and_sorts_and_filters(page):
    driver, server, top = page
    open_page(driver, server)
    frame = vxpng.scan(top)
    status = {"ok": "ok", "not-annotated": "not annotated: not an annotated PNG"}
    expected = [(p, status.get(s) or f"{s}: {e}") for p, s, e in
                zip(frame["path"], frame["status"], frame["error"])]
    # A PNG without records, and a file that holds no PNG.
    assert list(frame["status"]).count("not-annotated") == 1
    assert list(frame["status"]).count("not-png") == 1
    assert shown_rows(driver) == expected
    assert driver.find_element(By.ID, "row-count").text == f"{len(frame)} of {len(frame)} files"
    screenshot(driver, "set-view.png")
    header = driver.find_element(By.CSS_SELECTOR, '.hcell[data-column="path"]')
    header.click()
    header = driver.find_element(By.CSS_SELECTOR, '.hcell[data-column="path"]')
    header.click()
    assert shown_rows(driver) == sorted(expected, reverse=True)
    descending = [os.path.basename(p) for p, _ in sorted(expected, reverse=True)]
    cases = [("path", "SMALL", ["b-small.png"]), ("width", ">100", ["a-sample.png"]),
             ("status", "not annotated", ["d-plain.png"]),
             ("status", "not-png", ["e-damaged.png"]),
             ("status", "error", ["f-broken.png"]),
             ("height", "10..32", ["b-small.png", "c-markup.png", "d-plain.png"])]
    for column, text, names in cases:
        driver.find_element(By.ID, "clear-filters").click()
        box = driver.find_element(By.CSS_SELECTOR, f'.fcell input[data-column="{column}"]')
        box.send_keys(text)
        shown = [os.path.basename(p) for p, _ in shown_rows(driver)]
        assert shown == [n for n in descending if n in names], (column, text)
    driver.find_element(By.ID, "clear-filters").click()


def test_picture_readout_and_colours(page):
    driver, server, top = page
    open_page(driver, server)
    select_capture(driver, "b-small.png")
    depth = vxpng.imread(top / "b-small.png")
    canvas = driver.find_element(By.ID, "capture-canvas")
    for x, y in [(0, 0), (11, 9), (5, 3)]:
        assert hover(driver, canvas, x, y) == f"x {x}  y {y}  value {depth[y, x]}"
    low, high = auto_range(histogram(depth))
    shown_range = [driver.find_element(By.ID, f"range-{end}").get_attribute("value")
                   for end in ("low", "high")]
    assert shown_range == [str(low), str(high)]
    for name in ("turbo", "viridis"):
        Select(driver.find_element(By.ID, "colormap")).select_by_value(name)
        # The cursor off the picture, so the screenshot shows it whole.
        ActionChains(driver).move_to_element(driver.find_element(By.ID, "histogram")).perform()
        shot = screenshot(driver, f"capture-view-{name}.png")
        rect = driver.execute_script("return arguments[0].getBoundingClientRect().toJSON()", canvas)
        scale, ox, oy = (float(canvas.get_attribute(f"data-{n}")) for n in ("scale", "ox", "oy"))
        for x, y in [(5, 3), (11, 9), (0, 4)]:
            px = int(rect["left"] + ox + (x + 0.5) * scale)
            py = int(rect["top"] + oy + (y + 0.5) * scale)
            want = NO_DATA if depth[y, x] == 0 else \
                tuple(COLORMAPS[name][color_index(np.array(depth[y, x]), low, high)])
            assert tuple(shot[py, px, :3]) == tuple(want), (name, x, y)
    # A range of the user's: the picture and the histogram follow it.
    low_box = driver.find_element(By.ID, "range-low")
    low_box.clear()
    low_box.send_keys("4000\n")
    shot = screenshot(driver, "capture-view-range.png")
    px = int(rect["left"] + ox + 5.5 * scale)
    py = int(rect["top"] + oy + 3.5 * scale)
    assert depth[3, 5] < 4000
    assert tuple(shot[py, px, :3]) == tuple(COLORMAPS["viridis"][0])
    Select(driver.find_element(By.ID, "colormap")).select_by_value("turbo")


def tree_of(driver):
    """The records tree as shown: [(record, None)] for a missing record,
    [(record, [(member, text) or (object, [...])])] otherwise."""
    return driver.execute_script("""
        const members = (ul) => [...ul.children].map((li) => {
          const d = li.querySelector(':scope > details');
          if (d) return [d.querySelector('summary').textContent, members(d.querySelector('ul'))];
          return [li.querySelector('.name').textContent, li.querySelector('.value').textContent];
        });
        return [...document.querySelectorAll('#records > [data-record]')].map((n) =>
          n.classList.contains('missing') ? [n.dataset.record, n.textContent]
            : [n.dataset.record, members(n.querySelector(':scope > ul'))]);
    """)


def expected_members(record):
    out = []
    for name, value in record.items():
        if isinstance(value, dict):
            out.append([name, expected_members(value)])
        elif isinstance(value, float):
            out.append([name, repr(np.float32(value))])
        else:
            out.append([name, str(value)])
    return out


@pytest.mark.parametrize("name", ["a-sample.png", "b-small.png"])
def test_records_tree_is_immeta(page, name):
    driver, server, top = page
    open_page(driver, server)
    select_capture(driver, name)
    records = vxpng.immeta(top / name)
    expected = [[key, expected_members(records[key])] if key in records
                else [key, f"{key}: missing"] for key in RECORD_ORDER]
    assert tree_of(driver) == expected
    assert [k for k in RECORD_ORDER if k in records] == list(records)
    if name == "a-sample.png":
        sensor = dict(tree_of(driver))["IR_SENSOR_INFO"]
        assert ["pixel_size", "0.003"] in sensor
        screenshot(driver, "capture-view.png")
    select_capture(driver, "d-plain.png")
    assert driver.find_element(By.ID, "records").text == \
        "No records: a plain PNG without annotation."


def test_markup_in_records_is_text(page):
    driver, server, top = page
    open_page(driver, server)
    select_capture(driver, "c-markup.png")
    device = dict(dict(tree_of(driver))["DEVICE_INFO"])
    assert device["device"] == SCRIPT_TEXT and device["ir_model"] == IMG_TEXT
    driver.find_element(By.CSS_SELECTOR, '.tab[data-view="set"]').click()
    Select(driver.find_element(By.ID, "column-picker")).select_by_value("DEVICE_INFO.device")
    # The column arrives from the server after the pick.
    WebDriverWait(driver, 30).until(lambda d: SCRIPT_TEXT in d.execute_script(
        "return [...document.querySelectorAll('.tbody-row .cell')].map((c) => c.textContent)"))
    assert driver.execute_script(
        "return [document.scripts.length, document.querySelectorAll('#records img, "
        ".tbody-row img:not(.cell.thumb img)').length, typeof window.f]") == [1, 0, "undefined"]


def test_keys_address_and_compare(page):
    driver, server, top = page
    open_page(driver, server)
    small, markup = key_of(server, "b-small.png"), key_of(server, "nested/c-markup.png")
    select_capture(driver, "b-small.png")
    assert driver.current_url.endswith(f"#view=capture&c={small}")
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_UP)
    wait_picture(driver, "a-sample.png")
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_RIGHT)
    wait_picture(driver, "b-small.png")
    # The address alone brings the same view back (the token is the tab's).
    url = driver.current_url.replace(f"c={small}", f"c={markup}")
    driver.get("about:blank")
    driver.get(url)
    wait_picture(driver, "c-markup.png")
    open_page(driver, server, f"#view=compare&a={small}&b={markup}")
    WebDriverWait(driver, 30).until(
        lambda d: "A − B" in d.find_element(By.ID, "compare-note").text)
    a, b = vxpng.imread(top / "b-small.png"), vxpng.imread(top / "nested" / "c-markup.png")
    canvas = driver.find_element(By.ID, "compare-canvas")
    for x, y in [(3, 2), (11, 0)]:
        text = hover(driver, canvas, x, y, "compare-readout")
        difference = int(a[y, x]) - int(b[y, x])
        assert text == f"x {x}  y {y}  A {a[y, x]}  B {b[y, x]}  A − B {difference}"
    options = [o.text for o in Select(driver.find_element(By.ID, "compare-b")).options]
    assert options == [str(top / "nested" / "c-markup.png")]  # only captures of A's shape
    screenshot(driver, "compare-view.png")


def test_plot_links_to_captures(page):
    driver, server, top = page
    open_page(driver, server, "#view=plot&y=IR_SENSOR_INFO.fx")
    WebDriverWait(driver, 30).until(
        lambda d: "files have" in d.find_element(By.ID, "plot-note").text)
    assert driver.find_element(By.ID, "plot-note").text == "3 of 6 files have this member"
    screenshot(driver, "plot-view.png")
    # The three captures share fx, so their points lie on the plot's middle
    # line; the first (row 0, the sample) at its left edge.
    assert len({vxpng.immeta(top / n)["IR_SENSOR_INFO"]["fx"]
                for n in ("a-sample.png", "b-small.png")}) == 1
    canvas = driver.find_element(By.ID, "plot-canvas")
    width, height = canvas.size["width"], canvas.size["height"]
    left, top_pad, bottom_pad = 70, 16, 40
    dy = round(top_pad + (height - top_pad - bottom_pad) / 2 - height / 2)
    ActionChains(driver).move_to_element_with_offset(canvas, round(left - width / 2), dy).perform()
    assert driver.find_element(By.ID, "plot-readout").text.startswith(str(top / "a-sample.png"))
    ActionChains(driver).click().perform()
    wait_picture(driver, "a-sample.png")


def test_wheel_zooms_about_the_cursor_and_drag_pans(page):
    driver, server, top = page
    open_page(driver, server)
    select_capture(driver, "a-sample.png")
    depth = vxpng.imread(top / "a-sample.png")
    canvas = driver.find_element(By.ID, "capture-canvas")
    scale = lambda: float(canvas.get_attribute("data-scale"))  # noqa: E731
    fitted = scale()
    assert hover(driver, canvas, 320, 240) == f"x 320  y 240  value {depth[240, 320]}"
    dx, dy = sample_point(driver, canvas, 320, 240)
    for _ in range(6):
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas, dx, dy),
                                                0, -400).perform()
    assert scale() >= 8 * fitted
    # The sample under the cursor stays under it while zooming.
    assert driver.find_element(By.ID, "capture-readout").text.startswith("x 320  y 240  ")
    ox = float(canvas.get_attribute("data-ox"))
    ActionChains(driver).click_and_hold().move_by_offset(-50, 30).release().perform()
    assert float(canvas.get_attribute("data-ox")) == ox - 50
    driver.find_element(By.ID, "fit").click()
    assert scale() == fitted


class Recorder(http.server.BaseHTTPRequestHandler):
    """Another server on this machine: a page that makes requests of its own,
    every request's bytes kept in ``server.seen``."""

    PAGE = (b"<!doctype html><title>other</title><img src='/pixel'>"
            b"<script>fetch('/probe', {credentials: 'include'})"
            b".then(() => { document.title = 'done'; });</script>")

    def do_GET(self):
        self.server.seen.append(self.requestline.encode() + b"\n" + bytes(self.headers))
        body = self.PAGE if self.path == "/" else b""
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_token_reaches_no_other_local_server(page):
    driver, server, top = page
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    other.seen = []
    thread = threading.Thread(target=other.serve_forever, daemon=True)
    thread.start()
    try:
        open_page(driver, server)
        # The token left the address (and so the history) at the first load,
        # and no cookie holds it; the tab's sessionStorage does.
        assert server.token not in driver.current_url
        assert driver.get_cookies() == []
        assert driver.execute_script("return [document.cookie, "
                                     "sessionStorage.getItem('vxview-token')]") == \
            ["", server.token]
        driver.refresh()  # reloads without the token in the address
        WebDriverWait(driver, 30).until(
            lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
        assert driver.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true"
        driver.get(f"http://127.0.0.1:{other.server_address[1]}/")
        WebDriverWait(driver, 30).until(lambda d: d.title == "done")
        driver.back()
        assert server.token not in driver.current_url
    finally:
        other.shutdown()
        other.server_close()
        thread.join()
    assert len(other.seen) >= 2
    assert not [r for r in other.seen if server.token.encode() in r]
    assert not [r for r in other.seen if b"cookie" in r.lower()]


@pytest.fixture(scope="module")
def odd_names(tmp_path_factory):
    """33 captures, one named in bytes that are not UTF-8, one with a backslash."""
    root = os.fsencode(tmp_path_factory.mktemp("names"))
    names = [b"n%02d.png" % i for i in range(31)] + [b"f15\xff.png", b"back\\slash.png"]
    for i, name in enumerate(names):
        vxpng.imwrite(os.path.join(root, name), np.full((5, 7), 100 + i, np.uint16))
    with serving([root]) as server:
        yield server, root, names


def test_names_not_utf8_or_with_a_backslash_show_and_serve(page, odd_names):
    driver = page[0]
    server, root, names = odd_names
    open_page(driver, server)
    scroll = driver.find_element(By.ID, "table-scroll")
    seen = set()
    for top in (0, 10**6):  # the top of the table, then its end
        driver.execute_script("arguments[0].scrollTop = arguments[1]", scroll, top)
        WebDriverWait(driver, 30).until(lambda d: d.execute_script(
            "const imgs = [...document.querySelectorAll('.cell.thumb img')];"
            "return imgs.length > 0 && imgs.every((i) => i.src.startsWith('blob:') && "
            "i.complete && i.naturalWidth > 0)"))
        seen.update(p for p, _ in shown_rows(driver))
    assert len(seen) == len(names)
    assert driver.find_element(By.ID, "row-count").text == f"{len(names)} of {len(names)} files"
    driver.execute_script("arguments[0].scrollTop = 0", scroll)
    for name, part in ((b"f15\xff.png", "f15\ufffd.png"), (b"back\\slash.png", "back\\slash.png")):
        # Clicked in the page: a WebDriver click scrolls, which redraws the rows.
        driver.find_element(By.CSS_SELECTOR, '.tab[data-view="set"]').click()
        assert driver.execute_script("""
            const row = [...document.querySelectorAll('.tbody-row')].find((r) =>
              r.querySelectorAll('.cell')[1].textContent.endsWith(arguments[0]));
            if (row) row.click();
            return Boolean(row);""", part)
        wait_picture(driver, part)
        canvas = driver.find_element(By.ID, "capture-canvas")
        value = vxpng.imread(os.fsdecode(os.path.join(root, name)))[2, 3]
        assert hover(driver, canvas, 3, 2) == f"x 3  y 2  value {value}"


def test_downloads_are_fetched_with_the_token(page):
    driver, server, top = page
    open_page(driver, server)
    select_capture(driver, "a-sample.png")
    with vxpng.VxPngFile(top / "a-sample.png") as f:
        document, raw = f.document(), bytes(f.raw)
    # The saved file's name and bytes, caught where the page saves it.
    driver.execute_script("""
        window.saved = [];
        const blobs = {};
        const create = URL.createObjectURL;
        URL.createObjectURL = (blob) => {
          const url = create(blob);
          blobs[url] = blob;
          return url;
        };
        HTMLAnchorElement.prototype.click = function () {
          const name = this.download;
          blobs[this.href].arrayBuffer().then((b) => {
            const bytes = [...new Uint8Array(b, 0, Math.min(b.byteLength, 8192))];
            window.saved.push([name, bytes.map((x) => x.toString(16).padStart(2, '0')).join('')]);
          });
        };""")
    for link, name, data in (("download-json", "a-sample.json", document.encode()[:8192]),
                             ("download-raw", "a-sample.raw", raw[:8192])):
        driver.execute_script("window.saved = []")
        driver.find_element(By.ID, link).click()
        WebDriverWait(driver, 30).until(lambda d: d.execute_script("return window.saved.length"))
        saved_name, saved_hex = driver.execute_script("return window.saved[0]")
        assert saved_name == name
        assert bytes.fromhex(saved_hex) == data
    assert server.token not in driver.current_url


def header_of(driver, column):
    return driver.find_element(By.CSS_SELECTOR, f'.hcell[data-column="{column}"]')


def column_cells(driver, column):
    """{file name: cell text} of ``column`` in the rows on screen."""
    return driver.execute_script("""
        const head = [...document.querySelectorAll('#table-head .names .hcell')];
        const at = head.findIndex((h) => h.dataset.column === arguments[0]);
        const out = {};
        for (const r of document.querySelectorAll('.tbody-row')) {
          const cells = r.querySelectorAll('.cell');
          out[cells[1].textContent.split('/').pop()] = cells[at].textContent;
        }
        return out;""", column)


def test_columns_explain_themselves(page):
    """Each header's tooltip is the column's whole name, the catalogue's
    meaning and unit; values read in their unit; the camera's figures come
    from vxpng.Camera as derived columns."""
    driver, server, top = page
    open_page(driver, server)
    cat = vxpng.catalogue()
    picker = Select(driver.find_element(By.ID, "column-picker"))
    for name in ("ENV_INFO.ir_temp", "EXTERNAL_INFO.baseline", "camera.ir.fx_mm",
                 "camera.ir.fov_h", "camera.tof.depth_scale"):
        picker.select_by_value(name)
        WebDriverWait(driver, 10).until(lambda d: d.find_elements(
            By.CSS_SELECTOR, f'.hcell[data-column="{name}"]'))
    fx = cat.field("IR_SENSOR_INFO", "fx")
    title = header_of(driver, "IR_SENSOR_INFO.fx").get_attribute("title").split("\n")
    assert title[:3] == ["IR_SENSOR_INFO.fx", fx.meaning,
                         "unit: px (by the toolkit's conventions; the format states none)"]
    shown = header_of(driver, "IR_SENSOR_INFO.fx").get_attribute("innerText").split("\n")
    assert shown[:2] == ["IR_SENSOR_INFO", "fx [px]"]
    temp = header_of(driver, "ENV_INFO.ir_temp")
    assert cat.field("ENV_INFO", "ir_temp").meaning in temp.get_attribute("title")
    # A header is never cut: its text fits its cell (it wraps instead), and
    # the remove button covers none of it.
    for h in driver.find_elements(By.CSS_SELECTOR, "#table-head .names .hcell"):
        assert driver.execute_script("""
            const h = arguments[0];
            const x = h.querySelector('.remove');
            const texts = [...h.querySelectorAll('.hgroup, .hname')];
            const apart = (a, b) => a.right <= b.left || b.right <= a.left ||
              a.bottom <= b.top || b.bottom <= a.top;
            return texts.every((c) => c.scrollWidth <= c.clientWidth + 1 &&
              (!x || apart(x.getBoundingClientRect(), c.getBoundingClientRect()))) &&
              h.scrollHeight <= h.clientHeight + 1;""", h), h.get_attribute("textContent")
    fov = header_of(driver, "camera.ir.fov_h")
    assert fov.get_attribute("textContent").startswith("derived")
    assert "computed by the camera code" in fov.get_attribute("title")

    records = vxpng.immeta(top / "a-sample.png")
    camera = vxpng.Camera(top / "a-sample.png")
    tof = vxpng.Camera(top / "a-sample.png", "tof")
    cells = column_cells(driver, "IR_SENSOR_INFO.fx")
    assert cells["a-sample.png"] == f"{vxpng._render.real_text(records['IR_SENSOR_INFO']['fx'])} px"
    temperature = records["ENV_INFO"]["ir_temp"] * 0.1  # stored in 0.1 degC
    assert column_cells(driver, "ENV_INFO.ir_temp")["a-sample.png"] == f"{temperature:.12g} degC"
    derived = [("camera.ir.fx_mm", camera.focal_lengths[0] * 1e3, "mm"),
               ("camera.ir.fov_h", np.degrees(camera.field_of_view[0]), "deg"),
               ("camera.tof.depth_scale", tof.depth_scale * 1e3, "mm")]
    for name, value, unit in derived:
        shown = column_cells(driver, name)
        text, shown_unit = shown["a-sample.png"].split(" ")
        # derived figures are shown to six significant digits
        assert shown_unit == unit, name
        assert float(text) == pytest.approx(float(f"{value:.6g}"), rel=1e-12), name
        assert shown["d-plain.png"] == "NA" and shown["f-broken.png"] == "NA", name
    driver.execute_script("document.getElementById('table-scroll').scrollLeft = 1e6;")
    screenshot(driver, "set-columns.png")


@pytest.fixture(scope="module")
def fleet(tmp_path_factory):
    """Nine captures of one model: one with a negative fx (a broken rule),
    one whose fx is far from the others' (an outlier), the rest alike."""
    top = tmp_path_factory.mktemp("fleet")
    records = vxpng.immeta(SAMPLE)
    depth = np.zeros((480, 640), np.uint16)
    for i in range(9):
        fx = {3: -570.25, 6: 572.0}.get(i, 570.25)
        intrinsics = dict(records["IR_SENSOR_INFO"], fx=fx)
        device = dict(records["DEVICE_INFO"], dev_serial=f"VX200-{i:06d}",
                      ldmp_serial=f"LD-{i:06d}")
        vxpng.imwrite(top / f"unit-{i}.png", depth,
                      dict(records, IR_SENSOR_INFO=intrinsics, DEVICE_INFO=device))
    with serving([top]) as server:
        yield server, top


def test_findings_are_marked(page, fleet):
    """Each row shows its worst finding; the cell that broke a rule and the
    outlier carry the rule's message; the filters keep the rows found."""
    driver = page[0]
    server, top = fleet
    open_page(driver, server)
    WebDriverWait(driver, 30).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, '.hcell[data-column="findings"]'))
    found = vxpng.check(top)
    by_file = {}
    for path, rule, severity, member, message in zip(
            found["path"], found["rule"], found["severity"], found["member"], found["message"]):
        by_file.setdefault(os.path.basename(path), []).append((rule, severity, member, message))
    assert {r for f in by_file.values() for r, *_ in f} >= {"intrinsics.focal", "fleet.outlier"}
    shown = column_cells(driver, "findings")
    for name in (f"unit-{i}.png" for i in range(9)):
        items = by_file.get(name, [])
        worst = min(items, key=lambda f: SEVERITIES.index(f[1]), default=None)
        more = f" (+{len(items) - 1})" if len(items) > 1 else ""
        assert shown[name] == ("none" if worst is None else f"{worst[1]}: {worst[0]}{more}"), name

    def cell(name, column):
        return driver.execute_script("""
            const head = [...document.querySelectorAll('#table-head .names .hcell')];
            const at = head.findIndex((h) => h.dataset.column === arguments[1]);
            const row = [...document.querySelectorAll('.tbody-row')].find((r) =>
              r.querySelectorAll('.cell')[1].textContent.endsWith(arguments[0]));
            const c = row.querySelectorAll('.cell')[at];
            return [c.className, c.title];""", name, column)

    for name, rule, css in (("unit-3.png", "intrinsics.focal", "finding-error"),
                            ("unit-6.png", "fleet.outlier", "outlier")):
        classes, title = cell(name, "IR_SENSOR_INFO.fx")
        message = next(m for r, _, member, m in by_file[name]
                       if r == rule and member == "IR_SENSOR_INFO.fx")
        assert "marked" in classes.split() and css in classes.split(), (name, classes)
        assert f"{rule}: {message}" in title, title
    assert "marked" not in cell("unit-0.png", "IR_SENSOR_INFO.fx")[0].split()
    # The findings cell's tooltip lists every finding of its row.
    for name, items in by_file.items():
        assert cell(name, "findings")[1] == "\n".join(
            f"{s} {r}{' ' + m if m else ''}: {msg}" for r, s, m, msg in items), name
    driver.execute_script("document.getElementById('table-scroll').scrollLeft = 1e6;")
    screenshot(driver, "set-findings.png")

    picker = Select(driver.find_element(By.ID, "findings-filter"))
    cases = [("any", sorted(by_file)),
             ("error", sorted(n for n, f in by_file.items()
                              if any(s == "error" for _, s, _, _ in f))),
             ("fleet.outlier", sorted(n for n, f in by_file.items()
                                      if any(r == "fleet.outlier" for r, *_ in f))),
             ("", [f"unit-{i}.png" for i in range(9)])]
    for value, names in cases:
        picker.select_by_value(value)
        assert sorted(os.path.basename(p) for p, _ in shown_rows(driver)) == names, value


def test_compare_shows_the_record_diff(page):
    """Beside A − B, the records member by member as vxpng.diff (the core
    of vxpng-diff) finds them."""
    driver, server, top = page
    small, markup = key_of(server, "b-small.png"), key_of(server, "nested/c-markup.png")
    open_page(driver, server, f"#view=compare&a={small}&b={markup}")
    WebDriverWait(driver, 30).until(
        lambda d: "difference" in d.find_element(By.ID, "record-diff-note").text)
    expected = vxpng.diff(top / "b-small.png", top / "nested" / "c-markup.png")["differences"]
    assert expected

    def text(v):
        return "" if v is None else json.dumps(v, separators=(",", ":")) \
            if isinstance(v, (dict, list)) else str(v)

    def members(value, prefix=""):
        for key, v in value.items():
            if isinstance(v, dict):
                yield from members(v, f"{prefix}{key}/")
            else:
                yield f"{prefix}{key}", v

    def shown(v):
        # a 32-bit real is shown by its shortest text, the exact one on hover
        if isinstance(v, float) and not v.is_integer() and float(np.float32(v)) == v:
            return ("real", float(v))
        return text(v)

    # A record added or removed whole is listed member by member; a member
    # without its record's name, which the first column gives.
    want, exact = [], []
    for d in expected:
        whole = d["b"] if d["change"] == "added" else d["a"] if d["change"] == "removed" else None
        if d["member"] or not isinstance(whole, dict):
            member = d["member"].removeprefix(d["record"] + ".")
            want.append([d["record"], member, d["change"], shown(d["a"]), shown(d["b"])])
            exact.append([text(d["a"]), text(d["b"])])
            continue
        for member, v in members(whole):
            a, b = (v, None) if d["change"] == "removed" else (None, v)
            want.append([d["record"], member, d["change"], shown(a), shown(b)])
            exact.append([text(a), text(b)])
    rows = driver.execute_script("""
        return [...document.querySelectorAll('#record-diff tr')].slice(1).map((r) =>
          [...r.querySelectorAll('td')].map((c) => [c.textContent, c.title]));""")
    texts = [[cell[0] for cell in row] for row in rows]
    # a shortened real reads back as the stored one
    got = [row[:3] + [("real", float(np.float32(c))) if isinstance(w, tuple) else c
                      for c, w in zip(row[3:], want_row[3:])]
           for row, want_row in zip(texts, want)]
    assert len(want) > len(expected) and got == want
    assert [[cell[1] for cell in row[3:]] for row in rows] == exact
    plural = "difference" if len(expected) == 1 else "differences"
    assert driver.find_element(By.ID, "record-diff-note").text == f"{len(expected)} {plural}"
    WebDriverWait(driver, 30).until(
        lambda d: "A − B" in d.find_element(By.ID, "compare-note").text)
    screenshot(driver, "compare-records.png")


def test_record_diff_shows_a_real_by_its_shortest_text(page, tmp_path):
    """A stored 32-bit real reads as its shortest text (578.4, not
    578.4000244140625), its exact value on hover; a member without its
    record's name."""
    driver = page[0]
    records = vxpng.immeta(SAMPLE)
    for name, fx in (("a.png", 570.36), ("b.png", 578.4)):
        ir = dict(records["IR_SENSOR_INFO"], fx=fx)
        vxpng.imwrite(tmp_path / name, np.full((4, 6), 100, np.uint16), {"IR_SENSOR_INFO": ir})
    with serving([tmp_path]) as server:
        a, b = key_of(server, "a.png"), key_of(server, "b.png")
        open_page(driver, server, f"#view=compare&a={a}&b={b}")
        WebDriverWait(driver, 30).until(
            lambda d: "difference" in d.find_element(By.ID, "record-diff-note").text)
        rows = driver.execute_script("""
            return [...document.querySelectorAll('#record-diff tr')].slice(1).map((r) =>
              [...r.querySelectorAll('td')].map((c) => [c.textContent, c.title]));""")
    exact = [repr(float(np.float32(v))) for v in (570.36, 578.4)]
    assert rows == [[["IR_SENSOR_INFO", "IR_SENSOR_INFO"], ["fx", "IR_SENSOR_INFO.fx"],
                     ["changed", "changed"], ["570.36", exact[0]], ["578.4", exact[1]]]]


def test_scrolling_past_rows_asks_for_no_thumbnails(page, tmp_path):
    """Rows scrolled past without stopping queue no thumbnail requests: the
    rows in sight when the scrolling stops get theirs first, and only they."""
    driver = page[0]
    for i in range(400):
        vxpng.imwrite(tmp_path / f"c{i:03d}.png", np.full((4, 6), 100 + i, np.uint16))
    with serving([tmp_path]) as server:
        open_page(driver, server)
        WebDriverWait(driver, 30).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('.cell.thumb img')].every((i) => i.complete "
            "&& i.naturalWidth > 0)"))
        asked = driver.execute_async_script("""
            const done = arguments[0];
            const scroll = document.getElementById('table-scroll');
            const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
            performance.setResourceTimingBufferSize(10000);
            performance.clearResourceTimings();
            (async () => {
              while (scroll.scrollTop + scroll.clientHeight < scroll.scrollHeight - 1) {
                scroll.scrollTop += scroll.clientHeight;
                await frame();
              }
              const imgs = () => [...document.querySelectorAll('.cell.thumb img')];
              while (!imgs().every((i) => i.complete && i.naturalWidth > 0)) await frame();
              done([performance.getEntriesByType('resource')
                .filter((e) => e.name.includes('/api/thumb/')).length, imgs().length]);
            })();""")
    thumbs, drawn = asked
    assert 0 < thumbs <= drawn, asked
