"""The viewer's server over plain HTTP: the refusals (Host, token, keys the
set has not, methods), the token header, and what the endpoints serve
against the package's own readers."""

from __future__ import annotations

import gzip
import http.client
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import vxpng
from vxpng.view.api import PIECE, ThumbCache, json_pieces
from view_fixtures import key_of, make_set, request, serving


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    root = tmp_path_factory.mktemp("view")
    top = make_set(root)
    outside = root / "outside"
    outside.mkdir()
    vxpng.imwrite(outside / "secret.png", np.ones((4, 4), np.uint16))
    (top / "escape.png").symlink_to(outside / "secret.png")
    (top / "escape-dir").symlink_to(outside, target_is_directory=True)
    (top / "notes.txt").write_text("not a capture")
    with serving([top]) as server:
        yield server, top


def test_refusals(site):
    server, _ = site
    port = server.port
    sample = key_of(server, "a-sample.png")
    cases = [
        ("no token", "GET", "/api/set", {"token": False}, 403),
        ("wrong token", "GET", "/api/set", {"token": "x" * 43}, 403),
        ("wrong token in the header", "GET", "/api/set",
         {"token": False, "header": "x" * 43}, 403),
        ("page with a wrong token", "GET", "/", {"token": "x" * 43}, 403),
        ("another host name", "GET", "/api/set", {"host": f"attacker.example:{port}"}, 400),
        ("another port", "GET", "/api/set", {"host": f"127.0.0.1:{port + 1}"}, 400),
        ("no Host", "GET", "/api/set", {"host": " "}, 400),
        ("a name, not a key", "GET", "/api/samples/0/a-sample.png", {}, 404),
        ("dot-dot", "GET", "/api/samples/../../outside/secret.png", {}, 404),
        ("encoded dot-dot", "GET", "/api/samples/%2e%2e%2foutside%2fsecret.png", {}, 404),
        ("a key past the set", "GET", "/api/samples/999", {}, 404),
        ("a negative key", "GET", "/api/samples/-1", {}, 404),
        ("a key with a leading zero", "GET", "/api/samples/01", {}, 404),
        ("a non-ASCII digit key", "GET", "/api/samples/%D9%A1", {}, 404),
        ("symlink out of the root: no key", "GET",
         f"/api/samples/{key_of(server, 'escape.png', True)}", {}, 404),
        ("a file the scan did not list", "GET", "/api/raw/notes.txt", {}, 404),
        ("static traversal", "GET", "/static/../server.py", {}, 404),
        ("unknown endpoint", "GET", f"/api/write/{sample}", {}, 404),
        ("a diff with no second file", "GET", f"/api/diff/{sample}", {}, 404),
        ("a diff with a key past the set", "GET", f"/api/diff/{sample}?with=999", {}, 404),
        ("a diff with a name, not a key", "GET",
         f"/api/diff/{sample}?with=../outside/secret.png", {}, 404),
        ("a diff with a file out of the root", "GET",
         f"/api/diff/{sample}?with={key_of(server, 'escape.png', True)}", {}, 404),
        ("a column that is no record's nor derived", "GET", "/api/column?name=camera.ir.x", {},
         404),
        ("POST", "POST", "/api/set", {}, 405),
        ("PUT", "PUT", f"/api/raw/{sample}", {}, 405),
        ("DELETE", "DELETE", f"/api/raw/{sample}", {}, 405),
    ]
    for name, method, path, options, expected in cases:
        status, headers, body = request(server, path, method, **options)
        assert status == expected, (name, status, body)
        assert "error" in json.loads(body), name
        assert headers["Access-Control-Allow-Origin"] is None, name
        assert "default-src 'none'" in headers["Content-Security-Policy"], name
        if method != "GET":
            assert headers["Allow"] == "GET, HEAD"


def test_token_travels_in_a_header_not_a_cookie(site):
    server, _ = site
    status, headers, body = request(server, "/")
    assert status == 200 and b'<script type="module" src="/static/app.js">' in body
    assert headers["Set-Cookie"] is None
    assert request(server, "/api/set", token=False, header=server.token)[0] == 200
    one_off = server.token[:-1] + ("B" if server.token.endswith("A") else "A")
    assert request(server, "/api/set", token=False, header=one_off)[0] == 403
    # A cookie is no credential.
    cookie = f"vxview-{server.port}={server.token}"
    assert request(server, "/api/set", token=False, cookie=cookie)[0] == 403
    # The page and its scripts hold no data: served without the token, so a
    # reload works once the page has taken the token out of its address.
    for path in ("/", "/static/app.js"):
        assert request(server, path, token=False)[0] == 200, path
    assert request(server, "/favicon.ico", token=False)[0] == 404
    # localhost names the server too; HEAD sends no body.
    assert request(server, "/", host=f"localhost:{server.port}")[0] == 200
    status, headers, body = request(server, "/api/set", method="HEAD")
    assert status == 200 and body == b"" and int(headers["Content-Length"]) > 0


