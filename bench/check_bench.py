"""Timing for bench/check.sh: vxpng-check against vxpng-scan, and the rules
over a frame of 100,000 rows, each goal as a figure measured in one run.

    check_bench.py BUILD WORKLOAD ROUNDS

Both tools run records only with -j 2, pinned to the same two cores when
taskset is there, alternately ROUNDS times after one warm-up run each
(warm cache); the medians are compared. Wall times. The package's modules
are compiled to bytecode first, as pip and dpkg compile an installed
vxpng, so the check starts as an installed one does (PYTHONDONTWRITEBYTECODE
would otherwise leave every run compiling them from source).
"""

from __future__ import annotations

import compileall
import os
import shutil
import statistics
import subprocess
import sys
import time

build, work, rounds = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(source, "python", "tests"))
os.environ.setdefault("VXPNG_SOURCE_DIR", source)

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import vxpng  # noqa: E402
from check_fixtures import device  # noqa: E402
import vxpng.checking  # noqa: E402
from vxpng.checking import load_settings, run_rules  # noqa: E402
from vxpng.checking.table import from_frame  # noqa: E402

FILES, FOLDERS = 10_000, 50
compileall.compile_dir(os.path.join(build, "python", "vxpng"), quiet=1)
scan_tool = os.path.join(build, "src", "vxpng-scan")
check_tool = os.path.join(build, "python", "vxpng-check")


def write_workload() -> None:
    """10,000 devices of one model; every 1,000th with fx 2% off."""
    import random

    if os.path.exists(os.path.join(work, "complete")):
        return
    print(f"writing the workload to {work} (once)")
    shutil.rmtree(work, ignore_errors=True)
    rng = random.Random(2029)
    picture = np.zeros((480, 640), dtype=np.uint16)
    for i in range(FILES):
        folder = os.path.join(work, f"{i % FOLDERS:02d}")
        os.makedirs(folder, exist_ok=True)
        records = device(i, rng)
        if i % 1000 == 999:
            records["IR_SENSOR_INFO"]["fx"] *= 1.02
        vxpng.imwrite(os.path.join(folder, f"{i:05d}.png"), picture, records)
    open(os.path.join(work, "complete"), "w").close()


def run(command) -> float:
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if done.returncode not in (0, 1):
        raise SystemExit(f"failed ({done.returncode}): {command}: {done.stderr.decode()}")
    return wall


def pair(a, b):
    run(a), run(b)
    ta, tb = [], []
    for _ in range(rounds):
        ta.append(run(a))
        tb.append(run(b))
    return statistics.median(ta), statistics.median(tb)


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


write_workload()
pin = ["taskset", "-c", "0,1"] if shutil.which("taskset") else []
# Pinned: the two tools on the same two cores and nothing else. Free: both
# with -j 2 on the whole machine, where the check's start-up (NumPy, the
# rules) runs beside its scan on a third core.
scan_s, check_s = pair([*pin, scan_tool, "-j", "2", work],
                       [*pin, sys.executable, check_tool, "-j", "2", work])
scan_rate, check_rate = FILES / scan_s, FILES / check_s
free_scan_s, free_check_s = pair([scan_tool, "-j", "2", work],
                                 [sys.executable, check_tool, "-j", "2", work])
# The fixed start of each: one file, pinned as above.
one = os.path.join(work, "00", "00000.png")
scan_one_s, check_one_s = pair([*pin, scan_tool, "-j", "2", one],
                               [*pin, sys.executable, check_tool, "-j", "2", one])

# 100,000 rows: the workload's frame ten times over, serials kept distinct.
frame = vxpng.scan(work)
parts = []
for copy in range(10):
    part = frame.copy()
    part["path"] = part["path"] + f"#{copy}"
    for column in ("DEVICE_INFO.dev_serial", "DEVICE_INFO.ldmp_serial"):
        part[column] = part[column] + f"-{copy}"
    parts.append(part)
big = pd.concat(parts, ignore_index=True)
fleet_only = load_settings({"rules": {r: {"enabled": False} for r in vxpng.checking.RULES
                                      if not r.startswith("fleet.")}})
every_rule = load_settings()


def read_frame():
    table = from_frame(big)
    for name in big.columns:
        table.column(name)


table_s = statistics.median(timed(read_frame) for _ in range(rounds))
fleet_s = statistics.median(timed(lambda: run_rules(from_frame(big), fleet_only))
                            for _ in range(rounds))
all_s = statistics.median(timed(lambda: vxpng.check(big)) for _ in range(rounds))

print(f"{'what':<58} {'measured':>16}  goal")
print(f"{'vxpng-scan, records only, -j 2, 10,000 files':<58} {scan_rate:>10.0f} files/s")
print(f"{'vxpng-check, records only, -j 2, 10,000 files':<58} {check_rate:>10.0f} files/s"
      f"  at least 10,000 files/s")
print(f"{'vxpng-check against vxpng-scan (files/s), same 2 cores':<58} "
      f"{check_rate / scan_rate:>15.2f}x  at least 0.7x")
print(f"{'the same, -j 2 each on a machine with free cores':<58} "
      f"{free_scan_s / free_check_s:>15.2f}x  at least 0.7x")
print(f"{'the fixed start: one file, vxpng-scan / vxpng-check':<58} "
      f"{scan_one_s * 1000:>6.0f} / {check_one_s * 1000:.0f} ms")
print(f"{'fleet rules from a frame, 100,000 rows':<58} {fleet_s:>14.3f} s  under 1 s")
print(f"{'  of which the frame into columns, every column':<58} {table_s:>14.3f} s")
print(f"{'vxpng.check of the frame, every rule, 100,000 rows':<58} {all_s:>14.3f} s")
print(f"(medians of {rounds} rounds; pinned to cores 0,1: {'yes' if pin else 'no taskset'})")
