"""The settings of a check: which rules run, their severities and bounds,
and added range rules, from a TOML rules file (through ``tomllib``) or a
dict of the same shape. Declarative only: values are read, never run.

::

    [rules."intrinsics.aspect"]
    severity = "error"
    max_ratio = 1.02

    [rules."fleet.duplicate_serial"]
    enabled = false

    [[range]]
    member = "ENV_INFO.illuminance"
    max = 100000
    severity = "warning"        # the default
    id = "range.illuminance"    # the default: "range." + member
"""

from __future__ import annotations

import copy
import os
import re
from dataclasses import dataclass, field
from typing import Any, Dict, List, Mapping, Optional, Union

from .. import _vxpng
from .rules import RULES, SEVERITIES

__all__ = ["RulesError", "RangeRule", "Settings", "load_settings"]


class RulesError(ValueError):
    """A rules file or dict that cannot be meant: an unknown rule, member,
    setting or severity, a value of the wrong type, a file that cannot be
    read or parsed. The message names it and where."""


@dataclass(frozen=True)
class RangeRule:
    id: str
    member: str
    severity: str
    min: Optional[float]
    max: Optional[float]


@dataclass
class Settings:
    enabled: Dict[str, bool] = field(default_factory=lambda: {r: True for r in RULES})
    severity: Dict[str, str] = field(
        default_factory=lambda: {r.id: r.severity for r in RULES.values()})
    params: Dict[str, Dict[str, Any]] = field(
        default_factory=lambda: {r.id: copy.deepcopy(r.params) for r in RULES.values()})
    ranges: List[RangeRule] = field(default_factory=list)

    def on(self, rule: str) -> bool:
        return self.enabled.get(rule, False)


def _type_name(value: Any) -> str:
    return {bool: "boolean", int: "integer", float: "number", str: "string",
            list: "array", dict: "table"}.get(type(value), type(value).__name__)