def test_set_rows_and_columns_are_the_scans(site):
    server, top = site
    frame = vxpng.scan(top)
    status, _, body = request(server, "/api/set")
    data = json.loads(body)
    assert status == 200 and data["count"] == len(frame)
    assert data["columns"]["path"] == list(frame["path"])
    # The scan's rows, but the link out of the root is refused, unread.
    escape = list(frame["path"]).index(str(top / "escape.png"))
    assert frame["status"][escape] == "ok"
    assert data["columns"]["status"] == [
        "error" if i == escape else s for i, s in enumerate(frame["status"])]
    assert data["columns"]["error"][escape].startswith("refused: ")
    assert data["columns"]["key"][escape] is None
    assert data["columns"]["width"][:2] == [640, 12]
    # A key is the row's number; URLs carry it, never a name.
    keys = data["columns"]["key"]
    markup = list(frame["path"]).index(str(top / "nested" / "c-markup.png"))
    assert keys[markup] == str(markup)
    # A PNG without annotation shows its size, read from its header.
    plain = list(frame["path"]).index(str(top / "d-plain.png"))
    assert [data["columns"][n][plain] for n in ("width", "height", "bit_depth")] == [32, 32, 8]
    assert data["columns"]["width"][list(frame["path"]).index(str(top / "e-damaged.png"))] is None
    names = [c["name"] for c in data["record_columns"]]
    assert names == [c for c in frame.columns if "." in c]
    status, _, body = request(server, "/api/column?name=IR_SENSOR_INFO.pixel_size")
    assert status == 200 and b"0.003," in body and b"0.0030000" not in body
    assert request(server, "/api/column?name=path")[0] == 404


def test_summary_and_findings_are_sent_packed_only_when_accepted(site):
    server, _ = site
    plain = {path: json.loads(request(server, path)[2]) for path in ("/api/set", "/api/findings")}
    assert plain["/api/findings"]["count"] > 0
    cases = [("gzip", True), ("gzip, deflate, br", True), ("br, *", True), ("GZIP;q=0.5", True),
             ("gzip;q=0", False), ("*;q=0", False), ("identity", False), ("deflate", False),
             ("gzip;q=x", False), ("", False)]
    for path, expected in plain.items():
        for accept, packed in cases:
            status, headers, body = request(server, path, encoding=accept)
            assert status == 200 and headers["Vary"] == "Accept-Encoding", (path, accept)
            assert headers["Content-Encoding"] == ("gzip" if packed else None), (path, accept)
            assert int(headers["Content-Length"]) == len(body)
            assert json.loads(gzip.decompress(body) if packed else body) == expected, accept


def test_json_in_pieces_is_the_whole_text():
    long = [{"row": i, "message": f"fx \u00b5 {i}", "value": i / 3 or None}
            for i in range(PIECE * 2 + 1)]
    cases = [[], {}, [1, 2], list(range(PIECE)), list(range(PIECE + 1)), long,
             {"count": 3, "columns": {"row": list(range(PIECE * 3)), "rule": ["a"] * (PIECE + 7),
                                      "empty": [], "nested": {"x": [None, 1.5, "é"]}}},
             "text", None, 0.1]
    for value in cases:
        assert "".join(json_pieces(value)) == json.dumps(value, separators=(",", ":"))
    for value in ([float("nan")] * (PIECE + 1), {"x": float("inf")}):
        with pytest.raises(ValueError):
            "".join(json_pieces(value))


def test_served_bytes_equal_the_readers(site):
    server, top = site
    for name in ("a-sample.png", "nested/c-markup.png", "d-plain.png"):
        expected = vxpng.imread(top / name)
        key = key_of(server, name)
        status, headers, body = request(server, f"/api/samples/{key}")
        assert status == 200
        shape = tuple(int(n) for n in headers["X-Samples-Shape"].split(","))
        assert shape[:2] == expected.shape and headers["X-Samples-Type"] == str(expected.dtype)
        assert body == expected.astype(expected.dtype.newbyteorder("<")).tobytes()
        with vxpng.VxPngFile(top / name) as f:
            raw = bytes(f.raw)
            document = f.document() if f.annotated else None
        status, headers, body = request(server, f"/api/raw/{key}")
        assert status == 200 and body == raw
        assert '.raw"' in headers["Content-Disposition"]
        status, _, body = request(server, f"/api/document/{key}")
        if document is None:
            assert status == 422 and "annotat" in json.loads(body)["error"]
        else:
            assert status == 200 and body.decode() == document
    status, _, body = request(server, f"/api/samples/{key_of(server, 'e-damaged.png')}")
    assert status == 422 and "cannot read" in json.loads(body)["error"]


