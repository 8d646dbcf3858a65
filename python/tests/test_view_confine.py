"""The viewer serves its roots and nothing else: a file swapped for a link
out of its root while requests run, a file root replaced by a link, links
in the set table, names that are not UTF-8 or hold a backslash; each on
both ways of opening below a root (openat2, and the walk that follows no
link)."""

from __future__ import annotations

import json
import os
import shutil
import threading
import time
import urllib.parse

import numpy as np
import pytest

import vxpng
from vxpng.view import confine
from conftest import SAMPLE
from view_fixtures import key_of, request, serving

SECRET = "OUTSIDE-SECRET"


@pytest.fixture(params=["openat2", "walk"])
def opening(request, monkeypatch):
    """Runs the test with each way of opening below a root."""
    if request.param == "openat2":
        if not confine.use_openat2:
            pytest.skip("this kernel has no openat2")
    else:
        monkeypatch.setattr(confine, "use_openat2", False)
    return request.param


def annotated(path, value, device):
    """A small capture of ``value`` samples whose device text is ``device``."""
    sample = vxpng.immeta(SAMPLE)
    info = {k: sample[k] for k in ("VX_PNG_INFO", "IR_SENSOR_INFO")}
    info["DEVICE_INFO"] = dict(sample["DEVICE_INFO"], device=device)
    vxpng.imwrite(path, np.full((6, 8), value, np.uint16), info)


@pytest.fixture
def outside(tmp_path):
    """A capture outside every root, which no reply may carry."""
    (tmp_path / "outside").mkdir()
    secret = tmp_path / "outside" / "secret.png"
    annotated(secret, 4242, SECRET)
    return secret


def carries_secret(body, secret_samples):
    return SECRET.encode() in body or secret_samples in body


def test_swapping_a_file_for_a_link_out_serves_nothing_of_it(tmp_path, outside, opening):
    root = tmp_path / "root"
    root.mkdir()
    listed = root / "listed.png"
    annotated(listed, 7, "inside")
    keep = root / "keep.bin"  # the listed file's own bytes, under a name the scan skips
    os.link(listed, keep)
    inside_samples = vxpng.imread(listed).astype("<u2").tobytes()
    secret_samples = vxpng.imread(outside).astype("<u2").tobytes()
    stop = threading.Event()
    swaps = [0]

    def swap():
        # Atomic renames: the name always exists, as a file or as a link out.
        while not stop.is_set():
            os.symlink(outside, root / "tmp-link")
            os.rename(root / "tmp-link", listed)
            os.link(keep, root / "tmp-file")
            os.rename(root / "tmp-file", listed)
            swaps[0] += 1

    routes = ("document", "samples", "raw", "info", "thumb")
    with serving([root]) as server:
        key = key_of(server, "listed.png")
        # What each route gives for the listed file: every 200 below must be it.
        inside = {route: request(server, f"/api/{route}/{key}")[2] for route in routes}
        assert inside["samples"] == inside_samples
        replies = []

        def fetch():
            i = 0
            while not stop.is_set():
                route = routes[i % len(routes)]
                replies.append((route, *request(server, f"/api/{route}/{key}")[::2]))
                i += 1

        threads = [threading.Thread(target=swap)] + \
            [threading.Thread(target=fetch) for _ in range(3)]
        for t in threads:
            t.start()
        time.sleep(3)
        stop.set()
        for t in threads:
            t.join()
    statuses = {}
    for route, status, body in replies:
        statuses[status] = statuses.get(status, 0) + 1
        assert not carries_secret(body, secret_samples), (route, status)
        if status == 200:
            assert body == inside[route], route
        if status != 200:
            assert status == 403 and json.loads(body)["error"].startswith("refused: "), \
                (route, status, body)
    # Both sides of the race were met.
    assert swaps[0] > 100 and statuses.get(200) and statuses.get(403), (swaps, statuses)


def test_a_file_root_replaced_by_a_link_is_refused(tmp_path, outside, opening):
    top = tmp_path / "given"
    top.mkdir()
    given = top / "given.png"
    annotated(given, 9, "given")
    with serving([given]) as server:
        key = key_of(server, "given.png")
        routes = ("document", "samples", "raw", "info", "thumb")
        for route in routes:
            assert request(server, f"/api/{route}/{key}")[0] == 200, route
        os.rename(given, top / "given.bak")
        given.symlink_to(outside)
        for route in routes:
            for method in ("GET", "HEAD"):
                status, _, body = request(server, f"/api/{route}/{key}", method)
                assert status == 403, (route, method)
                assert not carries_secret(body, b"\x92\x10" * 48)
        # Not a regular file: refused at once, no read that waits.
        given.unlink()
        os.mkfifo(given)
        assert request(server, f"/api/samples/{key}")[0] == 403
        given.unlink()
        # A file in its place again is served.
        os.rename(top / "given.bak", given)
        assert request(server, f"/api/samples/{key}")[0] == 200


