"""Times reading depth datasets with vxpng against OpenCV and Pillow.

    bench/depth_bench.sh             # builds, writes the frames, runs this

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/depth_bench.py \
        FRAMES_DIR [ROUNDS]

FRAMES_DIR as bench/depth_frames.py writes it. The contenders of each row
run alternately, round by round, so that other load on the machine affects
each alike; a row gives the median time of each contender and the median of
the per-round ratios against the row's baseline, then the table compares
the ratios with their goals. Single-file rows read a batch of 20 files per
round (a different batch each round); stack rows read every 640x480 frame.
vxpng.imread_many and vxpng.imstack are timed when the package has them.
Each contender's process CPU time is shown beside its wall time: on a busy
machine the wall times also hold the waits for a core.

With VXPNG_STAGE_BENCH naming the vxpng_stage_bench program (depth_bench.sh
builds it), the stages of the library's load are timed on the same files:
ISA-L's inflate alone, the de-filter and the page faults, against which the
whole imread and the other readers are set. These compare CPU times, which
hold the same on a busy machine: the stages run on one thread, and so do
OpenCV (held to one thread here) and Pillow.
"""

from __future__ import annotations

import glob
import os
import resource
import statistics
import subprocess
import sys
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import vxpng
from python_bench import peak_rss_kib
from depth_frames import idat_data

BATCH = 20
MIB = 1 << 20


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class Times(dict):
    """{name: [wall seconds per round]}, with .cpu the same in CPU seconds."""

    def __init__(self):
        super().__init__()
        self.cpu = {}


def rounds(contenders, count):
    """Times of contenders(r), {name: callable}, run alternately."""
    times = Times()
    for name, run in contenders(0).items():   # warm-up: page cache, imports
        run()
    for r in range(count):
        for name, run in contenders(r).items():
            cpu, start = cpu_seconds(), time.perf_counter()
            run()
            times.setdefault(name, []).append(time.perf_counter() - start)
            times.cpu.setdefault(name, []).append(cpu_seconds() - cpu)
    return times


def median_ratio(times, name, baseline):
    return statistics.median(v / b for v, b in zip(times[name], times[baseline]))


def show(label, times):
    print(f"  {label}")
    for name, values in times.items():
        cpu = statistics.median(times.cpu[name])
        print(f"    {name:<40} {statistics.median(values) * 1000:9.2f} ms"
              f"   cpu {cpu * 1000:9.2f} ms")


def stages(files, reps):
    """Per-file means, in ms of CPU time, of the library's load stages on
    files, or None without VXPNG_STAGE_BENCH."""
    program = os.environ.get("VXPNG_STAGE_BENCH")
    if not program:
        return None
    out = subprocess.run([program, "--stages", str(reps), *files], check=True,
                         capture_output=True, text=True).stdout
    rows = [[float(v) for v in line.split()[2:]] for line in out.splitlines()
            if line.startswith("stages ")]
    names = ("isal", "zlib", "defilter", "faults", "load_one_thread", "load")
    return {n: statistics.mean(r[i] for r in rows) for i, n in enumerate(names)}


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, ratio, goal, limit):
        """ratio None: not available; limit: the largest ratio that meets
        the goal, None for a row without a goal."""
        if ratio is None:
            self.rows.append((what, "not available", goal, "-"))
        elif limit is None:
            self.rows.append((what, f"{ratio:.2f}", goal, "-"))
        else:
            self.rows.append((what, f"{ratio:.2f}", goal, "met" if ratio <= limit else "NOT met"))

    def print(self):
        print()
        print(f"  {'what':<66} {'ratio':>13}  {'goal':<16} met")
        for what, ratio, goal, met in self.rows:
            print(f"  {what:<66} {ratio:>13}  {goal:<16} {met}")


