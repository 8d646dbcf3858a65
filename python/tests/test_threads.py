"""Threads: reading and writing from several threads at once gives what one
thread gives, and the interpreter keeps running while the library works."""

from __future__ import annotations

import os
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vxpng
from conftest import SAMPLE


def test_concurrent_reads_and_writes(tmp_path):
    rng = np.random.default_rng(1)
    paths, arrays = [], []
    for i in range(6):
        array = rng.integers(0, 65535, size=(200 + i, 300), dtype=np.uint16)
        path = tmp_path / f"{i}.png"
        paths.append(path)
        arrays.append(array)
    records = vxpng.immeta(SAMPLE)
    with ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda pa: vxpng.imwrite(pa[0], pa[1], records), zip(paths, arrays)))
        read = list(pool.map(vxpng.imread, paths * 3))
        metas = list(pool.map(vxpng.immeta, paths * 3))
    for i, array in enumerate(read):
        assert np.array_equal(array, arrays[i % len(arrays)])
    assert all(meta == records for meta in metas)


def test_the_gil_is_released_while_decoding(tmp_path):
    # A large map: while one thread decodes it, another thread counts.
    big = np.tile(np.arange(2048, dtype=np.uint16), (2048, 1))
    path = tmp_path / "big.png"
    vxpng.imwrite(path, big)
    done = threading.Event()
    ticks = []

    def count():
        while not done.is_set():
            ticks.append(1)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        for _ in range(3):
            before = len(ticks)
            vxpng.imread(path)
            progressed = len(ticks) - before
            if progressed > 0:
                break
    finally:
        done.set()
        counter.join()
    assert progressed > 0


CHILD = """
import sys, threading, time
import vxpng

path = sys.argv[1]
data = open(path, "rb").read()
calls = [lambda: vxpng.imread(path), lambda: vxpng.imread(data),
         lambda: vxpng.imread_many([path, data]), lambda: vxpng.immeta(path)]

def read_forever(call):
    while True:
        call()

for call in calls + calls[:1]:
    threading.Thread(target=read_forever, args=(call,), daemon=True).start()
time.sleep(0.3)
"""


@pytest.mark.parametrize("parts", [1, 4])
def test_exit_while_daemon_threads_read(tmp_path, parts):
    # At exit, daemon threads in the middle of reads are ended by unwinding
    # their stacks; the interpreter must still exit cleanly, whatever call
    # they were in, with the decoder's pool workers busy on a file's parts
    # too. (One run shows an abort only a few times in a hundred.)
    path = tmp_path / "large.png"
    vxpng.imwrite(path, (np.arange(2048 * 2048) % 65536).astype(np.uint16).reshape(2048, 2048),
                  threads=2, parts=parts)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for _ in range(5):
        done = subprocess.run([sys.executable, "-c", CHILD, str(path)], env=env,
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr


FIRST_USES = """
import sys, threading
import vxpng
assert "numpy" not in sys.modules  # imported at first use
calls = [lambda: vxpng.scan(sys.argv[1]), lambda: vxpng.imread(sys.argv[1]),
         lambda: vxpng.check(sys.argv[1]), lambda: vxpng.immeta(sys.argv[1])]
threads = [threading.Thread(target=calls[i % len(calls)]) for i in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("done")
"""


def test_first_uses_on_many_threads_at_once():
    # The package imports NumPy at first use: threads that make that first
    # use at once (the scan's arrays among them) must not wait on each
    # other's import of it.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", FIRST_USES, str(SAMPLE)], env=env,
                              capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stdout, done.stderr) == (0, "done\n", "")


@pytest.mark.skipif(not hasattr(os, "fork"), reason="fork() is POSIX's")
def test_a_forked_child_reads_parts_on_workers_of_its_own(tmp_path):
    # The decoder's pool workers stay in the parent; a child made by fork()
    # after the parent used them starts its own and reads a file cut into
    # parts (and one without) as the parent does.
    rng = np.random.default_rng(4)
    array = (np.arange(1024 * 768) % 4000 + rng.integers(0, 9, 1024 * 768)).astype(np.uint16)
    array = array.reshape(768, 1024)
    parts, plain = tmp_path / "parts.png", tmp_path / "plain.png"
    vxpng.imwrite(parts, array, threads=2, parts=4)
    vxpng.imwrite(plain, array)
    assert np.array_equal(vxpng.imread(parts), array)
    pid = os.fork()
    if pid == 0:
        ok = False
        try:
            ok = all(np.array_equal(vxpng.imread(source), array)
                     for source in (parts, parts.read_bytes(), plain, parts))
        finally:
            os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
