"""The conventions setting: what the toolkit assumes where the format states
no unit, as the user knows their camera to be.

::

    conv = vxpng.conventions()                      # defaults, then the user's file
    conv = vxpng.conventions(length_unit="m")       # and keyword overrides
    conv.length_unit                                # "m"
    conv.to_metres(40.0)                            # 40.0
    conv.source("length_unit")                      # "keyword"

The names, defaults and allowed values come from the record catalogue
(:attr:`vxpng.Catalogue.conventions`); the file is a small TOML file of
``name = "value"`` lines (see docs/conventions.md), found at
``$VXPNG_CONVENTIONS`` or else ``$XDG_CONFIG_HOME/vxpng/conventions.toml``
(``~/.config/vxpng/conventions.toml``) when that exists.
"""

from __future__ import annotations

import os
import re
from typing import TYPE_CHECKING, Dict, Iterator, Mapping, Optional, Tuple, Union

from .catalogue import Field, catalogue

if TYPE_CHECKING:
    # pathlib only where a file is named: its import is a real share of a
    # short vxpng-check run.
    from pathlib import Path

__all__ = ["Conventions", "ConventionsError", "conventions", "default_path"]

PathLike = Union[str, "os.PathLike[str]"]

# Metres per length unit, per value of length_unit.
_METRES = {"mm": 1e-3, "cm": 1e-2, "m": 1.0, "um": 1e-6}
# Degrees Celsius per stored step, per value of temperature_scale (raw: none).
_CELSIUS = {"0.1 degC": 0.1, "1 degC": 1.0, "raw": None}


class ConventionsError(ValueError):
    """A conventions setting was refused: an unknown name, a value of the
    wrong type or one not allowed, or a file that cannot be read or parsed.

    ``key`` is the setting concerned (or None), ``filename`` the file (or
    None for a keyword) and ``line`` its line in the file (or None)."""

    key: Optional[str]
    filename: Optional[str]
    line: Optional[int]

    def __init__(self, message: str, key: Optional[str] = None,
                 filename: Optional[str] = None, line: Optional[int] = None) -> None:
        super().__init__(message)
        self.key = key
        self.filename = filename
        self.line = line


def _where(filename: Optional[str], line: Optional[int]) -> str:
    if filename is None:
        return "keyword argument"
    return f"{filename}, line {line}" if line else filename


def _check(key: str, value: object, filename: Optional[str] = None,
           line: Optional[int] = None) -> str:
    known = catalogue().conventions
    where = _where(filename, line)
    if key not in known:
        raise ConventionsError(f"{where}: unknown convention {key!r}; known: "
                               f"{', '.join(known)}", key, filename, line)
    if not isinstance(value, str):
        raise ConventionsError(f"{where}: {key}: expected a string, got "
                               f"{type(value).__name__} {value!r}", key, filename, line)
    allowed = known[key].allowed
    if value not in allowed:
        raise ConventionsError(f"{where}: {key}: {value!r} is not allowed; allowed: "
                               f"{', '.join(repr(a) for a in allowed)}", key, filename, line)
    return value


def _key_line(text: str, key: str) -> Optional[int]:
    """The line of ``text`` that sets or opens ``key`` (tomllib gives none)."""
    pattern = re.compile(r'^\s*(\[\s*)?(["\']?)' + re.escape(key) + r'\2\s*[=\]]')
    for number, line in enumerate(text.splitlines(), 1):
        if pattern.match(line):
            return number
    return None


def _read_file(path: PathLike) -> Dict[str, Tuple[str, Optional[int]]]:
    """{key: (value, line)} of the file at ``path``, every entry checked."""
    import tomllib  # Python 3.11 and later

    filename = os.fspath(path)
    try:
        with open(filename, "rb") as f:
            data = f.read()
    except OSError as error:
        raise ConventionsError(f"{filename}: cannot read the conventions file: "
                               f"{error.strerror or error}", None, filename) from error
    try:
        text = data.decode("utf-8")
        table = tomllib.loads(text)
    except UnicodeDecodeError as error:
        raise ConventionsError(f"{filename}: not UTF-8 text ({error.reason} at byte "
                               f"{error.start})", None, filename) from error
    except tomllib.TOMLDecodeError as error:
        match = re.search(r"at line (\d+)", str(error))
        raise ConventionsError(f"{filename}: not a valid TOML file: {error}", None, filename,
                               int(match.group(1)) if match else None) from error
    result = {}
    for key, value in table.items():
        line = _key_line(text, key)
        result[key] = (_check(key, value, filename, line), line)
    return result


def default_path() -> Optional[Path]:
    """The conventions file :func:`conventions` reads when given no path:
    ``$VXPNG_CONVENTIONS`` when set (an empty value: none), else
    ``$XDG_CONFIG_HOME/vxpng/conventions.toml`` (``~/.config/...``) when it
    exists; None when there is no file to read."""
    named = os.environ.get("VXPNG_CONVENTIONS")
    if named is not None:
        return _path(named) if named else None
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    candidate = os.path.join(config, "vxpng", "conventions.toml")
    return _path(candidate) if os.path.isfile(candidate) else None


