"""Times the camera's work against its peers, in one run:

    PYTHONPATH=build/python /usr/bin/python3 bench/camera_bench.py [ROUNDS] [FILES]

1. vxpng.points on a 1280x720 depth map against Open3D's
   PointCloud.create_from_depth_image plus np.asarray of its points (goal:
   at most 1.0x);
2. vxpng.write_ply of 1 million points against Open3D's write_point_cloud
   in binary (goal: at most 1.0x);
3. vxpng-camera over FILES (default 10,000) annotated files, records only,
   on 2 cores (goal: at least 5,000 files/s).

The contenders of a row run alternately, round by round, so that other load
on the machine affects each alike; each row gives the median time of each
and the median of the per-round ratios. Needs python3-open3d for the two
ratios (the files/s figure without it). Everything is written to a
temporary directory, removed at the end.
"""

from __future__ import annotations

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import vxpng

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.png")


def alternate(contenders, rounds):
    """{name: [seconds per round]} of {name: callable}, run in turn."""
    for run in contenders.values():   # warm-up: imports, page cache
        run()
    times = {name: [] for name in contenders}
    for _ in range(rounds):
        for name, run in contenders.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return times


def report(label, times, ours, theirs, goal):
    print(f"\n  {label}")
    for name, values in times.items():
        print(f"    {name:<58} {statistics.median(values) * 1000:9.2f} ms")
    ratio = statistics.median(a / b for a, b in zip(times[ours], times[theirs]))
    met = "met" if ratio <= goal else "NOT met"
    print(f"    ratio {ratio:.2f} (goal: at most {goal:.1f}): {met}")
    return ratio


def points_row(o3d, rounds):
    rng = np.random.default_rng(1)
    depth = rng.integers(300, 6000, (720, 1280), dtype=np.uint16)
    depth[rng.random(depth.shape) < 0.1] = 0
    cam = vxpng.Camera.from_parameters(1280, 720, [[912.5, 0, 640.25], [0, 911.75, 360.5],
                                                   [0, 0, 1]], depth_scale=1e-3)
    intrinsic = o3d.camera.PinholeCameraIntrinsic(1280, 720, cam.fx, cam.fy, cam.cx, cam.cy)
    image = o3d.geometry.Image(depth)

    def theirs():
        cloud = o3d.geometry.PointCloud.create_from_depth_image(image, intrinsic,
                                                                depth_scale=1000.0,
                                                                depth_trunc=1e9)
        return np.asarray(cloud.points)
    times = alternate({"vxpng.points(depth, camera)": lambda: vxpng.points(depth, cam),
                       "create_from_depth_image + np.asarray(points)": theirs}, rounds)
    return report("points of a 1280x720 depth map (10% zeros)", times,
                  "vxpng.points(depth, camera)", "create_from_depth_image + np.asarray(points)",
                  1.0)


def ply_row(o3d, rounds, work):
    rng = np.random.default_rng(2)
    xyz = rng.normal(0, 1, (1_000_000, 3)).astype(np.float32)
    cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(xyz.astype(np.float64)))
    ours_path, theirs_path = os.path.join(work, "ours.ply"), os.path.join(work, "theirs.ply")
    times = alternate({
        "vxpng.write_ply(path, points)": lambda: vxpng.write_ply(ours_path, xyz),
        "o3d.io.write_point_cloud(path, cloud, write_ascii=False)":
            lambda: o3d.io.write_point_cloud(theirs_path, cloud, write_ascii=False),
    }, rounds)
    return report("write_ply of 1 million points, binary", times, "vxpng.write_ply(path, points)",
                  "o3d.io.write_point_cloud(path, cloud, write_ascii=False)", 1.0)


def command():
    tool = shutil.which("vxpng-camera")
    here = os.environ.get("VXPNG_CAMERA_TOOL")
    if here:
        return [sys.executable, here]
    return [tool] if tool else [sys.executable, "-m", "vxpng.camera_cli"]


def files_row(count, rounds, work):
    records = vxpng.immeta(SAMPLE)
    directory = os.path.join(work, "captures")
    os.mkdir(directory)
    first = os.path.join(directory, "f000000.png")
    vxpng.imwrite(first, np.zeros((1, 1), np.uint16), records)
    paths = [first]
    for i in range(1, count):
        path = os.path.join(directory, f"f{i:06d}.png")
        shutil.copyfile(first, path)
        paths.append(path)
    cores = sorted(os.sched_getaffinity(0))[:2]

    def run(*options):
        done = subprocess.run(command() + list(options) + paths, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(
                                  0, cores), check=False)
        if done.returncode != 0:
            sys.exit(f"camera_bench: vxpng-camera failed: {done.stderr.decode()}")
    printed = "vxpng-camera FILES (OpenCV YAML to standard output)"
    times = alternate({printed: run,
                       "vxpng-camera --to json FILES": lambda: run("--to", "json"),
                       "vxpng-camera --write FILES (NAME.yaml beside each)":
                           lambda: run("--write")}, rounds)
    print(f"\n  vxpng-camera over {count} annotated files, records only, on cores {cores} "
          "(process start included)")
    for name, values in times.items():
        print(f"    {name:<58} {count / statistics.median(values):9.0f} files/s")
    # Writing 10,000 files whole (a temporary file renamed into place) is the
    # file system's speed more than ours: for scale, plain Python doing the
    # same with files of the same size.
    size = os.path.getsize(os.path.join(directory, "f000000.yaml"))

    def plain_files():
        data = b"x" * size
        for path in paths:
            with open(path + ".tmp", "wb") as f:
                f.write(data)
            os.replace(path + ".tmp", path[:-4] + ".plain")
    plain = alternate({"plain": plain_files}, rounds)
    print(f"    {'(for scale) plain Python: write a temporary file, rename':<58} "
          f"{count / statistics.median(plain['plain']):9.0f} files/s")
    rate = count / statistics.median(times[printed])
    print(f"    printed: {rate:.0f} files/s (goal: at least 5000): "
          f"{'met' if rate >= 5000 else 'NOT met'}")
    return rate


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
    try:
        import open3d as o3d
    except ImportError:
        o3d = None
        print("camera_bench: Open3D is not installed (python3-open3d): no ratios, "
              "files/s only")
    work = tempfile.mkdtemp(prefix="vxpng-camerabench.")
    try:
        figures = []
        if o3d is not None:
            figures.append(("points 1280x720 / Open3D create_from_depth_image + np.asarray",
                            f"{points_row(o3d, rounds):.2f}", "at most 1.0"))
            figures.append(("write_ply 1M points / Open3D write_point_cloud (binary)",
                            f"{ply_row(o3d, rounds, work):.2f}", "at most 1.0"))
        figures.append((f"vxpng-camera over {count} files on 2 cores, files/s",
                        f"{files_row(count, max(3, rounds // 3), work):.0f}", "at least 5000"))
        print(f"\n  {'figure':<70} {'value':>8}  goal")
        for what, value, goal in figures:
            print(f"  {what:<70} {value:>8}  {goal}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
