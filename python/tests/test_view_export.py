"""The viewer's export and --verify endpoints: every cell as vxpng-scan
writes it, the requests refused, and the picture check's progress."""

from __future__ import annotations

import http.client
import json
import math
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

import vxpng
from conftest import BUILD_DIR, SAMPLE, damage_picture
from test_view_browser_export import csv_cells
from view_fixtures import make_set, request, serving
from vxpng.view.verify import Verification

SCAN = os.environ.get("VXPNG_SCAN_TOOL", str(BUILD_DIR / "src" / "vxpng-scan"))


def scan(top, *options):
    run = subprocess.run([SCAN, *options, os.fsdecode(top)], capture_output=True)
    assert run.returncode in (0, 1), run.stderr
    return run.stdout.decode("utf-8")


def get_json(server, path):
    status, _, body = request(server, path)
    return status, json.loads(body)


@pytest.fixture(scope="module")
def odd_set(tmp_path_factory):
    """The viewer's small set and a capture whose records hold a NaN, an
    infinity and texts that need quotes, escapes and a spreadsheet's care."""
    top = make_set(tmp_path_factory.mktemp("export"))
    records = vxpng.immeta(SAMPLE)
    records["IR_SENSOR_INFO"] = dict(records["IR_SENSOR_INFO"], fx=math.nan, fy=math.inf)
    records["DEVICE_INFO"] = dict(records["DEVICE_INFO"], device='=1+"é",\nx', ir_model="-2")
    vxpng.imwrite(top / "g-odd.png", np.zeros((4, 6), np.uint16), records)
    return top


@pytest.mark.parametrize("form, options", [("csv", ("--format", "csv")),
                                           ("csv-safe", ("--format", "csv", "--csv-safe"))])
def test_every_cell_is_the_scans(odd_set, form, options):
    table = csv_cells(scan(odd_set, *options))
    with serving([odd_set]) as server:
        status, got = get_json(server, f"/api/export?form={form}&columns={','.join(table[0])}")
    assert status == 200
    assert [c["header"] for c in got["columns"]] == table[0]
    assert [list(row) for row in zip(*(c["cells"] for c in got["columns"]))] == table[1:]


def test_json_cells_are_the_scans_values(odd_set):
    lines = [json.loads(line, parse_float=str, parse_int=str, parse_constant=str)
             for line in scan(odd_set).splitlines()]
    names = ["path", "error", "file_size", "IR_SENSOR_INFO.fx", "IR_SENSOR_INFO.fy",
             "DEVICE_INFO.device", "DEVICE_INFO.MODEL_TYPE.model_type"]
    with serving([odd_set]) as server:
        status, got = get_json(server, f"/api/export?form=json&columns={','.join(names)}")
    assert status == 200
    for column in got["columns"]:
        for line, cell in zip(lines, column["cells"]):
            node = line
            for key in column["place"]:
                node = node.get(key) if node is not None else None
            # A missing cell is None: an entry member's null, or an absent record.
            want = None if node is None else node
            have = None if cell is None else json.loads(cell, parse_float=str, parse_int=str,
                                                        parse_constant=str)
            assert have == want, (column["name"], line["path"])
    assert got["records_read"] == [line["records"] is not None for line in lines]


@pytest.mark.parametrize("query, status, message", [
    ("form=tsv&columns=path", 400, "form: 'tsv' is not one of csv, csv-safe, json"),
    ("form=csv&columns=", 400, "columns: name at least one scan column"),
    ("form=csv&columns=path,camera.ir.fx_mm", 404, "no scan column 'camera.ir.fx_mm'"),
    ("form=csv&columns=IR_SENSOR_INFO.nope", 404, "no scan column 'IR_SENSOR_INFO.nope'"),
])
def test_export_refusals(odd_set, query, status, message):
    with serving([odd_set]) as server:
        assert get_json(server, f"/api/export?{query}") == (status, {"error": message})
        # Without the token, nothing is said of the set.
        assert request(server, "/api/export?form=csv&columns=path", token=False)[0] == 403


