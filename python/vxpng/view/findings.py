"""The checks of the served set: ``vxpng.check``'s rules over the scan the
viewer made (records only, or the pictures too with ``--verify``), as the
page marks them: one entry per finding, with the row it is about."""

from __future__ import annotations

from typing import Any, Dict, List

from ..checking import COLUMNS, SEVERITIES, load_settings, run_rules
from ..checking.table import from_frame


def findings(frame, rules: Any = None) -> Dict[str, Any]:
    """Every finding on ``frame`` (the viewer's scan) under ``rules`` (as
    ``vxpng.check`` takes them; None: the defaults), column by column:
    "row" and the other columns of the findings frame but "path"."""
    found = run_rules(from_frame(frame), load_settings(rules))
    names = ("row",) + COLUMNS[1:]
    columns: Dict[str, List[Any]] = {name: [] for name in names}
    for row, *cells in found:
        columns["row"].append(row)
        for name, cell in zip(COLUMNS[1:], cells):
            columns[name].append(cell)
    return {"count": len(found), "severities": list(SEVERITIES), "columns": columns}
