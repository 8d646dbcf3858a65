"""The record catalogue: every record an annotated PNG can carry, every
member of each and what it means, as the tools read and write them.

The catalogue comes from the same tables the tools use (nothing here is a
second list)::

    cat = vxpng.catalogue()
    [r.key for r in cat.records]               # document order
    f = cat.field("EXTERNAL_INFO", "tx")
    f.unit, f.basis, f.conventions              # "mm", "convention", ("length_unit", ...)
    cat.conventions["length_unit"].default      # "mm"

The format states no units: its member names are its only statement. Each
field's ``basis`` says where its unit or reading comes from: ``"stated"``
(the name and kind say all there is: a text, a count, a size in pixels or
bits), ``"convention"`` (an assumption of the toolkit, governed by the
settings in ``conventions``, which :func:`vxpng.conventions` lets a user
set) or ``"unstated"`` (passed on as stored; the meaning gives the likely
reading, which nothing uses).
"""

from __future__ import annotations

import functools
import types
from dataclasses import dataclass
from typing import Dict, Mapping, Tuple

from . import _vxpng

__all__ = ["Catalogue", "Convention", "Field", "Record", "catalogue"]


@dataclass(frozen=True)
class Field:
    """One member of a record: where its bytes are and what it means."""

    record: str
    """The key of the record that holds it ("EXTERNAL_INFO")."""
    path: Tuple[str, ...]
    """The member's path in the record node: ("tx",) or ("MODEL_TYPE", "model_type")."""
    offset: int
    """Byte offset in the record (a sized text's length byte is at offset - 1)."""
    width: int
    """Bytes the field occupies (a text: its slot)."""
    kind: str
    """"text", "sized_text", "u8", "u16", "i32", "u32", "f32" or "version"."""
    role: str
    """"identity", "intrinsics", "extrinsics", "distortion", "projector",
    "driver", "temperature", "environment" or "data_format"."""
    meaning: str
    """What the member is, in a sentence (figures quoted are the sample's)."""
    unit: str
    """"px", "mm", "rad", "0.1 degC", "bit", ... under the default
    conventions; "" for none or not stated."""
    basis: str
    """"stated", "convention" or "unstated" (see the module's text)."""
    conventions: Tuple[str, ...]
    """The conventions that govern a "convention" field, the one its unit
    follows first; () otherwise."""

    @property
    def key(self) -> str:
        """The member's own key (the last element of ``path``)."""
        return self.path[-1]

    @property
    def column(self) -> str:
        """The name of its column in :func:`vxpng.scan` and ``vxpng-scan``:
        "DEVICE_INFO.MODEL_TYPE.model_type"."""
        return ".".join((self.record,) + self.path)

    @property
    def assumed(self) -> bool:
        """True when the unit or reading is a convention of the toolkit."""
        return self.basis == "convention"

    def get(self, record: Mapping[str, object]) -> object:
        """The member's value in ``record`` (a record dict as
        :func:`vxpng.immeta` gives it), or None when it is absent."""
        value: object = record
        for key in self.path:
            if not isinstance(value, Mapping) or key not in value:
                return None
            value = value[key]
        return value


@dataclass(frozen=True)
class Record:
    """One record: its chunk, its size, its group and its fields."""

    key: str
    """The record node's key ("DEVICE_INFO")."""
    chunk_id: int
    """The chunk identifier (0 to 13)."""
    size: int
    """Bytes of the record."""
    group: int
    """Index of its group node in the document's array (0 to 8)."""
    missing_text: str
    """The start of the line ``vxpng`` prints when the record is missing,
    before the library's result code (see :meth:`missing_line`)."""
    fields: Tuple[Field, ...]
    """The fields in offset order."""
    unread: Tuple[Tuple[int, int], ...]
    """(offset, width) of the bytes no field covers, which the tools do not
    read and ``vxpng-annotate`` writes as zero."""

    def missing_line(self, code: int) -> str:
        """The line ``vxpng`` prints for this record missing with the
        library's result ``code``, newline included."""
        return f"{self.missing_text}{code}\n"

    def field(self, *path: str) -> Field:
        """The field at member ``path`` ("tx" or "MODEL_TYPE", "model_type");
        KeyError naming it when the record has none."""
        for f in self.fields:
            if f.path == path or (len(path) == 1 and f.path[-1] == path[0]):
                return f
        raise KeyError(f"{self.key} has no member {'/'.join(path)}")


@dataclass(frozen=True)
class Convention:
    """A unit or reading the format does not state, which the toolkit
    assumes by default and a user may set to another allowed value."""

    name: str
    """The setting's key ("length_unit")."""
    default: str
    """The value the toolkit assumes when nothing is set."""
    values: Tuple[Tuple[str, str], ...]
    """Every allowed (value, what the fields mean under it), default first."""
    reasoning: str
    """Why the default: the sample's figures and the peers' conventions."""
    fields: Tuple[Field, ...]
    """The fields it governs."""

    @property
    def allowed(self) -> Tuple[str, ...]:
        """The allowed values, default first."""
        return tuple(value for value, _ in self.values)


@dataclass(frozen=True)
class Catalogue:
    """Every record and convention, in the tools' order."""

    records: Tuple[Record, ...]
    """Records in document order (as ``vxpng`` lists them)."""
    groups: Tuple[Tuple[str, ...], ...]
    """The record keys of each group node, in node array order."""
    conventions: Mapping[str, Convention]
    """Conventions by name, in the tables' order."""

    def record(self, key: str) -> Record:
        """The record ``key``; KeyError naming it for an unknown key."""
        for r in self.records:
            if r.key == key:
                return r
        raise KeyError(f"no record {key!r} in the catalogue")

    def by_chunk_id(self, chunk_id: int) -> Record:
        """The record of chunk identifier ``chunk_id``; KeyError outside 0-13."""
        for r in self.records:
            if r.chunk_id == chunk_id:
                return r
        raise KeyError(f"no record with chunk identifier {chunk_id}")

    def field(self, record: str, *path: str) -> Field:
        """The field of ``record`` at member ``path``."""
        return self.record(record).field(*path)

    @property
    def keys(self) -> Tuple[str, ...]:
        """The record keys in document order."""
        return tuple(r.key for r in self.records)


def _field(record: str, d: Dict) -> Field:
    path = (d["key"],) if d["object"] is None else (d["object"], d["key"])
    return Field(record=record, path=path, offset=d["offset"], width=d["width"], kind=d["kind"],
                 role=d["role"], meaning=d["meaning"] or "", unit=d["unit"], basis=d["basis"],
                 conventions=tuple(d["conventions"]))


@functools.lru_cache(maxsize=None)
def catalogue() -> Catalogue:
    """The record catalogue (one shared, immutable object)."""
    native = _vxpng.catalogue()
    records = []
    for r in native["records"]:
        fields = tuple(_field(r["key"], f) for f in r["fields"])
        records.append(Record(key=r["key"], chunk_id=r["chunk_id"], size=r["size"],
                              group=r["group"], missing_text=r["missing_text"], fields=fields,
                              unread=tuple(tuple(u) for u in r["unread"])))
    every_field = [f for r in records for f in r.fields]
    conventions: Dict[str, Convention] = {}
    for c in native["conventions"]:
        governed = tuple(f for f in every_field if c["name"] in f.conventions)
        conventions[c["name"]] = Convention(
            name=c["name"], default=c["default"], values=tuple(tuple(v) for v in c["values"]),
            reasoning=c["reasoning"], fields=governed)
    return Catalogue(records=tuple(records),
                     groups=tuple(tuple(keys) for keys in native["groups"]),
                     conventions=types.MappingProxyType(conventions))
