"""Editing many files in place, and seeing what differs between two.

The same cores as ``vxpng-edit`` and ``vxpng-diff``: every file is written
beside itself and put in its place in one step, with its picture and every
other chunk kept byte for byte.
"""

from __future__ import annotations

import copy
import json
import math
import os
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from . import _vxpng
from ._paths import PathLike
from .errors import VxPngError
from .scan import Paths, walk

Changes = Union[Mapping[str, Any], Callable[[Dict[str, Any]], Dict[str, Any]]]

_REPORT_COLUMNS = ["path", "outcome", "changes", "error"]


def _value_text(member: str, value: Any) -> str:
    """A member's value as vxpng-edit's --set takes it."""
    if isinstance(value, bool):
        raise TypeError(f"{member}: a value of type bool is not a record value")
    if value is None:
        return "NaN"  # a real member's NaN, as the document writes null
    if isinstance(value, str):
        return value
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Infinity" if value > 0 else "-Infinity"
        return repr(value)
    try:
        import numpy as np
        if isinstance(value, np.integer):
            return str(int(value))
        if isinstance(value, np.floating):
            return _value_text(member, float(value))
    except ImportError:  # pragma: no cover - numpy is a dependency
        pass
    raise TypeError(f"{member}: a value of type {type(value).__name__} is not a record value")


def _split(changes: Mapping[str, Any]) -> Tuple[List[Tuple[str, str]], List[str]]:
    """(members to set, records to delete) from a dict of changes: a record
    key with None deletes the record, a member path sets the member."""
    sets: List[Tuple[str, str]] = []
    deletes: List[str] = []
    for key, value in changes.items():
        if not isinstance(key, str):
            raise TypeError(f"change keys are member paths, not {key!r}")
        if "." not in key:
            if value is not None:
                raise ValueError(f"{key}: a record key takes None (delete the record); "
                                 f"set its members as {key}.MEMBER")
            deletes.append(key)
        else:
            sets.append((key, _value_text(key, value)))
    return sets, deletes


def _members(records: Mapping[str, Any]) -> Dict[str, Any]:
    """{member path: value} of a records dict, sub-objects as OBJECT/member."""
    out: Dict[str, Any] = {}
    for key, node in records.items():
        if not isinstance(node, dict):
            continue
        for name, value in node.items():
            if isinstance(value, dict):
                for inner, v in value.items():
                    out[f"{key}.{name}/{inner}"] = v
            else:
                out[f"{key}.{name}"] = value
    return out


def _same(a: Any, b: Any) -> bool:
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return type(a) is type(b) and a == b


def _callable_changes(path: bytes, fn: Callable) -> Mapping[str, Any]:
    from .file import immeta
    before = immeta(os.fsdecode(path))
    after = fn(copy.deepcopy(before))
    if not isinstance(after, Mapping):
        raise TypeError(f"the changes callable returned {type(after).__name__}, "
                        "not a dict of records")
    changes: Dict[str, Any] = {}
    for key in before:
        if after.get(key) is None and before.get(key) is not None:
            changes[key] = None
    old, new = _members(before), _members({k: v for k, v in after.items() if v is not None})
    for member, value in new.items():
        if member not in old or not _same(old[member], value):
            changes[member] = value
    return changes


def _threads(jobs: Optional[int]) -> int:
    if jobs is not None and (not isinstance(jobs, int) or isinstance(jobs, bool)
                             or not 1 <= jobs <= 1024):
        raise ValueError(f"jobs must be a number of threads from 1 to 1024, not {jobs!r}")
    return jobs or 0


def _report(paths: Sequence[Union[str, bytes]], rows: List[Tuple[str, str, Optional[str]]]):
    import pandas as pd
    data = {
        "path": [os.fsdecode(p) for p in paths],
        "outcome": [r[0] for r in rows],
        "changes": [r[1] for r in rows],
        "error": [r[2] for r in rows],
    }
    return pd.DataFrame(data, columns=_REPORT_COLUMNS).astype("string")


