"""Times vxpng-edit, exiftool, the I/O floor of an in-place edit and
vxpng-diff on the same file sets; run by bench/edit_bench.sh.

Every timed run gets a fresh copy of the set (the copy is not timed) and
writes a value it has not written before, so that every file is really
rewritten. Figures are the best of the rounds, as ratios in one run.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import time


def fresh_set(sample, directory, count):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for i in range(count):
        shutil.copyfile(sample, os.path.join(directory, f"cal-{i:05}.png"))
    return sorted(os.path.join(directory, n) for n in os.listdir(directory))


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.perf_counter() - start


def best(rounds, make, run):
    times = []
    for r in range(rounds):
        files = make()
        times.append(run(files, r))
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="200 2000")
    parser.add_argument("--exiftool-files", type=int, default=200,
                        help="files exiftool edits at most (its rate is steady)")
    args = parser.parse_args()
    edit = os.path.join(args.build, "src", "vxpng-edit")
    diff = os.path.join(args.build, "src", "vxpng-diff")
    floor = os.path.join(args.build, "bench", "vxpng_replace_floor")
    exiftool = shutil.which("exiftool")
    jobs = str(os.cpu_count() or 1)
    set_dir = os.path.join(args.work, "set")
    print(f"vxpng-edit benchmark: sample-sized files ({os.path.getsize(args.sample)} bytes), "
          f"best of {args.rounds}, {jobs} threads where threaded")
    print(f"{'files':>6} {'what':<44} {'seconds':>8} {'files/s':>9} {'ratio':>8}")
    for size in [int(s) for s in args.sizes.split()]:
        def make():
            return fresh_set(args.sample, set_dir, size)

        t_edit = best(args.rounds, make, lambda files, r: timed(
            [edit, "-j", jobs, "--set", f"DEVICE_INFO.dev_serial=BENCH-{r}", *files]))
        t_edit1 = best(args.rounds, make, lambda files, r: timed(
            [edit, "-j", "1", "--set", f"DEVICE_INFO.dev_serial=BENCH-{r}", *files]))
        t_floor = best(args.rounds, make, lambda files, r: timed([floor, jobs, *files]))
        t_floor1 = best(args.rounds, make, lambda files, r: timed([floor, "1", *files]))
        rows = [("vxpng-edit --set (one member)", t_edit, None),
                ("I/O floor: copy, fsync, rename", t_floor, None),
                ("  vxpng-edit / floor (goal: at most 2.0x)", t_edit, t_edit / t_floor),
                ("vxpng-edit -j 1", t_edit1, None),
                ("I/O floor, 1 thread", t_floor1, None),
                ("  vxpng-edit -j 1 / floor 1 thread", t_edit1, t_edit1 / t_floor1)]
        if exiftool:
            # exiftool is slow: one round on at most --exiftool-files gives its rate.
            count = min(size, args.exiftool_files)
            files = fresh_set(args.sample, set_dir, count)
            t_exif = timed([exiftool, "-q", "-overwrite_original", "-Comment=bench", *files])
            rate = count / t_exif
            rows.append((f"exiftool -Comment= ({count} files)", t_exif * size / count, None))
            rows.append(("  vxpng-edit / exiftool, files/s (goal: 30x)", t_edit,
                         (size / t_edit) / rate))
        else:
            rows.append(("exiftool: not installed (scripts/deps.sh bench)", float("nan"), None))
        files = make()
        t_diff = best(args.rounds, lambda: files, lambda f, r: timed_diff(diff, f))
        rows.append(("vxpng-diff --against, records (goal: 5,000/s)", t_diff, None))
        for what, seconds, ratio in rows:
            rate = size / seconds if seconds == seconds else float("nan")
            ratio_text = f"{ratio:7.2f}x" if ratio is not None else ""
            print(f"{size:>6} {what:<44} {seconds:8.3f} {rate:9.0f} {ratio_text:>8}")
    shutil.rmtree(set_dir, ignore_errors=True)


def timed_diff(diff, files):
    start = time.perf_counter()
    done = subprocess.run([diff, "--against", files[0], *files], stdout=subprocess.DEVNULL)
    if done.returncode not in (0, 1):
        raise SystemExit("vxpng-diff failed")
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
