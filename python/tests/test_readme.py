"""The README's Python session runs as shown."""

from __future__ import annotations

import doctest
import os
import re

from conftest import SOURCE_DIR


def test_readme_session(tmp_path, monkeypatch):
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    session = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    session = session.replace("/tmp/", f"{tmp_path}{os.sep}")
    monkeypatch.chdir(SOURCE_DIR)
    test = doctest.DocTestParser().get_doctest(session, {}, "README", "README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0 and runner.tries > 5
