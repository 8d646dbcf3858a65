"""vxpng: annotated PNG images of depth cameras as NumPy arrays and dicts.

Reading::

    depth = vxpng.imread("capture.png")        # numpy array of samples
    records = vxpng.immeta("capture.png")      # {record key: dict}, no decoding
    frames = vxpng.imread_many(paths)          # a list of arrays, decoded on native threads
    stack = vxpng.imstack(paths)               # one (N, H, W[, C]) array, decoded in place
    with vxpng.VxPngFile("capture.png") as f:  # both, plus the raw map and document
        ...

Writing::

    vxpng.imwrite("new.png", depth, records)         # a new annotated PNG
    vxpng.annotate("in.png", records, "out.png")     # like vxpng-annotate

Capture sets::

    table = vxpng.scan("captures/")              # pandas frame, one row per file
    findings = vxpng.check("captures/")          # what is wrong, one row per finding
    vxpng.update("captures/", {"DEVICE_INFO.dev_serial": "A1"})  # edit in place, a report frame
    vxpng.write_back(table)                      # an edited scan frame, written back
    vxpng.diff("a.png", "b.png")                 # what differs, member by member
    import vxpng.dask                            # the same on Dask: read_records, imread

The record catalogue and the conventions::

    cat = vxpng.catalogue()                      # every record and member, with meaning
    conv = vxpng.conventions(length_unit="m")    # the units the toolkit assumes, as set

The calibration as a camera::

    cam = vxpng.Camera("capture.png")            # K, dist, R, t, scales; sensor="tof" too
    vxpng.export.write(cam, "ir.yaml", "ros")    # OpenCV, ROS, Open3D files; and back
    flat = vxpng.undistort(image, cam)           # through OpenCV
    xyz = vxpng.points(depth, cam)               # (N, 3) float32 metres
    vxpng.write_ply("cloud.ply", xyz)

Records are dicts keyed by record key (VX_PNG_INFO, DEVICE_INFO, ...) holding
the members of the document ``vxpng`` prints.
"""

from __future__ import annotations

import sys
import types

try:
    from . import _vxpng
except ImportError:
    # Without the extension the first module to need it would fail with a
    # misleading "partially initialized module" error: say what is missing.
    from ._missing import missing_extension

    _reason = missing_extension(__path__[0])
    if _reason is None:
        raise
    raise ImportError(_reason) from None
from .errors import NotAnnotatedError, VxPngError

# The rest is imported at its first use (``vxpng.imread``, ``from vxpng
# import Camera``): most of it needs NumPy, whose import is most of a short
# command's run, and vxpng-check reads its files before NumPy is imported.
_LAZY = {
    "export": ".export",
    "imread_many": ".batch", "imstack": ".batch",
    "Camera": ".camera", "CameraError": ".camera", "cameras": ".camera",
    "Catalogue": ".catalogue", "Convention": ".catalogue", "Field": ".catalogue",
    "Record": ".catalogue", "catalogue": ".catalogue",
    "Conventions": ".conventions", "ConventionsError": ".conventions",
    "conventions": ".conventions",
    "diff": ".edit", "update": ".edit", "write_back": ".edit",
    "VxPngFile": ".file", "immeta": ".file", "imread": ".file", "is_vxpng": ".file",
    "points": ".geometry", "undistort": ".geometry", "undistort_maps": ".geometry",
    "read_ply": ".ply", "write_ply": ".ply",
    "scan": ".scan",
    "annotate": ".write", "imwrite": ".write",
    # Most sessions never check a set.
    "check": ".checking", "RulesError": ".checking",
}
# Functions named as the module that holds them.
_NAMED_AS_MODULE = {name for name, module in _LAZY.items() if module == "." + name} - {"export"}


class _Package(types.ModuleType):
    """The package: importing a submodule binds it on its package, and
    where a function has the submodule's name (``vxpng.scan``,
    ``vxpng.catalogue``, ``vxpng.conventions``) the name stays the
    function's."""

    def __setattr__(self, name: str, value: Any) -> None:
        if name in _NAMED_AS_MODULE and isinstance(value, types.ModuleType):
            return
        super().__setattr__(name, value)


sys.modules[__name__].__class__ = _Package

# typing (and re, which it imports) is left unimported at run time: a
# command's first milliseconds go to reading files (vxpng-check).
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from . import export
    from .batch import imread_many, imstack
    from .camera import Camera, CameraError, cameras
    from .catalogue import Catalogue, Convention, Field, Record, catalogue
    from .checking import RulesError, check
    from .conventions import Conventions, ConventionsError, conventions
    from .edit import diff, update, write_back
    from .file import VxPngFile, immeta, imread, is_vxpng
    from .geometry import points, undistort, undistort_maps
    from .ply import read_ply, write_ply
    from .scan import scan
    from .write import annotate, imwrite


def __getattr__(name: str) -> Any:
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module 'vxpng' has no attribute {name!r}")
    import importlib

    imported = importlib.import_module(module, __name__)
    value = imported if name == "export" else getattr(imported, name)
    globals()[name] = value
    return value


def __dir__() -> list:
    return sorted(set(globals()) | set(_LAZY))


__version__: str = _vxpng.version()
"""The library version, as the ``vxpng`` banner prints it (e.g. "1.0.0.0")."""

__all__ = [
    "__version__",
    "VxPngError",
    "NotAnnotatedError",
    "VxPngFile",
    "imread",
    "immeta",
    "imread_many",
    "imstack",
    "imwrite",
    "annotate",
    "is_vxpng",
    "scan",
    "check",
    "RulesError",
    "update",
    "write_back",
    "diff",
    "catalogue",
    "Catalogue",
    "Record",
    "Field",
    "Convention",
    "conventions",
    "Conventions",
    "ConventionsError",
    "Camera",
    "CameraError",
    "cameras",
    "export",
    "undistort",
    "undistort_maps",
    "points",
    "write_ply",
    "read_ply",
]
