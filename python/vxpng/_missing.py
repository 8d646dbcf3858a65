"""Why ``import vxpng`` fails when the package's extension is not there."""

from __future__ import annotations

import importlib.machinery
import pathlib


def missing_extension(package_dir: str) -> str | None:
    """The one-line reason for a package directory without ``_vxpng``.

    None when the extension file is there (it failed to load for a reason
    of its own, which the caller re-raises). In a CMake build tree
    (``BUILD/python/vxpng``) the line names the target to build.
    """
    package = pathlib.Path(package_dir)
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        if (package / f"_vxpng{suffix}").exists():
            return None
    build = package.parent.parent
    if package.parent.name == "python" and (build / "CMakeCache.txt").is_file():
        return (f"vxpng: the extension vxpng._vxpng is not built in {package}: "
                f"run cmake --build {build} --target vxpng_python")
    return (f"vxpng: the extension vxpng._vxpng is missing from {package}: build it "
            "(cmake --build BUILD --target vxpng_python, then PYTHONPATH=BUILD/python) "
            "or install the package (see README.md)")