def single_files(frames, size, count, table, cv2, image):
    files = sorted(glob.glob(os.path.join(frames, f"plain-{size}", "*.png")))

    def batch(r):
        start = (r * BATCH) % max(1, len(files) - BATCH + 1)
        return files[start:start + BATCH]

    contents = {}
    for r in range(count):
        for p in batch(r):
            if p not in contents:
                with open(p, "rb") as f:
                    contents[p] = f.read()

    def paths(r):
        part = batch(r)
        out = {"vxpng.imread(path)": lambda: [vxpng.imread(p) for p in part]}
        if cv2:
            out["cv2.imread(path, IMREAD_UNCHANGED)"] = \
                lambda: [cv2.imread(p, cv2.IMREAD_UNCHANGED) for p in part]
        if image:
            out["numpy.asarray(PIL.Image.open(path))"] = \
                lambda: [np.asarray(image.open(p)) for p in part]
        return out
    print()
    times = rounds(paths, count)
    show(f"{BATCH} plain {size} 16-bit depth PNGs from paths", times)
    cv = median_ratio(times, "vxpng.imread(path)", "cv2.imread(path, IMREAD_UNCHANGED)") \
        if cv2 else None
    pil = median_ratio(times, "vxpng.imread(path)", "numpy.asarray(PIL.Image.open(path))") \
        if image else None
    table.add(f"imread {size} plain / cv2.imread", cv, "at most 0.5", 0.5)
    table.add(f"imread {size} plain / Pillow + numpy.asarray", pil, "at most 0.25", 0.25)
    where_the_time_goes(size, batch(0), count, times, table)

    def memory(r):
        part = batch(r)
        data = [contents[p] for p in part]
        out = {"vxpng.imread(bytes)": lambda: [vxpng.imread(d) for d in data],
               "vxpng.imread(path)": lambda: [vxpng.imread(p) for p in part]}
        if cv2:
            out["cv2.imdecode(bytes)"] = lambda: [
                cv2.imdecode(np.frombuffer(d, np.uint8), cv2.IMREAD_UNCHANGED) for d in data]
        return out
    times = rounds(memory, count)
    show("the same from bytes in memory", times)
    table.add(f"imread(bytes) {size} / cv2.imdecode",
              median_ratio(times, "vxpng.imread(bytes)", "cv2.imdecode(bytes)") if cv2 else None,
              "at most 0.5", 0.5)
    table.add(f"imread(bytes) {size} / imread(path)",
              median_ratio(times, "vxpng.imread(bytes)", "vxpng.imread(path)"),
              "at most 1.05", 1.05)

    # Inflate alone: zlib's, on the same files' IDAT data. ISA-L's inflate,
    # which the library uses, is faster, so this is no lower bound for it.
    idat = [idat_data(contents[p]) for p in files[:BATCH]]
    times = rounds(lambda r: {"zlib.decompress(IDAT data)": lambda: [zlib.decompress(d)
                                                                     for d in idat],
                              "vxpng.imread(bytes)": lambda: [vxpng.imread(contents[p])
                                                              for p in files[:BATCH]]}, count)
    show("inflate alone (zlib) against the whole load, same files", times)
    table.add(f"imread(bytes) {size} / zlib inflate of its IDAT data",
              median_ratio(times, "vxpng.imread(bytes)", "zlib.decompress(IDAT data)"),
              "(none: a bound)", None)


def where_the_time_goes(size, files, count, times, table):
    """The library's stages on the first batch, per frame, against the
    readers' per-frame medians of the rounds just run."""
    stage = stages(files, count)
    if stage is None:
        return

    def per_frame(name):
        return statistics.median(times.cpu[name]) * 1000 / BATCH

    imread = per_frame("vxpng.imread(path)")
    print(f"  where the time goes: ms of CPU time per {size} frame (stages: medians of "
          f"{count} runs in vxpng_stage_bench)")
    for what, ms in (("ISA-L inflate alone of the IDAT data", stage["isal"]),
                     ("zlib inflate alone", stage["zlib"]),
                     ("de-filter alone", stage["defilter"]),
                     ("allocate and first-touch the map", stage["faults"]),
                     ("library load on one thread (C)", stage["load_one_thread"]),
                     ("library load as chosen (C), both threads", stage["load"]),
                     ("vxpng.imread(path), both threads", imread)):
        print(f"    {what:<40} {ms:9.2f} ms")
    table.add(f"CPU: load on one thread {size} / ISA-L inflate alone (the limit)",
              stage["load_one_thread"] / stage["isal"], "(none: a bound)", None)
    for name, label in (("numpy.asarray(PIL.Image.open(path))", "Pillow"),
                        ("cv2.imread(path, IMREAD_UNCHANGED)", "cv2.imread")):
        if name in times:
            table.add(f"CPU: ISA-L inflate alone {size} / {label}",
                      stage["isal"] / per_frame(name), "(none: a bound)", None)
            table.add(f"CPU: load on one thread {size} / {label}",
                      stage["load_one_thread"] / per_frame(name), "(none)", None)


