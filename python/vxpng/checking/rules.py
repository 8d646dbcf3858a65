"""Every rule of the checks: its id, default severity, bounds and what it
finds. The members each rule reads come from the record catalogue (their
role, kind, unit and meaning), never from a list here; docs/check.md says
why each bound is what it is."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Dict, Tuple

SEVERITIES = ("error", "warning")


@dataclass(frozen=True)
class Rule:
    id: str
    severity: str
    summary: str
    params: Dict[str, Any] = field(default_factory=dict)


_RULES: Tuple[Rule, ...] = (
    # Structure: what the load of each file says.
    Rule("file.unreadable", "error", "the file cannot be opened or read"),
    Rule("file.empty", "error", "the file has no bytes"),
    Rule("file.not_png", "error", "the file holds no PNG"),
    Rule("file.not_annotated", "error", "a PNG without records: no calibration"),
    Rule("file.damaged", "error", "the load failed: damaged chunks, header or records"),
    Rule("file.picture", "error", "with --verify: the picture does not decode (records read)"),
    Rule("records.required", "error", "a record every file must hold is missing",
         {"records": ["VX_PNG_INFO", "DEVICE_INFO"]}),
    # Plausibility of each file's values.
    Rule("value.finite", "error", "a real member is NaN or infinite"),
    Rule("text.printable", "error",
         "a text holds control or other unprintable characters, or bytes that are not UTF-8"),
    Rule("identity.present", "error", "a serial number or model text is empty"),
    Rule("identity.magic", "error", "the container's magic text is not the expected one",
         {"expected": "VXPNG"}),
    Rule("identity.version", "error", "the version is not of the form a.b.c.d, or is 0.0.0.0"),
    Rule("picture.size", "error",
         "the picture's size is neither sensor's image size (IR sensor or ToF data)"),
    Rule("intrinsics.focal", "error", "a focal length is not positive"),
    Rule("intrinsics.aspect", "warning", "fx/fy is outside [1/max_ratio, max_ratio]",
         {"max_ratio": 1.05}),
    Rule("intrinsics.principal_point", "error",
         "the principal point lies outside the sensor's image"),
    Rule("distortion.model", "warning", "the distortion model code is not 0 (Brown-Conrady)"),
    Rule("distortion.radial", "warning", "a radial coefficient's magnitude exceeds max_abs",
         {"max_abs": 2.0}),
    Rule("distortion.tangential", "warning",
         "a tangential coefficient's magnitude exceeds max_abs", {"max_abs": 0.05}),
    Rule("extrinsics.rotation", "warning", "the rotation's angle exceeds max_angle_rad",
         {"max_angle_rad": 0.2}),
    Rule("extrinsics.baseline", "error", "a baseline is not positive"),
    Rule("extrinsics.baseline_tx", "warning",
         "the baseline differs from the translation's length by more than tolerance (relative)",
         {"tolerance": 0.05}),
    Rule("temperature.range", "error", "a temperature is outside [min_c, max_c] degrees Celsius",
         {"min_c": -40.0, "max_c": 125.0}),
    Rule("data_format.depth_unit", "error", "a depth unit is not positive"),
    # Across the set.
    Rule("fleet.duplicate_serial", "error", "a serial number held by more than one file"),
    Rule("fleet.outlier", "warning",
         "a calibration member far from the set's median: |x - median| > threshold * 1.4826 MAD",
         {"threshold": 6.0, "min_files": 8, "relative_floor": 1e-4}),
    Rule("fleet.missing_record", "warning",
         "a record most files hold (at least min_share of them) is absent",
         {"min_share": 0.8, "min_files": 8}),
)

RULES: Dict[str, Rule] = {r.id: r for r in _RULES}
"""The rules by id, in the order the checks run."""
