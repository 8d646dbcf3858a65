"""vxpng-camera: the calibration of annotated PNGs for OpenCV, ROS and
Open3D, and depth maps as point clouds."""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, NoReturn, Optional, Tuple

from . import __version__
from .camera import SENSORS, Camera, CameraError
from .conventions import Conventions, ConventionsError, conventions
from .errors import NotAnnotatedError, VxPngError
from .export import FORMS, suffix, to_text, write

PROG = "vxpng-camera"
FAILED = 1
USAGE = 2

DESCRIPTION = """\
Prints the camera of each annotated PNG (its IR or ToF sensor) in a form
OpenCV, ROS or Open3D reads, or writes it beside each file; or turns a depth
map into a point cloud (PLY)."""

EPILOG = """\
forms (--to): opencv (FileStorage YAML), opencv-json (FileStorage JSON),
ros (camera_info YAML), open3d (PinholeCameraIntrinsic JSON), json (every
figure, one line per file). --write names the file NAME.yaml for the YAML
forms and NAME.camera.json for the others. Lengths are metres.

The records state no units: the conventions (VXPNG_CONVENTIONS, else
~/.config/vxpng/conventions.toml, or --conventions FILE) say how they are
read; see docs/conventions.md.

Exit status: 0 on success, 1 when any file fails (each named on standard
error; the others are still done), 2 for bad usage."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        sys.stderr.write(f"{PROG}: {message}\nTry '{PROG} --help' for more information.\n")
        sys.exit(USAGE)


def parse(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = _Parser(prog=PROG, description=DESCRIPTION, epilog=EPILOG, add_help=False,
                     formatter_class=argparse.RawDescriptionHelpFormatter,
                     usage=f"{PROG} [--sensor ir|tof] [--to FORM] [--write] FILE...\n"
                           f"       {PROG} --points DEPTH.png [--camera CALIB.png] -o CLOUD.ply\n"
                           f"       {PROG} --help | --version")
    parser.add_argument("files", nargs="*", metavar="FILE", help="annotated PNGs")
    # The same options, in the same words, as the other programs.
    parser.add_argument("-h", "--help", action="help", help="print this help and exit")
    parser.add_argument("--sensor", choices=SENSORS, default="ir",
                        help="the IR camera (default) or the ToF camera")
    parser.add_argument("--to", choices=FORMS, default="opencv", metavar="FORM",
                        help="the form to print or write (default opencv)")
    parser.add_argument("--write", action="store_true",
                        help="write NAME.yaml (or NAME.camera.json) beside each FILE instead "
                             "of printing")
    parser.add_argument("--conventions", metavar="TOML",
                        help="read the records under the conventions of this file")
    parser.add_argument("--points", metavar="DEPTH.png",
                        help="a depth map (16-bit PNG) to turn into a point cloud")
    parser.add_argument("--camera", metavar="CALIB.png",
                        help="the annotated PNG whose camera took DEPTH (default: DEPTH itself)")
    parser.add_argument("-o", "--output", metavar="CLOUD.ply", help="the PLY file to write")
    parser.add_argument("--depth-scale", type=float, metavar="M",
                        help="metres per stored depth unit (default: the camera's records)")
    parser.add_argument("--keep-zero", action="store_true",
                        help="keep pixels of depth 0 (as points at the origin)")
    parser.add_argument("--undistort", action="store_true",
                        help="undistort the depth map first (needs OpenCV)")
    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}",
                        help="print the library version and exit")
    args = parser.parse_args(argv)
    if args.points is None:
        for option in ("camera", "output", "depth_scale"):
            if getattr(args, option) is not None:
                parser.error(f"--{option.replace('_', '-')} goes with --points")
        if args.keep_zero or args.undistort:
            parser.error("--keep-zero and --undistort go with --points")
        if not args.files:
            parser.error("expected FILE... or --points DEPTH.png")
    else:
        if args.files:
            parser.error("--points takes no FILE arguments (the camera is --camera)")
        if args.output is None:
            parser.error("--points needs -o CLOUD.ply")
        if args.write:
            parser.error("--write goes with FILE..., not --points")
    return args


def _fail(where: str, error: BaseException) -> None:
    if isinstance(error, OSError) and error.strerror:
        text = f"{error.filename}: {error.strerror}" if error.filename else error.strerror
    else:
        text = str(error)
    prefix = f"{where}: " if where and not text.startswith(where) else ""
    sys.stderr.write(f"{PROG}: {prefix}{text}\n")


def _camera_text(path: str, args: argparse.Namespace,
                 conv: Conventions) -> Tuple[Optional[str], Optional[BaseException]]:
    """(text to print or None, error or None) for one FILE; with --write
    the file is written here."""
    try:
        camera = Camera(path, args.sensor, conventions=conv)
        if args.write:
            write(camera, os.path.splitext(path)[0] + suffix(args.to), args.to)
            return None, None
        return to_text(camera, args.to), None
    except (CameraError, VxPngError, OSError, ValueError) as error:
        return None, error


def _cameras(args: argparse.Namespace, conv: Conventions) -> int:
    status = 0
    out = sys.stdout
    chunks: List[str] = []
    for path in args.files:
        text, error = _camera_text(path, args, conv)
        if error is not None:
            out.write("".join(chunks))
            chunks.clear()
            out.flush()
            _fail(path, error)
            status = FAILED
        elif text is not None:
            chunks.append(text)
            if len(chunks) >= 256:
                out.write("".join(chunks))
                chunks.clear()
    out.write("".join(chunks))
    return status


def _points(args: argparse.Namespace, conv: Conventions) -> int:
    from .file import imread
    from .geometry import points
    from .ply import write_ply

    source = args.camera or args.points
    try:
        camera = Camera(source, args.sensor, conventions=conv)
    except NotAnnotatedError as error:
        if args.camera is None:
            sys.stderr.write(f"{PROG}: {source}: no calibration records in the depth map; "
                             "give its camera with --camera CALIB.png\n")
        else:
            _fail(source, error)
        return FAILED
    except (CameraError, VxPngError, OSError, ValueError) as error:
        _fail(source, error)
        return FAILED
    try:
        depth = imread(args.points)
        xyz = points(depth, camera, depth_scale=args.depth_scale,
                     mask_zero=not args.keep_zero, undistort=args.undistort)
    except (VxPngError, OSError, ValueError, ImportError) as error:
        _fail(args.points, error)
        return FAILED
    try:
        write_ply(args.output, xyz)
    except (OSError, ValueError) as error:
        _fail(args.output, error)
        return FAILED
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    args = parse(argv)
    try:
        conv = conventions(args.conventions)
    except ConventionsError as error:
        _fail("", error)
        return FAILED
    try:
        return _points(args, conv) if args.points is not None else _cameras(args, conv)
    except BrokenPipeError:
        # The reader went away (| head): no message; later flushes go nowhere.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return FAILED


if __name__ == "__main__":
    sys.exit(main())
