"""vxpng.conventions(): the catalogue's defaults, then a TOML file, then
keywords; anything that cannot be meant is refused naming the key, the file
and its line."""

from __future__ import annotations

import math

import pytest

import vxpng
from vxpng.conventions import default_path


@pytest.fixture(autouse=True)
def no_user_file(monkeypatch, tmp_path):
    """No test sees the user's own file: a fresh, empty configuration home."""
    monkeypatch.delenv("VXPNG_CONVENTIONS", raising=False)
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))


def write(tmp_path, text, name="conventions.toml"):
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return path


def test_defaults_are_the_catalogues():
    conv = vxpng.conventions()
    assert dict(conv) == {name: c.default for name, c in vxpng.catalogue().conventions.items()}
    assert conv.length_unit == "mm" and conv.rotation == "rotation_vector"
    assert conv.source("length_unit") == "default"
    assert default_path() is None


def test_a_file_and_then_keywords_override(tmp_path):
    path = write(tmp_path, '# my camera\nlength_unit = "m"\n\nrotation = "euler_xyz_deg"\n')
    conv = vxpng.conventions(path)
    assert (conv.length_unit, conv.rotation) == ("m", "euler_xyz_deg")
    assert conv.source("length_unit") == f"{path}, line 2"
    assert conv.source("rotation") == f"{path}, line 4"
    conv = vxpng.conventions(path, length_unit="cm")
    assert conv.length_unit == "cm" and conv.source("length_unit") == "keyword"
    assert conv.rotation == "euler_xyz_deg"
    assert conv.replace(rotation="rotation_vector").length_unit == "cm"


def test_the_default_file_is_found(tmp_path, monkeypatch):
    home = tmp_path / "config" / "vxpng"
    home.mkdir(parents=True)
    write(home, 'temperature_scale = "1 degC"\n')
    assert vxpng.conventions().temperature_scale == "1 degC"
    named = write(tmp_path, 'temperature_scale = "raw"\n', "named.toml")
    monkeypatch.setenv("VXPNG_CONVENTIONS", str(named))
    assert vxpng.conventions().temperature_scale == "raw"
    monkeypatch.setenv("VXPNG_CONVENTIONS", "")
    assert vxpng.conventions().temperature_scale == "0.1 degC"
    monkeypatch.setenv("VXPNG_CONVENTIONS", str(tmp_path / "absent.toml"))
    with pytest.raises(vxpng.ConventionsError, match="absent.toml: cannot read"):
        vxpng.conventions()


@pytest.mark.parametrize("text, key, line, message", [
    ('length_unit = "mm"\nlenght_unit = "m"\n', "lenght_unit", 2, "unknown convention"),
    ('\nlength_unit = 5\n', "length_unit", 2, "expected a string, got int 5"),
    ('length_unit = "inch"\n', "length_unit", 1, "'inch' is not allowed; allowed: 'mm'"),
    ('[length_unit]\nx = "m"\n', "length_unit", 1, "expected a string, got dict"),
    ('"rotation" = "euler"\n', "rotation", 1, "'euler' is not allowed"),
    ('length_unit = "mm\n', None, 1, "not a valid TOML file"),
    ('length_unit = "mm"\nlength_unit = "m"\n', None, 2, "not a valid TOML file"),
], ids=["unknown key", "wrong type", "wrong value", "a table", "quoted key", "syntax",
        "twice"])
def test_bad_files_are_refused(tmp_path, text, key, line, message):
    path = write(tmp_path, text)
    with pytest.raises(vxpng.ConventionsError, match=message) as caught:
        vxpng.conventions(path)
    error = caught.value
    assert (error.key, error.filename, error.line) == (key, str(path), line)
    assert str(error).startswith(f"{path}, line {line}: " if key else f"{path}: ")


def test_a_file_that_is_not_text_is_refused(tmp_path):
    path = tmp_path / "binary.toml"
    path.write_bytes(b"length_unit = \"\xff\"\n")
    with pytest.raises(vxpng.ConventionsError, match="not UTF-8"):
        vxpng.conventions(path)
    with pytest.raises(vxpng.ConventionsError, match="cannot read"):
        vxpng.conventions(tmp_path)


@pytest.mark.parametrize("overrides, message", [
    ({"lenght_unit": "m"}, "keyword argument: unknown convention 'lenght_unit'"),
    ({"length_unit": 1.0}, "keyword argument: length_unit: expected a string, got float"),
    ({"depth_unit": "cm"}, "depth_unit: 'cm' is not allowed; allowed: 'mm', 'm', '1/mm'"),
])
def test_bad_keywords_are_refused(overrides, message):
    with pytest.raises(vxpng.ConventionsError, match=message) as caught:
        vxpng.conventions(**overrides)
    assert caught.value.filename is None and caught.value.key == next(iter(overrides))


def test_conventions_are_immutable_and_named():
    conv = vxpng.conventions()
    with pytest.raises(AttributeError, match="immutable"):
        conv.length_unit = "m"
    with pytest.raises(AttributeError, match="no convention 'lenght_unit'"):
        conv.lenght_unit
    assert "length_unit='mm'" in repr(conv)


def test_helpers_follow_the_settings():
    cat = vxpng.catalogue()
    for unit in cat.conventions["length_unit"].allowed:
        vxpng.conventions(length_unit=unit).to_metres(1.0)
    for scale in cat.conventions["temperature_scale"].allowed:
        vxpng.conventions(temperature_scale=scale).celsius(1)
    for unit in cat.conventions["depth_unit"].allowed:
        vxpng.conventions(depth_unit=unit).depth_step_metres(2.0)
    conv = vxpng.conventions()
    assert math.isclose(conv.to_metres(40.0), 0.04)
    assert math.isclose(vxpng.conventions(length_unit="um").to_metres(3.0), 3e-6)
    assert math.isclose(conv.celsius(413), 41.3)
    assert vxpng.conventions(temperature_scale="raw").celsius(413) is None
    assert math.isclose(conv.depth_step_metres(0.25), 0.00025)
    assert math.isclose(vxpng.conventions(depth_unit="1/mm").depth_step_metres(4.0), 0.00025)
    tx = cat.field("EXTERNAL_INFO", "tx")
    rx = cat.field("EXTERNAL_INFO", "rx")
    temp = cat.field("ENV_INFO", "ir_temp")
    width = cat.field("IR_SENSOR_INFO", "width")
    for f in (tx, rx, temp, width, cat.field("DISTORTION_INFO", "k1")):
        assert conv.unit(f) == f.unit, f.column
    other = vxpng.conventions(length_unit="m", rotation="euler_xyz_deg", temperature_scale="raw")
    assert [other.unit(f) for f in (tx, rx, temp, width)] == ["m", "deg", "", "px"]
    with pytest.raises(ValueError, match="figure of 0"):
        vxpng.conventions(depth_unit="1/mm").depth_step_metres(0.0)


def test_the_page_lists_every_convention_as_the_catalogue_has_it():
    """docs/conventions.md's table: each convention's name, default and
    allowed values as the record tables give them, in their order."""
    from conftest import SOURCE_DIR
    rows = []
    for line in (SOURCE_DIR / "docs" / "conventions.md").read_text().splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if line.startswith("| `") and len(cells) == 4:
            allowed = tuple(a.strip().strip("`") for a in cells[2].split(","))
            rows.append((cells[0].strip("`"), cells[1].strip('`"'), allowed))
    want = [(c.name, c.default, c.allowed) for c in vxpng.catalogue().conventions.values()]
    assert rows == want