def _number(value: Any, where: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise RulesError(f"{where}: expected a number, got {_type_name(value)} {value!r}")
    return float(value)


def _value_like(default: Any, value: Any, where: str) -> Any:
    """``value`` checked to be of the kind of ``default``."""
    if isinstance(default, float):
        return _number(value, where)
    if isinstance(default, int):
        if isinstance(value, bool) or not isinstance(value, int):
            raise RulesError(f"{where}: expected an integer, got {_type_name(value)} {value!r}")
        return value
    if isinstance(default, str):
        if not isinstance(value, str):
            raise RulesError(f"{where}: expected a string, got {_type_name(value)} {value!r}")
        return value
    if isinstance(default, list):
        if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
            raise RulesError(f"{where}: expected an array of strings, got {value!r}")
        return list(value)
    raise RulesError(f"{where}: cannot be set")


# Bounds a setting must keep to mean anything: (lowest, whether the lowest
# itself is allowed, highest or None).
_LIMITS = {
    ("intrinsics.aspect", "max_ratio"): (1.0, True, None),
    ("distortion.radial", "max_abs"): (0.0, True, None),
    ("distortion.tangential", "max_abs"): (0.0, True, None),
    ("extrinsics.rotation", "max_angle_rad"): (0.0, True, None),
    ("extrinsics.baseline_tx", "tolerance"): (0.0, True, None),
    ("fleet.outlier", "threshold"): (0.0, False, None),
    ("fleet.outlier", "min_files"): (1, True, None),
    ("fleet.outlier", "relative_floor"): (0.0, True, None),
    ("fleet.missing_record", "min_share"): (0.0, False, 1.0),
    ("fleet.missing_record", "min_files"): (1, True, None),
}


def _check_limit(rule: str, name: str, value: Any, where: str) -> None:
    if isinstance(value, float) and value != value or value in (float("inf"), float("-inf")):
        raise RulesError(f"{where}: {value!r} is not a finite number")
    limit = _LIMITS.get((rule, name))
    if limit is None:
        return
    low, inclusive, high = limit
    if (value < low if inclusive else value <= low) or (high is not None and value > high):
        span = (f"{'at least' if inclusive else 'above'} {low:g}" +
                (f" and at most {high:g}" if high is not None else ""))
        raise RulesError(f"{where}: {value!r} is out of range; it must be {span}")


def _severity(value: Any, where: str) -> str:
    if not isinstance(value, str) or value not in SEVERITIES:
        raise RulesError(f"{where}: unknown severity {value!r}; known: {', '.join(SEVERITIES)}")
    return value


def _apply(settings: Settings, table: Mapping[str, Any], source: str) -> None:
    for key in table:
        if key not in ("rules", "range"):
            raise RulesError(f"{source}: unknown table {key!r}; known: rules, range")
    rules = table.get("rules", {})
    if not isinstance(rules, dict):
        raise RulesError(f"{source}: rules: expected a table, got {_type_name(rules)}")
    for rule_id, body in rules.items():
        where = f"{source}: rules.{rule_id}"
        if rule_id not in RULES:
            raise RulesError(f"{source}: unknown rule {rule_id!r}; known: {', '.join(RULES)}")
        if not isinstance(body, dict):
            raise RulesError(f"{where}: expected a table, got {_type_name(body)}")
        defaults = RULES[rule_id].params
        for name, value in body.items():
            at = f"{where}.{name}"
            if name == "enabled":
                if not isinstance(value, bool):
                    raise RulesError(f"{at}: expected true or false, got "
                                     f"{_type_name(value)} {value!r}")
                settings.enabled[rule_id] = value
            elif name == "severity":
                settings.severity[rule_id] = _severity(value, at)
            elif name in defaults:
                value = _value_like(defaults[name], value, at)
                if isinstance(value, (int, float)):
                    _check_limit(rule_id, name, value, at)
                settings.params[rule_id][name] = value
            else:
                known = ", ".join(["enabled", "severity", *defaults])
                raise RulesError(f"{at}: unknown setting {name!r}; known: {known}")
        if rule_id == "records.required":
            _check_records(settings.params[rule_id]["records"], f"{where}.records")
        if rule_id == "temperature.range":
            p = settings.params[rule_id]
            if p["min_c"] > p["max_c"]:
                raise RulesError(f"{where}: min_c {p['min_c']:g} is above max_c {p['max_c']:g}")
    ranges = table.get("range", [])
    if not isinstance(ranges, list):
        raise RulesError(f"{source}: range: expected an array of tables ([[range]])")
    kinds = dict(_vxpng.scan_column_kinds())
    for i, body in enumerate(ranges, 1):
        where = f"{source}: range {i}"
        if not isinstance(body, dict):
            raise RulesError(f"{where}: expected a table, got {_type_name(body)}")
        for name in body:
            if name not in ("member", "min", "max", "severity", "id"):
                raise RulesError(f"{where}: unknown setting {name!r}; known: member, min, max, "
                                 "severity, id")
        member = body.get("member")
        if not isinstance(member, str):
            raise RulesError(f"{where}: member: expected a member's column name "
                             "(\"IR_SENSOR_INFO.fx\")")
        if kinds.get(member) not in ("integer", "real") or "." not in member:
            raise RulesError(f"{where}: unknown member {member!r}: not a number member of a "
                             "record (names as vxpng-scan's columns)")
        low = _number(body["min"], f"{where}.min") if "min" in body else None
        high = _number(body["max"], f"{where}.max") if "max" in body else None
        for bound, name in ((low, "min"), (high, "max")):
            if bound is not None:
                _check_limit("", name, bound, f"{where}.{name}")
        if low is None and high is None:
            raise RulesError(f"{where}: give min, max or both")
        if low is not None and high is not None and low > high:
            raise RulesError(f"{where}: min {low:g} is above max {high:g}")
        severity = _severity(body.get("severity", "warning"), f"{where}.severity")
        rule_id = body.get("id", f"range.{member}")
        if not isinstance(rule_id, str) or not re.fullmatch(r"[A-Za-z0-9_.\-]+", rule_id):
            raise RulesError(f"{where}.id: expected a name of letters, digits, '.', '_', '-'")
        if rule_id in RULES:
            raise RulesError(f"{where}.id: {rule_id!r} is a built-in rule's id")
        settings.ranges.append(RangeRule(rule_id, member, severity, low, high))


def _check_records(keys: List[str], where: str) -> None:
    from ..catalogue import catalogue

    known = catalogue().keys
    for key in keys:
        if key not in known:
            raise RulesError(f"{where}: unknown record {key!r}; known: {', '.join(known)}")


def _read(path: Union[str, "os.PathLike[str]"]) -> Dict[str, Any]:
    import tomllib  # Python 3.11 and later

    name = os.fspath(path)
    try:
        with open(name, "rb") as f:
            data = f.read()
    except OSError as error:
        raise RulesError(f"{name}: cannot read the rules file: {error.strerror or error}") \
            from error
    try:
        return tomllib.loads(data.decode("utf-8"))
    except UnicodeDecodeError as error:
        raise RulesError(f"{name}: not UTF-8 text ({error.reason} at byte {error.start})") \
            from error
    except tomllib.TOMLDecodeError as error:
        raise RulesError(f"{name}: not a valid TOML file: {error}") from error


def load_settings(rules: Any = None, outliers: Optional[float] = None,
                  required: Optional[List[str]] = None) -> Settings:
    """Settings from ``rules`` (None, a path to a TOML file, a dict of its
    shape or Settings), then ``outliers`` (fleet.outlier's threshold) and
    ``required`` (records.required's records) over them."""
    if isinstance(rules, Settings):
        settings = copy.deepcopy(rules)
    else:
        settings = Settings()
        if isinstance(rules, (str, bytes, os.PathLike)):
            path = os.fsdecode(rules)
            _apply(settings, _read(path), path)
        elif isinstance(rules, Mapping):
            _apply(settings, rules, "rules")
        elif rules is not None:
            raise RulesError(f"rules: expected a path, a dict or None, got {type(rules).__name__}")
    if outliers is not None:
        threshold = _number(outliers, "outliers")
        if not threshold > 0:
            raise RulesError(f"outliers: the threshold must be positive, not {outliers!r}")
        settings.params["fleet.outlier"]["threshold"] = threshold
    if required is not None:
        keys = _value_like([], list(required), "required")
        _check_records(keys, "required")
        settings.params["records.required"]["records"] = keys
    return settings
