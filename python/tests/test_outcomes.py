"""The table of load outcomes in docs/load-outcomes.md holds for the tool,
the scanner and the Python package."""

from __future__ import annotations

import json
import os
import shutil
import subprocess

import pytest

import vxpng
from conftest import BUILD_DIR, SAMPLE, SOURCE_DIR, TOOL
from test_errors import make

SCAN_TOOL = os.environ.get("VXPNG_SCAN_TOOL", str(BUILD_DIR / "src" / "vxpng-scan"))


def rows():
    """The table's rows whose first column names a fixture."""
    text = (SOURCE_DIR / "docs" / "load-outcomes.md").read_text()
    out = []
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 5 and cells[0].startswith("`"):
            out.append(cells)
    return out


@pytest.mark.parametrize("row", rows(), ids=lambda r: r[0].strip("`"))
def test_row(tmp_path, row):
    kind, _, tool, scan, python = row
    if kind == "`sample`":
        path = tmp_path / "sample.png"
        shutil.copy(SAMPLE, path)
    else:
        path = make(tmp_path, kind.strip("`"))

    message, status = tool.rsplit(", ", 1)
    done = subprocess.run([TOOL, str(path)], capture_output=True, text=True, timeout=60)
    assert done.returncode == int(status)
    assert message in done.stdout

    if scan != "(walked)":
        done = subprocess.run([SCAN_TOOL, str(path)], capture_output=True, text=True, timeout=60)
        entry = json.loads(done.stdout)
        expected = scan.split(", ")
        assert entry["status"] == expected[0]
        assert entry["code"] == (int(expected[1]) if len(expected) > 1 else None)

    if python == "(none)":
        vxpng.imread(path, require_records=True)
    else:
        error = getattr(vxpng, python, None) or __builtins__[python]
        with pytest.raises(error) as caught:
            vxpng.imread(path, require_records=True)
        if python == "VxPngError":
            assert not isinstance(caught.value, vxpng.NotAnnotatedError)
