"""vxpng.catalogue(): the record tables as the tools use them, every field
with its meaning, and the layers that derive from it (the document, the scan
frame, the records tree)."""

from __future__ import annotations

import dataclasses
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE, SAMPLE_RECORDS, TOOL


@pytest.fixture(scope="module")
def cat():
    return vxpng.catalogue()


def test_records_follow_the_document_the_tool_prints(cat, tmp_path):
    """Records, groups and member paths are those of the document vxpng
    writes for the sample: every member of it is a field, and no other."""
    document = json.loads(SAMPLE_RECORDS.read_text())["VXPNG"]
    assert [list(group) for group in document] == [list(keys) for keys in cat.groups]
    assert cat.keys == tuple(key for group in document for key in group)
    for index, group in enumerate(document):
        for key, node in group.items():
            record = cat.record(key)
            assert record.group == index
            paths = set()
            for name, value in node.items():
                if isinstance(value, dict):
                    paths.update((name, inner) for inner in value)
                else:
                    paths.add((name,))
            assert paths == {f.path for f in record.fields}, key
            for f in record.fields:
                assert f.get(node) is not None


def test_missing_lines_and_sizes_are_the_tools(cat, tmp_path):
    """An annotated PNG without records prints each missing line of the
    catalogue, in request order."""
    assert sorted(r.chunk_id for r in cat.records) == list(range(len(cat.records)))
    assert cat.by_chunk_id(3).key == "EXTERNAL_INFO"
    bare = tmp_path / "bare.png"
    vxpng.imwrite(bare, np.zeros((2, 2), "uint16"))
    done = subprocess.run([TOOL, str(bare)], capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines(keepends=True) if "not found" in line]
    code = int(lines[0].rsplit(" ", 1)[1])
    assert lines == [r.missing_line(code) for r in cat.records]
    for r in cat.records:
        covered = sum(f.width + (f.kind == "sized_text") for f in r.fields)
        assert covered + sum(width for _, width in r.unread) == r.size, r.key


def test_every_field_says_what_it_is_and_whether_its_unit_is_assumed(cat):
    roles = {"identity", "intrinsics", "extrinsics", "distortion", "projector", "driver",
             "temperature", "environment", "data_format"}
    for r in cat.records:
        for f in r.fields:
            assert f.role in roles, f.column
            assert f.meaning.endswith("."), f.column
            assert f.basis in ("stated", "convention", "unstated"), f.column
            assert f.assumed == bool(f.conventions), f.column
            assert all(name in cat.conventions for name in f.conventions), f.column
    # The entries a calibration user asks about first.
    cases = [
        (("EXTERNAL_INFO", "tx"), "mm", ("length_unit", "extrinsics_direction")),
        (("EXTERNAL_INFO", "rx"), "rad", ("rotation", "extrinsics_direction")),
        (("IR_SENSOR_INFO", "pixel_size"), "mm", ("length_unit",)),
        (("IR_SENSOR_INFO", "fx"), "px", ("intrinsics_unit",)),
        (("DISTORTION_INFO", "disto_data", "t1"), "", ("distortion_model",)),
        (("ENV_INFO", "ir_temp"), "0.1 degC", ("temperature_scale",)),
        (("TOF_DATA_INFO", "depth_unit"), "mm", ("depth_unit",)),
        (("DATA_INFO", "depth_uint"), "mm", ("depth_unit",)),
    ]
    for where, unit, conventions in cases:
        f = cat.field(*where)
        assert (f.unit, f.basis, f.conventions) == (unit, "convention", conventions), where
    assert cat.field("IR_SENSOR_INFO", "width").basis == "stated"
    assert cat.field("DEVICE_INFO", "MODEL_TYPE", "model_type").basis == "unstated"
    assert cat.field("DISTORTION_INFO", "t1").meaning.endswith("OpenCV's p1.")


def test_conventions_list_their_fields_default_first(cat):
    for name, c in cat.conventions.items():
        assert c.name == name and c.allowed[0] == c.default and c.reasoning
        assert c.fields and all(name in f.conventions for f in c.fields)
    assert cat.conventions["length_unit"].default == "mm"
    assert {f.column for f in cat.conventions["temperature_scale"].fields} == {
        "ENV_INFO.ir_temp", "ENV_INFO.ldmp_temp", "TOF_ENV_INFO.ir_temp",
        "TOF_ENV_INFO.vcsel_temp", "TOF_ENV_INFO.dll_temp"}


def test_the_catalogue_cannot_be_changed(cat):
    with pytest.raises(dataclasses.FrozenInstanceError):
        cat.records[0].key = "X"  # type: ignore[misc]
    with pytest.raises(TypeError):
        cat.conventions["x"] = None  # type: ignore[index]
    assert vxpng.catalogue() is cat
    with pytest.raises(KeyError, match="NO_SUCH"):
        cat.record("NO_SUCH")
    with pytest.raises(KeyError, match="EXTERNAL_INFO has no member nope"):
        cat.field("EXTERNAL_INFO", "nope")


def test_scan_frame_columns_follow_the_catalogue(cat):
    """After the entry's own columns, one per field, records in document
    order, members in the document's key order."""
    names = [name for name, _ in vxpng._vxpng.scan_column_kinds()]
    entry = next(i for i, name in enumerate(names) if "." in name)
    want = []
    for r in cat.records:
        want += sorted((f for f in r.fields), key=lambda f: f.path)
    assert names[entry:] == [f.column for f in want]
    kinds = dict(vxpng._vxpng.scan_column_kinds())
    for f in want:
        expected = {"f32": "real", "text": "text", "sized_text": "text", "version": "text"}
        assert kinds[f.column] == expected.get(f.kind, "integer"), f.column


def test_records_tree_lists_every_catalogued_record():
    from vxpng._render import RECORD_ORDER, records_tree
    assert RECORD_ORDER == vxpng.catalogue().keys
    nodes = records_tree({"EXTERNAL_INFO": {"tx": -40.0}, "EXTRA": {"a": 1}})
    assert [n["name"] for n in nodes] == list(RECORD_ORDER) + ["EXTRA"]
    assert {n["name"] for n in nodes if n["kind"] == "record"} == {"EXTERNAL_INFO", "EXTRA"}


def test_the_core_package_does_not_import_the_viewer():
    code = ("import sys, vxpng\n"
            f"f = vxpng.VxPngFile({str(SAMPLE)!r})\n"
            "f._repr_html_(); f.preview(); vxpng.catalogue(); vxpng.conventions(path=None)\n"
            "assert not [m for m in sys.modules if m.startswith('vxpng.view')], sys.modules\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={**os.environ, "VXPNG_CONVENTIONS": ""})
    assert done.returncode == 0, done.stderr
