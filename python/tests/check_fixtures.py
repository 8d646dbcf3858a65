"""A fleet of calibrations for the check tests: devices of one model with
realistic values and a small spread, and files with planted faults, each
with the (rule, member) that must find it."""

from __future__ import annotations

import copy
import math
import os
import random
from typing import Callable, Dict, List, Tuple

import numpy as np

import vxpng
from conftest import SAMPLE, damage_picture, plain_png

GOOD = 60
_PICTURE = np.zeros((480, 640), dtype=np.uint16)


def device(i: int, rng: random.Random) -> Dict[str, dict]:
    """The records of device ``i``: the sample's, each calibration member
    spread as a production line spreads it."""
    records = copy.deepcopy(vxpng.immeta(SAMPLE))
    g = rng.gauss
    records["DEVICE_INFO"]["dev_serial"] = f"VX200-{i:06d}"
    records["DEVICE_INFO"]["ldmp_serial"] = f"VXL850-{i:06d}"
    records["VX_PNG_INFO"]["name"] = f"wall-ref-600mm-{i}"
    ir = records["IR_SENSOR_INFO"]
    ir["fx"] = 570.25 + g(0, 0.8)
    ir["fy"] = ir["fx"] * (1 + g(0, 5e-4))
    ir["cx"] = 319.75 + g(0, 1.0)
    ir["cy"] = 241.125 + g(0, 1.0)
    tof = records["TOF_IR_SENSOR_INFO"]
    tof["fx"] = 215.5 + g(0, 0.4)
    tof["fy"] = tof["fx"] * (1 + g(0, 5e-4))
    tof["cx"] = 159.5 + g(0, 0.5)
    tof["cy"] = 119.75 + g(0, 0.5)
    d = records["DISTORTION_INFO"]["disto_data"]
    for key, sigma in (("k1", 0.002), ("k2", 0.005), ("k3", 0.004), ("t1", 5e-5), ("t2", 5e-5)):
        d[key] += g(0, sigma)
    ext = records["EXTERNAL_INFO"]
    for key in ("rx", "ry", "rz"):
        ext[key] += g(0, 3e-4)
    ext["tx"] = -40.0 + g(0, 0.05)
    ext["ty"] += g(0, 0.02)
    ext["tz"] += g(0, 0.02)
    ext["baseline"] = math.sqrt(ext["tx"] ** 2 + ext["ty"] ** 2 + ext["tz"] ** 2)
    records["TOF_ENV_INFO"]["baseline"] = 40.0 + g(0, 0.05)
    records["TOF_ENV_INFO"]["distance"] = 600.0 + g(0, 5)
    env = records["ENV_INFO"]
    env["ir_temp"] = 380 + rng.randrange(60)
    env["ldmp_temp"] = 370 + rng.randrange(60)
    records["DRIVER_INFO"]["ir_exposure"] = 2000 + rng.randrange(2000)
    return records


def _set(record: str, key: str, value) -> Callable[[dict], None]:
    def change(records: dict) -> None:
        node = records[record]
        if key in ("k1", "k2", "k3", "t1", "t2"):
            node = node["disto_data"]
        elif key == "disto_model":
            node = node["DISTO_MODEL_TYPE"]
        node[key] = value
    return change


def _drop(record: str) -> Callable[[dict], None]:
    return lambda records: records.pop(record)


def _aspect(records: dict) -> None:
    records["IR_SENSOR_INFO"]["fy"] = records["IR_SENSOR_INFO"]["fx"] / 1.1


def _short_tx(records: dict) -> None:
    records["EXTERNAL_INFO"]["tx"] = -30.0


def _outlier_fx(records: dict) -> None:
    records["IR_SENSOR_INFO"]["fx"] += 9.0
    records["IR_SENSOR_INFO"]["fy"] += 9.0


