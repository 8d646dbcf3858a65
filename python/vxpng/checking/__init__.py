"""Checks of a capture set: the structure of each file, the plausibility of
its calibration, and rules across the set (duplicate serials, outliers,
records a few files lack). ``vxpng.check`` gives the findings as a pandas
frame; ``vxpng-check`` prints them (docs/check.md lists every rule)."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, List, Optional, Sequence, Tuple

from ..conventions import Conventions, conventions as default_conventions
from ..scan import check_jobs, expand_paths
from .rules import RULES, SEVERITIES
from .settings import RangeRule, RulesError, Settings, load_settings

if TYPE_CHECKING:
    from .table import Table

# The rules' modules (NumPy's users) are imported when a check runs: the
# settings are read and refused without them.

__all__ = ["COLUMNS", "RULES", "SEVERITIES", "RangeRule", "RulesError", "Settings", "check",
           "load_settings", "run_rules"]

COLUMNS = ("path", "rule", "severity", "member", "value", "message")
"""The findings' columns: the file, the rule's id, "error" or "warning",
the member concerned (a column name, a record key, "" for the file), its
value as text (texts quoted and escaped) and the message."""

Finding = Tuple[int, str, str, str, str, str]


def run_rules(table: "Table", settings: Settings,
              conventions: Optional[Conventions] = None) -> List[Finding]:
    """Every finding on ``table`` as (row, rule, severity, member, value,
    message), in row order, each row's in rule order."""
    from .file_rules import check_files, check_required, readable_rows
    from .findings import Findings
    from .fleet_rules import check_fleet
    from .record_rules import check_values

    conv = conventions if conventions is not None else default_conventions()
    findings = Findings(settings)
    readable = readable_rows(table)
    check_files(table, findings)
    check_required(table, findings, readable)
    check_values(table, findings, readable, conv)
    check_fleet(table, findings, readable)
    order = {rule: i for i, rule in enumerate(RULES)}
    ranges = len(order)
    findings.rows.sort(key=lambda f: (f[0], order.get(f[1], ranges)))
    return findings.rows


def check(paths: Any, rules: Any = None, *, outliers: Optional[float] = None,
          required: Optional[Sequence[str]] = None,
          conventions: Optional[Conventions] = None, verify: bool = False,
          jobs: Optional[int] = None):
    """Checks a capture set; returns the findings as a ``pandas.DataFrame``
    with the columns of :data:`COLUMNS`, one row per finding (empty when
    all is well).

    ``paths``: files, directories or patterns as :func:`vxpng.scan` takes
    them (read once, records only unless ``verify``), or a frame
    :func:`vxpng.scan` made, which is checked without reading again.
    ``rules``: a TOML rules file's path or a dict of its shape (see
    docs/check.md); ``outliers``: the outlier threshold K; ``required``: the
    records every file must hold; ``conventions``: how to read units
    (default :func:`vxpng.conventions`). Raises :class:`RulesError` (a
    ValueError) for rules that cannot be meant.
    """
    import pandas as pd

    from .table import from_frame, from_native

    settings = load_settings(rules, outliers, list(required) if required is not None else None)
    if isinstance(paths, pd.DataFrame):
        table = from_frame(paths)
    else:
        from .. import _vxpng

        check_jobs(jobs)
        table = from_native(_vxpng.scan_columns(expand_paths(paths), jobs or 0, bool(verify)))
    found = run_rules(table, settings, conventions)
    file_paths = table.paths
    data = {name: [] for name in COLUMNS}
    for row, rule, severity, member, value, message in found:
        for name, cell in zip(COLUMNS, (file_paths[row], rule, severity, member, value, message)):
            data[name].append(cell)
    return pd.DataFrame({name: pd.array(data[name], dtype="string") for name in COLUMNS})
