"""A copy of the package without its extension: ``import vxpng`` fails with
one line naming what to build, not a "partially initialized module" error;
an extension that is there but fails to load keeps its own error."""

from __future__ import annotations

import pathlib
import shutil
import subprocess
import sys

import pytest

import vxpng


def import_error(tmp_path: pathlib.Path, package: pathlib.Path) -> str:
    done = subprocess.run([sys.executable, "-c", "import vxpng"], capture_output=True, text=True,
                          cwd=tmp_path, env={"PYTHONPATH": str(package.parent)})
    assert done.returncode == 1, done
    assert "partially initialized" not in done.stderr
    return done.stderr.strip().splitlines()[-1]


def copy_without_extension(parent: pathlib.Path) -> pathlib.Path:
    package = parent / "vxpng"
    shutil.copytree(pathlib.Path(vxpng.__file__).parent, package,
                    ignore=shutil.ignore_patterns("_vxpng*.so", "__pycache__"))
    return package


@pytest.mark.parametrize("build_tree", [True, False])
def test_missing_extension_names_what_to_build(tmp_path, build_tree):
    build = tmp_path / "build"
    package = copy_without_extension(build / "python")
    if build_tree:
        (build / "CMakeCache.txt").write_text("")
        expected = (f"ImportError: vxpng: the extension vxpng._vxpng is not built in {package}: "
                    f"run cmake --build {build} --target vxpng_python")
    else:
        expected = (f"ImportError: vxpng: the extension vxpng._vxpng is missing from {package}: "
                    "build it (cmake --build BUILD --target vxpng_python, then "
                    "PYTHONPATH=BUILD/python) or install the package (see README.md)")
    assert import_error(tmp_path, package) == expected


def test_broken_extension_keeps_its_error(tmp_path):
    package = copy_without_extension(tmp_path)
    suffix = pathlib.Path(vxpng._vxpng.__file__).name[len("_vxpng"):]
    (package / f"_vxpng{suffix}").write_bytes(b"not a shared object")
    line = import_error(tmp_path, package)
    assert line.startswith("ImportError: ") and "vxpng: the extension" not in line, line