# name: (change to a device's records, [(rule, member)] it must give).
RECORD_FAULTS: Dict[str, Tuple[Callable[[dict], None], List[Tuple[str, str]]]] = {
    "outlier-fx": (_outlier_fx, [("fleet.outlier", "IR_SENSOR_INFO.fx"),
                                 ("fleet.outlier", "IR_SENSOR_INFO.fy")]),
    "outlier-k1": (_set("DISTORTION_INFO", "k1", 0.01),
                   [("fleet.outlier", "DISTORTION_INFO.disto_data.k1")]),
    "missing-distortion": (_drop("DISTORTION_INFO"),
                           [("fleet.missing_record", "DISTORTION_INFO")]),
    "missing-device": (_drop("DEVICE_INFO"), [("records.required", "DEVICE_INFO")]),
    "negative-fx": (_set("IR_SENSOR_INFO", "fx", -570.25),
                    [("intrinsics.focal", "IR_SENSOR_INFO.fx")]),
    "nan-fy": (_set("IR_SENSOR_INFO", "fy", None), [("value.finite", "IR_SENSOR_INFO.fy")]),
    "cx-outside": (_set("IR_SENSOR_INFO", "cx", 700.0),
                   [("intrinsics.principal_point", "IR_SENSOR_INFO.cx")]),
    "aspect": (_aspect, [("intrinsics.aspect", "IR_SENSOR_INFO.fx/fy")]),
    "baseline-negative": (_set("EXTERNAL_INFO", "baseline", -40.0),
                          [("extrinsics.baseline", "EXTERNAL_INFO.baseline")]),
    "baseline-tx": (_short_tx, [("extrinsics.baseline_tx", "EXTERNAL_INFO.baseline")]),
    "rotation": (_set("EXTERNAL_INFO", "rx", 0.5),
                 [("extrinsics.rotation", "EXTERNAL_INFO.rx/ry/rz")]),
    "hot": (_set("ENV_INFO", "ir_temp", 2000), [("temperature.range", "ENV_INFO.ir_temp")]),
    "depth-unit": (_set("DATA_INFO", "depth_uint", 0.0),
                   [("data_format.depth_unit", "DATA_INFO.depth_uint")]),
    "no-serial": (_set("DEVICE_INFO", "dev_serial", ""),
                  [("identity.present", "DEVICE_INFO.dev_serial")]),
    "control-text": (_set("DEVICE_INFO", "device", "VX-200\x1b[2J"),
                     [("text.printable", "DEVICE_INFO.device")]),
    "magic": (_set("VX_PNG_INFO", "vxpng_magic", "VXPNX"),
              [("identity.magic", "VX_PNG_INFO.vxpng_magic")]),
    "version": (_set("VX_PNG_INFO", "version", "0.0.0.0"),
                [("identity.version", "VX_PNG_INFO.version")]),
    "model": (_set("DISTORTION_INFO", "disto_model", 2),
              [("distortion.model", "DISTORTION_INFO.DISTO_MODEL_TYPE.disto_model")]),
    "radial": (_set("DISTORTION_INFO", "k2", 3.5),
               [("distortion.radial", "DISTORTION_INFO.disto_data.k2")]),
    "tangential": (_set("DISTORTION_INFO", "t1", 0.2),
                   [("distortion.tangential", "DISTORTION_INFO.disto_data.t1")]),
}

# Files the load itself refuses or finds without records, by file name.
FILE_FAULTS = {
    "picture-size.png": [("picture.size", "width")],
    "truncated.png": [("file.damaged", "")],
    "plain.png": [("file.not_annotated", "")],
    "empty.png": [("file.empty", "")],
    "text.png": [("file.not_png", "")],
}
# Found with --verify only: a picture whose compressed data is damaged.
VERIFY_FAULT = ("damaged-picture.png", [("file.picture", "")])


def make_fleet(root: str) -> Dict[str, List[Tuple[str, str]]]:
    """Writes the fleet under ``root`` (good devices in good/, faults in
    faulty/); returns {path: expected [(rule, member)]} of every file, []
    for a good one. The duplicate serial: faulty/duplicate.png holds the
    serial of good/000.png, so both are named."""
    rng = random.Random(29)
    os.makedirs(os.path.join(root, "good"))
    os.makedirs(os.path.join(root, "faulty"))
    expected: Dict[str, List[Tuple[str, str]]] = {}
    for i in range(GOOD):
        path = os.path.join(root, "good", f"{i:03d}.png")
        vxpng.imwrite(path, _PICTURE, device(i, rng))
        expected[path] = []
    n = GOOD
    for name, (change, found) in RECORD_FAULTS.items():
        records = device(n, rng)
        n += 1
        change(records)
        path = os.path.join(root, "faulty", f"{name}.png")
        vxpng.imwrite(path, _PICTURE, records)
        expected[path] = found
    dup = os.path.join(root, "faulty", "duplicate.png")
    records = device(n, rng)
    n += 1
    records["DEVICE_INFO"]["dev_serial"] = "VX200-000000"
    vxpng.imwrite(dup, _PICTURE, records)
    expected[dup] = [("fleet.duplicate_serial", "DEVICE_INFO.dev_serial")]
    expected[os.path.join(root, "good", "000.png")] = list(expected[dup])
    faulty = os.path.join(root, "faulty")
    vxpng.imwrite(os.path.join(faulty, "picture-size.png"), np.zeros((480, 600), np.uint16),
                  device(n, rng))
    n += 1
    vxpng.imwrite(os.path.join(faulty, "whole.png"), _PICTURE, device(n, rng))
    n += 1
    with open(os.path.join(faulty, "whole.png"), "rb") as f:
        whole = f.read()
    os.remove(os.path.join(faulty, "whole.png"))
    with open(os.path.join(faulty, "truncated.png"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    vxpng.imwrite(os.path.join(faulty, "damaged-picture.png"), _PICTURE, device(n, rng))
    damage_picture(os.path.join(faulty, "damaged-picture.png"))
    expected[os.path.join(faulty, "damaged-picture.png")] = []
    plain_png(os.path.join(faulty, "plain.png"), 16)
    open(os.path.join(faulty, "empty.png"), "wb").close()
    with open(os.path.join(faulty, "text.png"), "w") as f:
        f.write("not a picture\n")
    for name, found in FILE_FAULTS.items():
        expected[os.path.join(faulty, name)] = found
    return expected
