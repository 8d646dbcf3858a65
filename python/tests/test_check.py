"""vxpng.check and vxpng-check on a fleet the tests make: every planted
fault found by its rule and nothing else at the defaults; the same from a
scan frame; the rules file, its refusals, the report forms and the exit
statuses; hostile texts escaped."""

from __future__ import annotations

import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import vxpng
from conftest import SOURCE_DIR
from check_fixtures import FILE_FAULTS, RECORD_FAULTS, VERIFY_FAULT, make_fleet
from scan_fixtures import FORMULA_TEXTS, hostile_capture
from vxpng.checking import COLUMNS, RULES, RulesError

CHECK_TOOL = os.environ.get("VXPNG_CHECK_TOOL")


def run_check(*args: str, cwd=None) -> subprocess.CompletedProcess:
    command = [sys.executable, CHECK_TOOL] if CHECK_TOOL else \
        [sys.executable, "-m", "vxpng.check_cli"]
    return subprocess.run([*command, *args], cwd=cwd, capture_output=True, check=False,
                          timeout=120)


@pytest.fixture(scope="module")
def fleet(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("fleet"))
    return root, make_fleet(root)


def found(frame: pd.DataFrame):
    return sorted(zip(frame.path, frame.rule, frame.member))


def planted(expected):
    return sorted((path, rule, member) for path, faults in expected.items()
                  for rule, member in faults)


def test_every_planted_fault_is_found_by_its_rule_and_nothing_else(fleet):
    root, expected = fleet
    frame = vxpng.check(root)
    assert list(frame.columns) == list(COLUMNS)
    assert found(frame) == planted(expected)
    # Every kind of fault the rules know is among those planted.
    rules = set(frame.rule)
    assert {r for faults in RECORD_FAULTS.values() for r, _ in faults[1]} <= rules
    assert {r for faults in FILE_FAULTS.values() for r, _ in faults} <= rules
    assert rules == set(RULES) - {"file.unreadable", "file.picture"}
    severities = dict(zip(frame.rule, frame.severity))
    assert all(severities[r] == RULES[r].severity for r in severities)
    # Messages name the member, its value and the bound.
    focal = frame[frame.rule == "intrinsics.focal"].iloc[0]
    assert focal.message == ("IR_SENSOR_INFO.fx is -570.25; a focal length must be positive")
    hot = frame[frame.rule == "temperature.range"].iloc[0]
    assert "2000" in hot.message and "200 degC" in hot.message and "125" in hot.message
    duplicate = frame[frame.rule == "fleet.duplicate_serial"]
    assert len(duplicate) == 2
    assert duplicate.message.str.contains("000.png").any()
    assert duplicate.message.str.contains("duplicate.png").any()


def test_verify_finds_the_damaged_picture_and_keeps_its_device(fleet):
    root, expected = fleet
    name, faults = VERIFY_FAULT
    path = os.path.join(root, "faulty", name)
    frame = vxpng.check(root, verify=True)
    assert found(frame) == planted({**expected, path: faults})
    message = frame[frame.rule == "file.picture"].message.iloc[0]
    assert "records were read" in message and "DEVICE_INFO.dev_serial" in message


def test_a_scan_frame_is_checked_without_reading_again(fleet, monkeypatch):
    root, expected = fleet
    table = vxpng.scan(root)
    direct = vxpng.check(root)

    def refuse(*args, **kwargs):
        raise AssertionError("read again")

    monkeypatch.setattr(vxpng._vxpng, "scan_columns", refuse)
    pd.testing.assert_frame_equal(vxpng.check(table), direct)
    # A frame read back from CSV has plain float64 reals: a missing record
    # and a stored NaN still come apart by the record's other cells. (An
    # empty text and a missing one are both an empty cell there.)
    monkeypatch.undo()
    text = subprocess.run([os.environ["VXPNG_SCAN_TOOL"], "--format", "csv", root],
                          capture_output=True, check=False).stdout
    from_csv = pd.read_csv(io.BytesIO(text), keep_default_na=False,
                           na_values={c: [""] for c in table.columns if c != "path"})
    assert found(vxpng.check(from_csv)) == \
        found(direct[direct.rule != "identity.present"])


