"""The viewer's bounds: decodes share a memory budget, HEAD decodes nothing,
idle connections are closed, and every reply, the standard library's own
error pages included, carries the security headers."""

from __future__ import annotations

import json
import shutil
import socket
import struct
import threading
import time

import pytest

from vxpng.view import api
from vxpng.view.api import Busy, DecodeBudget, decode_cost
from conftest import SAMPLE
from view_fixtures import key_of, make_set, request, serving


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    top = make_set(tmp_path_factory.mktemp("limits"))
    with serving([top], idle_timeout=0.5) as server:
        yield server, top


def ihdr(width, height, depth, color):
    return b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR" + struct.pack(">IIBB", width, height, depth, color)


def test_decode_cost_from_the_header():
    cases = [("16-bit grey", ihdr(640, 480, 16, 0), 640 * 480 * 2),
             ("8-bit RGBA", ihdr(10, 10, 8, 6), 10 * 10 * 4),
             ("palette, one index each", ihdr(10, 10, 4, 3), 10 * 10),
             ("grey+alpha 16", ihdr(3, 3, 16, 4), 3 * 3 * 4),
             ("an unknown colour type counts 4 channels", ihdr(2, 2, 8, 9), 2 * 2 * 4),
             ("largest header", ihdr(2**31 - 1, 2**31 - 1, 16, 6), (2**31 - 1) ** 2 * 8)]
    for name, header, samples in cases:
        assert decode_cost(header, 1000) == 1000 + 2 * samples, name
    for header in (b"", b"\x89PNG\r\n\x1a\n", b"\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT" + bytes(10)):
        assert decode_cost(header, 77) == 77


def test_budget_holds_decodes_to_its_bytes():
    budget = DecodeBudget(100, wait=0.2)
    first = budget.take(60)
    with pytest.raises(Busy, match="60 MiB|0 MiB"):
        budget.take(60)
    first()
    first()  # a second release gives nothing back twice
    assert budget.used == 0
    huge = budget.take(10**12)  # larger than the budget: runs alone
    assert budget.used == 100
    waiter = threading.Thread(target=lambda: budget.take(1)())
    waiter.start()
    time.sleep(0.05)
    assert waiter.is_alive()
    huge()
    waiter.join(5)
    assert not waiter.is_alive() and budget.used == 0 and budget.peak == 100


