"""Builds the Python package vxpng with the project's CMake build.

The metadata is in pyproject.toml; this file adds what setuptools cannot
declare there: the version, read from the CMake project, and a build_ext
that configures and builds the extension vxpng._vxpng and the tools vxpng,
vxpng-annotate and vxpng-scan with CMake, then copies them in: the extension
into the package, the tools as data files into the environment's bin/. The
extension and the tools link libvxpng statically: the wheel needs no
libvxpng.so, only Debian's runtime libraries (libspng, ISA-L, zlib, JsonCpp).
"""

import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# setuptools' build directory, inside the usual CMake build directory
# (ignored by git) rather than being it; the tools are copied to TOOLS_DIR
# for installing as data files into bin/ (setuptools' scripts are text).
BUILD_BASE = "build/setuptools"
TOOLS_DIR = ROOT / BUILD_BASE / "tools"
# One CMake tree for every build (setuptools' own build directory is a
# temporary one for editable installs): later builds rebuild what changed.
CMAKE_TREE = ROOT / BUILD_BASE / "cmake"
# The tools' CMake targets and where the CMake tree has them.
TOOLS = {"vxpng_tool": "src/vxpng", "vxpng_annotate_tool": "src/annotate/vxpng-annotate",
         "vxpng_scan_tool": "src/vxpng-scan", "vxpng_edit_tool": "src/vxpng-edit",
         "vxpng_diff_tool": "src/vxpng-diff"}
# The Debian packages, in the list scripts/deps.sh installs from.
PACKAGE_LIST = ROOT / "scripts" / "packages.txt"


def debian_packages():
    """{what the build looks for: its Debian package} from PACKAGE_LIST,
    whose package lines give a package and then what is found in it
    (program:cmake, pkg-config:spng, header:Python.h, python:numpy)."""
    try:
        text = PACKAGE_LIST.read_text(encoding="utf-8")
    except OSError as e:
        sys.exit(f"setup.py: cannot read the list of Debian packages {PACKAGE_LIST}: {e.strerror}")
    found = {}
    for line in text.splitlines():
        words = line.split()
        if words and not words[0].startswith(("#", "[")):
            found.update((what, words[0]) for what in words[1:])
    return found


DEBIAN_PACKAGES = debian_packages()


def debian_package(what):
    """The Debian package in which the build finds ``what``."""
    if what not in DEBIAN_PACKAGES:
        sys.exit(f"setup.py: {PACKAGE_LIST} names no Debian package for {what}")
    return DEBIAN_PACKAGES[what]


# What the build needs, and the Debian package that provides it: programs,
# pkg-config modules (name shown, module, package), headers (name shown,
# header, package; searched where the compiler and Python keep them) and
# Python modules.
BUILD_PROGRAMS = {p: debian_package(f"program:{p}") for p in ("cmake", "pkg-config", "c++")}
PKG_CONFIG_MODULES = [(name, module, debian_package(f"pkg-config:{module}")) for name, module in
                      [("libspng", "spng"), ("ISA-L", "libisal"), ("JsonCpp", "jsoncpp"),
                       ("zlib", "zlib")]]
HEADERS = [(name, header, debian_package(f"header:{header}")) for name, header in
           [("pybind11", "pybind11/pybind11.h"), ("Python headers", "Python.h")]]
PYTHON_MODULES = {m: debian_package(f"python:{m}") for m in ("numpy",)}


def project_version():
    """The VERSION of project(vxpng ...) in the top CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(vxpng VERSION ([0-9.]+)", text, re.MULTILINE)
    if not match:
        sys.exit("setup.py: no project(vxpng VERSION ...) in CMakeLists.txt")
    return match.group(1)


def missing_build_dependencies():
    """(what, Debian package) for each build dependency not installed."""
    missing = [(p, deb) for p, deb in BUILD_PROGRAMS.items() if shutil.which(p) is None]
    if missing:
        return missing  # without pkg-config the modules cannot be asked for
    missing += [(name, deb) for name, module, deb in PKG_CONFIG_MODULES
                if subprocess.run(["pkg-config", "--exists", module]).returncode != 0]
    include_dirs = [pathlib.Path(sysconfig.get_paths()["include"]), pathlib.Path("/usr/include"),
                    pathlib.Path("/usr/local/include")]
    missing += [(name, deb) for name, header, deb in HEADERS
                if not any((d / header).is_file() for d in include_dirs)]
    missing += [(m, deb) for m, deb in PYTHON_MODULES.items()
                if importlib.util.find_spec(m) is None]
    return missing


def missing_message(missing):
    """One line naming what is missing and the Debian packages to install."""
    what = ", ".join(name for name, _ in missing)
    packages = " ".join(dict.fromkeys(deb for _, deb in missing))
    plural = "ies" if len(missing) > 1 else "y"
    package_word = "packages" if " " in packages else "package"
    return (f"vxpng: missing build dependenc{plural}: {what} (install the Debian "
            f"{package_word} {packages}; scripts/deps.sh installs all)")


class CMakeBuild(build_ext):
    """Builds the extension and the tools in one CMake build tree."""

    def run(self):
        missing = missing_build_dependencies()
        if missing:
            sys.exit(missing_message(missing))
        super().run()

    def build_extension(self, ext):
        tree = CMAKE_TREE
        configure = ["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                     "-DVXPNG_BUILD_TESTS=OFF", "-DVXPNG_PYTHON=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        build = ["cmake", "--build", str(tree), "--target", "vxpng_python", *TOOLS]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        for command in (configure, build + ["-j", jobs]):
            try:
                subprocess.run(command, check=True, stdout=None if self.verbose else
                               subprocess.DEVNULL)
            except subprocess.CalledProcessError:
                sys.exit(f"vxpng: `{' '.join(command)}` failed (messages above); "
                         "./scripts/deps.sh installs the Debian packages the build needs")
        built = next((tree / "python" / "vxpng").glob("_vxpng*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)
        TOOLS_DIR.mkdir(parents=True, exist_ok=True)
        for path in TOOLS.values():
            shutil.copy2(tree / path, TOOLS_DIR)


setup(
    version=project_version(),
    package_dir={"": "python"},
    # vxpng.view.static holds the viewer's page (HTML, CSS, JavaScript), no Python.
    packages=["vxpng", "vxpng.checking", "vxpng.view", "vxpng.view.static"],
    package_data={"vxpng": ["py.typed", "*.pyi"], "vxpng.view.static": ["*", "vendor/three/*"]},
    ext_modules=[Extension("vxpng._vxpng", sources=[])],
    data_files=[("bin", [f"{BUILD_BASE}/tools/{pathlib.PurePath(path).name}"
                         for path in TOOLS.values()])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}},
)
