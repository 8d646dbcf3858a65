"""Compares PNG codecs on depth-camera pictures, time and size.

    bench/codec_bench.sh                      # builds, then runs this
    PYTHONPATH=bench /usr/bin/python3 bench/codec_bench.py LIBRARY [ROUNDS] [SIZES] [TABLES]

LIBRARY is the vxpng_codec_bench module (bench/codec_lib.cpp): vxpng's
encoder at each level, on one thread and on two (two parts), the encoder
the library had before (the baseline, at its default level), libpng and
libspng at their defaults, and the decoders and inflate-alone floors. OpenCV
(held to one thread) and Pillow come from their Python packages. SIZES, e.g.
"640x480,1280x1024", limits the depth and speckle sizes ("all": the four);
TABLES is encode, decode or both (the default); DECODE_ONLY=1 in the
environment means decode (the decode tables on vxpng's default file). The
output names the cores the run may use (bench/codec_bench.sh's CORES pins
it with taskset) and the load average at its start and end.

Workloads: 16-bit depth frames (bench/depth_frames.py's scene) and 16-bit
speckle references (tools/speckle_pattern.cpp) at four sizes, an 8-bit
photo-like RGB picture and its 8-bit grey. The contenders of a table run
alternately, round by round, so that other load on the machine affects each
alike. Encode rows give the median time, the median of per-round time
ratios against the baseline and against OpenCV's default, and the size
against OpenCV's default. Decode rows time each reader on the file vxpng
writes by default and give the ratio against the faster of ISA-L and
libdeflate inflating that file's zlib stream alone; vxpng's rows also
decode the file its two-thread encode writes (two parts), and give their
CPU time (the process's, every thread's) against vxpng's one-thread decode
of the same file: on one thread, on two at any size (the pipeline, or the
parts at once), and by the library's default. Every encoder's file is
first checked to decode to the input in libpng, Pillow and OpenCV, and
every vxpng decode to the input. Run it under `taskset -c 0,1` for a
two-core figure (the decoder's pool takes its size from the process's
cores).
"""

from __future__ import annotations

import ctypes
import io
import os
import statistics
import struct
import sys
import time
import types

import numpy as np

try:
    import cv2
except ImportError:  # the comparison runs without it, with fewer rows
    cv2 = None
try:
    from PIL import Image
except ImportError:
    Image = None

SIZES = [(640, 480), (1280, 1024), (2048, 1536), (4096, 4096)]
P = ctypes.c_void_p
SZ = ctypes.c_size_t
BASELINE = "baseline (previous vxpng, level 1)"
# The one-thread decode's goal, as a multiple of the faster of ISA-L and
# libdeflate inflating the same stream alone.
DECODE_GOAL = 1.15


def load_library(path):
    lib = ctypes.CDLL(path)
    for name in ("cb_vxpng_encode", "cb_baseline_encode", "cb_libpng_encode", "cb_spng_encode",
                 "cb_inflate"):
        getattr(lib, name).restype = SZ
    u8, u32 = ctypes.c_uint8, ctypes.c_uint32
    picture = [P, u32, u32, u8, u8]
    lib.cb_vxpng_encode.argtypes = picture + [ctypes.c_int, u32, u32, P, SZ]
    lib.cb_baseline_encode.argtypes = picture + [ctypes.c_int, P, SZ]
    for name in ("cb_libpng_encode", "cb_spng_encode"):
        getattr(lib, name).argtypes = picture + [P, SZ]
    lib.cb_vxpng_decode.argtypes = [P, SZ, P, SZ, ctypes.c_int]
    lib.cb_libpng_decode.argtypes = [P, SZ, P, SZ]
    lib.cb_spng_decode.argtypes = [P, SZ, P, SZ]
    lib.cb_inflate.argtypes = [ctypes.c_int, P, SZ, P, SZ]
    lib.cb_speckle.argtypes = [ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint64, P]
    return lib


