"""Across the set: serial numbers held by more than one file, calibration
members far from the set's median, records most files hold and a few lack."""

from __future__ import annotations

from collections import Counter
from typing import Dict, List

import numpy as np

from ..catalogue import catalogue
from .findings import Findings, number, quoted, shown
from .table import Table

# Members whose values a calibration fixes: the same camera model gives
# nearly the same figure on every unit. Driver settings, temperatures and
# the scene vary from capture to capture and are left out, as are the codes
# the format leaves undefined.
_CALIBRATION_ROLES = ("intrinsics", "extrinsics", "distortion", "data_format")
_NUMBER_KINDS = ("u8", "u16", "i32", "u32", "f32")
# Other holders a duplicate's message names.
_NAMED = 20


def check_fleet(table: Table, findings: Findings, readable: np.ndarray) -> None:
    s = findings.settings
    if s.on("fleet.duplicate_serial"):
        _duplicates(table, findings, readable)
    if s.on("fleet.outlier"):
        _outliers(table, findings, readable)
    if s.on("fleet.missing_record"):
        _missing_records(table, findings, readable)


def _duplicates(table: Table, findings: Findings, readable: np.ndarray) -> None:
    paths = table.paths
    for record in catalogue().records:
        for f in record.fields:
            if not (f.role == "identity" and f.meaning.startswith("Serial")
                    and table.has(f.column)):
                continue
            values, missing = table.column(f.column)
            held = np.nonzero(readable & ~missing)[0]
            counts = Counter(values[held])
            twice = {v for v, n in counts.items() if n > 1 and v}
            if not twice:
                continue
            holders: Dict[str, List[int]] = {}
            for row in held:
                if values[row] in twice:
                    holders.setdefault(values[row], []).append(int(row))
            for v, rows in holders.items():
                # Every holder has a finding of its own; each names the
                # others, the first _NAMED of them in a large group.
                for row in rows:
                    others = [shown(paths[r]) for r in rows[:_NAMED + 1] if r != row][:_NAMED]
                    more = len(rows) - 1 - len(others)
                    tail = f" and {more} more" if more else ""
                    findings.add("fleet.duplicate_serial", row, f.column, quoted(v),
                                 f"{f.column} {quoted(v)} is held by {len(rows)} files; also "
                                 f"by {', '.join(others)}{tail}")


def _outliers(table: Table, findings: Findings, readable: np.ndarray) -> None:
    params = findings.settings.params["fleet.outlier"]
    threshold, floor = params["threshold"], params["relative_floor"]
    covered: Dict[str, List[int]] = {}
    for row, member in findings.covered:
        covered.setdefault(member, []).append(row)
    for record in catalogue().records:
        held = readable & table.present(record)
        for f in record.fields:
            if f.role not in _CALIBRATION_ROLES or f.kind not in _NUMBER_KINDS or \
                    f.basis == "unstated" or not table.has(f.column):
                continue
            values, missing = table.column(f.column)
            values = values.astype(np.float64, copy=False)
            with np.errstate(invalid="ignore"):
                ok = held & ~missing & np.isfinite(values)
            if f.column in covered:
                ok[covered[f.column]] = False
            # Usually every row counts: the column is taken as it is.
            rows = None if ok.all() else np.nonzero(ok)[0]
            x = values if rows is None else values[rows]
            if len(x) < params["min_files"] or x.min() == x.max():
                # Too few files, or one value throughout: nothing is far.
                continue
            median = float(np.median(x))
            distance = np.abs(x - median)
            spread = 1.4826 * float(np.median(distance))
            scale = max(spread, floor * abs(median), 1e-12)
            far = distance > threshold * scale
            for i in np.nonzero(far)[0]:
                row, v = (i if rows is None else rows[i]), x[i]
                findings.add("fleet.outlier", row, f.column, number(v),
                             f"{f.column} is {number(v)}; the set's median is {number(median)} "
                             f"and its spread (1.4826 MAD, at least {number(floor)} of the "
                             f"median) {number(scale)}: {abs(v - median) / scale:.1f} times the "
                             f"spread away, above {number(threshold)}")


def _missing_records(table: Table, findings: Findings, readable: np.ndarray) -> None:
    s = findings.settings
    params = s.params["fleet.missing_record"]
    required = set(s.params["records.required"]["records"]) if s.on("records.required") else set()
    total = int(readable.sum())
    if total < params["min_files"]:
        return
    for record in catalogue().records:
        if record.key in required:
            continue
        held = table.present(record) & readable
        count = int(held.sum())
        if count == total or count < params["min_share"] * total:
            continue
        for row in np.nonzero(readable & ~held)[0]:
            findings.add("fleet.missing_record", row, record.key, "",
                         f"record {record.key} is missing; {count} of {total} files hold it")
