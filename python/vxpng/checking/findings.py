"""The findings of a check as they are made, and the text forms of values
in messages: record texts and paths are shown escaped, so no control
character reaches a terminal raw."""

from __future__ import annotations

import math
from typing import Iterable, List, Set, Tuple

import numpy as np

from .settings import Settings

_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\"}


def shown(text: str) -> str:
    """``text`` with every unprintable character as an escape: \\n, \\t,
    \\xNN, \\uNNNN; a byte that was not UTF-8 (a surrogate escape) as
    \\xNN; a backslash doubled."""
    if text.isprintable() and "\\" not in text:
        return text
    out = []
    for c in text:
        if c in _ESCAPES:
            out.append(_ESCAPES[c])
        elif c.isprintable():
            out.append(c)
        elif 0xDC80 <= ord(c) <= 0xDCFF:
            out.append(f"\\x{ord(c) - 0xDC00:02x}")
        elif ord(c) < 0x100:
            out.append(f"\\x{ord(c):02x}")
        else:
            out.append(f"\\u{ord(c):04x}" if ord(c) < 0x10000 else f"\\U{ord(c):08x}")
    return "".join(out)


def quoted(text: str) -> str:
    return '"' + shown(text).replace('"', '\\"') + '"'


def number(value: float) -> str:
    """A number as messages give it: integers plain, reals to 7 significant
    digits (a record's reals are 32-bit), NaN and infinities by name."""
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    value = float(value)
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if value == int(value) and abs(value) < 1e15:
        return str(int(value))
    return f"{value:.7g}"


class Findings:
    """Findings in the making: (row, rule, severity, member, value, message),
    and the (row, member) pairs a finding already explains, which the
    fleet's outlier rule leaves alone."""

    def __init__(self, settings: Settings) -> None:
        self.settings = settings
        self.rows: List[Tuple[int, str, str, str, str, str]] = []
        self.covered: Set[Tuple[int, str]] = set()

    def add(self, rule: str, row: int, member: str, value: str, message: str,
            covers: Iterable[str] = ()) -> None:
        self.add_with(rule, self.settings.severity[rule], row, member, value, message, covers)

    def add_with(self, rule: str, severity: str, row: int, member: str, value: str,
                 message: str, covers: Iterable[str] = ()) -> None:
        self.rows.append((int(row), rule, severity, member, value, message))
        if member:
            self.covered.add((int(row), member))
        for c in covers:
            self.covered.add((int(row), c))