def test_records_tree_and_thumbnail(site, tmp_path):
    server, top = site
    status, _, body = request(server, f"/api/info/{key_of(server, 'b-small.png')}")
    tree = json.loads(body)["records"]
    assert [n["name"] for n in tree if n["kind"] == "record"] == \
        ["VX_PNG_INFO", "IR_SENSOR_INFO", "ENV_INFO"]
    records = len(vxpng.catalogue().records)
    assert len(tree) == records and sum(n["kind"] == "missing" for n in tree) == records - 3
    sample = key_of(server, "a-sample.png")
    for _ in range(2):  # made, then from the cache
        status, headers, body = request(server, f"/api/thumb/{sample}?map=turbo")
        assert status == 200 and headers["Content-Type"] == "image/png"
        assert vxpng.imread(body).shape == (72, 96, 3)
    assert request(server, f"/api/thumb/{sample}?map=jet")[0] == 400


def test_thumbnail_cache_keeps_to_its_bytes():
    cache = ThumbCache(capacity=100)
    for i in range(5):
        cache.put(("k", str(i)), bytes(30))
        cache.get(("k", "0"))  # the oldest, kept by being used
    assert cache.size <= 100
    assert cache.get(("k", "0")) is not None and cache.get(("k", "1")) is None
    cache.put(("big", ""), bytes(500))  # larger than the cap: not kept
    assert cache.size <= 100


def test_serving_writes_nothing(site):
    server, top = site
    before = sorted((p, p.lstat().st_mtime_ns) for p in top.rglob("*"))
    for name in ("a-sample.png", "b-small.png"):
        request(server, f"/api/document/{key_of(server, name)}")
        request(server, f"/api/raw/{key_of(server, name)}")
    assert sorted((p, p.lstat().st_mtime_ns) for p in top.rglob("*")) == before


def run_cli(*args, browser="false"):
    """The command in a child process; BROWSER names the program webbrowser
    starts (``echo`` prints the address it was given)."""
    return subprocess.Popen([sys.executable, "-m", "vxpng.view", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, BROWSER=browser))


def test_command_line(tmp_path):
    top = make_set(tmp_path)
    process = run_cli("--no-browser", "--host", "localhost", str(top / "a-sample.png"),
                      str(top / "*.png"))
    try:
        line = process.stdout.readline()
        assert line.startswith("vxpng-view: 6 files at http://localhost:"), line
        url = line.split(" at ")[1].strip()
        port = int(url.split(":")[2].split("/")[0])
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        connection.request("GET", "/api/set?" + url.split("?")[1],
                           headers={"Host": f"localhost:{port}"})
        rows = json.loads(connection.getresponse().read())
        # The file given twice is two rows, each with its own key.
        assert rows["columns"]["key"][:2] == ["0", "1"]
        assert rows["columns"]["path"][0] == rows["columns"]["path"][1]
    finally:
        process.terminate()
        _, err = process.communicate(timeout=30)
    assert "warning: listening on localhost" in err
    # Without --no-browser the browser is started on a private page that
    # forwards to the address: the token is not in its command line.
    process = run_cli(str(top), browser="echo")
    try:
        url = process.stdout.readline().split(" at ")[1].strip()
        opened = process.stdout.readline().strip()
        assert opened.startswith("file:///") and url.split("token=")[1] not in opened
        page = opened[len("file://"):]
        assert f"url={url}" in open(page).read()
    finally:
        process.terminate()
        process.communicate(timeout=30)
    assert process.returncode == 0 and not os.path.exists(page)
    bad = run_cli("--port", "70000", str(top))
    _, err = bad.communicate(timeout=30)
    assert bad.returncode == 2 and "not a port number" in err


def test_browser_gets_the_token_through_a_private_file(tmp_path):
    from vxpng.view.cli import redirect_page
    url = "http://127.0.0.1:8000/?token=abc&x=<1>"
    uri = redirect_page(url, str(tmp_path))
    path = tmp_path / "vxpng-view.html"
    assert uri == path.as_uri() and "abc" not in uri
    assert (path.stat().st_mode & 0o777, tmp_path.stat().st_mode & 0o777) == (0o600, 0o700)
    assert 'url=http://127.0.0.1:8000/?token=abc&amp;x=&lt;1&gt;"' in path.read_text()