def test_set_table_lists_nothing_outside_the_root(tmp_path, outside, opening):
    root = tmp_path / "root"
    (root / "sub").mkdir(parents=True)
    annotated(root / "sub" / "inner.png", 3, "inner")
    (root / "absolute-out.png").symlink_to(outside)
    (root / "relative-out.png").symlink_to(os.path.join("..", "outside", "secret.png"))
    (root / "relative-in.png").symlink_to(os.path.join("sub", "inner.png"))
    with serving([root]) as server:
        status, _, body = request(server, "/api/set")
        assert status == 200 and SECRET.encode() not in body
        columns = json.loads(body)["columns"]
        device = json.loads(request(server, "/api/column?name=DEVICE_INFO.device")[2])
        assert SECRET not in device["values"]
        rows = {os.path.basename(p): i for i, p in enumerate(columns["path"])}
        # A link that stays in the root is followed by openat2; the walk
        # follows none.
        refused = ["absolute-out.png", "relative-out.png"]
        if opening == "walk":
            refused.append("relative-in.png")
        else:
            assert columns["status"][rows["relative-in.png"]] == "ok"
            assert device["values"][rows["relative-in.png"]] == "inner"
        for name in refused:
            row = rows[name]
            assert columns["status"][row] == "error", name
            assert columns["error"][row].startswith("refused: "), name
            assert [columns[c][row] for c in ("key", "code", "size", "width")] == [None] * 4
            assert device["values"][row] is None
        assert columns["status"][rows["inner.png"]] == "ok"


def test_names_not_utf8_or_with_a_backslash_are_listed_and_served(tmp_path):
    root = os.fsencode(tmp_path)
    names = [b"f15\xff.png", b"back\\slash.png", "caf\u00e9 #1?.png".encode(),
             "\u6df1\u5ea6.png".encode()]
    for i, name in enumerate(names):
        vxpng.imwrite(os.path.join(root, name), np.full((3, 4), i + 1, np.uint16))
    with serving([root]) as server:
        columns = json.loads(request(server, "/api/set")[2])["columns"]
        # Shown with U+FFFD for a byte that is not UTF-8; served by key.
        shown = [os.path.join(root, n).decode("utf-8", "replace") for n in names]
        assert sorted(columns["path"]) == sorted(shown)
        for name in names:
            key = key_of(server, name)
            assert key.isdigit()
            status, _, body = request(server, f"/api/samples/{key}")
            assert status == 200, name
            path = os.fsdecode(os.path.join(root, name))
            assert body == vxpng.imread(path).astype("<u2").tobytes()
            # The download's name: ASCII, and the name itself as UTF-8.
            status, headers, _ = request(server, f"/api/raw/{key}")
            assert status == 200 and headers["Content-Disposition"].isascii()
            utf8 = headers["Content-Disposition"].split("filename*=UTF-8''")[1]
            stem = os.path.splitext(os.fsdecode(name))[0]
            assert urllib.parse.unquote(utf8) == stem.encode("utf-8", "replace").decode() + ".raw"


def test_walk_refuses_every_link_and_odd_components(tmp_path):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "f").write_bytes(b"x")
    (tmp_path / "link").symlink_to(tmp_path / "d")
    fd = os.open(tmp_path, confine.DIR_FLAGS)
    try:
        cases = [((b"link", b"f"), confine.Refused), ((b"d", b".."), confine.Refused),
                 ((b"d/f",), confine.Refused), ((), confine.Refused),
                 ((b"d", b"missing"), FileNotFoundError), ((b"d",), confine.Refused)]
        for use in (True, False):
            if use and not confine.use_openat2:
                continue
            saved, confine.use_openat2 = confine.use_openat2, use
            try:
                for parts, error in cases:
                    with pytest.raises(error):
                        os.close(confine.open_file(fd, parts))
                f = confine.open_file(fd, (b"d", b"f"))
                assert os.read(f, 10) == b"x"
                os.close(f)
            finally:
                confine.use_openat2 = saved
    finally:
        os.close(fd)


def test_a_root_that_cannot_be_opened_gives_rows_that_say_why(tmp_path, monkeypatch):
    locked = tmp_path / "locked"
    locked.mkdir()
    shutil.copy(SAMPLE, locked / "a.png")
    real_open = os.open

    def refusing(path, flags, *args, **kwargs):
        if os.fsencode(path) == os.fsencode(locked):
            raise PermissionError(13, "Permission denied", path)
        return real_open(path, flags, *args, **kwargs)

    monkeypatch.setattr(os, "open", refusing)
    with serving([locked / "a.png"]) as server:
        columns = json.loads(request(server, "/api/set")[2])["columns"]
        assert [columns[c][0] for c in ("status", "error")] == ["error", "Permission denied"]
        assert columns["key"][0] is not None
        status, _, body = request(server, f"/api/samples/{columns['key'][0]}")
        assert status == 404 and "Permission denied" in json.loads(body)["error"]