def test_the_scan_frame_keeps_nan_and_na_apart(fleet):
    root, _ = fleet
    table = vxpng.scan(root).set_index("path")
    nan = os.path.join(root, "faulty", "nan-fy.png")
    gone = os.path.join(root, "faulty", "missing-distortion.png")
    fy = table["IR_SENSOR_INFO.fy"]
    assert str(fy.dtype) == "Float64"
    assert not fy.isna()[nan] and np.isnan(fy[nan])
    assert table["DISTORTION_INFO.disto_data.k1"].isna()[gone]
    assert table.at[gone, "DISTORTION_INFO.disto_data.k1"] is pd.NA
    assert table.at[gone, "DISTORTION_INFO.DISTO_MODEL_TYPE.disto_model"] is pd.NA
    column = table["IR_SENSOR_INFO.fy"]
    assert int(column.isna().sum()) == int((table.status != "ok").sum())


def test_the_tool_reports_as_the_frame_in_every_form(fleet):
    root, _ = fleet
    frame = vxpng.check(root)
    text = run_check(root)
    assert text.returncode == 1 and text.stderr == b""
    lines = text.stdout.decode().splitlines()
    errors = int((frame.severity == "error").sum())
    warnings = len(frame) - errors
    assert lines[0] == (f"vxpng-check: {len(vxpng.scan(root))} files checked, {errors} errors, "
                        f"{warnings} warnings in {frame.path.nunique()} files")
    counts = frame.groupby(["rule", "severity"]).size()
    for (rule, severity), count in counts.items():
        assert f"  {rule}" in text.stdout.decode() and \
            any(line.split() == [rule, severity, str(count)] for line in lines), rule
    body = [line for line in lines if line.startswith(root)]
    assert len(body) == len(frame)

    jsonl = run_check("--format", "jsonl", root)
    assert jsonl.returncode == 1
    rows = [json.loads(line) for line in jsonl.stdout.decode("ascii").splitlines()]
    assert rows == frame.to_dict("records")

    table = run_check("--format=csv", root)
    rows = list(csv.DictReader(io.StringIO(table.stdout.decode("utf-8"), newline="")))
    assert rows == frame.to_dict("records")


FORMS = (("--format", "text"), ("--format", "jsonl"), ("--format", "csv"), ("--csv-safe",))


def test_hostile_texts_are_escaped_in_every_form(fleet, tmp_path):
    root, _ = fleet
    path = os.path.join(root, "faulty", "control-text.png")
    for form in FORMS:
        out = run_check(*form, path).stdout
        assert b"\x1b" not in out, form
        # The text as shown: its ESC as \x1b (a JSON string doubles the \).
        assert (b"\\\\x1b[2J" if "jsonl" in form else b"\\x1b[2J") in out, form
    # Line breaks, C0 and C1 controls, DEL, bytes that are not UTF-8, quotes
    # and commas in record texts: one line per finding, nothing raw.
    hostile = str(tmp_path / "hostile.png")
    hostile_capture(hostile)
    for form in FORMS:
        done = run_check(*form, hostile)
        assert done.returncode == 1, (form, done.stderr)
        out = done.stdout
        assert all(b >= 0x20 and b != 0x7f for b in out.replace(b"\n", b"")), form
        text = out.decode("ascii" if "jsonl" in form else "utf-8")
        if "text" in form:
            continue
        rows = [json.loads(line) for line in text.splitlines()] if "jsonl" in form else \
            list(csv.DictReader(io.StringIO(text, newline="")))
        assert [r["rule"] for r in rows].count("text.printable") >= 3, form
        assert len(rows) == len(text.splitlines()) - ("jsonl" not in form), form
        assert {"DEVICE_INFO.ldmp_model", "DEVICE_INFO.ir_sensor"} <= {r["member"] for r in rows}


