"""The scan table as the checks read it: one column at a time as NumPy
values with a mask of missing cells, from the scanner's native columns or
from a pandas frame of :func:`vxpng.scan` (no pandas needed for the former,
so ``vxpng-check`` starts quickly)."""

from __future__ import annotations

from typing import Any, Dict, List, Mapping, Optional, Tuple

import numpy as np

from .. import _vxpng
from ..catalogue import Record, catalogue

# (values, missing): values an ndarray (int64, float64 or object of str).
Column = Tuple[np.ndarray, np.ndarray]


class Table:
    """Columns by name, each (values, missing), rows in scan order."""

    def __init__(self, rows: int, getter, names, whole_records: bool = False,
                 texts=None, missing=None) -> None:
        self.rows = rows
        self._texts = texts
        self._missing = missing
        # Every cell of a record is there or none is (the scanner's columns).
        self._whole_records = whole_records
        self._get = getter
        self._names = set(names)
        self._cache: Dict[str, Column] = {}
        self._present: Dict[str, np.ndarray] = {}

    def has(self, name: str) -> bool:
        return name in self._names

    def column(self, name: str) -> Column:
        if name not in self._cache:
            self._cache[name] = self._get(name)
        return self._cache[name]

    def values(self, name: str) -> np.ndarray:
        return self.column(name)[0]

    def missing(self, name: str) -> np.ndarray:
        if name not in self._cache and self._missing is not None:
            return self._missing(name)
        return self.column(name)[1]

    def present(self, record: Record) -> np.ndarray:
        """Rows that hold ``record``: any of its cells is there."""
        if record.key not in self._present:
            held = np.zeros(self.rows, dtype=bool)
            for f in record.fields:
                if self.has(f.column):
                    held |= ~self.missing(f.column)
                    if self._whole_records:
                        break
            self._present[record.key] = held
        return self._present[record.key]

    def distinct_texts(self, name: str, rows: np.ndarray) -> set:
        """The texts of text column ``name`` in ``rows`` (a mask of rows
        that hold it), each once."""
        if self._texts is not None:
            return self._texts(name, rows)
        return set(self.values(name)[rows])

    def text(self, name: str, row: int) -> Optional[str]:
        values, missing = self.column(name)
        return None if missing[row] else values[row]

    @property
    def paths(self) -> np.ndarray:
        return self.values("path")


def _object_array(values: List[Any]) -> np.ndarray:
    try:
        # NumPy 1.23 and later: about twice as fast as assigning the list.
        return np.fromiter(values, dtype=object, count=len(values))
    except (TypeError, ValueError):
        array = np.empty(len(values), dtype=object)
        array[:] = values
        return array


def from_native(columns: Mapping[str, Any]) -> Table:
    """The table of ``_vxpng.scan_columns``' result."""
    kinds = dict(_vxpng.scan_column_kinds())
    rows = len(columns["path"])
    # A record's cells are all there or none is: a text member is missing
    # where a number member of its record is, whose mask is at hand.
    sibling: Dict[str, str] = {}
    for record in catalogue().records:
        numbers = [f.column for f in record.fields if kinds.get(f.column) in ("integer", "real")]
        for f in record.fields:
            if numbers and kinds.get(f.column) == "text":
                sibling[f.column] = numbers[0]

    def get(name: str) -> Column:
        data = columns[name]
        if kinds[name] == "text":
            values = _object_array(data)
            if name in sibling:
                return values, np.asarray(columns[sibling[name]][1], dtype=bool)
            return values, np.equal(values, None)
        values, mask = data
        return np.asarray(values), np.asarray(mask, dtype=bool)

    def texts(name: str, rows: np.ndarray) -> set:
        return set(columns[name]) - {None} if rows.all() else set(table.values(name)[rows])

    def missing(name: str) -> np.ndarray:
        # A text column's mask without making its values an array first.
        if name in sibling:
            return np.asarray(columns[sibling[name]][1], dtype=bool)
        return table.column(name)[1]

    table = Table(rows, get, kinds, whole_records=True, texts=texts, missing=missing)
    return table


def from_frame(frame) -> Table:
    """The table of a pandas frame with the scan's columns (any subset; a
    missing entry column reads as missing everywhere). Reals of a plain
    float64 column (a frame read back from CSV) are missing where their
    record's other cells are too; a masked Float64 column says it itself."""
    rows = len(frame)
    kinds = dict(_vxpng.scan_column_kinds())
    record_of = {f.column: r for r in catalogue().records for f in r.fields}
    table: Table

    def get(name: str) -> Column:
        if name not in frame.columns:
            kind = kinds.get(name, "text")
            empty = np.zeros(rows, dtype=np.int64 if kind == "integer" else
                             np.float64 if kind == "real" else object)
            return empty, np.ones(rows, dtype=bool)
        series = frame[name]
        dtype = str(series.dtype)
        kind = kinds.get(name)
        if kind is None:
            kind = ("integer" if dtype.lower().startswith(("int", "uint")) else
                    "real" if dtype.lower().startswith("float") else "text")
        if kind == "text":
            missing = series.isna().to_numpy(dtype=bool)
            values = _object_array([None if m else str(v) for v, m in
                                    zip(series.to_numpy(dtype=object), missing)])
            return values, missing
        if kind == "integer":
            missing = series.isna().to_numpy(dtype=bool)
            if dtype.lower().startswith(("int", "uint")):
                return series.to_numpy(dtype="int64", na_value=0), missing
            # Integers read back as floats (a CSV column with empty cells).
            values = series.to_numpy(dtype="float64", na_value=np.nan)
            return np.where(missing, 0, values).astype(np.int64), missing
        values = series.to_numpy(dtype="float64", na_value=np.nan)
        if dtype == "Float64":
            return values, series.isna().to_numpy(dtype=bool)
        # Plain floats keep no mask: a NaN is missing where its record is.
        record = record_of.get(name)
        if record is None:
            return values, np.isnan(values)
        held = np.zeros(rows, dtype=bool)
        for f in record.fields:
            if f.column in frame.columns:
                other = frame[f.column]
                held |= ~(np.isnan(other.to_numpy(dtype="float64", na_value=np.nan))
                          if f.kind == "f32" else other.isna().to_numpy(dtype=bool))
        return values, ~held

    table = Table(rows, get, set(kinds) | set(frame.columns))
    return table
