"""Shared by the camera tests: the sample's records, an isolated conventions
setting, and records with one member changed."""

from __future__ import annotations

import copy

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE

RECORDS = vxpng.immeta(SAMPLE)


@pytest.fixture(autouse=True)
def no_user_conventions(monkeypatch, tmp_path):
    """No test sees the user's own conventions file."""
    monkeypatch.delenv("VXPNG_CONVENTIONS", raising=False)
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))


def changed(path, value, records=None):
    """A deep copy of the sample's records with the member at "RECORD.a.b"
    set to ``value`` (the record itself left out when ``value`` is
    ``DELETE`` and the path names a record)."""
    out = copy.deepcopy(RECORDS if records is None else records)
    keys = path.split(".")
    node = out
    for key in keys[:-1]:
        node = node[key]
    if value is DELETE:
        del node[keys[-1]]
    else:
        node[keys[-1]] = value
    return out


DELETE = object()


def f32(values):
    """Each value rounded to the nearest 32-bit float, back as float64."""
    return np.asarray(values, dtype=np.float64).astype(np.float32).astype(np.float64)
