"""Writes synthetic depth frames for bench/depth_bench.py.

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/depth_frames.py OUT_DIR [N]

Writes N frames (default 1000) of each of 640x480 and 1280x720 into
OUT_DIR/plain-WxH/ and OUT_DIR/annotated-WxH/ (000000.png, ...): 16-bit
depth in millimetres of a ray-cast scene seen by a pinhole camera, a floor
plane, a sloped wall and a few spheres, with sensor noise of a few
millimetres growing with distance, zeros where a depth camera gives none
(beyond 8 m, along depth edges, in random blobs), and scene, pose and
noise varying with the frame's seed. The annotated files are written by
vxpng.imwrite with the records of samples/sample.png; the plain files are
the same datastreams without the vxHD and vxRC chunks, so that both hold
the same image data, compressed by the library's own encoder.
"""

from __future__ import annotations

import os
import struct
import sys
import zlib

import numpy as np

import vxpng

SIZES = [(640, 480), (1280, 720)]
MAX_RANGE_MM = 8000.0


def depth_frame(width: int, height: int, seed: int) -> np.ndarray:
    """One (height, width) uint16 depth frame in millimetres."""
    rng = np.random.default_rng(seed)
    f = 0.8 * width                        # focal length in pixels, about 64 degrees across
    u = (np.arange(width) - width / 2 + 0.5) / f
    v = (np.arange(height) - height / 2 + 0.5) / f
    dx, dy = np.meshgrid(u, v)             # ray (dx, dy, 1); y grows downwards
    pitch = rng.uniform(0.05, 0.25)        # camera tilted down a little
    c, s = np.cos(pitch), np.sin(pitch)
    ry, rz = c * dy + s, -s * dy + c       # rays in the world frame, x unchanged
    rx = dx
    far = np.full((height, width), np.inf)

    def hit_plane(normal, offset):
        """Ray parameter t where normal . (t * ray) == offset, for t > 0."""
        denom = normal[0] * rx + normal[1] * ry + normal[2] * rz
        with np.errstate(divide="ignore", invalid="ignore"):
            t = offset / denom
        return np.where((t > 0) & np.isfinite(t), t, np.inf)

    camera_height = rng.uniform(1000, 1600)
    t = np.minimum(far, hit_plane((0.0, 1.0, 0.0), camera_height))         # floor
    yaw = rng.uniform(-0.5, 0.5)
    slope = rng.uniform(-0.3, 0.3)
    wall = np.array([np.sin(yaw), slope, np.cos(yaw)])
    t = np.minimum(t, hit_plane(wall / np.linalg.norm(wall), rng.uniform(2500, 6000)))
    for _ in range(rng.integers(2, 6)):                                   # spheres
        r = rng.uniform(150, 600)
        z = rng.uniform(900, 4500)
        centre = np.array([rng.uniform(-0.6, 0.6) * z, camera_height - r, z])
        b = rx * centre[0] + ry * centre[1] + rz * centre[2]
        a = rx * rx + ry * ry + rz * rz
        disc = b * b - a * (centre @ centre - r * r)
        with np.errstate(invalid="ignore"):
            ts = (b - np.sqrt(disc)) / a
        t = np.minimum(t, np.where((disc > 0) & (ts > 0), ts, np.inf))

    depth = t * rz                                      # distance along the optical axis
    depth = np.where(np.isfinite(depth), depth, 0.0)
    sigma = 1.0 + 1.5e-7 * depth * depth                 # 1 mm near, about 4 mm at 4.5 m
    depth = depth + rng.normal(0.0, 1.0, depth.shape) * sigma
    depth[(depth < 200) | (depth > MAX_RANGE_MM)] = 0
    # Holes: along depth edges (occlusion shadows) and in random blobs.
    edge = np.zeros(depth.shape, dtype=bool)
    edge[:, 1:] = np.abs(np.diff(depth, axis=1)) > 60
    edge[:, 2:] |= edge[:, 1:-1]
    edge[:, 3:] |= edge[:, 1:-2]
    depth[edge & (rng.random(depth.shape) < 0.8)] = 0
    blobs = rng.random((height // 16 + 1, width // 16 + 1)) < 0.02
    blobs = np.kron(blobs, np.ones((16, 16), dtype=bool))[:height, :width]
    depth[blobs & (rng.random(depth.shape) < 0.9)] = 0
    return np.rint(depth).astype(np.uint16)


def without_annotation(png: bytes) -> bytes:
    """The PNG datastream png with its vxHD and vxRC chunks left out."""
    out = [png[:8]]
    at = 8
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        end = at + 12 + length
        if kind not in (b"vxHD", b"vxRC"):
            out.append(png[at:end])
        at = end
    return b"".join(out)


def idat_data(png: bytes) -> bytes:
    """The concatenated IDAT data of png: one zlib stream."""
    out = []
    at = 8
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            out.append(png[at + 8:at + 8 + length])
        at += 12 + length
    return b"".join(out)


def write_frames(out_dir: str, count: int, records: dict) -> None:
    for width, height in SIZES:
        plain = os.path.join(out_dir, f"plain-{width}x{height}")
        annotated = os.path.join(out_dir, f"annotated-{width}x{height}")
        os.makedirs(plain, exist_ok=True)
        os.makedirs(annotated, exist_ok=True)
        for i in range(count):
            name = f"{i:06d}.png"
            path = os.path.join(annotated, name)
            vxpng.imwrite(path, depth_frame(width, height, seed=i), records)
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(plain, name), "wb") as f:
                f.write(without_annotation(data))


def main() -> None:
    out_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    here = os.path.dirname(os.path.abspath(__file__))
    records = vxpng.immeta(os.path.join(here, "..", "samples", "sample.png"))
    write_frames(out_dir, count, records)
    check = os.path.join(out_dir, "plain-640x480", "000000.png")
    with open(check, "rb") as f:
        zlib.decompress(idat_data(f.read()))      # one zlib stream, whole
    assert not vxpng.is_vxpng(check)


if __name__ == "__main__":
    main()
