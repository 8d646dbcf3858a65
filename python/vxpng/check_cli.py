"""vxpng-check PATH...: checks a capture set in one pass and reports what
is wrong. Reads the records with the scanner's native threads and runs the
rules on NumPy columns; pandas is not imported, and the files are read while
NumPy and the rules are imported, so short runs start fast."""

from __future__ import annotations

import gc
import os
import sys
import time

from . import __version__

# argparse and typing wait until the files are being read (see
# _early_scan): on a short run their import is a real share of the time.
TYPE_CHECKING = False
if TYPE_CHECKING:
    import argparse
    from typing import Any, Dict, List, Optional

CLEAN, FOUND, USAGE, CANNOT_FINISH = 0, 1, 2, 3
# Files per scan call when progress is shown between calls.
_CHUNK = 4096
# Options that change nothing the scan reads, with the number of values
# each takes (see _early_scan).
_SCAN_NEUTRAL = {"--strict": 0, "--csv-safe": 0, "--format": 1}


def _parser() -> argparse.ArgumentParser:
    import argparse

    class Parser(argparse.ArgumentParser):
        def error(self, message: str):  # type: ignore[override]
            sys.stderr.write(f"vxpng-check: {message}\n"
                             "Try 'vxpng-check --help' for more information.\n")
            raise SystemExit(USAGE)

    return Parser(
        prog="vxpng-check", add_help=False,
        description="Check a set of annotated PNGs: each file's structure and calibration, "
                    "and rules across the set (duplicate serials, outliers, missing records).",
        epilog="Exit status: 0 no errors (and, with --strict, no warnings); 1 errors, or "
               "warnings with --strict; 2 bad usage or rules; 3 the check could not finish.")