def test_csv_safe_marks_cells_a_spreadsheet_would_run(fleet, tmp_path, monkeypatch):
    root, _ = fleet
    # A path, a rule's id and a record text that start like formulas, and a
    # negative number (fx), which stays as it is.
    for name, source in (("=1+1.png", "hot.png"), ("@SUM(A1).png", "negative-fx.png"),
                         ("+x.png", "control-text.png")):
        shutil.copy(os.path.join(root, "faulty", source), tmp_path / name)
    hostile_capture(str(tmp_path / "formulas.png"), FORMULA_TEXTS)
    rules = tmp_path / "rules.toml"
    rules.write_text('[[range]]\nmember = "IR_SENSOR_INFO.fx"\nmax = 0\nid = "-fx"\n')
    names = sorted(n for n in os.listdir(tmp_path) if n.endswith(".png"))
    exact = run_check("--rules", str(rules), "--format", "csv", *names, cwd=tmp_path)
    safe = run_check("--rules", str(rules), "--csv-safe", *names, cwd=tmp_path)
    assert exact.returncode == safe.returncode == 1, safe.stderr
    assert run_check("--rules", str(rules), "--format=csv", "--csv-safe", *names,
                     cwd=tmp_path).stdout == safe.stdout
    exact_rows = list(csv.reader(io.StringIO(exact.stdout.decode(), newline="")))
    safe_rows = list(csv.reader(io.StringIO(safe.stdout.decode(), newline="")))
    assert len(exact_rows) == len(safe_rows) and exact_rows[0] == list(COLUMNS)
    marked = set()
    for exact_row, safe_row in zip(exact_rows, safe_rows):
        for column, cell, safe_cell in zip(COLUMNS, exact_row, safe_row):
            number = column == "value" and cell[:1] == "-" and cell[1:].replace(".", "").isdigit()
            if cell[:1] in ("=", "+", "-", "@", "\t", "\r") and not number:
                assert safe_cell == "'" + cell, (column, cell)
                # Quoted, so the apostrophe is plainly the cell's own.
                assert b'"' + safe_cell.encode() + b'"' in safe.stdout, cell
                marked.add(column if column != "path" else cell)
            else:
                assert safe_cell == cell, (column, cell)
    assert marked == {"=1+1.png", "@SUM(A1).png", "+x.png", "rule"}
    assert any(row[COLUMNS.index("value")] == "-570.25" for row in safe_rows)
    # The default table stays exact: its rows are the frame's.
    monkeypatch.chdir(tmp_path)
    frame = vxpng.check(names, rules=str(rules))
    assert exact_rows[1:] == [list(r) for r in frame.itertuples(index=False)]
    for form in ("jsonl", "text"):
        bad = run_check("--format", form, "--csv-safe", *names, cwd=tmp_path)
        assert bad.returncode == 2 and bad.stdout == b"", form
        assert f"--csv-safe is a form of CSV, not of --format {form}".encode() in bad.stderr


def test_hostile_paths_are_escaped(fleet, tmp_path):
    root, _ = fleet
    name = os.fsencode(str(tmp_path)) + b"/\x1b]0;x\x07 \xff.png"
    shutil.copy(os.path.join(root, "faulty", "hot.png"), name)
    text = run_check(os.fsdecode(name)).stdout
    assert b"\x1b" not in text and b"\x07" not in text and b"\xff" not in text
    assert b"\\x1b]0;x\\x07 \\xff.png: error temperature.range" in text
    line = json.loads(run_check("--format", "jsonl", os.fsdecode(name)).stdout)
    assert os.fsencode(line["path"]) == name


