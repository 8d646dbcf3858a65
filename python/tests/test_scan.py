"""vxpng.scan and vxpng-scan: the frame's types, its cells against the
tool's CSV, paths as files, directories, patterns and lists, and hostile
record texts through Python's csv and json modules."""

from __future__ import annotations

import csv
import io
import json
import math
import os
import shutil
import subprocess

import pandas as pd
import pytest

import vxpng
from conftest import SAMPLE, damage_picture, plain_png
from scan_fixtures import DEVICE_TEXT_OFFSETS, FORMULA_TEXTS, hostile_capture, mixed_tree

SCAN_TOOL = os.environ["VXPNG_SCAN_TOOL"]
SAMPLE_PATH = str(SAMPLE)
VXPNG_TOOL = os.environ["VXPNG_TOOL"]

KINDS = dict(vxpng._vxpng.scan_column_kinds())
DTYPES = {"integer": "Int64", "real": "Float64", "text": "string"}


def run_scan(*args: str, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([SCAN_TOOL, *args], cwd=cwd, capture_output=True, check=False)


def csv_rows(out: bytes):
    return list(csv.DictReader(io.StringIO(out.decode("utf-8"), newline="")))


@pytest.fixture()
def tree(tmp_path):
    mixed_tree(str(tmp_path / "t"))
    return tmp_path / "t"


def test_frame_has_the_csv_columns_typed_and_equal_cells(tree):
    frame = vxpng.scan(str(tree), jobs=2)
    rows = csv_rows(run_scan("--format", "csv", str(tree)).stdout)
    assert list(frame.columns) == list(rows[0].keys())
    assert {str(t) for t in frame.dtypes} <= set(DTYPES.values())
    for name in frame.columns:
        assert str(frame[name].dtype) == DTYPES[KINDS[name]], name
    assert len(frame) == len(rows) == 6
    for i, row in enumerate(rows):
        for name, cell in row.items():
            value = frame[name].iloc[i]
            kind = KINDS[name]
            if kind == "real" and value is not pd.NA:
                expected = float(cell)
                assert (math.isnan(value) and math.isnan(expected)) or value == expected, name
            elif value is pd.NA:
                assert cell == "", name
            else:
                assert cell == str(value), name
    assert list(frame.status) == ["ok", "ok", "ok", "error", "not-annotated", "not-png"]
    assert frame.code.iloc[3] == -5 and pd.isna(frame.code.iloc[4])
    assert pd.isna(frame["DEVICE_INFO.dev_serial"].iloc[2])  # no records


def test_paths_may_be_a_file_a_directory_a_pattern_or_a_list(tree, monkeypatch):
    monkeypatch.chdir(tree)
    whole = vxpng.scan(".")
    assert list(whole.path) == ["./a/deep/hostile.png", "./a/full.png", "./b/bare.png",
                                "./b/cut.png", "./b/plain.png", "./b/text.PNG"]
    assert list(vxpng.scan("b/*.png").path) == ["b/bare.png", "b/cut.png", "b/plain.png"]
    assert list(vxpng.scan("**/full.png").path) == ["a/full.png"]
    mixed = vxpng.scan(["a/full.png", "b", "missing.png"], verify=True)
    assert list(mixed.path) == ["a/full.png", "b/bare.png", "b/cut.png", "b/plain.png",
                                "b/text.PNG", "missing.png"]
    assert mixed.status.iloc[-1] == "error" and mixed.code.iloc[-1] == -11
    assert mixed.error.iloc[-1] == "No such file or directory"
    empty = vxpng.scan([])
    assert len(empty) == 0 and list(empty.columns) == list(whole.columns)
    with pytest.raises(ValueError):
        vxpng.scan(".", jobs=0)


def test_hostile_texts_come_back_unchanged(tmp_path):
    path = tmp_path / "hostile.png"
    hostile_capture(str(path))
    # What the document shows for each text, as json.loads reads it.
    copy = tmp_path / "copy"
    copy.mkdir()
    shutil.copy(path, copy / "c.png")
    assert subprocess.run([VXPNG_TOOL, "c.png"], cwd=copy, capture_output=True).returncode == 0
    document = json.loads((copy / "c.json").read_text(encoding="utf-8"))
    device = next(g["DEVICE_INFO"] for g in document["VXPNG"] if "DEVICE_INFO" in g)
    keys = ("device", "ir_model", "ir_sensor", "ldmp_model", "dev_serial", "ldmp_serial",
            "depth_engine")
    assert len(keys) == len(DEVICE_TEXT_OFFSETS)
    assert "\ufffd" in device["ldmp_model"] and "\n" in device["ir_model"]

    line = json.loads(run_scan(str(path)).stdout)
    assert line["records"]["DEVICE_INFO"] == device
    (row,) = csv_rows(run_scan("--format", "csv", str(path)).stdout)
    frame = vxpng.scan(str(path))
    for key in keys:
        assert row["DEVICE_INFO." + key] == device[key], key
        assert frame["DEVICE_INFO." + key].iloc[0] == device[key], key


def test_statuses_tell_an_empty_file_and_no_png_from_a_plain_png(tmp_path):
    plain_png(tmp_path / "plain.png", 16)
    (tmp_path / "empty.png").write_bytes(b"")
    (tmp_path / "text.png").write_text("not a picture\n")
    frame = vxpng.scan(str(tmp_path))
    rows = {os.path.basename(p): i for i, p in enumerate(frame.path)}
    assert [frame.status[rows[n]] for n in ("empty.png", "plain.png", "text.png")] == \
        ["empty", "not-annotated", "not-png"]
    assert [frame.error[rows[n]] for n in ("empty.png", "plain.png", "text.png")] == \
        ["empty file", "not an annotated PNG", "not a PNG"]
    plain = frame.iloc[rows["plain.png"]]
    assert [plain.width, plain.height, plain.bit_depth, plain.color_type] == [32, 32, 16, 0]
    assert all(frame.iloc[rows[n]][["width", "code"]].isna().all()
               for n in ("empty.png", "text.png"))
    assert run_scan(str(tmp_path)).returncode == 1


def test_verify_keeps_the_records_of_a_damaged_picture(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "d.png")
    damage_picture(tmp_path / "d.png")
    plain = vxpng.scan(str(tmp_path / "d.png"))
    assert plain.status[0] == "ok" and plain.picture_code.isna()[0]
    verified = vxpng.scan(str(tmp_path / "d.png"), verify=True)
    row = verified.iloc[0]
    assert row.status == "error" and row.code == row.picture_code and row.code < 0
    assert row.error == row.picture_error
    assert row["DEVICE_INFO.dev_serial"] == "VX200-000137" and row.width == 640
    good = vxpng.scan(SAMPLE_PATH, verify=True)
    assert good.picture_code[0] == 0 and good.picture_error.isna()[0]
    line = json.loads(run_scan("--verify", str(tmp_path / "d.png")).stdout)
    assert line["records"]["DEVICE_INFO"]["dev_serial"] == "VX200-000137"
    assert line["picture_code"] == line["code"]


def test_a_path_too_long_for_the_system_is_an_error_row(tmp_path):
    # Laid out from open descriptors: the file's whole path is longer than
    # the 4096 bytes a system call takes.
    shutil.copy(SAMPLE, tmp_path / "picture.png")
    root = tmp_path / "t"
    root.mkdir()
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    level = "d" * 200
    try:
        for _ in range(20):
            os.mkdir(level, dir_fd=fd)
            fd, old = os.open(level, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd), fd
            os.close(old)
        out = os.open("f" * 100 + ".png", os.O_WRONLY | os.O_CREAT, dir_fd=fd)
        os.write(out, (tmp_path / "picture.png").read_bytes())
        os.close(out)
    finally:
        os.close(fd)
    frame = vxpng.scan(root)
    assert len(frame) == 1
    row = frame.iloc[0]
    assert len(row["path"]) > 4096 and row["path"].endswith("f.png")
    assert (row["status"], row["code"], row["error"]) == (
        "error", -11, "cannot examine path: File name too long")


def test_csv_safe_marks_cells_a_spreadsheet_would_run_and_the_default_stays_exact(tmp_path):
    name = "=1+1.png"
    hostile_capture(str(tmp_path / name), FORMULA_TEXTS)
    exact = run_scan("--format", "csv", name, cwd=tmp_path)
    safe = run_scan("--csv-safe", name, cwd=tmp_path)
    assert exact.returncode == safe.returncode == 0, safe.stderr
    assert run_scan("--format", "csv", "--csv-safe", name, cwd=tmp_path).stdout == safe.stdout
    (exact_row,) = csv_rows(exact.stdout)
    (safe_row,) = csv_rows(safe.stdout)
    frame = vxpng.scan(tmp_path / name)
    texts = {n for n, kind in KINDS.items() if kind == "text"}
    marked = 0
    for column, value in exact_row.items():
        if column in texts and value[:1] in ("=", "+", "-", "@", "\t", "\r"):
            assert safe_row[column] == "'" + value, column
            marked += 1
        else:
            assert safe_row[column] == value, column
    assert exact_row["path"] == name and safe_row["path"] == "'" + name
    assert marked == 1 + len(FORMULA_TEXTS)
    # The default table is exact: its texts are the frame's.
    for column in texts - {"path"}:
        cell = frame.iloc[0][column]
        assert exact_row[column] == ("" if pd.isna(cell) else cell), column
    assert FORMULA_TEXTS[0].decode() in exact_row.values()
    bad = run_scan("--format", "jsonl", "--csv-safe", name, cwd=tmp_path)
    assert bad.returncode == 2 and bad.stdout == b""
