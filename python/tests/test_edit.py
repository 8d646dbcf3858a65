"""vxpng-edit and vxpng-diff driven as a user would, and their Python
faces vxpng.update, vxpng.write_back and vxpng.diff: what is written, what
is kept byte for byte, what is refused, and an interrupted batch."""

from __future__ import annotations

import csv
import io
import json
import os
import signal
import stat
import struct
import subprocess
import zlib

import numpy as np
import pytest

import vxpng
from conftest import BUILD_DIR, SAMPLE, chunks

EDIT = os.environ.get("VXPNG_EDIT_TOOL", str(BUILD_DIR / "src" / "vxpng-edit"))
DIFF = os.environ.get("VXPNG_DIFF_TOOL", str(BUILD_DIR / "src" / "vxpng-diff"))
SCAN = os.environ.get("VXPNG_SCAN_TOOL", str(BUILD_DIR / "src" / "vxpng-scan"))

RECORDS = vxpng.immeta(str(SAMPLE))
MODEL_TYPE = RECORDS["DEVICE_INFO"]["MODEL_TYPE"]["model_type"]


def run(tool, *args, cwd=None):
    done = subprocess.run([tool, *map(str, args)], capture_output=True, text=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def edit(*args, **kw):
    return run(EDIT, *args, **kw)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def insert_before_iend(data, extra):
    return data[:-12] + extra + data[-12:]


def small_file(path, records=None, seed=0):
    """A small annotated PNG with the sample's records, a tEXt chunk and a
    reserved record (identifier 20) that the edit must keep."""
    rng = np.random.default_rng(seed)
    vxpng.imwrite(str(path), rng.integers(0, 65535, (12, 16), dtype=np.uint16),
                  RECORDS if records is None else records)
    data = path.read_bytes()
    data = insert_before_iend(data, chunk(b"tEXt", b"Comment\0kept") + chunk(b"vxRC", b"\x14abc"))
    path.write_bytes(data)
    return path


def other_chunks(data):
    """Every chunk but the catalogue records, as stored."""
    return [(t, d) for t, d in chunks(data) if not (t == b"vxRC" and d[0] < 14)]


def catalogue_records(data):
    return {d[0]: d[1:] for t, d in chunks(data) if t == b"vxRC" and d[0] < 14}


def leftovers(directory):
    return sorted(n for n in os.listdir(directory) if "vxpng-edit" in n)


# ---- Setting members ------------------------------------------------------

def test_set_changes_one_record_and_keeps_every_other_chunk(tmp_path):
    f = small_file(tmp_path / "a.png")
    os.chmod(f, 0o640)
    before = f.read_bytes()
    status, out, err = edit("--set", "DEVICE_INFO.dev_serial=SN-1",
                            "--set", "DEVICE_INFO.MODEL_TYPE/model_type=7", f)
    assert status == 0, err
    assert out.splitlines() == [
        f'changed {f}: DEVICE_INFO.dev_serial: "{RECORDS["DEVICE_INFO"]["dev_serial"]}" -> "SN-1";'
        f" DEVICE_INFO.MODEL_TYPE/model_type: {MODEL_TYPE} -> 7",
        "vxpng-edit: 1 changed, 0 unchanged, 0 failed"]
    after = f.read_bytes()
    assert other_chunks(after) == other_chunks(before)
    old, new = catalogue_records(before), catalogue_records(after)
    device_info = vxpng.catalogue().record("DEVICE_INFO").chunk_id
    assert {k for k in old if old[k] != new[k]} == {device_info}
    # The record changed in its place: the order of the chunks is the same.
    assert [t for t, _ in chunks(after)] == [t for t, _ in chunks(before)]
    assert stat.S_IMODE(os.stat(f).st_mode) == 0o640
    got = vxpng.immeta(str(f))["DEVICE_INFO"]
    assert got["dev_serial"] == "SN-1" and got["MODEL_TYPE"]["model_type"] == 7
    assert leftovers(tmp_path) == []
    # A second run changes nothing and says so.
    status, out, _ = edit("--set", "DEVICE_INFO.dev_serial=SN-1", f)
    assert status == 0
    assert out.splitlines() == [f"unchanged {f}", "vxpng-edit: 0 changed, 1 unchanged, 0 failed"]
    assert f.read_bytes() == after


@pytest.mark.parametrize("setting", ["DEVICE_INFO.MODEL_TYPE/model_type=9",
                                     "DEVICE_INFO.MODEL_TYPE.model_type=9",
                                     "DEVICE_INFO.model_type=9"])
def test_sub_object_members_go_by_each_name(tmp_path, setting):
    f = small_file(tmp_path / "a.png")
    assert edit("--set", setting, f)[0] == 0
    assert vxpng.immeta(str(f))["DEVICE_INFO"]["MODEL_TYPE"]["model_type"] == 9


def test_values_are_parsed_by_kind(tmp_path):
    f = small_file(tmp_path / "a.png")
    status, _, err = edit("--set", "DISTORTION_INFO.disto_data/k1=0.25",
                          "--set", "DISTORTION_INFO.disto_data/k2=NaN",
                          "--set", "DISTORTION_INFO.disto_data/k3=1e+9999",
                          "--set", "VX_PNG_INFO.version=2.0.0.1", f)
    assert status == 0, err
    r = vxpng.immeta(str(f))
    assert r["DISTORTION_INFO"]["disto_data"]["k1"] == 0.25
    assert np.isnan(r["DISTORTION_INFO"]["disto_data"]["k2"])
    assert r["DISTORTION_INFO"]["disto_data"]["k3"] == float("inf")
    assert r["VX_PNG_INFO"]["version"] == "2.0.0.1"


@pytest.mark.parametrize("setting, message", [
    ("NO_SUCH.x=1", "unknown record 'NO_SUCH'"),
    ("DEVICE_INFO.nope=1", "DEVICE_INFO has no member 'nope'"),
    ("DEVICE_INFO=1", "names no member of DEVICE_INFO"),
    ("DEVICE_INFO.dev_serial", "expected KEY.MEMBER=VALUE"),
    ("DEVICE_INFO.MODEL_TYPE/model_type=abc", "'abc' is not a number"),
    ("DEVICE_INFO.MODEL_TYPE/model_type=1.5", "DEVICE_INFO.MODEL_TYPE/model_type"),
    ("TOF_DEVICE_INFO.vcsel_num=300", "TOF_DEVICE_INFO.vcsel_num"),
    ("DEVICE_INFO.dev_serial=" + "x" * 30, "DEVICE_INFO.dev_serial"),
])
def test_bad_member_or_value_is_bad_usage_and_touches_nothing(tmp_path, setting, message):
    f = small_file(tmp_path / "a.png")
    before = f.read_bytes()
    status, out, err = edit("--set", setting, f)
    assert status == 2
    assert message in err and err.startswith("vxpng-edit: ")
    assert out == ""
    assert f.read_bytes() == before


def test_a_record_the_file_lacks_needs_create(tmp_path):
    records = {k: v for k, v in RECORDS.items() if k != "ENV_INFO"}
    f = small_file(tmp_path / "a.png", records)
    before = f.read_bytes()
    status, out, _ = edit("--set", "ENV_INFO.illuminance=500", f)
    assert status == 1
    assert f"failed {f}: holds no ENV_INFO record (give --create" in out
    assert f.read_bytes() == before
    status, out, err = edit("--create", "--set", "ENV_INFO.illuminance=500", f)
    assert status == 0, out + err
    env = vxpng.immeta(str(f))["ENV_INFO"]
    assert env["illuminance"] == 500
    assert all(v == 0 for k, v in env.items() if k != "illuminance")
    assert other_chunks(f.read_bytes()) == other_chunks(before)


def test_a_png_without_records_is_annotated_only_with_create(tmp_path):
    f = tmp_path / "plain.png"
    vxpng.imwrite(str(f), np.arange(12, dtype=np.uint16).reshape(3, 4), {})
    data = f.read_bytes()
    plain = b"".join([data[:8]] + [chunk(t, d) for t, d in chunks(data) if t not in (b"vxHD",)])
    f.write_bytes(plain)
    status, out, _ = edit("--set", "ENV_INFO.illuminance=5", f)
    assert status == 1 and "not an annotated PNG (give --create" in out
    assert f.read_bytes() == plain
    assert edit("--create", "--set", "ENV_INFO.illuminance=5", f)[0] == 0
    assert vxpng.immeta(str(f))["ENV_INFO"]["illuminance"] == 5
    assert [d for t, d in chunks(f.read_bytes()) if t == b"IDAT"] == \
        [d for t, d in chunks(plain) if t == b"IDAT"]


def test_delete_and_copy_from(tmp_path):
    src = small_file(tmp_path / "src.png")
    assert edit("--set", "DEVICE_INFO.dev_serial=FROM-SRC",
                "--set", "ENV_INFO.illuminance=77", src)[0] == 0
    f = small_file(tmp_path / "a.png", seed=1)
    status, out, err = edit("--delete", "DRIVER_INFO", f)
    assert status == 0, err
    assert "removed DRIVER_INFO" in out
    assert "DRIVER_INFO" not in vxpng.immeta(str(f))
    status, out, err = edit("--copy-from", src, "--only", "DEVICE_INFO,DRIVER_INFO", f)
    assert status == 0, err
    r = vxpng.immeta(str(f))
    assert r["DEVICE_INFO"]["dev_serial"] == "FROM-SRC"
    assert r["DRIVER_INFO"] == RECORDS["DRIVER_INFO"]
    assert r["ENV_INFO"] == RECORDS["ENV_INFO"]  # not in --only
    assert edit("--copy-from", src, f)[0] == 0
    assert vxpng.immeta(str(f)) == vxpng.immeta(str(src))
    # What cannot be meant is refused before any file.
    assert edit("--delete", "DEVICE_INFO", "--set", "DEVICE_INFO.dev_serial=x", f)[0] == 2
    assert edit("--only", "DEVICE_INFO", "--set", "DEVICE_INFO.dev_serial=x", f)[0] == 2
    bare = tmp_path / "bare.png"
    vxpng.imwrite(str(bare), np.zeros((2, 2), np.uint8), {})
    status, _, err = edit("--copy-from", bare, "--only", "ENV_INFO", f)
    assert status == 2 and "holds no ENV_INFO record" in err


def test_backup_keeps_the_first_original(tmp_path):
    f = small_file(tmp_path / "a.png")
    original = f.read_bytes()
    assert edit("--backup", "--set", "ENV_INFO.illuminance=1", f)[0] == 0
    backup = tmp_path / "a.png_original"
    assert backup.read_bytes() == original
    assert edit("--backup", "--set", "ENV_INFO.illuminance=2", f)[0] == 0
    assert backup.read_bytes() == original
    assert vxpng.immeta(str(f))["ENV_INFO"]["illuminance"] == 2


def test_dry_run_writes_nothing(tmp_path):
    f = small_file(tmp_path / "a.png")
    before = f.read_bytes()
    status, out, _ = edit("--dry-run", "--backup", "--set", "ENV_INFO.illuminance=3", f)
    assert status == 0
    assert out.startswith(f"would change {f}: ENV_INFO.illuminance: ")
    assert out.splitlines()[-1] == "vxpng-edit: 1 would change, 0 unchanged, 0 failed"
    assert f.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["a.png"]


def batch(tmp_path, n=6, bad=2):
    files = [small_file(tmp_path / f"f{i}.png", seed=i) for i in range(n)]
    files[bad].write_bytes(b"not a picture at all")
    return files


@pytest.mark.parametrize("jobs", ["1", "4"])
def test_stop_at_the_first_failure_having_changed_only_the_files_before(tmp_path, jobs):
    files = batch(tmp_path)
    status, out, _ = edit("-j", jobs, "--set", "ENV_INFO.illuminance=9", *files)
    assert status == 1
    lines = out.splitlines()
    assert lines[:2] == [f"changed {files[0]}: ENV_INFO.illuminance: "
                         f"{RECORDS['ENV_INFO']['illuminance']} -> 9",
                         f"changed {files[1]}: ENV_INFO.illuminance: "
                         f"{RECORDS['ENV_INFO']['illuminance']} -> 9"]
    assert lines[2] == f"failed {files[2]}: not a PNG"
    assert lines[-1] == ("vxpng-edit: 2 changed, 0 unchanged, 1 failed, 3 not reached "
                         "(stopped at the first failure; --keep-going goes on past it)")
    for f in files[3:]:
        assert vxpng.immeta(str(f))["ENV_INFO"] == RECORDS["ENV_INFO"]
    assert leftovers(tmp_path) == []
    # --keep-going goes on; the files done before are unchanged now.
    status, out, _ = edit("-j", jobs, "--keep-going", "--set", "ENV_INFO.illuminance=9", *files)
    assert status == 1
    assert out.splitlines()[-1] == "vxpng-edit: 3 changed, 2 unchanged, 1 failed"
    for f in files[3:]:
        assert vxpng.immeta(str(f))["ENV_INFO"]["illuminance"] == 9


def test_directories_from_lists_and_threads(tmp_path):
    (tmp_path / "d" / "sub").mkdir(parents=True)
    files = [small_file(tmp_path / "d" / "a.png"), small_file(tmp_path / "d" / "sub" / "b.png")]
    (tmp_path / "d" / "notes.txt").write_text("not a picture")
    status, out, _ = edit("--set", "ENV_INFO.illuminance=4", tmp_path / "d")
    assert status == 1 and "is a directory (give -r" in out
    status, out, err = edit("-r", "-j", "3", "--set", "ENV_INFO.illuminance=4", tmp_path / "d")
    assert status == 0, err
    assert [line.split(":")[0] for line in out.splitlines()[:-1]] == \
        [f"changed {f}" for f in files]
    listing = tmp_path / "list.txt"
    listing.write_text("".join(f"{f}\n" for f in files))
    status, out, _ = edit("--from", listing, "--set", "ENV_INFO.illuminance=4")
    assert status == 0 and out.splitlines()[-1] == "vxpng-edit: 0 changed, 2 unchanged, 0 failed"


def test_read_only_files_and_links_are_refused(tmp_path):
    f = small_file(tmp_path / "a.png")
    before = f.read_bytes()
    os.chmod(f, 0o444)
    status, out, _ = edit("--set", "ENV_INFO.illuminance=5", f)
    assert status == 1 and f"failed {f}: cannot write: Permission denied" in out
    assert f.read_bytes() == before
    link = tmp_path / "link.png"
    link.symlink_to(f)
    status, out, _ = edit("--set", "ENV_INFO.illuminance=5", link)
    assert status == 1 and "is a symbolic link" in out


def test_leftovers_of_a_killed_run_are_removed(tmp_path):
    f = small_file(tmp_path / "a.png")
    stale = tmp_path / ".a.png.vxpng-edit.Ab12Cd"
    stale.write_bytes(b"half")
    unrelated = tmp_path / ".a.png.Ab12Cd"
    unrelated.write_bytes(b"someone else's")
    assert edit("--set", "ENV_INFO.illuminance=5", f)[0] == 0
    assert not stale.exists() and unrelated.exists()


def test_sigkill_mid_batch_then_a_second_run_completes(tmp_path):
    files = [small_file(tmp_path / f"c{i:03}.png", seed=i) for i in range(300)]
    # One thread: each file's sync takes its time, so the kill lands mid-batch.
    proc = subprocess.Popen([EDIT, "-j", "1", "--set", "DEVICE_INFO.dev_serial=AFTER",
                             *map(str, files)],
                            stdout=subprocess.PIPE, text=True)
    for _ in range(40):
        assert proc.stdout.readline().startswith("changed ")
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    proc.stdout.close()
    serials = [vxpng.immeta(str(f))["DEVICE_INFO"]["dev_serial"] for f in files]
    assert set(serials) <= {"AFTER", RECORDS["DEVICE_INFO"]["dev_serial"]}
    assert 40 <= serials.count("AFTER") < len(files)
    status, out, err = edit("-j", "2", "--set", "DEVICE_INFO.dev_serial=AFTER", *files)
    assert status == 0, err
    assert all(vxpng.immeta(str(f))["DEVICE_INFO"]["dev_serial"] == "AFTER" for f in files)
    assert sorted(os.listdir(tmp_path)) == sorted(f.name for f in files)
    assert edit("--set", "DEVICE_INFO.dev_serial=AFTER", *files)[1].splitlines()[-1] == \
        "vxpng-edit: 0 changed, 300 unchanged, 0 failed"


# ---- Tables written back ---------------------------------------------------

def scan_table(directory, form):
    status, out, _ = run(SCAN, "--format", form, directory)
    assert status == 0
    return out


def test_csv_table_written_back_and_stale_rows_refused(tmp_path):
    files = [small_file(tmp_path / f"t{i}.png", seed=i) for i in range(3)]
    rows = list(csv.DictReader(io.StringIO(scan_table(tmp_path, "csv"))))
    rows[0]["DEVICE_INFO.dev_serial"] = "EDITED-0"
    rows[1]["DEVICE_INFO.MODEL_TYPE.model_type"] = "5"
    # Only the columns present are written: drop most of them.
    keep = ["path", "file_size", "mtime_ns", "DEVICE_INFO.dev_serial",
            "DEVICE_INFO.MODEL_TYPE.model_type"]
    table = tmp_path / "table.csv"
    with open(table, "w", newline="") as out:
        w = csv.DictWriter(out, keep, extrasaction="ignore")
        w.writeheader()
        w.writerows(rows)
    files[2].write_bytes(files[2].read_bytes())  # changed since the scan (its time)
    os.utime(files[2], ns=(1, 1))
    status, out, _ = edit("--keep-going", "--from-table", table)
    assert status == 1
    lines = out.splitlines()
    assert lines[0].startswith(f"changed {files[0]}: DEVICE_INFO.dev_serial: ")
    assert lines[1].startswith(f"changed {files[1]}: DEVICE_INFO.MODEL_TYPE/model_type: ")
    assert lines[2].startswith(f"failed {files[2]}: changed since the scan")
    assert vxpng.immeta(str(files[0]))["DEVICE_INFO"]["dev_serial"] == "EDITED-0"
    assert vxpng.immeta(str(files[1]))["DEVICE_INFO"]["MODEL_TYPE"]["model_type"] == 5
    status, out, _ = edit("--force", "--from-table", table)
    assert status == 0 and out.splitlines()[-1] == "vxpng-edit: 0 changed, 3 unchanged, 0 failed"


def test_jsonl_table_written_back(tmp_path):
    f = small_file(tmp_path / "j.png")
    line = json.loads(scan_table(tmp_path, "jsonl"))
    line["records"] = {"ENV_INFO": {"illuminance": 1234}}
    table = tmp_path / "t.jsonl"
    table.write_text(json.dumps(line) + "\n")
    status, out, err = edit("--from-table", table)
    assert status == 0, err
    assert vxpng.immeta(str(f))["ENV_INFO"]["illuminance"] == 1234
    status, out, _ = edit("--from-table", table)
    assert status == 1 and "changed since the scan" in out


@pytest.mark.parametrize("table, message", [
    ("path,DEVICE_INFO.nope\nx.png,1\n", "column 'DEVICE_INFO.nope': DEVICE_INFO has no member"),
    ("path,NO_SUCH.x\nx.png,1\n", "column 'NO_SUCH.x': unknown record"),
    ("DEVICE_INFO.dev_serial\nA\n", "no 'path' column"),
    ("path,file_size,mtime_ns,ENV_INFO.illuminance\nx.png,1,1,abc\n",
     "column 'ENV_INFO.illuminance'"),
    ("path,ENV_INFO.illuminance\nx.png,5\n", "no file_size and mtime_ns columns"),
    ("path,file_size,mtime_ns\nx.png,1\n", "2 cells where the header has 3"),
])
def test_tables_that_do_not_match_the_catalogue(tmp_path, table, message):
    t = tmp_path / "t.csv"
    t.write_text(table)
    status, out, err = edit("--from-table", t)
    assert status == 2 and message in err and out == ""


# ---- vxpng-diff -------------------------------------------------------------

def test_diff_reports_added_removed_and_changed(tmp_path):
    a = small_file(tmp_path / "a.png")
    b = small_file(tmp_path / "b.png")
    assert run(DIFF, a, b) == (0, "", "")
    assert edit("--delete", "DRIVER_INFO", "--set", "DEVICE_INFO.dev_serial=B", b)[0] == 0
    status, out, _ = run(DIFF, a, b)
    assert status == 1
    assert out.splitlines() == [
        f'changed DEVICE_INFO.dev_serial: "{RECORDS["DEVICE_INFO"]["dev_serial"]}" -> "B"',
        "removed DRIVER_INFO"]
    status, out, _ = run(DIFF, b, a)
    assert "added DRIVER_INFO" in out.splitlines()
    doc = json.loads(run(DIFF, "--format", "json", a, b)[1])
    assert doc["equal"] is False and doc["picture"] is None
    assert doc["differences"][0] == {"record": "DEVICE_INFO", "member": "DEVICE_INFO.dev_serial",
                                     "change": "changed", "a": RECORDS["DEVICE_INFO"]["dev_serial"],
                                     "b": "B"}
    assert doc["differences"][1]["change"] == "removed"
    assert doc["differences"][1]["a"] == RECORDS["DRIVER_INFO"]
    assert vxpng.diff(a, b) == doc


def test_diff_tolerance_for_reals(tmp_path):
    a = small_file(tmp_path / "a.png")
    b = small_file(tmp_path / "b.png")
    k1 = RECORDS["DISTORTION_INFO"]["disto_data"]["k1"]
    assert edit("--set", f"DISTORTION_INFO.disto_data/k1={k1 + 0.001}", b)[0] == 0
    assert run(DIFF, a, b)[0] == 1
    assert run(DIFF, "--tolerance", "0.01", a, b) == (0, "", "")
    assert vxpng.diff(a, b, tolerance=0.01)["equal"] is True


def test_diff_pictures(tmp_path):
    a = tmp_path / "a.png"
    b = tmp_path / "b.png"
    pic = np.arange(48, dtype=np.uint16).reshape(6, 8)
    vxpng.imwrite(str(a), pic, RECORDS)
    changed = pic.copy()
    changed[2, 3] += 5
    changed[4, 1] -= 2
    vxpng.imwrite(str(b), changed, RECORDS)
    assert run(DIFF, a, b)[0] == 0  # records only
    status, out, _ = run(DIFF, "--pictures", a, b)
    assert status == 1
    assert out == "picture: 2 of 48 samples differ, by -2 to 5, first at x 3, y 2\n"
    p = vxpng.diff(a, b, pictures=True)["picture"]
    assert (p["same"], p["differing"], p["min_delta"], p["max_delta"]) == (False, 2, -2, 5)
    vxpng.imwrite(str(b), pic[:3], RECORDS)
    assert "shapes differ: 8x6, 16-bit, colour type 0 vs 8x3" in run(DIFF, "--pictures", a, b)[1]


def test_diff_against_a_reference(tmp_path):
    ref = small_file(tmp_path / "ref.png")
    (tmp_path / "set").mkdir()
    same = small_file(tmp_path / "set" / "same.png")
    other = small_file(tmp_path / "set" / "other.png")
    assert edit("--set", "ENV_INFO.illuminance=1", other)[0] == 0
    status, out, _ = run(DIFF, "--against", ref, tmp_path / "set")
    assert status == 1
    assert out.splitlines() == [f"{other}: changed ENV_INFO.illuminance: "
                                f"{RECORDS['ENV_INFO']['illuminance']} -> 1",
                                f"1 of 2 files differ from {ref}"]
    out = run(DIFF, "--format", "json", "--against", ref, same)[1]
    lines = [json.loads(line) for line in out.splitlines()]
    assert lines == [{"a": str(ref), "b": str(same), "equal": True, "differences": [],
                      "picture": None}]


@pytest.mark.parametrize("args, message", [
    ([], "expected A.png B.png, got 0 arguments"),
    (["--tolerance", "-1", "a", "b"], "--tolerance needs a number"),
    (["--format", "xml", "a", "b"], "unknown format"),
    (["gone.png", "gone2.png"], "cannot read gone.png"),
])
def test_diff_trouble_is_status_2(tmp_path, args, message):
    status, out, err = run(DIFF, *args, cwd=tmp_path)
    assert status == 2 and message in err


# ---- Python -----------------------------------------------------------------

def test_update_sets_deletes_and_reports(tmp_path):
    files = [small_file(tmp_path / f"p{i}.png", seed=i) for i in range(3)]
    report = vxpng.update(tmp_path, {"DEVICE_INFO.dev_serial": "PY", "DRIVER_INFO": None}, jobs=2)
    assert list(report.columns) == ["path", "outcome", "changes", "error"]
    assert list(report["path"]) == [str(f) for f in files]
    assert list(report["outcome"]) == ["changed"] * 3
    assert "removed DRIVER_INFO" in report["changes"][0]
    assert report["error"].isna().all()
    again = vxpng.update(files, {"DEVICE_INFO.dev_serial": "PY"})
    assert list(again["outcome"]) == ["unchanged"] * 3
    dry = vxpng.update(files, {"ENV_INFO.illuminance": 3}, dry_run=True)
    assert list(dry["outcome"]) == ["would change"] * 3
    assert vxpng.immeta(str(files[0]))["ENV_INFO"] == RECORDS["ENV_INFO"]
    with pytest.raises(ValueError, match="DEVICE_INFO has no member 'nope'"):
        vxpng.update(files, {"DEVICE_INFO.nope": 1})
    with pytest.raises(TypeError):
        vxpng.update(files, {"ENV_INFO.illuminance": True})


def test_update_with_a_callable_and_a_failed_file(tmp_path):
    files = batch(tmp_path, n=4, bad=1)

    def bump(records):
        records["ENV_INFO"]["illuminance"] += 1
        return records

    report = vxpng.update(files, bump, keep_going=True)
    assert list(report["outcome"]) == ["changed", "failed", "changed", "changed"]
    lux = vxpng.immeta(str(files[0]))["ENV_INFO"]["illuminance"]
    assert lux == RECORDS["ENV_INFO"]["illuminance"] + 1
    stopped = vxpng.update(files, bump)
    assert list(stopped["outcome"]) == ["changed", "failed", "not run", "not run"]


def test_write_back_an_edited_scan_frame(tmp_path):
    files = [small_file(tmp_path / f"w{i}.png", seed=i) for i in range(2)]
    frame = vxpng.scan(tmp_path)
    frame.loc[1, "DEVICE_INFO.dev_serial"] = "FRAME"
    frame.loc[0, "DISTORTION_INFO.disto_data.k1"] = 0.5
    report = vxpng.write_back(frame)
    assert list(report["outcome"]) == ["changed", "changed"]
    assert vxpng.immeta(str(files[1]))["DEVICE_INFO"]["dev_serial"] == "FRAME"
    assert vxpng.immeta(str(files[0]))["DISTORTION_INFO"]["disto_data"]["k1"] == 0.5
    stale = vxpng.write_back(frame, keep_going=True)
    assert list(stale["outcome"]) == ["failed", "failed"]
    assert stale["error"][0].startswith("changed since the scan")
    assert list(vxpng.write_back(frame, force=True)["outcome"]) == ["unchanged", "unchanged"]
    with pytest.raises(ValueError, match="no file_size and mtime_ns"):
        vxpng.write_back(frame.drop(columns=["mtime_ns"]))


def test_diff_raises_for_a_file_it_cannot_read(tmp_path):
    with pytest.raises(vxpng.VxPngError, match="cannot read"):
        vxpng.diff(tmp_path / "gone.png", SAMPLE)