def parse(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = _parser()
    parser.add_argument("paths", nargs="*", metavar="PATH",
                        help="files and directories (every *.png under them, sorted)")
    # The same options, in the same words, as the other programs.
    parser.add_argument("-h", "--help", action="help", help="print this help and exit")
    parser.add_argument("--version", action="version", version=f"vxpng-check {__version__}",
                        help="print the library version and exit")
    parser.add_argument("--from", dest="from_file", metavar="FILE",
                        help="also read paths from FILE, one per line ('-': standard input)")
    parser.add_argument("--rules", metavar="FILE", help="a TOML rules file (see vxpng-check(1))")
    parser.add_argument("--outliers", metavar="K", type=float,
                        help="outlier threshold: spreads (1.4826 MAD) from the median "
                             "(default 6)")
    parser.add_argument("--require", metavar="RECORDS",
                        help="records every file must hold, comma-separated "
                             "(default VX_PNG_INFO,DEVICE_INFO; '' for none)")
    parser.add_argument("--conventions", metavar="FILE",
                        help="a conventions file for the units (default: vxpng's usual one)")
    parser.add_argument("--format", choices=("text", "jsonl", "csv"),
                        help="text for people (default), or one row per finding")
    parser.add_argument("--csv-safe", action="store_true",
                        help="CSV for spreadsheets: a cell starting with = + - @ TAB "
                             "or CR gets a leading ' (implies --format csv)")
    parser.add_argument("--strict", action="store_true", help="warnings fail the check too")
    parser.add_argument("--verify", action="store_true",
                        help="also decode every picture, so damaged image data is found")
    parser.add_argument("-j", "--jobs", type=int, metavar="N",
                        help="worker threads (default: the number of cores)")
    parser.add_argument("--list-rules", action="store_true",
                        help="list every rule with its severity and bounds, and exit")
    args = parser.parse_args(argv)
    if not args.list_rules and not args.paths and not args.from_file:
        parser.error("no PATH given")
    if args.jobs is not None and not 1 <= args.jobs <= 1024:
        parser.error(f"-j needs a number of threads from 1 to 1024, not {args.jobs}")
    if args.csv_safe:
        if args.format not in (None, "csv"):
            parser.error(f"--csv-safe is a form of CSV, not of --format {args.format}")
        args.format = "csv"
    if args.format is None:
        args.format = "text"
    return args


def _write(text: str) -> None:
    sys.stdout.buffer.write(text.encode("utf-8", "backslashreplace"))


def _fail(message: str, status: int) -> int:
    from .checking.findings import shown

    sys.stderr.write(f"vxpng-check: {shown(message)}\n")
    return status


def _merge(parts: List[Dict[str, Any]]) -> Dict[str, Any]:
    if len(parts) == 1:
        return parts[0]
    import numpy as np

    merged: Dict[str, Any] = {}
    for name, first in parts[0].items():
        if isinstance(first, tuple):
            merged[name] = tuple(np.concatenate([p[name][i] for p in parts]) for i in range(2))
        else:
            merged[name] = [v for p in parts for v in p[name]]
    return merged


def _start_scan(paths: List[bytes], jobs: int, verify: bool) -> Any:
    """Starts reading the native columns; the result's ``columns()`` waits
    for them, ``cancel()`` stops the reading. Without a terminal on stderr
    the scan runs on threads of its own while the caller goes on; with one,
    ``columns()`` reads the columns in parts with a progress line between
    them."""
    from . import _vxpng

    if not sys.stderr.isatty():
        return _vxpng.scan_start(paths, jobs, verify)
    return _ScanShowingProgress(paths, jobs, verify)


class _EarlyScan:
    """A scan started from the command line before it is parsed in full."""

    def __init__(self, files: List[bytes], jobs: int, verify: bool) -> None:
        from . import _vxpng

        self.files, self.jobs, self.verify = files, jobs, verify
        self.scan = _vxpng.scan_start(files, jobs, verify)

    def take(self, files: List[bytes], jobs: int, verify: bool) -> Any:
        """The scan, if it reads what the parsed command asks for; None
        (and the scan stopped) otherwise."""
        if (files, jobs, verify) == (self.files, self.jobs, self.verify):
            return self.scan
        self.scan.cancel()
        return None


def _early_scan(argv: List[str]) -> Optional[_EarlyScan]:
    """Starts reading the files at once for the usual command line (paths,
    -j N and options that do not change what is read), so the reading runs
    while argparse, NumPy and the rules are imported; None for any other
    line. run() uses the scan only if the full parse asks for the same
    files, jobs and --verify."""
    if sys.stderr.isatty():
        return None
    names: List[str] = []
    jobs, verify, i = 0, False, 0
    while i < len(argv):
        arg = argv[i]
        value: Optional[str] = None
        if arg in ("-j", "--jobs"):
            if i + 1 == len(argv):
                return None
            value, i = argv[i + 1], i + 1
        elif arg.startswith("--jobs="):
            value = arg[len("--jobs="):]
        elif arg.startswith("-j") and not arg.startswith("--"):
            value = arg[2:]
        elif arg == "--verify":
            verify = True
        elif arg in _SCAN_NEUTRAL:
            i += _SCAN_NEUTRAL[arg]
        elif arg.startswith("-") or any(c in arg for c in "*?["):
            return None
        else:
            names.append(arg)
        if value is not None:
            if not (value.isascii() and value.isdigit() and 1 <= int(value) <= 1024):
                return None
            jobs = int(value)
        i += 1
    if not names:
        return None
    return _EarlyScan([os.fsencode(n) for n in names], jobs, verify)


class _ScanShowingProgress:
    def __init__(self, paths: List[bytes], jobs: int, verify: bool) -> None:
        self.paths, self.jobs, self.verify = paths, jobs, verify

    def columns(self) -> Dict[str, Any]:
        return _scan_showing_progress(self.paths, self.jobs, self.verify)

    def cancel(self) -> None:
        pass


def _scan_showing_progress(paths: List[bytes], jobs: int, verify: bool) -> Dict[str, Any]:
    from . import _vxpng

    files = _vxpng.scan_walk(paths)
    start, parts = time.monotonic(), []
    for first in range(0, max(len(files), 1), _CHUNK):
        parts.append(_vxpng.scan_columns(files[first:first + _CHUNK], jobs, verify))
        done = min(first + _CHUNK, len(files))
        rate = done / max(time.monotonic() - start, 1e-9)
        sys.stderr.write(f"\r\033[Kvxpng-check: {done} of {len(files)} files read, "
                         f"{rate:.0f} files/s")
        sys.stderr.flush()
    sys.stderr.write("\r\033[K")
    sys.stderr.flush()
    return _merge(parts)


def _empty_directories(given: List[bytes], found: List[str]) -> List[str]:
    """Directories among ``given`` under which no file was read."""
    directories = [g for g in given if os.path.isdir(g)]
    if not directories:
        return []
    prefixes = {g: g.rstrip(b"/") + b"/" for g in directories}
    seen = {g: False for g in directories}
    unseen = len(seen)
    for path in found:
        p = os.fsencode(path)
        for g, prefix in prefixes.items():
            if not seen[g] and p.startswith(prefix):
                seen[g] = True
                unseen -= 1
        if not unseen:
            break
    return [os.fsdecode(g) for g, any_file in seen.items() if not any_file]


def _list_rules() -> str:
    from .checking.rules import RULES

    width = max(len(r) for r in RULES)
    lines = []
    for rule in RULES.values():
        bounds = ", ".join(f"{k} = {v!r}" for k, v in rule.params.items())
        lines.append(f"{rule.id:<{width}}  {rule.severity:<7}  {rule.summary}"
                     f"{f' ({bounds})' if bounds else ''}")
    return "\n".join(lines) + "\n"


def run(args: argparse.Namespace, early: Optional[_EarlyScan] = None) -> int:
    if args.list_rules:
        _write(_list_rules())
        return CLEAN
    paths = list(args.paths)
    if args.from_file:
        try:
            if args.from_file == "-":
                lines = sys.stdin.buffer.read().split(b"\n")
            else:
                with open(args.from_file, "rb") as f:
                    lines = f.read().split(b"\n")
        except OSError as error:
            return _fail(f"cannot read --from file {args.from_file}: {error.strerror}", USAGE)
        for number, line in enumerate(lines, 1):
            if b"\0" in line:
                return _fail(f"--from file {args.from_file}: line {number}: a path cannot "
                             "hold a NUL byte", USAGE)
        paths.extend(os.fsdecode(line) for line in lines if line)
    # The files are read from here on, while the settings are read and the
    # rules' modules imported: those import NumPy, which takes as long as
    # reading a few thousand files.
    from .scan import expand_paths

    given = [os.fsencode(p) for p in paths]
    files = expand_paths(given)
    scan = early.take(files, args.jobs or 0, args.verify) if early else None
    if scan is None:
        scan = _start_scan(files, args.jobs or 0, args.verify)
    from .checking.settings import RulesError, load_settings
    from .conventions import ConventionsError, conventions

    try:
        required = None
        if args.require is not None:
            required = [k.strip() for k in args.require.split(",") if k.strip()]
        settings = load_settings(args.rules, args.outliers, required)
        conv = conventions(args.conventions) if args.conventions else conventions()
    except (RulesError, ConventionsError) as error:
        scan.cancel()
        return _fail(str(error), USAGE)
    from .checking import file_rules, fleet_rules, record_rules, report, run_rules  # noqa: F401
    from .checking.table import from_native

    table = from_native(scan.columns())
    found_paths = list(table.paths)
    empty = _empty_directories(given, found_paths)
    if empty:
        for directory in empty:
            _fail(f"{directory}: no *.png file in this directory", USAGE)
        return USAGE
    if table.rows == 0:
        return _fail("no file to check", USAGE)
    findings = run_rules(table, settings, conv)
    if args.format == "jsonl":
        _write(report.jsonl(findings, found_paths))
    elif args.format == "csv":
        _write(report.csv_text(findings, found_paths, args.csv_safe))
    else:
        _write(report.text(findings, found_paths, table.rows))
    sys.stdout.flush()
    errors = any(f[2] == "error" for f in findings)
    return FOUND if errors or (args.strict and findings) else CLEAN


def main(argv: Optional[List[str]] = None, early: Optional[_EarlyScan] = None) -> int:
    try:
        args = parse(argv)
    except SystemExit:
        # A usage error, --help or --version: a scan started already stops
        # now rather than at the interpreter's exit.
        if early:
            early.scan.cancel()
        raise
    try:
        return run(args, early)
    except BrokenPipeError:
        # The reader went away (`vxpng-check ... | head`): stop quietly, and
        # keep the interpreter's last flush from failing again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return CANNOT_FINISH
    except MemoryError:
        return _fail("out of memory", CANNOT_FINISH)
    except OSError as error:
        return _fail(f"cannot write standard output: {error.strerror or error}", CANNOT_FINISH)


def leave(status: int) -> None:
    """Ends the command with ``status`` once its output is out, skipping the
    interpreter's teardown: freeing NumPy, the rules and the columns takes
    longer than the rules over a few thousand files."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except OSError:
            # main() wrote and flushed the output; what is left is nothing
            # a reader still waits for.
            pass
    os._exit(status)


def command() -> None:
    """The program: main() without the cyclic garbage collector, whose
    passes over the columns and the findings are work a run that ends
    soon need not do (it makes no garbage cycles worth collecting), then
    leave()."""
    gc.disable()
    argv = sys.argv[1:]
    leave(main(argv, _early_scan(argv)))


if __name__ == "__main__":
    command()
