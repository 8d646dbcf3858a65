"""vxpng-view's export and --verify on a 10,000-file set, in headless
Chromium against a server run as the command runs it:

- the export from the page: from the click to the downloaded file, for the
  table's columns and for every record column (CSV and JSON lines), and
  the server's share (/api/export fetched alone);
- the baseline: vxpng-scan writing the whole table of the same files;
- --verify: from the page's request to the pass's end as the page shows it
  (the page polls every 0.4 s), and the pass alone in the server.

    PYTHONPATH=build/python /usr/bin/python3 bench/view_export_bench.py [FILES] [ROUNDS]

Generates the set in a temporary directory first; prints figures (medians
and ranges over the rounds), times nothing against a limit.
"""

from __future__ import annotations

import http.client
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
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import vxpng

FILES = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "samples", "sample.png")
SCAN = os.environ.get("VXPNG_SCAN_TOOL", os.path.join(HERE, "..", "build", "src", "vxpng-scan"))


def make_set(top):
    records = vxpng.immeta(SAMPLE)
    depth = np.random.default_rng(7).integers(400, 4000, (48, 64), dtype=np.uint16)
    for i in range(FILES):
        sub = os.path.join(top, f"d{i // 1000:02d}")
        os.makedirs(sub, exist_ok=True)
        records["IR_SENSOR_INFO"]["fx"] = 560.0 + (i % 97) * 0.25
        vxpng.imwrite(os.path.join(sub, f"c{i:05d}.png"), depth, records)


def browser(downloads):
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,900"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or
                                              "/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def serve(*args):
    process = subprocess.Popen([sys.executable, "-m", "vxpng.view", "--no-browser", *args],
                               stdout=subprocess.PIPE, text=True)
    return process, process.stdout.readline().split(" at ")[1].strip()


def figures(values, unit="ms"):
    return (f"median {statistics.median(values):.0f} {unit} "
            f"(range {min(values):.0f}-{max(values):.0f})")


def export_once(driver, downloads, form):
    for name in os.listdir(downloads):
        os.unlink(os.path.join(downloads, name))
    Select(driver.find_element(By.ID, "export-form")).select_by_value(form)
    start = time.perf_counter()
    driver.find_element(By.ID, "export").click()
    name = "vxpng-view.jsonl" if form == "jsonl" else "vxpng-view.csv"
    path = os.path.join(downloads, name)
    while not os.path.exists(path) or any(n.endswith(".crdownload")
                                          for n in os.listdir(downloads)):
        time.sleep(0.005)
    return (time.perf_counter() - start) * 1e3, os.path.getsize(path)


def api_ms(url, query):
    port, token = int(url.split(":")[2].split("/")[0]), url.split("token=")[1]
    start = time.perf_counter()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("GET", f"/api/export?{query}",
                       headers={"Host": f"127.0.0.1:{port}", "X-Vxview-Token": token})
    size = len(connection.getresponse().read())
    connection.close()
    return (time.perf_counter() - start) * 1e3, size


def main():
    work = tempfile.mkdtemp(prefix="vxpng-view-export-bench.")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    top = os.path.join(work, "set")
    try:
        make_set(top)
        print(f"{FILES} captures; load average {os.getloadavg()[0]:.1f}")
        scans = []
        for _ in range(ROUNDS):
            start = time.perf_counter()
            subprocess.run([SCAN, "--format", "csv", top], stdout=subprocess.DEVNULL, check=True)
            scans.append((time.perf_counter() - start) * 1e3)
        print(f"vxpng-scan --format csv, every column (baseline): {figures(scans)}")
        server, url = serve(top)
        driver = browser(downloads)
        try:
            driver.get(url)
            WebDriverWait(driver, 120).until(
                lambda d: d.execute_script("return document.body.dataset.ready"))
            for label, add in (("the table's columns", False), ("every record column", True)):
                if add:
                    names = driver.execute_script(
                        "return [...document.querySelectorAll('#column-picker > option')]"
                        ".map((o) => o.value).filter((v) => v)")
                    for name in names:
                        Select(driver.find_element(By.ID, "column-picker")).select_by_value(name)
                        WebDriverWait(driver, 60).until(lambda d: d.find_elements(
                            By.CSS_SELECTOR, f'.hcell[data-column="{name}"]'))
                columns = driver.execute_script(
                    "return [...document.querySelectorAll('.hcell')].length")
                for form in ("csv", "jsonl"):
                    runs = [export_once(driver, downloads, form) for _ in range(ROUNDS)]
                    print(f"export from the page, {label} ({columns} shown), {form}: "
                          f"{figures([r[0] for r in runs])}, {runs[0][1] / 1e6:.1f} MB")
            query = "form=csv&columns=" + ",".join(
                n for n, _ in vxpng._vxpng.scan_column_kinds() if "." in n or n == "path")
            runs = [api_ms(url, query) for _ in range(ROUNDS)]
            print(f"/api/export alone, every record column, csv: {figures([r[0] for r in runs])}, "
                  f"{runs[0][1] / 1e6:.1f} MB of JSON")
        finally:
            driver.quit()
            server.terminate()
            server.wait()
        verifies = []
        driver = browser(downloads)
        try:
            for _ in range(ROUNDS):
                server, url = serve("--verify", top)
                try:
                    start = time.perf_counter()
                    driver.get(url)
                    WebDriverWait(driver, 600, poll_frequency=0.02).until(
                        lambda d: d.find_element(By.ID, "verify").get_attribute("data-state"))
                    verifies.append((time.perf_counter() - start) * 1e3)
                    text = driver.find_element(By.ID, "verify-text").text
                finally:
                    server.terminate()
                    server.wait()
        finally:
            driver.quit()
        print(f"--verify, page requested to the pass's end on the page: {figures(verifies)} "
              f"({text})")
        from vxpng.view.catalog import Catalog
        catalog = Catalog([top])
        passes = []
        for _ in range(ROUNDS):
            start = time.perf_counter()
            catalog.verify()
            passes.append((time.perf_counter() - start) * 1e3)
        catalog.close()
        print(f"the verify pass alone (Catalog.verify, batches of 64): {figures(passes)}")
        start = time.perf_counter()
        subprocess.run([SCAN, "--verify", "--format", "csv", top], stdout=subprocess.DEVNULL,
                       check=True)
        print(f"vxpng-scan --verify (baseline): {(time.perf_counter() - start) * 1e3:.0f} ms; "
              f"load average {os.getloadavg()[0]:.1f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
