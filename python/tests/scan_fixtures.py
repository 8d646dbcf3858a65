"""Capture sets for the scan tests: files made here, hostile record texts."""

from __future__ import annotations

import os
import shutil

import numpy as np

import vxpng
from conftest import SAMPLE, assemble, chunks, plain_png

# DEVICE_INFO (identifier 0, 180 bytes): texts of 21 bytes at these offsets.
DEVICE_TEXT_OFFSETS = (1, 23, 45, 67, 89, 133, 155)
HOSTILE_TEXTS = (
    b'quote " and, comma',
    b"line\nbreak\r\nend",
    b"\x01\x02\x1f ctl \x7f",
    b"\xff\xfe bad \xc3",
    b"caf\xc3\xa9 \xe2\x82\xac",
    b'"',
    b",",
)


# Texts a spreadsheet would run as formulas (OWASP's CSV injection cases).
FORMULA_TEXTS = (
    b"=cmd|' /C calc'!A0",
    b"+1+1",
    b"-2+3",
    b"@SUM(A1:A2)",
    b"\t=1",
    b"\r=1",
    b"=HYPERLINK(\"x\")",
)


def hostile_capture(path: str, texts=HOSTILE_TEXTS) -> None:
    """An annotated PNG whose DEVICE_INFO texts are the given hostile byte
    strings."""
    record = bytearray(180)
    for offset, text in zip(DEVICE_TEXT_OFFSETS, texts):
        record[offset:offset + len(text)] = text
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    parts = []
    for kind, body in chunks(sample):
        if kind == b"vxRC" and body[0] == 0:
            body = bytes([0]) + bytes(record)
        parts.append((kind, body))
    with open(path, "wb") as f:
        f.write(assemble(parts))


def mixed_tree(root: str) -> None:
    """Captures of every kind, nested: full, hostile, no records, damaged,
    not annotated, not a PNG."""
    os.makedirs(os.path.join(root, "a", "deep"))
    os.makedirs(os.path.join(root, "b"))
    shutil.copy(SAMPLE, os.path.join(root, "a", "full.png"))
    hostile_capture(os.path.join(root, "a", "deep", "hostile.png"))
    vxpng.imwrite(os.path.join(root, "b", "bare.png"), np.arange(12, dtype=np.uint16).reshape(3, 4))
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    with open(os.path.join(root, "b", "cut.png"), "wb") as f:
        f.write(sample[: len(sample) // 2])
    plain_png(os.path.join(root, "b", "plain.png"))
    with open(os.path.join(root, "b", "text.PNG"), "w") as f:
        f.write("not a picture\n")
