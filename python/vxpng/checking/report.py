"""The findings as ``vxpng-check`` writes them: text for people (a summary
first), JSON lines or CSV with one row per finding. Paths and texts are
escaped in text and CSV; JSON escapes every control character itself. The
CSV quotes a cell as Python's csv module does; for spreadsheets it can mark
a cell that would run as a formula."""

from __future__ import annotations

import re
from collections import Counter
from typing import Dict, List, Sequence, Tuple

from .findings import shown
from .rules import RULES

Finding = Tuple[int, str, str, str, str, str]
COLUMNS = ("path", "rule", "severity", "member", "value", "message")


def _counts(findings: Sequence[Finding]) -> Tuple[int, int, int]:
    errors = sum(1 for f in findings if f[2] == "error")
    return errors, len(findings) - errors, len({f[0] for f in findings})


def summary(findings: Sequence[Finding], files: int) -> str:
    """The summary: files, errors, warnings, then the count of each rule."""
    errors, warnings, flagged = _counts(findings)
    noun = "file" if files == 1 else "files"
    if not findings:
        return f"vxpng-check: {files} {noun} checked, no findings\n"
    lines = [f"vxpng-check: {files} {noun} checked, {errors} "
             f"error{'' if errors == 1 else 's'}, {warnings} "
             f"warning{'' if warnings == 1 else 's'} in {flagged} "
             f"file{'' if flagged == 1 else 's'}"]
    by_rule: Counter = Counter((f[1], f[2]) for f in findings)
    order = {rule: i for i, rule in enumerate(RULES)}
    width = max(len(rule) for rule, _ in by_rule)
    for (rule, severity), count in sorted(by_rule.items(),
                                          key=lambda item: (order.get(item[0][0], len(order)),
                                                            item[0])):
        lines.append(f"  {rule:<{width}}  {severity:<7}  {count}")
    return "\n".join(lines) + "\n"


def text(findings: Sequence[Finding], paths: Sequence[str], files: int) -> str:
    out = [summary(findings, files)]
    if findings:
        out.append("\n")
    for row, rule, severity, _, _, message in findings:
        out.append(f"{shown(paths[row])}: {severity} {rule}: {message}\n")
    return "".join(out)


def jsonl(findings: Sequence[Finding], paths: Sequence[str]) -> str:
    import json  # here: the text and CSV reports need none

    lines: List[str] = []
    for row, rule, severity, member, value, message in findings:
        record: Dict[str, str] = dict(zip(COLUMNS, (paths[row], rule, severity, member, value,
                                                    message)))
        # ensure_ascii escapes C1 controls and bytes that were not UTF-8
        # (surrogates); DEL is ASCII, so it is escaped here.
        lines.append(json.dumps(record, ensure_ascii=True).replace("\x7f", "\\u007f") + "\n")
    return "".join(lines)


# A cell a spreadsheet would run as a formula starts with one of these
# (OWASP's CSV injection guidance); a number in the value column is a
# number, and stays as it is.
_FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")
_NUMBER = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")
_VALUE = COLUMNS.index("value")


def _csv_cell(cell: str, safe: bool, column: int) -> str:
    if safe and cell.startswith(_FORMULA_STARTS) and \
            not (column == _VALUE and _NUMBER.fullmatch(cell)):
        # A marked cell is always quoted, so that the apostrophe is plainly
        # the cell's own first character.
        return "\"'" + cell.replace('"', '""') + '"'
    if any(c in cell for c in ',"\n'):
        return '"' + cell.replace('"', '""') + '"'
    return cell


def csv_text(findings: Sequence[Finding], paths: Sequence[str], safe: bool = False) -> str:
    """The findings as CSV; ``safe`` marks every text cell that starts like
    a spreadsheet formula with a leading apostrophe, as vxpng-scan
    --csv-safe does."""
    out = [",".join(COLUMNS) + "\n"]
    for row, rule, severity, member, value, message in findings:
        cells = (shown(paths[row]), rule, severity, member, value, message)
        out.append(",".join(_csv_cell(c, safe, i) for i, c in enumerate(cells)) + "\n")
    return "".join(out)