def test_exit_statuses(fleet, tmp_path):
    root, _ = fleet
    good = os.path.join(root, "good", "001.png")
    rotation = os.path.join(root, "faulty", "rotation.png")  # a warning only
    (tmp_path / "none").mkdir()
    (tmp_path / "none" / "notes.txt").write_text("no pictures here\n")
    cases = [
        ([good], 0, b"vxpng-check: 1 file checked, no findings\n"),
        ([rotation], 0, None),
        (["--strict", rotation], 1, None),
        ([os.path.join(root, "faulty", "hot.png")], 1, None),
        (["--outliers", "0", good], 2, b"outliers: the threshold must be positive"),
        (["--bogus", good], 2, b"unrecognized arguments: --bogus"),
        ([], 2, b"no PATH given"),
        ([str(tmp_path / "none")], 2, b"none: no *.png file in this directory"),
        (["--require", "NO_SUCH", good], 2, b"unknown record 'NO_SUCH'"),
        (["-j", "0", good], 2, b"-j needs a number of threads"),
    ]
    for args, status, message in cases:
        done = run_check(*args)
        assert done.returncode == status, (args, done.stdout, done.stderr)
        if message is not None:
            assert message in (done.stdout if status == 0 else done.stderr), args
    assert run_check("--list-rules").stdout.decode().split("\n")[0].startswith("file.unreadable")


def test_the_scan_started_before_the_parse_serves_only_the_line_it_read(fleet):
    """vxpng-check starts reading for the usual line before argparse runs:
    the forms read early and those left to argparse report alike, and a
    usage error still ends the command at once."""
    from vxpng import check_cli

    root, _ = fleet
    faulty = os.path.join(root, "faulty")
    read_early = [["-j", "2", faulty], ["-j2", "--strict", faulty],
                  ["--jobs=2", "--format", "jsonl", faulty], ["--verify", faulty]]
    left_to_argparse = [["-j", "0", faulty], ["--jobs", "2000", faulty], ["-jx", faulty],
                        ["--format=jsonl", faulty], ["--", faulty], ["-j"], ["--strict"],
                        [os.path.join(faulty, "*.png")], ["--rules", faulty], ["--verif", faulty]]
    for argv in read_early:
        early = check_cli._early_scan(argv)
        assert early is not None, argv
        early.scan.cancel()
    for argv in left_to_argparse:
        assert check_cli._early_scan(argv) is None, argv
    early = check_cli._early_scan(["-j", "2", faulty])
    assert early.take([os.fsencode(faulty)], 2, True) is None  # --verify read otherwise
    early = check_cli._early_scan(["-j", "2", faulty])
    assert early.take([os.fsencode(faulty)], 2, False) is early.scan
    early.scan.columns()

    first = run_check("-j", "2", "--format", "jsonl", faulty)
    second = run_check("--format=jsonl", "--jobs=2", faulty)
    assert first.returncode == second.returncode == 1
    assert first.stdout == second.stdout and first.stdout
    bad = run_check("--format", "bogus", faulty)
    assert bad.returncode == 2 and b"invalid choice: 'bogus'" in bad.stderr


