"""Structure: what the load of each file says (the scan's status, code and
message, and any detail columns the scan adds), and the records every file
must hold."""

from __future__ import annotations

import numpy as np

from ..catalogue import catalogue
from .findings import Findings, number, quoted, shown
from .table import Table

# The scan's own columns; any other column without a "." is a detail of a
# failed load, added to its message.
_ENTRY = {"path", "status", "code", "error", "width", "height", "bit_depth", "color_type",
          "file_size", "mtime_ns", "picture_code", "picture_error"}


def readable_rows(table: Table) -> np.ndarray:
    """Rows whose records were read: ok files, and with --verify files whose
    picture alone is damaged."""
    ok = np.equal(table.values("status"), "ok")
    code, missing = table.column("picture_code")
    return ok | (~missing & (code != 0))


def _detail(table: Table, row: int) -> str:
    parts = []
    for name in sorted(table._names):
        if "." in name or name in _ENTRY:
            continue
        values, missing = table.column(name)
        if not missing[row]:
            value = values[row]
            parts.append(f"{name} {quoted(value) if isinstance(value, str) else number(value)}")
    return f" ({', '.join(parts)})" if parts else ""


def _serial(table: Table, row: int) -> str:
    """Which device a file comes from, from its serial texts, for messages."""
    for record in catalogue().records:
        for f in record.fields:
            if f.meaning.startswith("Serial") and table.has(f.column):
                text = table.text(f.column, row)
                if text:
                    return f"; its {f.column} is {quoted(text)}"
    return ""


def check_files(table: Table, findings: Findings) -> None:
    settings = findings.settings
    status = table.values("status")
    code, code_missing = table.column("code")
    error = table.values("error")
    picture, picture_missing = table.column("picture_code")
    width, width_missing = table.column("width")
    height = table.values("height")
    bits = table.values("bit_depth")
    for row in np.nonzero(np.not_equal(status, "ok"))[0]:
        s = status[row]
        message = shown(error[row] or "")
        if s == "empty":
            rule, text = "file.empty", "an empty file (0 bytes)"
        elif s == "not-png":
            rule, text = "file.not_png", "not a PNG: the file holds no PNG datastream"
        elif s == "not-annotated":
            size = "" if width_missing[row] else \
                f": a {width[row]}x{height[row]} {bits[row]}-bit picture only"
            rule, text = "file.not_annotated", f"a PNG without records{size}"
        elif not code_missing[row] and code[row] == -11:
            rule, text = "file.unreadable", f"cannot be opened or read: {message}"
        elif not picture_missing[row] and picture[row] != 0:
            rule = "file.picture"
            text = (f"the picture does not decode: {message} (code {picture[row]})"
                    f"{_detail(table, row)}; its records were read{_serial(table, row)}")
        else:
            rule = "file.damaged"
            c = "" if code_missing[row] else f" (code {code[row]})"
            text = f"the load failed: {message}{c}{_detail(table, row)}"
        if settings.on(rule):
            value = "" if code_missing[row] else str(code[row])
            findings.add(rule, row, "", value, text)


def check_required(table: Table, findings: Findings, readable: np.ndarray) -> None:
    if not findings.settings.on("records.required"):
        return
    for key in findings.settings.params["records.required"]["records"]:
        record = catalogue().record(key)
        for row in np.nonzero(readable & ~table.present(record))[0]:
            findings.add("records.required", row, key, "",
                         f"record {key} is missing; every file must hold it")
