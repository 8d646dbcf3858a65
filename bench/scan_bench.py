"""Timing for bench/scan.sh: vxpng-scan and vxpng.scan against their
baselines, each goal as a ratio measured within one run.

    scan_bench.py BUILD WORKLOAD ROUNDS

Each comparison runs its two sides alternately, ROUNDS times after one
warm-up run each (warm cache), and compares the medians. Wall times; peak
memory is the child's maximum resident set size.
"""

from __future__ import annotations

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build, work, rounds = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
scan_tool = os.path.join(build, "src", "vxpng-scan")
vxpng_tool = os.path.join(build, "src", "vxpng")
decode_only = os.path.join(build, "bench", "vxpng_decode_only")
ten = os.path.join(work, "ten")
batch = os.path.join(work, "batch")
ten_count = sum(len(files) for _, _, files in os.walk(ten))
batch_count = len(os.listdir(batch))


def run(command, cwd=None):
    """Wall seconds and peak RSS (KiB) of one shell command."""
    start = time.perf_counter()
    process = subprocess.Popen(command, shell=True, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        raise SystemExit(f"failed ({status}): {command}")
    return wall, usage.ru_maxrss


def pair(a, b):
    """Medians of alternating runs of two callables returning seconds."""
    a(), b()
    ta, tb = [], []
    for _ in range(rounds):
        ta.append(a())
        tb.append(b())
    return statistics.median(ta), statistics.median(tb)


def shell(command, cwd=None):
    return lambda: run(command, cwd)[0]


rows = []

# 1. Records only, 2 threads, against one vxpng process per file (xargs -P 2).
#    vxpng writes two files beside each input, so its loop runs on a copy of
#    the 200-file set in a scratch folder (outputs removed between runs);
#    the ratio compares files per second.
loop_dir = tempfile.mkdtemp(prefix="vxpng-scan-bench-")
try:
    shutil.copytree(batch, os.path.join(loop_dir, "b"))

    def vxpng_loop():
        for name in os.listdir(os.path.join(loop_dir, "b")):
            if not name.endswith(".png"):
                os.unlink(os.path.join(loop_dir, "b", name))
        return run(f"ls b/*.png | xargs -P 2 -n 1 {vxpng_tool} >/dev/null", cwd=loop_dir)[0]

    scan_s, loop_s = pair(shell(f"{scan_tool} -j 2 {ten}"), vxpng_loop)
finally:
    shutil.rmtree(loop_dir)
scan_rate = ten_count / scan_s
loop_rate = batch_count / loop_s
rows.append(("records-only scan, -j 2, 10,000 files", f"{scan_rate:,.0f} files/s",
             ">= 10,000 files/s"))
rows.append(("  against the vxpng loop (xargs -P 2)",
             f"{scan_rate / loop_rate:.1f}x ({loop_rate:,.0f} files/s)", ">= 50x"))

# 2. --verify on the 200-file set against the decode-only loop (xargs -P 2).
verify_s, decode_s = pair(
    shell(f"{scan_tool} -j 2 --verify {batch}"),
    shell(f"ls {batch}/*.png | xargs -P 2 -I{{}} {decode_only} {{}} /dev/null"))
rows.append(("--verify, 200 files, against decode-only loop",
             f"{verify_s / decode_s:.2f}x the time", "<= 0.5x"))

# 3. --verify: -j 2 against -j 1 (the 10,000 files).
j1_s, j2_s = pair(shell(f"{scan_tool} -j 1 --verify {ten}"),
                  shell(f"{scan_tool} -j 2 --verify {ten}"))
rows.append(("--verify, -j 2 against -j 1, 10,000 files", f"{j1_s / j2_s:.2f}x faster", ">= 1.7x"))

# 4. Peak memory over 10,000 files (the larger of the two modes).
peak = max(run(f"{scan_tool} -j 2 {ten}")[1], run(f"{scan_tool} -j 2 --verify {ten}")[1])
rows.append(("peak memory, 10,000 files", f"{peak / 1024:.1f} MiB", "< 64 MiB"))

# 5. vxpng.scan (in this process, GIL released) against vxpng-scan --format csv.
import vxpng  # noqa: E402


def python_scan():
    start = time.perf_counter()
    frame = vxpng.scan(ten, jobs=2)
    assert len(frame) == ten_count
    return time.perf_counter() - start


py_s, csv_s = pair(python_scan, shell(f"{scan_tool} -j 2 --format csv {ten}"))
rows.append(("vxpng.scan against vxpng-scan --format csv", f"{py_s / csv_s:.2f}x the time",
             "<= 1.2x"))

# exiftool, the reference users know, when Debian's package is installed.
if shutil.which("exiftool"):
    ex_s = statistics.median(run(f"exiftool -j -r {ten}")[0] for _ in range(max(1, rounds // 2)))
    rows.append(("exiftool -j -r, 10,000 files", f"{ten_count / ex_s:,.0f} files/s", "(reference)"))

print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}, {rounds} rounds, "
      f"{ten_count} + {batch_count} files")
print()
print("| what | measured | goal |")
print("|---|---|---|")
for what, measured, goal in rows:
    print(f"| {what} | {measured} | {goal} |")