def test_concurrent_decodes_stay_in_the_budget(tmp_path):
    for i in range(6):
        shutil.copy(SAMPLE, tmp_path / f"c{i}.png")
    one = decode_cost(SAMPLE.read_bytes()[:26], SAMPLE.stat().st_size)
    # Room for two pictures at once.
    with serving([tmp_path], decode_bytes=2 * one) as server:
        results = []

        def fetch(i):
            key = key_of(server, f"c{i}.png")
            results.append(request(server, f"/api/samples/{key}")[0])

        threads = [threading.Thread(target=fetch, args=(i % 6,)) for i in range(18)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert results == [200] * 18
        # Each reply gives its share back just after its last byte is sent.
        deadline = time.monotonic() + 10
        while server.api.budget.used and time.monotonic() < deadline:
            time.sleep(0.01)
        assert 0 < server.api.budget.peak <= 2 * one and server.api.budget.used == 0
        # A budget that stays spent: the request is answered 503, not held.
        server.api.budget.wait = 0.1
        held = server.api.budget.take(2 * one)
        try:
            status, headers, body = request(server, f"/api/raw/{key_of(server, 'c0.png')}")
        finally:
            held()
        assert status == 503 and headers["Retry-After"] == "5"
        assert json.loads(body)["error"].startswith("busy: ")


def test_head_decodes_nothing(site, monkeypatch):
    server, _ = site
    decoded = []
    real_load, real_records = api.load, api._vxpng.read_records
    monkeypatch.setattr(api, "load", lambda *a, **k: decoded.append(a) or real_load(*a, **k))
    monkeypatch.setattr(api._vxpng, "read_records",
                        lambda *a, **k: decoded.append(a) or real_records(*a, **k))
    key = key_of(server, "b-small.png")
    for route in ("samples", "raw", "document", "info", "thumb"):
        status, headers, body = request(server, f"/api/{route}/{key}?map=grey", "HEAD")
        assert (status, body) == (200, b""), route
        assert "default-src 'none'" in headers["Content-Security-Policy"]
    assert decoded == []
    # HEAD still looks the file up: a key the set has not is 404.
    assert request(server, "/api/samples/999", "HEAD")[0] == 404
    assert request(server, f"/api/samples/{key}")[0] == 200 and len(decoded) == 1


def raw_exchange(server, data, wait=10.0):
    """The bytes the server answers ``data`` with, up to its close."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=wait) as s:
        s.sendall(data)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return reply
            reply += chunk


def test_idle_connections_are_closed(site):
    server, _ = site
    start = time.monotonic()
    assert raw_exchange(server, b"") == b""  # the server closes a silent connection
    # And a kept-alive one once its request is answered.
    host = f"Host: 127.0.0.1:{server.port}\r\n".encode()
    reply = raw_exchange(server, b"GET /api/colormaps?token=" + server.token.encode() +
                         b" HTTP/1.1\r\n" + host + b"\r\n")
    assert reply.startswith(b"HTTP/1.1 200 ")
    assert time.monotonic() - start < 8


def test_error_pages_of_the_standard_library_carry_the_headers(site):
    server, _ = site
    host = f"Host: 127.0.0.1:{server.port}\r\n".encode()
    cases = [("request line too long", b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n", 414),
             ("unknown method", b"BREW / HTTP/1.1\r\n" + host + b"\r\n", 501),
             ("malformed request line", b"GET / x HTTP/1.1\r\n" + host + b"\r\n", 400),
             ("bad version", b"GET / HTTP/9.9\r\n" + host + b"\r\n", 505),
             ("no version (HTTP/0.9)", b"GET /\r\n\r\n", 400),
             ("header line too long", b"GET / HTTP/1.1\r\nX: " + b"a" * 70000 + b"\r\n\r\n", 431)]
    for name, data, status in cases:
        reply = raw_exchange(server, data)
        head, _, body = reply.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        assert lines[0].split(" ")[1] == str(status), (name, lines[0])
        headers = dict(line.split(": ", 1) for line in lines[1:])
        assert "default-src 'none'" in headers["Content-Security-Policy"], name
        assert headers["X-Content-Type-Options"] == "nosniff", name
        assert headers["Content-Type"].startswith("application/json"), name
        assert json.loads(body)["error"], name


def test_connections_beyond_the_cap_are_answered_busy(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "a.png")
    with serving([tmp_path], max_connections=3, idle_timeout=2.0) as server:
        idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(3)]
        try:
            deadline = time.monotonic() + 10  # all three accepted, each holding a thread
            while server._slots._value and time.monotonic() < deadline:
                time.sleep(0.01)
            reply = raw_exchange(server, b"")
            assert reply.startswith(b"HTTP/1.1 503 ")
            head, _, body = reply.partition(b"\r\n\r\n")
            assert b"X-Content-Type-Options: nosniff" in head and json.loads(body)["error"]
        finally:
            for s in idle:
                s.close()
        # Their threads end: served again.
        deadline = time.monotonic() + 10
        while request(server, "/api/set")[0] != 200:
            assert time.monotonic() < deadline
            time.sleep(0.05)


@pytest.mark.parametrize("thread_began", [True, False])
def test_an_interrupted_hand_over_gives_the_place_back_once(tmp_path, monkeypatch, thread_began):
    """A signal (SIGTERM, Ctrl-C) can interrupt the accept loop while it
    starts a connection's thread: the thread may have begun and served the
    connection (it gives the place back), or not (the loop does, and the
    thread, beginning late, leaves the connection alone). Either way the
    place under the cap goes back exactly once."""
    faults = []
    monkeypatch.setattr(threading, "excepthook", lambda args: faults.append(args.exc_value))
    begun = []
    real_start = threading.Thread.start

    def interrupted_start(thread):
        if thread_began:
            real_start(thread)
            thread.join()  # served to its end first
        begun.append(thread)
        raise KeyboardInterrupt

    with serving([tmp_path], max_connections=2) as server:
        ours, theirs = socket.socketpair()
        theirs.sendall(b"GET /static/index.html HTTP/1.1\r\nHost: x\r\n\r\n")
        theirs.shutdown(socket.SHUT_WR)  # one request only
        with monkeypatch.context() as patch:
            patch.setattr(threading.Thread, "start", interrupted_start)
            with pytest.raises(KeyboardInterrupt):
                server.process_request(ours, ("127.0.0.1", 0))
        server.shutdown_request(ours)  # as the accept loop does on its way out
        if not thread_began:
            real_start(begun[0])  # the thread begins after the loop gave up
            begun[0].join()
        answer = theirs.recv(1 << 16)
        assert answer.startswith(b"HTTP/1.1 400 ") == thread_began, answer
        assert faults == [] and server._slots._value == 2
        theirs.close()
