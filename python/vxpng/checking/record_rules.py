"""Plausibility: each file's values against the bounds of its rules. The
members come from the catalogue by their role, kind, unit and meaning; a
value that is not finite is value.finite's alone, so every other rule reads
finite values only."""

from __future__ import annotations

import re
from typing import Dict, List, Optional, Tuple

import numpy as np

from ..catalogue import Field, Record, catalogue
from ..conventions import Conventions
from .findings import Findings, number, quoted
from .table import Table

_TEXT_KINDS = ("text", "sized_text", "version")
_VERSION = re.compile(r"\d+\.\d+\.\d+\.\d+")


def _numbers(table: Table, f: Field, rows: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """(values as float64, rows holding a finite value among ``rows``)."""
    values, missing = table.column(f.column)
    values = values.astype(np.float64, copy=False)
    with np.errstate(invalid="ignore"):
        return values, rows & ~missing & np.isfinite(values)


def _field(record: Record, key: str) -> Optional[Field]:
    for f in record.fields:
        if f.key == key:
            return f
    return None


def _sizes() -> List[Tuple[Record, Field, Field, int]]:
    """Records that state an image size in pixels: (record, width, height,
    its place in its group: 0 the depth camera's, 1 the ToF camera's)."""
    out = []
    cat = catalogue()
    for record in cat.records:
        w, h = _field(record, "width"), _field(record, "height")
        if w and h and w.unit == "px" and h.unit == "px":
            out.append((record, w, h, cat.groups[record.group].index(record.key)))
    return out


def check_values(table: Table, findings: Findings, readable: np.ndarray,
                 conventions: Conventions) -> None:
    s = findings.settings
    cat = catalogue()
    for record in cat.records:
        for f in record.fields:
            if not table.has(f.column):
                continue
            if f.kind == "f32" and s.on("value.finite"):
                values, missing = table.column(f.column)
                with np.errstate(invalid="ignore"):
                    bad = readable & ~missing & ~np.isfinite(values)
                for row in np.nonzero(bad)[0]:
                    findings.add("value.finite", row, f.column, number(values[row]),
                                 f"{f.column} is {number(values[row])}; it must be finite")
            elif f.kind in _TEXT_KINDS:
                _check_text(table, findings, readable, f)
    _check_picture(table, findings, readable)
    _check_intrinsics(table, findings, readable)
    _check_distortion(table, findings, readable)
    _check_extrinsics(table, findings, readable, conventions)
    _check_temperatures(table, findings, readable, conventions)
    for record in cat.records:
        for f in record.fields:
            if f.role == "data_format" and "depth_unit" in f.conventions and \
                    s.on("data_format.depth_unit") and table.has(f.column):
                values, ok = _numbers(table, f, readable)
                for row in np.nonzero(ok & (values <= 0))[0]:
                    findings.add("data_format.depth_unit", row, f.column, number(values[row]),
                                 f"{f.column} is {number(values[row])}; a depth step must be "
                                 "positive")
    for rule in s.ranges:
        values, missing = table.column(rule.member)
        values = values.astype(np.float64, copy=False)
        with np.errstate(invalid="ignore"):
            ok = readable & ~missing & np.isfinite(values)
            low = ok & (values < rule.min) if rule.min is not None else np.zeros_like(ok)
            high = ok & (values > rule.max) if rule.max is not None else np.zeros_like(ok)
        bound = (f"[{number(rule.min) if rule.min is not None else '-inf'}, "
                 f"{number(rule.max) if rule.max is not None else 'inf'}]")
        for row in np.nonzero(low | high)[0]:
            findings.add_with(rule.id, rule.severity, row, rule.member, number(values[row]),
                              f"{rule.member} is {number(values[row])}; outside {bound}")


# The document shows a text's bytes that are not UTF-8 as U+FFFD.
_NOT_UTF8 = "\ufffd"


def _check_text(table: Table, findings: Findings, readable: np.ndarray, f: Field) -> None:
    s = findings.settings
    held = readable & ~table.missing(f.column)
    present = f.role == "identity" and f.kind != "version" and \
        f.meaning.startswith(("Model", "Serial"))
    magic = f.key.endswith("magic")
    verdicts: Dict[str, Optional[Tuple[str, str]]] = {}
    texts = table.distinct_texts(f.column, held)
    expected = s.params["identity.magic"]["expected"]
    # Usually every text passes: one test of them all, each only if not.
    joined = "".join(texts)
    if joined.isprintable() and _NOT_UTF8 not in joined and not (present and "" in texts) and \
            not (magic and texts - {expected}) and f.kind != "version":
        return
    for v in texts:
        verdict = None
        if not v.isprintable():
            verdict = ("text.printable", "holds unprintable characters")
        elif _NOT_UTF8 in v:
            verdict = ("text.printable", "holds bytes that are not UTF-8 text (shown as U+FFFD)")
        elif present and v == "":
            verdict = ("identity.present", "is empty")
        elif magic and v != s.params["identity.magic"]["expected"]:
            verdict = ("identity.magic", f"is not {quoted(s.params['identity.magic']['expected'])}")
        elif f.kind == "version" and (not _VERSION.fullmatch(v) or v == "0.0.0.0"):
            verdict = ("identity.version", "is not a version a.b.c.d other than 0.0.0.0")
        if verdict and s.on(verdict[0]):
            verdicts[v] = verdict
    if not verdicts:
        return
    values = table.values(f.column)
    for row in np.nonzero(held)[0]:
        verdict = verdicts.get(values[row])
        if verdict:
            findings.add(verdict[0], row, f.column, quoted(values[row]),
                         f"{f.column} {quoted(values[row])} {verdict[1]}")


def _check_picture(table: Table, findings: Findings, readable: np.ndarray) -> None:
    if not findings.settings.on("picture.size"):
        return
    width, no_picture = table.column("width")
    height = table.values("height")
    rows = readable & ~no_picture
    matched = np.zeros(table.rows, dtype=bool)
    stated = np.zeros(table.rows, dtype=bool)
    sizes = []
    for record, w, h, _ in _sizes():
        if not table.has(w.column):
            continue
        held = table.present(record) & rows
        sw, sh = table.values(w.column), table.values(h.column)
        stated |= held
        matched |= held & (sw == width) & (sh == height)
        sizes.append((record, w, h, held, sw, sh))
    for row in np.nonzero(stated & ~matched)[0]:
        said = ", ".join(f"{r.key} {sw[row]}x{sh[row]}" for r, _, _, held, sw, sh in sizes
                         if held[row])
        covers = [c for r, w, h, held, _, _ in sizes if held[row] for c in (w.column, h.column)]
        findings.add("picture.size", row, "width", f"{width[row]}x{height[row]}",
                     f"the picture is {width[row]}x{height[row]}, the size of no sensor's "
                     f"image ({said})", covers)


def _check_intrinsics(table: Table, findings: Findings, readable: np.ndarray) -> None:
    s = findings.settings
    sizes = _sizes()
    for record in catalogue().records:
        fx, fy, cx, cy = (_field(record, k) for k in ("fx", "fy", "cx", "cy"))
        if not (fx and fy and fx.role == "intrinsics") or not table.has(fx.column):
            continue
        vx, okx = _numbers(table, fx, readable)
        vy, oky = _numbers(table, fy, readable)
        if s.on("intrinsics.focal"):
            for f, v, ok in ((fx, vx, okx), (fy, vy, oky)):
                for row in np.nonzero(ok & (v <= 0))[0]:
                    findings.add("intrinsics.focal", row, f.column, number(v[row]),
                                 f"{f.column} is {number(v[row])}; a focal length must be "
                                 "positive")
        if s.on("intrinsics.aspect"):
            bound = s.params["intrinsics.aspect"]["max_ratio"]
            both = okx & oky & (vx > 0) & (vy > 0)
            with np.errstate(divide="ignore", invalid="ignore"):
                ratio = np.where(both, vx / np.where(both, vy, 1.0), 1.0)
            member = f"{record.key}.fx/fy"
            for row in np.nonzero(both & ((ratio > bound) | (ratio < 1 / bound)))[0]:
                findings.add("intrinsics.aspect", row, member, number(ratio[row]),
                             f"{member} is {number(ratio[row])} (fx {number(vx[row])}, fy "
                             f"{number(vy[row])}); outside [{number(1 / bound)}, "
                             f"{number(bound)}]", (fx.column, fy.column))
        if not (cx and cy and s.on("intrinsics.principal_point")):
            continue
        # The image the point lies in: the record's own size, else the size
        # stated by the record of the same camera (place in its group).
        place = catalogue().groups[record.group].index(record.key)
        size = next((z for z in sizes if z[0].key == record.key), None) or \
            next((z for z in sizes if z[3] == place), None)
        if size is None or not table.has(size[1].column):
            continue
        size_record, w, h, _ = size
        held = table.present(size_record)
        for f, limit in ((cx, w), (cy, h)):
            v, ok = _numbers(table, f, readable)
            lim = table.values(limit.column).astype(np.float64)
            for row in np.nonzero(ok & held & ((v < 0) | (v > lim)))[0]:
                findings.add("intrinsics.principal_point", row, f.column, number(v[row]),
                             f"{f.column} is {number(v[row])}; outside the image, [0, "
                             f"{number(lim[row])}] by {limit.column}")


def _check_distortion(table: Table, findings: Findings, readable: np.ndarray) -> None:
    s = findings.settings
    for record in catalogue().records:
        for f in record.fields:
            if f.role != "distortion" or not table.has(f.column):
                continue
            if f.kind == "i32":
                if s.on("distortion.model"):
                    values, ok = _numbers(table, f, readable)
                    for row in np.nonzero(ok & (values != 0))[0]:
                        findings.add("distortion.model", row, f.column, number(values[row]),
                                     f"{f.column} is {number(values[row])}; only 0 "
                                     "(Brown-Conrady, plumb_bob) is defined")
                continue
            rule = ("distortion.radial" if "radial" in f.meaning else
                    "distortion.tangential" if "tangential" in f.meaning else None)
            if rule is None or not s.on(rule):
                continue
            bound = s.params[rule]["max_abs"]
            values, ok = _numbers(table, f, readable)
            for row in np.nonzero(ok & (np.abs(values) > bound))[0]:
                findings.add(rule, row, f.column, number(values[row]),
                             f"{f.column} is {number(values[row])}; |value| above {number(bound)}")


def _check_extrinsics(table: Table, findings: Findings, readable: np.ndarray,
                      conventions: Conventions) -> None:
    s = findings.settings
    for record in catalogue().records:
        ext = [f for f in record.fields if f.role == "extrinsics" and table.has(f.column)]
        rotation = [f for f in ext if f.unit == "rad"]
        translation = [f for f in ext if f.unit == "mm" and "translation" in f.meaning]
        baseline = _field(record, "baseline")
        if baseline is not None and baseline not in ext:
            baseline = None
        if rotation and s.on("extrinsics.rotation"):
            bound = s.params["extrinsics.rotation"]["max_angle_rad"]
            parts = [_numbers(table, f, readable) for f in rotation]
            ok = np.logical_and.reduce([p[1] for p in parts])
            stack = np.stack([p[0] for p in parts])
            reading = conventions.rotation
            if reading == "rotation_vector":
                angle = np.sqrt(np.nansum(stack * stack, axis=0))
                how = "the rotation vector's length"
            else:
                scale = np.pi / 180 if reading.endswith("deg") else 1.0
                angle = np.nanmax(np.abs(stack), axis=0) * scale
                how = "the largest Euler angle"
            names = " ".join(f.key for f in rotation)
            member = f"{record.key}.{'/'.join(f.key for f in rotation)}"
            for row in np.nonzero(ok & (angle > bound))[0]:
                findings.add("extrinsics.rotation", row, member, number(angle[row]),
                             f"{record.key} {names}: {how} is {number(angle[row])} rad; above "
                             f"{number(bound)} rad ({reading})", [f.column for f in rotation])
        if baseline is None:
            continue
        b, okb = _numbers(table, baseline, readable)
        if s.on("extrinsics.baseline"):
            for row in np.nonzero(okb & (b <= 0))[0]:
                findings.add("extrinsics.baseline", row, baseline.column, number(b[row]),
                             f"{baseline.column} is {number(b[row])}; a baseline must be "
                             "positive")
        if translation and s.on("extrinsics.baseline_tx"):
            tolerance = s.params["extrinsics.baseline_tx"]["tolerance"]
            parts = [_numbers(table, f, readable) for f in translation]
            ok = okb & (b > 0) & np.logical_and.reduce([p[1] for p in parts])
            stack = np.stack([np.where(ok, p[0], 0.0) for p in parts])
            length = np.sqrt((stack * stack).sum(axis=0))
            off = np.abs(length - b) > tolerance * np.abs(b)
            names = "/".join(f.key for f in translation)
            covers = [baseline.column] + [f.column for f in translation]
            for row in np.nonzero(ok & off)[0]:
                findings.add("extrinsics.baseline_tx", row, baseline.column, number(b[row]),
                             f"{baseline.column} is {number(b[row])} but the translation "
                             f"{names} is {number(length[row])} long; more than "
                             f"{number(tolerance * 100)}% apart", covers)


def _check_temperatures(table: Table, findings: Findings, readable: np.ndarray,
                        conventions: Conventions) -> None:
    s = findings.settings
    if not s.on("temperature.range") or conventions.celsius(1) is None:
        return
    step = conventions.celsius(1)
    low, high = s.params["temperature.range"]["min_c"], s.params["temperature.range"]["max_c"]
    for record in catalogue().records:
        for f in record.fields:
            if f.role != "temperature" or not table.has(f.column):
                continue
            values, ok = _numbers(table, f, readable)
            celsius = values * step
            for row in np.nonzero(ok & ((celsius < low) | (celsius > high)))[0]:
                findings.add("temperature.range", row, f.column, number(values[row]),
                             f"{f.column} is {number(values[row])}, {number(celsius[row])} degC "
                             f"({conventions.temperature_scale}); outside [{number(low)}, "
                             f"{number(high)}] degC")