def test_a_rules_file_turns_rules_off_changes_bounds_and_adds_ranges(fleet, tmp_path):
    root, expected = fleet
    rules = tmp_path / "rules.toml"
    rules.write_text("""
[rules."fleet.duplicate_serial"]
enabled = false

[rules."extrinsics.rotation"]
severity = "error"
max_angle_rad = 1.0

[rules."temperature.range"]
max_c = 250.0

[[range]]
member = "DRIVER_INFO.ir_exposure"
max = 3000
severity = "error"
""")
    frame = vxpng.check(root, rules=str(rules))
    rules_found = set(frame.rule)
    assert "fleet.duplicate_serial" not in rules_found
    assert "extrinsics.rotation" not in rules_found and "temperature.range" not in rules_found
    ranged = frame[frame.rule == "range.DRIVER_INFO.ir_exposure"]
    assert len(ranged) > 0 and set(ranged.severity) == {"error"}
    assert all("outside [-inf, 3000]" in m for m in ranged.message)
    # The same settings as a dict, and through the tool.
    same = vxpng.check(root, rules={"rules": {"fleet.duplicate_serial": {"enabled": False},
                                              "extrinsics.rotation": {"max_angle_rad": 1.0},
                                              "temperature.range": {"max_c": 250.0}},
                                    "range": [{"member": "DRIVER_INFO.ir_exposure",
                                               "max": 3000, "severity": "error"}]})
    assert found(same) == found(frame)
    done = run_check("--rules", str(rules), "--format", "jsonl", root)
    assert sorted((r["path"], r["rule"], r["member"]) for r in
                  map(json.loads, done.stdout.decode().splitlines())) == found(frame)
    # The outlier threshold: a high K lets the planted outliers pass.
    lax = vxpng.check(root, outliers=1000)
    assert "fleet.outlier" not in set(lax.rule)
    strict = vxpng.check(root, required=["VX_PNG_INFO", "DEVICE_INFO", "DISTORTION_INFO"])
    gone = strict[strict.path.str.endswith("missing-distortion.png")]
    assert list(zip(gone.rule, gone.member)) == [("records.required", "DISTORTION_INFO")]


@pytest.mark.parametrize("text, message", [
    ('[rules."no.such"]\nenabled = false\n', "unknown rule 'no.such'"),
    ('[rules."intrinsics.aspect"]\nseverity = "fatal"\n', "unknown severity 'fatal'"),
    ('[rules."intrinsics.aspect"]\nmax_ratio = "1.1"\n',
     "rules.intrinsics.aspect.max_ratio: expected a number, got string '1.1'"),
    ('[rules."intrinsics.aspect"]\nenabled = 1\n', "expected true or false, got integer 1"),
    ('[rules."intrinsics.aspect"]\nmax = 2.0\n', "unknown setting 'max'"),
    ('[rules."records.required"]\nrecords = ["DEVICE"]\n', "unknown record 'DEVICE'"),
    ('[[range]]\nmember = "IR_SENSOR_INFO.focal"\nmax = 1\n',
     "unknown member 'IR_SENSOR_INFO.focal'"),
    ('[[range]]\nmember = "DEVICE_INFO.dev_serial"\nmax = 1\n',
     "unknown member 'DEVICE_INFO.dev_serial'"),
    ('[[range]]\nmember = "IR_SENSOR_INFO.fx"\n', "give min, max or both"),
    ('[[range]]\nmember = "IR_SENSOR_INFO.fx"\nmin = true\n', "expected a number, got boolean"),
    ('[[range]]\nmember = "IR_SENSOR_INFO.fx"\nmin = 5\nmax = 1\n', "min 5 is above max 1"),
    ('[[range]]\nmember = "IR_SENSOR_INFO.fx"\nmax = 1\nexpr = "fx > 1"\n',
     "unknown setting 'expr'"),
    ('[check]\nfast = true\n', "unknown table 'check'"),
    ('[rules."fleet.outlier"]\nthreshold = -1\n', "-1.0 is out of range; it must be above 0"),
    ('[rules."intrinsics.aspect"]\nmax_ratio = 0.9\n', "it must be at least 1"),
    ('[rules."fleet.missing_record"]\nmin_share = 2.0\n', "above 0 and at most 1"),
    ('[rules."temperature.range"]\nmin_c = 90.0\nmax_c = 10.0\n', "min_c 90 is above max_c 10"),
    ('[rules."fleet.outlier"]\nthreshold = nan\n', "nan is not a finite number"),
    ('[[range]]\nmember = "IR_SENSOR_INFO.fx"\nmax = inf\n', "inf is not a finite number"),
    ('[rules\n', "not a valid TOML file"),
])
def test_rules_that_cannot_be_meant_are_refused_naming_them(tmp_path, text, message):
    rules = tmp_path / "rules.toml"
    rules.write_text(text)
    with pytest.raises(RulesError) as caught:
        vxpng.check(pd.DataFrame({"path": pd.array([], dtype="string")}), rules=str(rules))
    assert message in str(caught.value) and str(rules) in str(caught.value)
    done = run_check("--rules", str(rules), "nothing.png")
    assert done.returncode == 2 and message.encode() in done.stderr


