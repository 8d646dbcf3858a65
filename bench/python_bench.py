"""Times the Python package against its baselines and prints one table.

    bench/python_bench.sh            # builds, writes the workloads, runs this

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_bench.py \
        LIBVXPNG_SO WORKLOAD_DIR [ROUNDS]

For each workload (speckle-1280x1024.png, speckle-4096x4096.png 16-bit;
speckle-640x480-8bit.png) the contenders run alternately, round by round,
so that other load on the machine affects each alike; the table gives the
median time of each and the median of the per-round ratios against the
baseline. Baselines: the C library's load_png_file + free_png_file of the
same file, called through ctypes on libvxpng.so in this same process; for
immeta, imread; for two threads, one thread reading the same files (again
in a child whose loads each stay on the calling thread). Peak
memory is measured in child processes (VmHWM above an interpreter that
has imported numpy and vxpng).
"""

from __future__ import annotations

import ctypes
import os
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

import vxpng


class PngFile(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_ubyte * 56)]


def c_loader(library_path):
    """load_png_file + free_png_file on a path, through the shared library."""
    lib = ctypes.CDLL(library_path)
    libc = ctypes.CDLL(None)
    libc.fopen.restype = ctypes.c_void_p
    libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.fclose.argtypes = [ctypes.c_void_p]
    lib.load_png_file.argtypes = [ctypes.c_void_p, ctypes.POINTER(PngFile)]
    lib.free_png_file.argtypes = [ctypes.POINTER(PngFile)]

    def load(path):
        stream = libc.fopen(os.fsencode(path), b"rb")
        png = PngFile()
        result = lib.load_png_file(stream, ctypes.byref(png))
        libc.fclose(stream)
        lib.free_png_file(ctypes.byref(png))
        if result != 0:
            raise RuntimeError(f"load_png_file: {result}")
    return load


def optional_contenders():
    out = {}
    try:
        import cv2
        cv2.setNumThreads(1)
        out["cv2.imread"] = lambda p: cv2.imread(p, cv2.IMREAD_UNCHANGED)
    except ImportError:
        print("(cv2 not available: install python3-opencv)")
    try:
        from PIL import Image
        out["numpy.asarray(PIL)"] = lambda p: np.asarray(Image.open(p))
    except ImportError:
        print("(PIL not available: install python3-pil)")
    return out


def timed(function, *args):
    start = time.perf_counter()
    function(*args)
    return time.perf_counter() - start


def rounds(contenders, rounds_count):
    """{name: [seconds per round]} running the contenders alternately."""
    times = {name: [] for name in contenders}
    for name, run in contenders.items():  # warm-up: page cache, imports
        run()
    for _ in range(rounds_count):
        for name, run in contenders.items():
            times[name].append(timed(run))
    return times


def row(label, times, baseline):
    base = times[baseline]
    print(f"  {label}")
    for name, values in times.items():
        ratios = [v / b for v, b in zip(values, base)]
        q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
        ratio = ("baseline" if name == baseline
                 else f"{statistics.median(ratios):.2f}x  (IQR {q[0]:.2f}-{q[2]:.2f})")
        print(f"    {name:<24} {statistics.median(values) * 1000:9.2f} ms   {ratio}")


def peak_rss_kib(code):
    """The growth of a child's peak RSS (VmHWM) while it runs code, after it
    has imported numpy and vxpng. (ru_maxrss would not do: a child inherits
    the parent's peak across exec.)"""
    script = ("import re, numpy, vxpng\n"
              "def hwm():\n"
              "    return int(re.search(r'VmHWM:\\s*(\\d+)',\n"
              "                         open('/proc/self/status').read()).group(1))\n"
              "before = hwm()\n"
              f"{code}\n"
              "print(hwm() - before)\n")
    done = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                          text=True)
    return int(done.stdout.split()[-1])


