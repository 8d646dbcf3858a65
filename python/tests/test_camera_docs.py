"""The worked example of docs/camera.md runs as shown."""

from __future__ import annotations

import doctest
import os
import re

import pytest

from camera_fixtures import no_user_conventions  # noqa: F401
from conftest import SOURCE_DIR


def test_the_worked_example(tmp_path, monkeypatch):
    pytest.importorskip("cv2")
    pytest.importorskip("open3d")
    page = (SOURCE_DIR / "docs" / "camera.md").read_text(encoding="utf-8")
    section = page[page.index("\n## Worked example"):]
    blocks = re.findall(r"```python\n(>>> .*?)```", section, re.S)
    session = "\n".join(blocks).replace("/tmp/", f"{tmp_path}{os.sep}")
    monkeypatch.chdir(SOURCE_DIR)
    test = doctest.DocTestParser().get_doctest(session, {}, "camera.md", "docs/camera.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.failures == 0 and runner.tries >= 10
    assert (tmp_path / "wall.ply").exists()
