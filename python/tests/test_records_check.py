"""Record values are checked as vxpng-annotate checks them: the same rules
and the same messages, raised as ValueError naming record and member."""

from __future__ import annotations

import copy
import json
import math

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, run_annotate_tool

RECORDS = vxpng.immeta(SAMPLE)
GROUP_OF = {key: i
            for i, group in enumerate(json.loads(vxpng.VxPngFile(SAMPLE).document())["VXPNG"])
            for key in group}


def document_with(records):
    """The document vxpng-annotate reads for these records."""
    groups = [{} for _ in range(9)]
    for key, i in GROUP_OF.items():
        value = records.get(key)
        groups[i][key] = "" if value is None else value
    return {"VXPNG": groups}


@pytest.mark.parametrize("record, member, value", [
    ("IR_SENSOR_INFO", "fx", "570"),
    ("IR_SENSOR_INFO", "fx", 1e39),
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