def _path(name: str) -> Path:
    from pathlib import Path

    return Path(name)


class Conventions(Mapping[str, str]):
    """The value of every convention, each as set or by default.

    A mapping of name to value, in the catalogue's order, with each also an
    attribute (``conv.length_unit``); immutable (:meth:`replace` gives a
    changed copy). Helpers turn the record figures into SI values under the
    settings."""

    __slots__ = ("_values", "_sources")

    def __init__(self, values: Optional[Mapping[str, str]] = None,
                 sources: Optional[Mapping[str, str]] = None) -> None:
        """Defaults, with ``values`` (checked as keywords are) over them."""
        chosen = {name: c.default for name, c in catalogue().conventions.items()}
        origin = {name: "default" for name in chosen}
        for key, value in (values or {}).items():
            chosen[key] = _check(key, value)
            origin[key] = (sources or {}).get(key, "keyword")
        object.__setattr__(self, "_values", chosen)
        object.__setattr__(self, "_sources", origin)

    def __getattr__(self, name: str) -> str:
        try:
            return self._values[name]
        except KeyError:
            raise AttributeError(f"no convention {name!r}; known: "
                                 f"{', '.join(self._values)}") from None

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("Conventions are immutable; use replace(name=value)")

    def __getitem__(self, name: str) -> str:
        return self._values[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._values)

    def __len__(self) -> int:
        return len(self._values)

    def __repr__(self) -> str:
        return "Conventions(" + ", ".join(f"{k}={v!r}" for k, v in self._values.items()) + ")"

    def source(self, name: str) -> str:
        """Where the value of ``name`` came from: "default", "keyword" or
        the file and line that set it ("conventions.toml, line 2")."""
        return self._sources[name]

    def replace(self, **overrides: str) -> "Conventions":
        """A copy with ``overrides`` set (checked as by :func:`conventions`)."""
        values = {k: v for k, v in self._values.items() if self._sources[k] != "default"}
        sources = {k: self._sources[k] for k in values}
        values.update(overrides)
        sources.update({k: "keyword" for k in overrides})
        return Conventions(values, sources)

    # Helpers for the later users of the setting (camera export, checks).

    def unit(self, field: Field) -> str:
        """The unit of a catalogue field under these conventions: "m" for
        EXTERNAL_INFO tx with length_unit "m", "deg" for rx with
        euler_xyz_deg; a field whose unit is no convention keeps its own."""
        if not field.conventions:
            return field.unit
        name = field.conventions[0]
        value = self._values[name]
        if name == "rotation":
            return "deg" if value.endswith("_deg") else "rad"
        if name == "temperature_scale":
            return "" if value == "raw" else value
        if name == "distortion_model":
            return field.unit
        return value

    @property
    def metres_per_length_unit(self) -> float:
        """Metres in one unit of the record lengths (baseline, tx ty tz,
        pixel_size, the ToF distance): 0.001 for "mm"."""
        return _METRES[self.length_unit]

    def to_metres(self, value: float) -> float:
        """A record length (in ``length_unit``) in metres."""
        return float(value) * self.metres_per_length_unit

    def celsius(self, value: float) -> Optional[float]:
        """A record temperature (ir_temp, ...) in degrees Celsius; None when
        ``temperature_scale`` is "raw" (no known scale)."""
        scale = _CELSIUS[self.temperature_scale]
        return None if scale is None else float(value) * scale

    def depth_step_metres(self, figure: float) -> float:
        """Metres of one stored depth step, given the record's figure
        (DATA_INFO depth_uint, TOF_DATA_INFO depth_unit) under ``depth_unit``."""
        if self.depth_unit == "mm":
            return float(figure) * 1e-3
        if self.depth_unit == "m":
            return float(figure)
        if figure == 0:
            raise ValueError("depth_unit '1/mm': a figure of 0 steps per millimetre has no step")
        return 1e-3 / float(figure)


def conventions(path: Optional[PathLike] = None, **overrides: str) -> Conventions:
    """The conventions in force: the catalogue's defaults, then the file
    ``path`` (None: :func:`default_path`, if any), then ``overrides``.

    Raises :class:`ConventionsError` naming the key, the file and its line
    for an unknown name, a value that is not a string or not allowed, and a
    file that cannot be read or is not TOML."""
    values: Dict[str, str] = {}
    sources: Dict[str, str] = {}
    file = path if path is not None else default_path()
    if file is not None:
        for key, (value, line) in _read_file(file).items():
            values[key] = value
            sources[key] = _where(os.fspath(file), line)
    for key, value in overrides.items():
        values[key] = _check(key, value)
        sources[key] = "keyword"
    return Conventions(values, sources)