def threads(workdir, count, label):
    """Two threads reading different files against one thread reading them all."""
    files = [os.path.join(workdir, "threads", f"{i}.png") for i in range(8)]

    def one_thread():
        for p in files:
            vxpng.imread(p)

    def two_threads():
        workers = [threading.Thread(target=lambda part=files[i::2]: [vxpng.imread(p) for p in part])
                   for i in range(2)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    print()
    times = rounds({"1 thread": one_thread, "2 threads": two_threads}, count)
    row(label, times, "1 thread")
    gains = [o / t for o, t in zip(times["1 thread"], times["2 threads"])]
    print(f"    throughput of two threads: {statistics.median(gains):.2f}x one thread "
          f"(load average now {os.getloadavg()[0]:.2f})")
    # CPU seconds per wall second: near 2 when both threads run at once,
    # whatever share of the cores the rest of the machine leaves them.
    for name, run in (("1 thread", one_thread), ("2 threads", two_threads)):
        cpu, wall = time.process_time(), time.perf_counter()
        run()
        cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
        print(f"    {name}: {cpu / wall:.2f} CPU seconds per second")


def main():
    library, workdir = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    load_c = c_loader(library)
    others = optional_contenders()
    print(f"vxpng {vxpng.__version__}, numpy {np.__version__}, {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.2f}, {count} rounds")

    workloads = ["speckle-1280x1024.png", "speckle-4096x4096.png", "speckle-640x480-8bit.png"]
    for name in workloads:
        path = os.path.join(workdir, name)
        contenders = {"C load_png_file": lambda p=path: load_c(p),
                      "vxpng.imread": lambda p=path: vxpng.imread(p)}
        for label, run in others.items():
            contenders[label] = lambda p=path, r=run: r(p)
        with vxpng.VxPngFile(path) as f:
            shape, dtype = f.shape, f.dtype
        print()
        times = rounds(contenders, count if "4096" not in name else max(5, count // 3))
        row(f"{name} ({shape[1]}x{shape[0]} {dtype}): imread against the C load and other readers",
            times, "C load_png_file")
        for label in others:
            ratios = [v / o for v, o in zip(times["vxpng.imread"], times[label])]
            print(f"    vxpng.imread / {label}: {statistics.median(ratios):.2f}x")

    path = os.path.join(workdir, "speckle-1280x1024.png")
    print()
    times = rounds({"vxpng.imread": lambda: vxpng.imread(path),
                    "vxpng.immeta": lambda: vxpng.immeta(path)}, count)
    row("speckle-1280x1024.png: immeta against imread", times, "vxpng.imread")
    speedups = [r / m for r, m in zip(times["vxpng.imread"], times["vxpng.immeta"])]
    print(f"    immeta is {statistics.median(speedups):.0f}x faster (median of rounds)")

    threads(workdir, count, "8 files of 1280x1024 16-bit: two threads against one")
    # The same with every load on its calling thread (the decoder's own
    # pipeline off), in a child: how far the GIL's release alone scales.
    env = dict(os.environ, VXPNG_PIPELINE_MIN_BYTES=str(2**64 - 1))
    subprocess.run([sys.executable, __file__, "--threads", workdir, str(count)], env=env,
                   check=True)

    big = os.path.join(workdir, "speckle-4096x4096.png")
    map_kib = 4096 * 4096 * 2 // 1024
    print()
    print("  Peak memory above an interpreter with numpy and vxpng imported (4096x4096 16-bit, map "
          f"{map_kib} KiB):")
    for label, code in [
        ("vxpng.imread", f"a = vxpng.imread({big!r})"),
        ("VxPngFile.asarray + raw", f"f = vxpng.VxPngFile({big!r}); a = f.asarray(); r = f.raw"),
        ("vxpng.immeta", f"m = vxpng.immeta({big!r})"),
    ]:
        kib = peak_rss_kib(code)
        print(f"    {label:<24} {kib:9d} KiB   {kib / map_kib:.2f} maps")


if __name__ == "__main__":
    if sys.argv[1] == "--threads":
        threads(sys.argv[2], int(sys.argv[3]),
                "the same, each load on its calling thread "
                "(VXPNG_PIPELINE_MIN_BYTES above its size)")
    else:
        main()