def update(sources: Paths, changes: Changes, *, create: bool = False, backup: bool = False,
           dry_run: bool = False, keep_going: bool = False, jobs: Optional[int] = None):
    """Changes the records of many files in place, as ``vxpng-edit`` does.

    ``sources``: files, directories (walked as ``vxpng.scan`` walks them) or
    glob patterns. ``changes``: a dict of member paths to values
    (``{"DEVICE_INFO.dev_serial": "A1", "DEVICE_INFO.MODEL_TYPE/model_type":
    3}``; a record key with ``None`` deletes that record), or a callable
    that takes a file's records (as ``vxpng.immeta`` gives them) and returns
    them changed. ``create``: a member set in a record the file lacks adds
    the record (its other members zero). ``backup``: keep each original as
    ``NAME.png_original``. ``dry_run``: report what would change, write
    nothing. ``keep_going``: go on past a failed file (default: stop at the
    first; the files after it are reported "not run"). ``jobs``: threads.

    Returns a ``pandas.DataFrame`` with one row per file: ``path``,
    ``outcome`` ("changed", "unchanged", "would change", "failed", "not
    run"), ``changes`` (what changed, as vxpng-edit prints it) and ``error``.
    A bad member path or value raises ``ValueError`` before any file is
    touched.
    """
    paths = walk(sources)
    threads = _threads(jobs)
    if callable(changes):
        # Each file's changes come from its own records; a file that cannot
        # be read fails on its own, as the batch would fail it.
        rows: List[Tuple[str, str, Optional[str]]] = []
        for i, p in enumerate(paths):
            try:
                sets, deletes = _split(_callable_changes(p, changes))
            except (OSError, VxPngError) as e:
                rows.append(("failed", "", str(e)))
                if not keep_going:
                    rows += [("not run", "", "not reached: the batch stopped at a failure")
                             ] * (len(paths) - i - 1)
                    break
                continue
            row = _vxpng.edit_files([(p, sets, deletes, None, None, False)], bool(create),
                                    bool(backup), bool(dry_run), True, False, 1)[0]
            rows.append(row)
            if row[0] == "failed" and not keep_going:
                rows += [("not run", "", "not reached: the batch stopped at a failure")
                         ] * (len(paths) - i - 1)
                break
        return _report(paths, rows)
    if isinstance(changes, Mapping):
        sets, deletes = _split(changes)
        args = [(p, sets, deletes, None, None, False) for p in paths]
    else:
        raise TypeError("changes must be a dict of member paths to values, or a callable")
    rows = _vxpng.edit_files(args, bool(create), bool(backup), bool(dry_run), bool(keep_going),
                             False, threads)
    return _report(paths, rows)


_ENTRY_COLUMNS = {"path", "status", "code", "error", "width", "height", "bit_depth",
                  "color_type", "file_size", "mtime_ns"}


def write_back(frame, *, force: bool = False, backup: bool = False, dry_run: bool = False,
               keep_going: bool = False, jobs: Optional[int] = None):
    """Writes an edited ``vxpng.scan`` frame back to the files its ``path``
    column names, as ``vxpng-edit --from-table`` does: every record member
    column's value that is not NA is written (a file that already holds it
    is left alone), and a row whose file changed since the scan (its
    ``file_size`` and ``mtime_ns``) is refused unless ``force``. Returns the
    report frame of ``update``.
    """
    import pandas as pd
    if "path" not in frame.columns:
        raise ValueError("the frame has no 'path' column, which names the file of each row")
    stamped = "file_size" in frame.columns and "mtime_ns" in frame.columns
    if not stamped and not force:
        raise ValueError("the frame has no file_size and mtime_ns columns, so a file changed "
                         "since the scan cannot be told (scan again, or give force=True)")
    members = [c for c in frame.columns if c not in _ENTRY_COLUMNS]
    args = []
    paths = []
    for row in frame.itertuples(index=False, name=None):
        cells = dict(zip(frame.columns, row))
        path = os.fsencode(cells["path"])
        sets = [(m, _value_text(m, cells[m])) for m in members
                if cells[m] is not None and not (pd.isna(cells[m]) is True)]
        size = mtime = None
        if stamped and not pd.isna(cells["file_size"]) and not pd.isna(cells["mtime_ns"]):
            size, mtime = int(cells["file_size"]), int(cells["mtime_ns"])
        args.append((path, sets, [], size, mtime, True))
        paths.append(path)
    rows = _vxpng.edit_files(args, False, bool(backup), bool(dry_run), bool(keep_going),
                             bool(force), _threads(jobs))
    return _report(paths, rows)


def diff(a: PathLike, b: PathLike, *, tolerance: float = 0.0, pictures: bool = False) -> dict:
    """What differs between two files, as ``vxpng-diff --format json`` gives it.

    Returns ``{"a", "b", "equal", "differences", "picture"}``: each
    difference ``{"record", "member", "change", "a", "b"}`` with ``change``
    "added", "removed" or "changed" (member None for a record as a whole);
    ``picture`` None unless ``pictures``, else whether the samples are the
    same and how many differ, by how much. Reals within ``tolerance`` are
    equal. Raises ``VxPngError`` for a file that cannot be read or is not a
    PNG.
    """
    if not isinstance(tolerance, (int, float)) or isinstance(tolerance, bool) \
            or not tolerance >= 0 or math.isinf(tolerance):
        raise ValueError(f"tolerance must be a number of at least 0, not {tolerance!r}")
    text, error = _vxpng.diff_files(os.fsencode(a), os.fsencode(b), float(tolerance),
                                    bool(pictures))
    if error is not None:
        raise VxPngError(error)
    return json.loads(text)