def test_verify_progress_in_batches(tmp_path):
    top = make_set(tmp_path)
    shutil.copy(SAMPLE, top / "g-picture.png")
    damage_picture(top / "g-picture.png")
    with serving([top]) as server:
        assert get_json(server, "/api/verify") == (200, {"verify": False})
    batches, polled = [], []
    with serving([top]) as server:
        verification = Verification(server.api.catalog, 2)
        take = verification._progress

        def progress(columns, done):
            batches.append(done)
            take(columns, done)
        verification._progress = progress
        server.api.verification = verification
        verification.start()
        deadline = time.monotonic() + 60
        while True:
            state = get_json(server, "/api/verify?from=0")[1]
            polled.append(state["done"])
            if state["finished"] or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        assert state["finished"] and state["failure"] is None and state["total"] == 7
        assert get_json(server, "/api/verify?from=x")[0] == 400
        rows = state["rows"]
        paths = [json.loads(line)["path"] for line in scan(top, "--verify").splitlines()]
        damaged = paths.index(os.fsdecode(top / "g-picture.png"))
        assert rows["status"][damaged] == "error"
        assert rows["picture_code"][damaged] == -6
        assert rows["picture_error"][damaged] == "damaged image data"
        assert [c for i, c in enumerate(rows["picture_code"]) if i != damaged and c] == []
        # Polled from a row on: only the rows from there.
        later = get_json(server, "/api/verify?from=5")[1]
        assert later["from"] == 5 and later["rows"]["status"] == rows["status"][5:]
        # The set and its checks are the verified scan's now.
        summary = get_json(server, "/api/set")[1]
        assert summary["verified"] is True
        assert summary["columns"]["status"][damaged] == "error"
        found = get_json(server, "/api/findings")[1]["columns"]
        assert damaged in [r for r, s in zip(found["row"], found["severity"]) if s == "error"]
        verification.join()
    # Progress came in batches of two files, and never went back.
    assert batches == [2, 4, 6, 7]
    assert polled == sorted(polled) and set(polled) <= {0, 2, 4, 6, 7}


def test_verify_failure_is_reported(tmp_path, capsys):
    top = make_set(tmp_path)
    with serving([top]) as server:
        def fails(*args):
            raise OSError("the disk went away")
        server.api.catalog.verify = fails
        server.api.verification = Verification(server.api.catalog)
        server.api.verification.start()
        server.api.verification.join()
        state = get_json(server, "/api/verify")[1]
    assert state["finished"] and state["failure"] == "OSError: the disk went away"
    assert "vxpng-view: --verify stopped: OSError: the disk went away" in capsys.readouterr().err


def test_command_line_verify(tmp_path):
    top = make_set(tmp_path)
    shutil.copy(SAMPLE, top / "g-picture.png")
    damage_picture(top / "g-picture.png")
    process = subprocess.Popen([sys.executable, "-m", "vxpng.view", "--no-browser", "--verify",
                                str(top)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        url = process.stdout.readline().split(" at ")[1].strip()
        port, token = int(url.split(":")[2].split("/")[0]), url.split("token=")[1]
        deadline = time.monotonic() + 60
        while True:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            connection.request("GET", "/api/verify", headers={
                "Host": f"127.0.0.1:{port}", "X-Vxview-Token": token})
            state = json.loads(connection.getresponse().read())
            connection.close()
            if state["finished"] or time.monotonic() > deadline:
                break
            time.sleep(0.05)
    finally:
        process.terminate()
        process.communicate(timeout=30)
    assert state["finished"] and state["done"] == 7
    assert [c for c in state["rows"]["picture_code"] if c] == [-6]


# The viewer with its --verify pass held inside the decode (the pass
# announces it by creating the file argv[1]) until the process ends.
HELD_VERIFY = """
import sys, threading
from vxpng.view import catalog
held = sys.argv.pop(1)
def verify(self, progress=None, batch=64):
    open(held, "w").close()
    threading.Event().wait()
catalog.Catalog.verify = verify
from vxpng.view.cli import main
sys.exit(main(sys.argv[1:]))
"""


def test_sigterm_ends_the_server_during_the_verify_pass(tmp_path):
    top = make_set(tmp_path / "set")
    held = tmp_path / "held"
    process = subprocess.Popen([sys.executable, "-c", HELD_VERIFY, str(held), "--no-browser",
                                "--verify", str(top)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        url = process.stdout.readline().split(" at ")[1].strip()
        deadline = time.monotonic() + 60
        while not held.exists():
            assert time.monotonic() < deadline and process.poll() is None
            time.sleep(0.01)
        port, token = int(url.split(":")[2].split("/")[0]), url.split("token=")[1]
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.request("GET", "/api/verify", headers={
            "Host": f"127.0.0.1:{port}", "X-Vxview-Token": token})
        assert json.loads(connection.getresponse().read())["finished"] is False
        # The connection stays open too: its thread waits for a next request.
    finally:
        process.terminate()
        _, err = process.communicate(timeout=30)
    assert process.returncode == 0 and err == ""
