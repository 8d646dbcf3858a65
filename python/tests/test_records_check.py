"""Record values are checked as vxpng-annotate checks them: the same rules
and the same messages, raised as ValueError naming record and member."""

from __future__ import annotations

import copy
import json
import math

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, SAMPLE_RECORDS, run_annotate_tool

RECORDS = vxpng.immeta(SAMPLE)
GROUPS = json.loads(vxpng.VxPngFile(SAMPLE).document())["VXPNG"]
GROUP_OF = {key: i for i, group in enumerate(GROUPS) for key in group}


def document_with(records):
    """The document vxpng-annotate reads for these records."""
    groups = [{} for _ in GROUPS]
    for key, i in GROUP_OF.items():
        value = records.get(key)
        groups[i][key] = "" if value is None else value
    return {"VXPNG": groups}


def document_without(records):
    """The document that leaves out every record `records` lacks: their keys
    are not given, and groups left empty at the end are not given either."""
    groups = [{key: records[key] for key in group if key in records} for group in GROUPS]
    while groups and not groups[-1]:
        groups.pop()
    return {"VXPNG": groups}


@pytest.mark.parametrize("left_out", [
    ["TOF_DEVICE_INFO"],
    ["IR_SENSOR_INFO", "TOF_IR_SENSOR_INFO"],
    [key for key, i in GROUP_OF.items() if i >= 6],  # fewer groups
    list(GROUP_OF),                                   # none at all
])
def test_records_left_out_are_absent_on_every_route(tmp_path, left_out):
    records = {key: value for key, value in RECORDS.items() if key not in left_out}
    doc = document_without(records)
    assert all(key not in group for group in doc["VXPNG"] for key in left_out)
    (tmp_path / "doc.json").write_text(json.dumps(doc))
    status, err = run_annotate_tool(SAMPLE, tmp_path / "doc.json", tmp_path / "tool.png")
    assert (status, err) == (0, "")
    expected = (tmp_path / "tool.png").read_bytes()
    vxpng.annotate(SAMPLE, records, tmp_path / "dict.png")
    vxpng.annotate(SAMPLE, doc, tmp_path / "doc.png")
    vxpng.annotate(SAMPLE, json.dumps(doc), tmp_path / "text.png")
    vxpng.annotate(SAMPLE, document_with(records), tmp_path / "full.png")
    for name in ("dict.png", "doc.png", "text.png", "full.png"):
        assert (tmp_path / name).read_bytes() == expected, name
    assert sorted(vxpng.immeta(tmp_path / "tool.png")) == sorted(records)
    picture = np.arange(12, dtype=np.uint16).reshape(3, 4)
    vxpng.imwrite(tmp_path / "new-dict.png", picture, records)
    vxpng.imwrite(tmp_path / "new-doc.png", picture, doc)
    assert (tmp_path / "new-dict.png").read_bytes() == (tmp_path / "new-doc.png").read_bytes()


def test_too_many_groups_and_a_record_in_the_wrong_group(tmp_path):
    doc = document_with(RECORDS)
    with pytest.raises(ValueError, match=rf"^VXPNG: expected an array of up to {len(GROUPS)} "):
        vxpng.annotate(SAMPLE, {"VXPNG": doc["VXPNG"] + [{}]}, tmp_path / "out.png")
    doc["VXPNG"][0]["DEVICE_INFO"] = doc["VXPNG"][1].pop("DEVICE_INFO")
    with pytest.raises(ValueError, match=r"^VXPNG\[0\]\.DEVICE_INFO: belongs in VXPNG\[1\] "):
        vxpng.annotate(SAMPLE, doc, tmp_path / "out.png")
    assert not (tmp_path / "out.png").exists()


@pytest.mark.parametrize("record, member, value", [
    ("IR_SENSOR_INFO", "fx", "570"),
    ("IR_SENSOR_INFO", "fx", 1e39),
    ("IR_SENSOR_INFO", "fx", 1e-50),
    ("IR_SENSOR_INFO", "fx", -1e-50),
    ("IR_SENSOR_INFO", "width", 65536),
    ("IR_SENSOR_INFO", "width", -1),
    ("IR_SENSOR_INFO", "width", 640.0),
    ("IR_SENSOR_INFO", "width", True),
    ("IR_SENSOR_INFO", "rotation", 2**31),
    ("IR_SENSOR_INFO", "rotation", 2**70),
    ("DEVICE_INFO", "device", "x" * 40),
    ("DEVICE_INFO", "device", "a\0b"),
    ("DEVICE_INFO", "device", 5),
    ("VX_PNG_INFO", "version", "1.2.3"),
    ("DEVICE_INFO", "unknown_member", 1),
    ("IR_SENSOR_INFO", "cx", [1]),
])
def test_refused_values_match_the_tool(tmp_path, record, member, value):
    records = copy.deepcopy(RECORDS)
    records[record][member] = value
    with pytest.raises(ValueError) as caught:
        vxpng.imwrite(tmp_path / "out.png", np.zeros((2, 2), np.uint8), records)
    message = str(caught.value)
    assert message.startswith(f"{record}.")
    doc = tmp_path / "doc.json"
    doc.write_text(json.dumps(document_with(records)))
    status, err = run_annotate_tool(SAMPLE, doc, tmp_path / "tool.png")
    assert status == 1
    assert err.rstrip("\n").endswith(f".{message}"), (err, message)
    assert not (tmp_path / "out.png").exists()
    # The same document given whole gives the tool's message itself.
    with pytest.raises(ValueError) as whole:
        vxpng.annotate(SAMPLE, document_with(records), tmp_path / "out.png")
    assert err == f"vxpng-annotate: {doc}: {whole.value}\n"


