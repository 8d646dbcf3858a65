"""The viewer's catalog against the plain scan of the same set, in one run:
what opening every file below its root's descriptor costs at start.

    PYTHONPATH=build/python /usr/bin/python3 bench/view_catalog_bench.py [FILES] [ROUNDS]

Writes FILES (default 10,000) small annotated captures to a temporary
directory, then alternates ``vxpng.scan`` of it plus a stat of each file
(what the catalog did when it read by name) with ``Catalog`` of it, ROUNDS
(default 7) times each, and prints both medians and their ratio. Times
nothing against a limit.
"""

from __future__ import annotations

import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

import vxpng
from vxpng.view.catalog import Catalog

FILES = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.png")


def by_name(top):
    frame = vxpng.scan(top)
    return frame, [os.stat(p).st_size for p in frame["path"]]


def main():
    work = tempfile.mkdtemp(prefix="vxpng-view-catalog-bench.")
    try:
        records = vxpng.immeta(SAMPLE)
        depth = np.random.default_rng(7).integers(400, 4000, (48, 64), dtype=np.uint16)
        for i in range(FILES):
            sub = os.path.join(work, f"d{i // 1000:02d}")
            os.makedirs(sub, exist_ok=True)
            vxpng.imwrite(os.path.join(sub, f"c{i:05d}.png"), depth, records)
        plain, confined = [], []
        for _ in range(ROUNDS):
            start = time.perf_counter()
            by_name(work)
            plain.append(time.perf_counter() - start)
            start = time.perf_counter()
            Catalog([work]).close()
            confined.append(time.perf_counter() - start)
        a, b = statistics.median(plain), statistics.median(confined)
        print(f"{FILES} files, median of {ROUNDS} alternating runs: scan by name {a:.3f} s, "
              f"catalog below the root's descriptor {b:.3f} s, ratio {b / a:.2f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
