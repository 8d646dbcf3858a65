"""The viewer's export and --verify in headless Chromium: the table as shown
(filtered, sorted, chosen columns) downloaded as CSV and JSON lines and held
byte for byte against vxpng-scan's rows and columns for the same files,
taken back by vxpng-edit --from-table; the picture check's progress and a
damaged picture marked. Screenshots go to $VXPNG_VIEW_SHOTS."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import threading
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import BUILD_DIR, SAMPLE, damage_picture
from test_view_browser import open_page, screenshot, start_browser
from view_fixtures import make_set, serving
from vxpng.view.verify import Verification

SCAN = os.environ.get("VXPNG_SCAN_TOOL", str(BUILD_DIR / "src" / "vxpng-scan"))
EDIT = os.environ.get("VXPNG_EDIT_TOOL", str(BUILD_DIR / "src" / "vxpng-edit"))


def csv_cells(text):
    """The rows of a CSV text as lists of raw cells (quotes kept), split at
    the commas and line ends outside quotes."""
    rows, cells, cell, quoted = [], [], "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if not quoted and ch == ",":
            cells.append(cell)
            cell = ""
        elif not quoted and ch == "\n":
            cells.append(cell)
            rows.append(cells)
            cells, cell = [], ""
        else:
            cell += ch
    assert not cell and not cells, "the text ends inside a row"
    return rows


def unquoted(cell):
    return cell[1:-1].replace('""', '"') if cell.startswith('"') else cell


def scan(top, *options):
    run = subprocess.run([SCAN, *options, os.fsdecode(top)], capture_output=True)
    assert run.returncode in (0, 1), run.stderr
    return run.stdout.decode("utf-8", "surrogateescape")


def expected_csv(scan_text, names, rows):
    """vxpng-scan's cells of the columns ``names`` for the files ``rows``
    (their paths, in this order), as CSV."""
    table = csv_cells(scan_text)
    at = {name: i for i, name in enumerate(table[0])}
    by_path = {unquoted(r[0]): r for r in table[1:]}
    lines = [",".join(names)] + [",".join(by_path[p][at[n]] for n in names) for p in rows]
    return "\n".join(lines) + "\n"


def tokens(line):
    """A JSON line as nested (key, value) pairs in their order, numbers as
    their exact text."""
    return json.loads(line, object_pairs_hook=lambda pairs: pairs, parse_float=str,
                      parse_int=str, parse_constant=str)


def kept(pairs, names):
    """A scan line's pairs with only the members ``names`` (scan column
    names), records and sub-objects without one left out."""
    out = []
    for key, value in pairs:
        if key != "records":
            if key in names:
                out.append((key, value))
            continue
        if not any(n.count(".") for n in names):
            continue
        if value is None:
            out.append((key, None))
            continue
        records = []
        for record, members in value:
            node = []
            for member, v in members:
                if isinstance(v, list):
                    inner = [(k, x) for k, x in v if f"{record}.{member}.{k}" in names]
                    if inner:
                        node.append((member, inner))
                elif f"{record}.{member}" in names:
                    node.append((member, v))
            if node:
                records.append((record, node))
        out.append((key, records))
    return out


def downloaded(folder, name, timeout=30):
    path = folder / name
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and not list(folder.glob("*.crdownload")):
            return path.read_bytes()
        time.sleep(0.1)
    raise AssertionError(f"no download {name}: {os.listdir(folder)}")


def export(driver, folder, form):
    """Exports the table in ``form`` from the page; the downloaded bytes."""
    for old in folder.iterdir():
        old.unlink()
    Select(driver.find_element(By.ID, "export-form")).select_by_value(form)
    note = driver.find_element(By.ID, "export-note")
    driver.execute_script("arguments[0].removeAttribute('data-exported')", note)
    driver.find_element(By.ID, "export").click()
    WebDriverWait(driver, 30).until(lambda d: note.get_attribute("data-exported"))
    return downloaded(folder, "vxpng-view.jsonl" if form == "jsonl" else "vxpng-view.csv")


def add_column(driver, name):
    Select(driver.find_element(By.ID, "column-picker")).select_by_value(name)
    WebDriverWait(driver, 30).until(lambda d: d.find_elements(
        By.CSS_SELECTOR, f'.hcell[data-column="{name}"]'))


def filter_column(driver, name, text):
    box = driver.find_element(By.CSS_SELECTOR, f'input[data-column="{name}"]')
    box.clear()
    box.send_keys(text)


def sort_by(driver, name, clicks=1):
    for _ in range(clicks):
        driver.find_element(By.CSS_SELECTOR, f'.hcell[data-column="{name}"]').click()


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    folder = tmp_path_factory.mktemp("downloads")
    driver = start_browser()
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(folder)})
    try:
        yield driver, folder
    finally:
        driver.quit()


def shown_paths(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.tbody-row')]"
        ".sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))"
        ".map((r) => r.querySelectorAll('.cell')[1].textContent)")


def test_export_is_the_scans_rows_and_columns(browser, tmp_path):
    driver, folder = browser
    top = make_set(tmp_path)
    # Texts that need CSV quotes and JSON escapes, and one that a
    # spreadsheet would run as a formula.
    (top / "nested" / "c-markup.png").rename(top / "nested" / "c,markup=é.png")
    subprocess.run([EDIT, "--set", "DEVICE_INFO.device==SUM(1)", str(top / "a-sample.png")],
                   check=True, capture_output=True)
    with serving([top]) as server:
        open_page(driver, server)
        add_column(driver, "DEVICE_INFO.device")
        add_column(driver, "DEVICE_INFO.MODEL_TYPE.model_type")
        add_column(driver, "camera.ir.fov_h")
        driver.execute_script("arguments[0].click()", driver.find_element(  # shown on hover
            By.CSS_SELECTOR, '.hcell[data-column="DEVICE_INFO.dev_serial"] .remove'))
        filter_column(driver, "width", ">0")  # no picture header: left out
        sort_by(driver, "path", 2)             # descending
        rows = [str(p) for p in sorted(
            (top / n for n in ("a-sample.png", "b-small.png", "d-plain.png",
                               "nested/c,markup=é.png")), reverse=True)]
        assert shown_paths(driver) == rows
        shown = ["path", "status", "code", "error", "file_size", "mtime_ns", "width", "height",
                 "bit_depth", "VX_PNG_INFO.name", "IR_SENSOR_INFO.fx", "DEVICE_INFO.device",
                 "DEVICE_INFO.MODEL_TYPE.model_type"]
        exact = scan(top, "--format", "csv")
        got = export(driver, folder, "csv")
        assert got.decode("utf-8") == expected_csv(exact, shown, rows)
        note = driver.find_element(By.ID, "export-note").text
        assert note == ("exported 4 rows, 13 columns; left out (not scan columns): findings, "
                        "camera.ir.fov_h")
        screenshot(driver, "set-export.png")
        safe = export(driver, folder, "csv-safe").decode("utf-8")
        assert safe == expected_csv(scan(top, "--format", "csv", "--csv-safe"), shown, rows)
        lines = export(driver, folder, "jsonl").decode("utf-8").splitlines(keepends=True)
        by_path = {json.loads(line)["path"]: line for line in scan(top).splitlines()}
        assert [tokens(line) for line in lines] == \
            [kept(tokens(by_path[p]), set(shown)) for p in rows]
        assert all(line.endswith("}\n") and ", " not in line for line in lines)

    # vxpng-edit takes the exported table back: a changed cell is written,
    # the other rows are left as they are (their stamps still match).
    table = (tmp_path / "back.csv")
    text = got.decode("utf-8").replace(",570.25,", ",571.5,", 1)
    table.write_text(text, encoding="utf-8")
    run = subprocess.run([EDIT, "--from-table", str(table)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr + run.stdout
    fx = {}
    for line in scan(top).splitlines():
        entry = json.loads(line)
        fx[entry["path"]] = (entry["records"] or {}).get("IR_SENSOR_INFO", {}).get("fx")
    changed = [p for p in rows if fx[p] == 571.5]
    assert changed == [rows[0]]


def test_export_of_every_column_is_the_scans_json_lines(browser, tmp_path):
    """All the record columns added and nothing filtered: the export's JSON
    lines equal vxpng-scan's bytes once the members no page column holds
    (color_type and the damage details) are dropped from both."""
    driver, folder = browser
    top = make_set(tmp_path)
    with serving([top]) as server:
        open_page(driver, server)
        names = driver.execute_script(
            "return [...document.querySelectorAll('#column-picker > option')]"
            ".map((o) => o.value).filter((v) => v)")
        picker = Select(driver.find_element(By.ID, "column-picker"))
        for name in names:  # each pick fetches its column; all are waited for at the end
            picker.select_by_value(name)
        WebDriverWait(driver, 60).until(lambda d: all(d.execute_script(
            "return arguments[0].map((n) => Boolean("
            "document.querySelector(`.hcell[data-column=\"${n}\"]`)))", names)))
        lines = export(driver, folder, "jsonl").decode("utf-8").splitlines(keepends=True)
    hidden = {"color_type", "damage", "damage_chunk", "damage_chunk_index", "damage_record",
              "damage_offset", "damage_row", "picture_code", "picture_error"}
    want = []
    for line in scan(top).splitlines(keepends=True):
        pairs = tokens(line)
        want.append([(k, v) for k, v in pairs if k not in hidden])
    assert [tokens(line) for line in lines] == want
    # Byte for byte: the scan's line with those members cut out as text.
    for got, line in zip(lines, scan(top).splitlines(keepends=True)):
        cut = line
        for name in hidden:
            start = cut.index(f'"{name}":')
            end = start + len(f'"{name}":') + len(json.dumps(json.loads(line)[name]))
            cut = cut[:start] + cut[end + 1:]
        assert got == cut


def test_export_writes_a_name_that_is_not_utf8_as_its_bytes(browser, tmp_path):
    driver, folder = browser
    top = make_set(tmp_path)
    odd = os.fsencode(top) + b"/h-\xff\xfe,x.png"
    shutil.copy(SAMPLE, odd)
    with serving([top]) as server:
        open_page(driver, server)
        got = export(driver, folder, "csv")
    shown = ["path", "status", "code", "error", "file_size", "mtime_ns", "width", "height",
             "bit_depth", "VX_PNG_INFO.name", "DEVICE_INFO.dev_serial", "IR_SENSOR_INFO.fx"]
    exact = scan(top, "--format", "csv")
    rows = [unquoted(r[0]) for r in csv_cells(exact)[1:]]  # the page's order: the scan's
    assert b"/h-\xff\xfe,x.png\"," in got
    assert got.decode("utf-8", "surrogateescape") == expected_csv(exact, shown, rows)


def test_verify_progress_marks_a_damaged_picture(browser, tmp_path):
    driver, folder = browser
    top = make_set(tmp_path)
    shutil.copy(SAMPLE, top / "g-picture.png")
    damage_picture(top / "g-picture.png")
    with serving([top]) as server:
        # The pass in batches of two files, held after the first until the
        # page has shown it.
        verification = Verification(server.api.catalog, 2)
        take, shown_once = verification._progress, threading.Event()

        def progress(columns, done):
            take(columns, done)
            if done == 2:
                assert shown_once.wait(60)
        verification._progress = progress
        server.api.verification = verification
        verification.start()
        try:
            open_page(driver, server)
            text = driver.find_element(By.ID, "verify-text")
            bar = driver.find_element(By.ID, "verify-bar")
            WebDriverWait(driver, 60).until(lambda d: text.text.startswith("verifying"))
            assert (text.text, bar.get_attribute("value"), bar.get_attribute("max")) == \
                ("verifying pictures: 2 of 7 files, 0 damaged pictures", "2", "7")
            screenshot(driver, "set-verifying.png")
        finally:
            shown_once.set()
        box = driver.find_element(By.ID, "verify")
        WebDriverWait(driver, 60).until(lambda d: box.get_attribute("data-state"))
        assert box.get_attribute("data-state") == "finished"
        assert driver.find_element(By.ID, "verify-text").text == \
            "pictures verified: 7 of 7 files, 1 damaged picture"
        cell = driver.execute_script(
            "const r = [...document.querySelectorAll('.tbody-row')].find((r) => "
            "r.querySelectorAll('.cell')[1].textContent.endsWith('g-picture.png'));"
            "const c = r.querySelectorAll('.cell');"
            "return [c[2].textContent, c[2].className, c[3].textContent]")
        assert cell[0] == "error: damaged image data"
        assert "picture-damaged" in cell[1]
        assert cell[2].startswith("error: ")  # the findings, checked again
        screenshot(driver, "set-verify.png")
        # Exported now, the status goes with the picture's columns, as
        # vxpng-scan --verify writes them.
        got = export(driver, folder, "csv").decode("utf-8")
        shown = ["path", "status", "code", "error", "picture_code", "picture_error",
                 "file_size", "mtime_ns", "width", "height", "bit_depth", "VX_PNG_INFO.name",
                 "DEVICE_INFO.dev_serial", "IR_SENSOR_INFO.fx"]
        rows = [json.loads(line)["path"] for line in scan(top).splitlines()]
        assert got == expected_csv(scan(top, "--format", "csv", "--verify"), shown, rows)