def test_missing_member_and_unknown_record(tmp_path):
    records = copy.deepcopy(RECORDS)
    del records["ENV_INFO"][next(iter(records["ENV_INFO"]))]
    with pytest.raises(ValueError, match=r"^ENV_INFO\.\w+: missing"):
        vxpng.annotate(SAMPLE, records, tmp_path / "out.png")
    with pytest.raises(ValueError, match="^NOT_A_RECORD: unknown record"):
        vxpng.annotate(SAMPLE, {"NOT_A_RECORD": {}}, tmp_path / "out.png")
    with pytest.raises(ValueError, match="^DEVICE_INFO: expected a record object"):
        vxpng.annotate(SAMPLE, {"DEVICE_INFO": 3}, tmp_path / "out.png")
    with pytest.raises(TypeError):
        vxpng.annotate(SAMPLE, {"DEVICE_INFO": {"device": b"bytes"}}, tmp_path / "out.png")
    with pytest.raises(TypeError):
        vxpng.annotate(SAMPLE, [RECORDS], tmp_path / "out.png")
    with pytest.raises(ValueError, match="^malformed JSON"):
        vxpng.annotate(SAMPLE, "{", tmp_path / "out.png")
    assert not (tmp_path / "out.png").exists()


def test_none_real_is_nan_and_numpy_scalars_are_numbers(tmp_path):
    records = copy.deepcopy(RECORDS)
    records["IR_SENSOR_INFO"]["fx"] = None
    records["IR_SENSOR_INFO"]["fy"] = np.float32(1.5)
    records["IR_SENSOR_INFO"]["width"] = np.uint16(320)
    records["TOF_IR_SENSOR_INFO"]["cx"] = float("inf")
    vxpng.imwrite(tmp_path / "out.png", np.zeros((2, 2), np.uint8), records)
    back = vxpng.immeta(tmp_path / "out.png")["IR_SENSOR_INFO"]
    assert math.isnan(back["fx"]) and back["fy"] == 1.5 and back["width"] == 320
    assert vxpng.immeta(tmp_path / "out.png")["TOF_IR_SENSOR_INFO"]["cx"] == float("inf")


# A real no 32-bit float holds is refused by the writers: beyond the range,
# a non-zero value that would be stored as 0, an integer beyond a double
# (which would otherwise be infinity). An infinity given as such is kept.
@pytest.mark.parametrize("value, message", [
    (1e39, "IR_SENSOR_INFO.fx: 1e+39 is out of range for a 32-bit float"),
    (1e-50, "IR_SENSOR_INFO.fx: 1e-50 is too small for a 32-bit float and would be stored as 0"),
    (10**400, "IR_SENSOR_INFO.fx: an integer beyond the range of a double is out of range"),
    (-10**400, "IR_SENSOR_INFO.fx: an integer beyond the range of a double is out of range"),
])
def test_writers_refuse_a_real_no_float_holds(tmp_path, value, message):
    records = copy.deepcopy(RECORDS)
    records["IR_SENSOR_INFO"]["fx"] = value
    for write in (lambda: vxpng.imwrite(tmp_path / "out.png", np.zeros((2, 2), np.uint8), records),
                  lambda: vxpng.annotate(SAMPLE, records, tmp_path / "out.png")):
        with pytest.raises(ValueError) as caught:
            write()
        assert str(caught.value).startswith(message), caught.value
    assert not (tmp_path / "out.png").exists()


@pytest.mark.parametrize("text, message", [
    ("1e999999999", "1e999999999 is out of range for a 32-bit float"),
    ("1e-400", "1e-400 is too small for a 32-bit float"),
])
def test_a_document_text_with_a_real_no_double_holds_is_refused_where_it_stands(
        tmp_path, text, message):
    doc = SAMPLE_RECORDS.read_text().replace('"fx" : 570.25', '"fx" : ' + text, 1)
    with pytest.raises(ValueError, match=r"^line 43, column 12: " + message):
        vxpng.annotate(SAMPLE, doc, tmp_path / "out.png")
    assert not (tmp_path / "out.png").exists()


@pytest.mark.parametrize("value", [math.inf, -math.inf, 1e-45, 0.0, -0.0])
def test_writers_keep_infinities_and_the_least_floats(tmp_path, value):
    records = copy.deepcopy(RECORDS)
    records["IR_SENSOR_INFO"]["fx"] = value
    vxpng.imwrite(tmp_path / "out.png", np.zeros((2, 2), np.uint8), records)
    stored = vxpng.immeta(tmp_path / "out.png")["IR_SENSOR_INFO"]["fx"]
    assert stored == value if value != 1e-45 else stored == 1.401298464324817e-45