def depth_frame(width, height):
    # depth_frames imports vxpng, which this comparison does not need.
    sys.modules.setdefault("vxpng", types.ModuleType("vxpng"))
    from depth_frames import depth_frame as frame
    return frame(width, height, seed=7)


def photo(width, height):
    """A photo-like RGB picture: smooth shading, edges, texture, noise."""
    rng = np.random.default_rng(3)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    img = np.zeros((height, width, 3))
    img[..., 0] = 120 + 80 * np.sin(x / 97.0) * np.cos(y / 143.0)
    img[..., 1] = 100 + 60 * np.cos((x + y) / 211.0)
    img[..., 2] = 90 + 50 * np.sin(np.hypot(x - width / 2, y - height / 3) / 40.0)
    for _ in range(25):
        cx, cy, r = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(20, 160)
        inside = (x - cx) ** 2 + (y - cy) ** 2 < r * r
        img[inside] = img[inside] * 0.5 + rng.uniform(0, 255, 3) * 0.5
    img += rng.normal(0, 3, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def workloads(lib, sizes):
    for w, h in sizes:
        yield f"depth {w}x{h}", depth_frame(w, h)
    for w, h in sizes:
        sp = np.empty((h, w), np.uint16)
        lib.cb_speckle(w, h, 5, sp.ctypes.data)
        yield f"speckle {w}x{h}", sp
    rgb = photo(1280, 1024)
    yield "photo 1280x1024 RGB8", rgb
    yield "photo 1280x1024 grey8", (rgb.astype(np.uint16).sum(axis=2) // 3).astype(np.uint8)


def layout(a):
    """(width, height, bit depth, colour type) of a map."""
    h, w = a.shape[:2]
    channels = 1 if a.ndim == 2 else a.shape[2]
    return w, h, 8 * a.itemsize, {1: 0, 3: 2, 4: 6}[channels]


def idat_stream(png):
    out, at = [], 8
    while at < len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            out.append(png[at + 8:at + 8 + n])
        at += 12 + n
    return b"".join(out)


class Buffers:
    def __init__(self, size):
        self.out = np.empty(size, np.uint8)
        self.dec = np.empty(size, np.uint8)


def encoders(lib, a, buf):
    w, h, depth, ct = layout(a)
    src = a.ctypes.data
    out, cap = buf.out.ctypes.data, buf.out.size

    def grab(n):
        return buf.out[:n].tobytes() if n else None

    def vx(level, threads):
        return lambda: grab(lib.cb_vxpng_encode(src, w, h, depth, ct, level, threads, threads,
                                                out, cap))

    enc = {BASELINE: lambda: grab(lib.cb_baseline_encode(src, w, h, depth, ct, 1, out, cap))}
    # Level 3 (zlib's 9 beside the own coder) takes seconds on large noisy
    # frames: timed up to 4 MiB pictures.
    for level in range(4 if a.nbytes <= 4 << 20 else 3):
        enc[f"vxpng level {level}"] = vx(level, 1)
    enc["vxpng level 1, 2 threads"] = vx(1, 2)
    enc["vxpng level 0, 2 threads"] = vx(0, 2)
    if cv2 is not None:
        bgr = a[..., ::-1] if a.ndim == 3 else a
        enc["OpenCV default"] = lambda: cv2.imencode(".png", bgr)[1].tobytes()
    enc["libpng default"] = lambda: grab(lib.cb_libpng_encode(src, w, h, depth, ct, out, cap))
    enc["libspng default"] = lambda: grab(lib.cb_spng_encode(src, w, h, depth, ct, out, cap))
    if Image is not None and (depth == 8 or a.ndim == 2):
        def pil():
            f = io.BytesIO()
            (Image.fromarray(a, "I;16") if depth == 16 else Image.fromarray(a)).save(f, "PNG")
            return f.getvalue()
        enc["Pillow default"] = pil
    return enc


def check(name, png, a, lib, buf):
    """Every reader gets a back from png."""
    w, h, depth, ct = layout(a)
    want = a.astype("<u2").tobytes() if depth == 16 else a.tobytes()
    assert lib.cb_libpng_decode(png, len(png), buf.dec.ctypes.data, buf.dec.size) == 0, name
    assert buf.dec[:len(want)].tobytes() == want, f"{name}: libpng reads other samples"
    if cv2 is not None:
        got = cv2.imdecode(np.frombuffer(png, np.uint8), cv2.IMREAD_UNCHANGED)
        got = got[..., ::-1] if got.ndim == 3 else got
        assert np.array_equal(got, a), f"{name}: OpenCV reads other samples"
    if Image is not None and (depth == 8 or a.ndim == 2):
        got = np.asarray(Image.open(io.BytesIO(png)))
        assert np.array_equal(got.astype(a.dtype), a), f"{name}: Pillow reads other samples"


def rounds(contenders, count, cpu=None):
    """Wall times per contender, round by round; CPU times (the process's,
    all its threads) into cpu when given."""
    times = {}
    for run in contenders.values():
        run()
    for _ in range(count):
        for name, run in contenders.items():
            used = time.process_time()
            start = time.perf_counter()
            run()
            times.setdefault(name, []).append(time.perf_counter() - start)
            if cpu is not None:
                cpu.setdefault(name, []).append(time.process_time() - used)
    return times


def ratio(times, name, base):
    return statistics.median(v / b for v, b in zip(times[name], times[base]))


def encode_table(label, a, lib, buf, count):
    enc = encoders(lib, a, buf)
    files = {name: run() for name, run in enc.items()}
    for name, png in files.items():
        check(name, png, a, lib, buf)
    times = rounds(enc, count)
    base = BASELINE
    ref = "OpenCV default" if "OpenCV default" in files else "libpng default"
    print(f"  encode {label} ({a.nbytes / 2**20:.1f} MiB):"
          f" time / baseline, time / {ref}, size / {ref}")
    for name in enc:
        print(f"    {name:36s} {statistics.median(times[name]) * 1e3:9.2f} ms"
              f"  {ratio(times, name, base):6.3f}  {ratio(times, name, ref):6.3f}"
              f"   size {len(files[name]) / len(files[ref]):6.3f}  ({len(files[name])} bytes)")
    return files


def decode_table(label, a, png, parts_png, lib, buf, count):
    """The decoders on png (one zlib stream) and vxpng on parts_png (the
    same picture in two parts), wall time against the inflate floor and
    CPU time against vxpng's one-thread decode of the same file."""
    n, dec, cap = len(png), buf.dec.ctypes.data, buf.dec.size
    stream = idat_stream(png)
    dec_list = {}
    if lib.cb_has_libdeflate():
        dec_list["libdeflate inflate alone"] = lambda: lib.cb_inflate(1, stream, len(stream), dec,
                                                                      cap)
    dec_list["ISA-L inflate alone"] = lambda: lib.cb_inflate(0, stream, len(stream), dec, cap)
    dec_list["zlib inflate alone"] = lambda: lib.cb_inflate(2, stream, len(stream), dec, cap)
    dec_list["vxpng, 1 thread"] = lambda: lib.cb_vxpng_decode(png, n, dec, cap, 1)
    dec_list["vxpng, 2 threads (pipeline)"] = lambda: lib.cb_vxpng_decode(png, n, dec, cap, 2)
    dec_list["vxpng, default"] = lambda: lib.cb_vxpng_decode(png, n, dec, cap, 0)
    pn = len(parts_png)
    dec_list["vxpng parts, 1 thread"] = lambda: lib.cb_vxpng_decode(parts_png, pn, dec, cap, 1)
    dec_list["vxpng parts, 2 threads"] = lambda: lib.cb_vxpng_decode(parts_png, pn, dec, cap, 2)
    dec_list["vxpng parts, default"] = lambda: lib.cb_vxpng_decode(parts_png, pn, dec, cap, 0)
    dec_list["libpng"] = lambda: lib.cb_libpng_decode(png, n, dec, cap)
    dec_list["libspng"] = lambda: lib.cb_spng_decode(png, n, dec, cap)
    if cv2 is not None:
        arr = np.frombuffer(png, np.uint8)
        dec_list["OpenCV"] = lambda: cv2.imdecode(arr, cv2.IMREAD_UNCHANGED)
    if Image is not None:
        dec_list["Pillow"] = lambda: np.asarray(Image.open(io.BytesIO(png)))
    for name in ("ISA-L inflate alone", "zlib inflate alone", "libdeflate inflate alone"):
        if name in dec_list:
            assert dec_list[name](), f"{name} failed on the stream"
    for name in [k for k in dec_list if k.startswith("vxpng")]:
        assert dec_list[name]() == 0, f"{name} failed"
        _, _, depth, _ = layout(a)
        want = a.astype("<u2").tobytes() if depth == 16 else a.tobytes()
        assert buf.dec[:len(want)].tobytes() == want, f"{name} reads other samples"
    cpu = {}
    times = rounds(dec_list, count, cpu)
    floors = [k for k in ("ISA-L inflate alone", "libdeflate inflate alone") if k in times]
    floor = min(floors, key=lambda k: statistics.median(times[k]))
    print(f"  decode {label}: time / {floor}, CPU time / vxpng's one-thread decode of the file")
    for name in dec_list:
        line = (f"    {name:36s} {statistics.median(times[name]) * 1e3:9.2f} ms"
                f"  {ratio(times, name, floor):6.3f}")
        if name.startswith("vxpng"):
            one = "vxpng parts, 1 thread" if name.startswith("vxpng parts") else "vxpng, 1 thread"
            line += f"   CPU {ratio(cpu, name, one):6.3f}"
        print(line)
    return floor, ratio(times, "vxpng, 1 thread", floor)


def main():
    lib = load_library(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sizes = SIZES
    if len(sys.argv) > 3 and sys.argv[3] not in ("", "all"):
        sizes = [tuple(int(v) for v in s.split("x")) for s in sys.argv[3].split(",")]
    tables = sys.argv[4] if len(sys.argv) > 4 else "both"
    if os.environ.get("DECODE_ONLY") == "1":
        tables = "decode"
    if tables not in ("encode", "decode", "both"):
        sys.exit(f"codec_bench.py: TABLES is encode, decode or both, not {tables!r}")
    if cv2 is not None:
        cv2.setNumThreads(1)
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    usable = sorted(os.sched_getaffinity(0))
    print(f"{os.cpu_count()} cores, this run on {len(usable)}"
          f" ({','.join(map(str, usable))}), load average {load}, "
          f"{count} rounds; OpenCV {cv2.__version__ if cv2 else 'missing'}, "
          f"Pillow {Image.__version__ if Image else 'missing'}, "
          f"libdeflate {'present' if lib.cb_has_libdeflate() else 'missing'}")
    buf = Buffers(80 << 20)
    goals = []
    for label, a in workloads(lib, sizes):
        print(label)
        names = ("vxpng level 1", "vxpng level 1, 2 threads")
        if tables == "decode":
            enc = encoders(lib, a, buf)
            files = {name: enc[name]() for name in names}
            for name, png in files.items():
                check(name, png, a, lib, buf)
        else:
            files = encode_table(label, a, lib, buf, count)
        if tables != "encode":
            goals.append((label,) + decode_table(label + ", vxpng's default file", a,
                                                 files[names[0]], files[names[1]], lib, buf,
                                                 count))
        print(flush=True)
    if goals:
        print(f"one-thread decode / the faster inflate alone (goal: at most {DECODE_GOAL}):")
    for label, floor, r in goals:
        print(f"    {label:28s} {r:6.3f}  {'met' if r <= DECODE_GOAL else 'not met'}"
              f"  ({floor.split()[0]} the faster)")
    print(f"load average at the end: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