def test_a_missing_rules_file_is_named(tmp_path):
    done = run_check("--rules", str(tmp_path / "gone.toml"), "x.png")
    assert done.returncode == 2
    assert done.stderr == f"vxpng-check: {tmp_path / 'gone.toml'}: cannot read the rules file: " \
                          f"No such file or directory\n".encode()


def test_an_unreadable_path_is_a_structure_error(tmp_path):
    frame = vxpng.check(str(tmp_path / "gone.png"))
    assert list(zip(frame.rule, frame.severity)) == [("file.unreadable", "error")]
    assert frame.message.iloc[0] == "cannot be opened or read: No such file or directory"


def test_progress_goes_to_a_terminal_only(fleet):
    import pty

    root, _ = fleet
    primary, secondary = pty.openpty()
    command = [sys.executable, CHECK_TOOL] if CHECK_TOOL else \
        [sys.executable, "-m", "vxpng.check_cli"]
    done = subprocess.run([*command, os.path.join(root, "good")], stdout=subprocess.PIPE,
                          stderr=secondary, check=False, timeout=120)
    os.close(secondary)
    shown = os.read(primary, 65536)
    os.close(primary)
    assert done.returncode == 0
    assert b"files read" in shown and b"60 of 60" in shown
    assert b"files read" not in run_check(os.path.join(root, "good")).stderr


def test_paths_from_a_list(fleet, tmp_path):
    root, _ = fleet
    listing = tmp_path / "list.txt"
    shutil.copy(os.path.join(root, "good", "002.png"), tmp_path / "a.png")
    listing.write_text(f"{tmp_path / 'a.png'}\n{os.path.join(root, 'faulty', 'hot.png')}\n")
    done = run_check("--from", str(listing), "--format", "jsonl")
    assert [json.loads(line)["rule"] for line in done.stdout.decode().splitlines()] == \
        ["temperature.range"]
    # A NUL byte ends a name for the system, which would read another file
    # than the one named: refused.
    listing.write_bytes(str(tmp_path / "a.png").encode() + b"\0.png\n")
    done = run_check("--from", str(listing))
    assert done.returncode == 2 and done.stdout == b""
    assert done.stderr == f"vxpng-check: --from file {listing}: line 1: a path cannot hold a " \
        "NUL byte\n".encode()


def test_the_docs_give_every_rule_its_severity_and_bounds():
    # One table row per rule in docs/check.md, with the rule's severity and
    # each setting by name with its default: a rule added without its
    # explanation, or a bound changed in one place only, fails here.
    doc = (SOURCE_DIR / "docs" / "check.md").read_text()
    rows = {m.group(1): m.group(0) for m in re.finditer(r"^\| `([a-z_.]+)` \|.*$", doc, re.M)}
    for rule in RULES.values():
        row = rows.get(rule.id)
        assert row is not None, rule.id
        assert row.split("|")[2].strip() == rule.severity, rule.id
        for name, value in rule.params.items():
            assert f"`{name}`" in row, (rule.id, name)
            if isinstance(value, list):
                assert all(f'"{v}"' in row for v in value), (rule.id, name)
            elif isinstance(value, str):
                assert f'`{name}` = `"{value}"`' in row, (rule.id, name)
            else:
                shown = re.search(rf"`{name}` = (-?[0-9.e+-]+)", row)
                assert shown and float(shown.group(1)) == value, (rule.id, name)
