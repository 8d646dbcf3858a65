"""The programs' common options, in the same words: each but vxpng takes
--help and --version; vxpng takes its first argument as the path whatever
it is, so --help is a file that is not there."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import vxpng
from conftest import ANNOTATE_TOOL, BUILD_DIR, TOOL

SCAN_TOOL = os.environ.get("VXPNG_SCAN_TOOL", str(BUILD_DIR / "src" / "vxpng-scan"))
EDIT_TOOL = os.environ.get("VXPNG_EDIT_TOOL", str(BUILD_DIR / "src" / "vxpng-edit"))
DIFF_TOOL = os.environ.get("VXPNG_DIFF_TOOL", str(BUILD_DIR / "src" / "vxpng-diff"))
PROGRAMS = {
    "vxpng-annotate": [ANNOTATE_TOOL],
    "vxpng-scan": [SCAN_TOOL],
    "vxpng-edit": [EDIT_TOOL],
    "vxpng-diff": [DIFF_TOOL],
    "vxpng-view": [sys.executable, "-m", "vxpng.view"],
    "vxpng-camera": [sys.executable, "-m", "vxpng.camera_cli"],
    "vxpng-check": [sys.executable, "-m", "vxpng.check_cli"],
}


def run(command, *args):
    return subprocess.run([*command, *args], capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("name", PROGRAMS)
def test_version_is_the_library_version(name):
    done = run(PROGRAMS[name], "--version")
    assert (done.returncode, done.stdout, done.stderr) == (0, f"{name} {vxpng.__version__}\n", "")


@pytest.mark.parametrize("name", PROGRAMS)
def test_help_names_both_options_in_the_same_words(name):
    done = run(PROGRAMS[name], "--help")
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.lower().startswith(f"usage: {name} ")
    lines = [" ".join(line.split()) for line in done.stdout.splitlines()]
    assert "-h, --help print this help and exit" in lines, done.stdout
    assert "--version print the library version and exit" in lines, done.stdout


@pytest.mark.parametrize("name", ["vxpng-annotate", "vxpng-scan", "vxpng-edit", "vxpng-diff",
                                  "vxpng-camera"])
def test_unknown_option_points_to_help(name):
    done = run(PROGRAMS[name], "--no-such-option")
    assert done.returncode == 2
    assert done.stderr.endswith(f"Try '{name} --help' for more information.\n"), done.stderr


@pytest.mark.parametrize("name", ["vxpng-annotate", "vxpng-scan", "vxpng-edit", "vxpng-diff"])
@pytest.mark.parametrize("argument, shown", [
    ("--no\x1b[2J\nsuch", "unknown option '--no\\x1b[2J\\x0asuch'"),
    ("--no=\r\x7f", "unknown option '--no=\\x0d\\x7f'"),
])
def test_usage_line_shows_control_bytes_as_hex(name, argument, shown):
    done = run(PROGRAMS[name], argument)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"{name}: {shown}\nTry '{name} --help' for more information.\n"


@pytest.mark.parametrize("argument", ["--help", "--version"])
def test_vxpng_takes_an_option_as_its_path(tmp_path, argument):
    done = subprocess.run([TOOL, argument], capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 240, done
    assert done.stdout.startswith(f"Vexlor png version: {vxpng.__version__}\n")
    assert "Not Vexlor png file" in done.stdout