def stacks(frames, count, table, cv2):
    files = sorted(glob.glob(os.path.join(frames, "plain-640x480", "*.png")))
    n = len(files)
    label = f"{n} frames"
    have_stack = hasattr(vxpng, "imstack")
    have_many = hasattr(vxpng, "imread_many")
    stack = np.empty((n, 480, 640), np.uint16)
    pool = ThreadPoolExecutor(2)

    def cv2_loop():
        for i, p in enumerate(files):
            stack[i] = cv2.imread(p, cv2.IMREAD_UNCHANGED)

    def cv2_pool():
        def one(i):
            stack[i] = cv2.imread(files[i], cv2.IMREAD_UNCHANGED)
        list(pool.map(one, range(n)))

    out = {"vxpng.imread loop into a stack": lambda: [stack.__setitem__(i, vxpng.imread(p))
                                                      for i, p in enumerate(files)]}
    if have_stack:
        out["vxpng.imstack"] = lambda: vxpng.imstack(files)
    if have_many:
        out["vxpng.imread_many"] = lambda: vxpng.imread_many(files)
    if cv2:
        out["cv2.imread loop into a stack"] = cv2_loop
        out["cv2.imread, 2-thread ThreadPoolExecutor"] = cv2_pool
    print()
    times = rounds(lambda r: out, max(3, count // 3))
    pool.shutdown()
    show(f"a stack of {label} 640x480", times)
    ok = have_stack and cv2
    table.add(f"imstack of {label} / cv2.imread loop",
              median_ratio(times, "vxpng.imstack", "cv2.imread loop into a stack") if ok else None,
              "at most 0.35", 0.35)
    table.add(f"imstack of {label} / cv2.imread on 2 threads",
              median_ratio(times, "vxpng.imstack", "cv2.imread, 2-thread ThreadPoolExecutor")
              if ok else None, "at most 0.7", 0.7)
    table.add(f"imread loop into a stack of {label} / cv2.imread loop",
              median_ratio(times, "vxpng.imread loop into a stack", "cv2.imread loop into a stack")
              if cv2 else None, "(none)", None)
    table.add(f"imread_many of {label} / imread loop",
              median_ratio(times, "vxpng.imread_many", "vxpng.imread loop into a stack")
              if have_many else None, "(none)", None)

    stack_mib = n * 480 * 640 * 2 / MIB
    if have_stack:
        pattern = files[0][:-10] + "*.png"
        extra = peak_rss_kib(f"import glob; files = sorted(glob.glob({pattern!r}))\n"
                             "s = vxpng.imstack(files)") / 1024 - stack_mib
        table.rows.append((f"peak memory of imstack, {label}, above the stack "
                           f"({stack_mib:.0f} MiB)", f"{extra:+.1f} MiB",
                           "at most 64 MiB", "met" if extra <= 64 else "NOT met"))
    else:
        table.add(f"peak memory of imstack, {label}, above the stack", None, "at most 64 MiB", 0)


def main():
    frames = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    try:
        import cv2
        cv2.setNumThreads(1)
    except ImportError:
        cv2 = None
        print("(cv2 not available: install python3-opencv)")
    try:
        from PIL import Image as image
    except ImportError:
        image = None
        print("(PIL not available: install python3-pil)")
    n = len(glob.glob(os.path.join(frames, "plain-640x480", "*.png")))
    print(f"vxpng {vxpng.__version__}, numpy {np.__version__}, {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.2f}, {count} rounds, {n} frames of each size")
    table = Table()
    for size in ("640x480", "1280x720"):
        single_files(frames, size, count, table, cv2, image)
    stacks(frames, count, table, cv2)
    table.print()


if __name__ == "__main__":
    main()
