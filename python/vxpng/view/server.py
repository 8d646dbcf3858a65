"""The HTTP server of vxpng-view: read-only, GET and HEAD only, every request
checked for the server's own Host, and every /api/ request for the per-run
token, before anything is read. Every reply carries the security headers,
the standard library's own error pages included, and a connection that
stays idle is closed."""

from __future__ import annotations

import gzip
import hmac
import http.server
import os
import secrets
import socket
import sys
import threading
import urllib.parse
from typing import Dict, Optional

from .api import Api, Reply, error_reply
from .catalog import Catalog
from .confine import Refused

STATIC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
STATIC_TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
                ".js": "text/javascript; charset=utf-8", ".png": "image/png",
                ".txt": "text/plain; charset=utf-8"}
# Scripts, styles and data from this server alone; nothing inline, no
# frames, no forms, no plugins.
CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")
SECURITY_HEADERS = {"Content-Security-Policy": CSP, "X-Content-Type-Options": "nosniff",
                    "Referrer-Policy": "no-referrer", "X-Frame-Options": "DENY",
                    "Cross-Origin-Resource-Policy": "same-origin"}
# The header the page sends the token in (from its sessionStorage, which is
# this origin's alone: no cookie, which every port of the host would get).
TOKEN_HEADER = "X-Vxview-Token"


def static_files() -> Dict[str, str]:
    """The page's files by URL path ("/static/app.js"): the package's static
    directory listed once, so no request names anything else."""
    files = {}
    for top, _, names in os.walk(STATIC_DIR):
        for name in names:
            full = os.path.join(top, name)
            rel = os.path.relpath(full, STATIC_DIR).replace(os.sep, "/")
            files["/static/" + rel] = full
    return files


def _busy_reply() -> bytes:
    body = b'{"error":"busy: too many connections at once; try again"}'
    lines = ["HTTP/1.1 503 Service Unavailable", "Content-Type: application/json; charset=utf-8",
             *(f"{name}: {value}" for name, value in SECURITY_HEADERS.items()),
             f"Content-Length: {len(body)}", "Retry-After: 5", "Connection: close"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("ascii") + body


def accepts(header: str, coding: str) -> bool:
    """Whether an Accept-Encoding header takes ``coding``: named, or else
    "*", with a quality above 0 (RFC 9110; no header takes none)."""
    quality = {}
    for item in header.split(","):
        name, *params = (p.strip() for p in item.split(";"))
        q = 1.0
        for param in params:
            key, _, value = param.partition("=")
            if key.strip().lower() == "q":
                try:
                    q = float(value)
                except ValueError:
                    q = 0.0
        quality[name.lower()] = q
    q = quality.get(coding, quality.get("*", 0.0))
    return q > 0


class Slot:
    """One connection's place under the cap on open connections, given back
    exactly once: by the thread that served the connection, or by the
    accept loop when handing it to that thread failed before the thread
    took it (the loop then closes the connection itself)."""

    def __init__(self, places: threading.Semaphore) -> None:
        self._places = places
        self._lock = threading.Lock()
        self._state = "waiting"  # then "serving" (claimed) or "free" (given back)

    def claim(self) -> bool:
        """The serving thread takes the connection; False when the accept
        loop has given it up."""
        with self._lock:
            if self._state != "waiting":
                return False
            self._state = "serving"
            return True

    def abandon(self) -> None:
        """The accept loop gives the connection up: the place goes back,
        unless the serving thread has taken it (which gives it back)."""
        with self._lock:
            if self._state != "waiting":
                return
            self._state = "free"
        self._places.release()

    def release(self) -> None:
        with self._lock:
            if self._state == "free":
                return
            self._state = "free"
        self._places.release()


class ViewServer(http.server.ThreadingHTTPServer):
    """Serves one catalog on (host, port); ``token`` guards every request.
    At most ``max_connections`` connections are served at once (a thread
    each); one more is answered 503 at once and closed."""

    daemon_threads = True
    request_queue_size = 64  # a page's burst of thumbnails waits in the backlog, not in SYN retries
    BUSY = _busy_reply()

    def __init__(self, catalog: Catalog, host: str = "127.0.0.1", port: int = 0,
                 token: Optional[str] = None, verbose: bool = False,
                 idle_timeout: float = 30.0, decode_bytes: int = 1 << 30,
                 max_connections: int = 64) -> None:
        if ":" in host:
            self.address_family = socket.AF_INET6
        super().__init__((host, port), Handler)
        self.api = Api(catalog, decode_bytes=decode_bytes)
        self.idle_timeout = idle_timeout
        self._slots = threading.BoundedSemaphore(max_connections)
        self.token = token or secrets.token_urlsafe(32)
        self.verbose = verbose
        self.static = static_files()
        self.host = host
        self.port = self.server_address[1]
        names = {host, "127.0.0.1", "localhost"}
        if ":" in host:
            names.add(f"[{host}]")
        self.hosts = {f"{name}:{self.port}".lower() for name in names}

    def process_request(self, request, client_address) -> None:
        if not self._slots.acquire(blocking=False):
            try:
                request.sendall(self.BUSY)
                request.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            self.close_request(request)
            return
        slot = Slot(self._slots)
        try:
            thread = threading.Thread(target=self._serve_in_slot,
                                      args=(slot, request, client_address))
            thread.daemon = self.daemon_threads
            thread.start()
        except BaseException:
            # The thread may have begun all the same (an exception while its
            # start was awaited, SIGTERM's among them): the slot goes back once.
            slot.abandon()
            raise

    def _serve_in_slot(self, slot: "Slot", request, client_address) -> None:
        if not slot.claim():
            return  # given up by the accept loop, which closes the connection
        try:
            self.process_request_thread(request, client_address)
        finally:
            slot.release()

    def shutdown_request(self, request) -> None:
        """Closes a connection gently: what the client still sends (the rest
        of a request line that was too long) is read and dropped for up to a
        second, so the close does not reset the connection and lose the
        reply the client has not read yet."""
        try:
            request.shutdown(socket.SHUT_WR)
            request.settimeout(1.0)
            for _ in range(16):
                if not request.recv(1 << 16):
                    break
        except OSError:
            pass
        self.close_request(request)

    def handle_error(self, request, client_address) -> None:
        """A browser that goes away mid-reply (a page left, a thumbnail
        scrolled out of sight) is no fault: noted only with --verbose.
        Anything else is reported on stderr in one line."""
        kind, value = sys.exc_info()[:2]
        if isinstance(value, (BrokenPipeError, ConnectionResetError)):
            if self.verbose:
                sys.stderr.write(f"vxpng-view: {client_address[0]} went away: {value}\n")
            return
        sys.stderr.write(f"vxpng-view: request from {client_address[0]} failed: "
                         f"{kind.__name__ if kind else 'error'}: {value}\n")

    def url(self) -> str:
        host = self.host
        if ":" in host:
            host = f"[{host}]"
        return f"http://{host}:{self.port}/?token={self.token}"


class Handler(http.server.BaseHTTPRequestHandler):
    server: ViewServer
    server_version = "vxpng-view"
    sys_version = ""
    protocol_version = "HTTP/1.1"

    def log_message(self, format: str, *args) -> None:  # noqa: A002 (the base's name)
        if self.server.verbose:
            sys.stderr.write("vxpng-view: %s %s\n" % (self.address_string(), format % args))

    def setup(self) -> None:
        # A connection that sends nothing (or takes nothing) for this long is closed.
        self.timeout = self.server.idle_timeout
        super().setup()

    def send_response(self, code: int, message: Optional[str] = None) -> None:
        # HTTP/0.9 replies have no headers (and the standard library answers
        # a request line it cannot parse as one): every reply here is HTTP/1.x.
        if self.request_version == "HTTP/0.9":
            self.request_version = "HTTP/1.0"
        super().send_response(code, message)
        for name, value in SECURITY_HEADERS.items():
            self.send_header(name, value)

    def send_error(self, code: int, message: Optional[str] = None,
                   explain: Optional[str] = None) -> None:
        """The standard library's refusals (a request line too long, an
        unknown method, a malformed request) as the server's own: JSON, the
        security headers, and the connection closed."""
        self.close_connection = True
        text = message or self.responses.get(code, ("error",))[0]
        self._send(error_reply(code, text.lower() if message is None else text),
                   getattr(self, "command", None) == "HEAD")

    def _send(self, reply: Reply, head: bool) -> None:
        try:
            body = reply.body
            headers = dict(reply.headers)
            if reply.encoding is not None:
                headers["Vary"] = "Accept-Encoding"
                if self._accepts(reply.encoding):
                    headers["Content-Encoding"] = reply.encoding
                elif isinstance(body, bytes):
                    body = gzip.decompress(body)
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.ctype)
            headers.setdefault("Cache-Control", "no-store")
            if isinstance(body, bytes):
                headers["Content-Length"] = str(len(body))
            if self.close_connection:
                headers["Connection"] = "close"
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            if head or body is None:
                return
            if isinstance(body, bytes):
                self.wfile.write(body)
            else:
                for chunk in body:
                    self.wfile.write(chunk)
        finally:
            reply.close()

    def _accepts(self, coding: str) -> bool:
        return accepts(self.headers.get("Accept-Encoding") or "", coding)

    def _refuse(self, status: int, message: str) -> None:
        self._send(error_reply(status, message), self.command == "HEAD")

    def _authorised(self, query: Dict[str, str]) -> bool:
        """The token in the page's header, or in the query (the printed
        address, a script); compared in constant time."""
        token = self.server.token.encode()
        given = self.headers.get(TOKEN_HEADER)
        if given is None:
            given = query.get("token")
        return given is not None and hmac.compare_digest(given.encode(), token)

    def do_GET(self) -> None:
        self._get(head=False)

    def do_HEAD(self) -> None:
        self._get(head=True)

    def _get(self, head: bool) -> None:
        host = (self.headers.get("Host") or "").lower()
        if host not in self.server.hosts:
            return self._refuse(400, "the Host header does not name this server")
        raw_path, _, raw_query = self.path.partition("?")
        try:
            query = dict(urllib.parse.parse_qsl(raw_query, errors="strict"))
        except (ValueError, UnicodeDecodeError):
            return self._refuse(400, "malformed query")
        # Only /api/ serves data. The page and its scripts are served without
        # the token (so a reload works once the page has taken it out of the
        # address), unless a wrong one is given.
        needs_token = raw_path.startswith("/api/") or "token" in query
        if needs_token and not self._authorised(query):
            return self._refuse(403, "this server needs the token of its address")
        try:
            reply = self._route(raw_path, query, head)
        except Refused as exc:
            reply = error_reply(403, f"refused: {exc}")
        except KeyError as exc:
            reply = error_reply(404, f"not served here: {exc.args[0]}")
        except UnicodeDecodeError:
            reply = error_reply(400, "malformed path")
        except Exception as exc:  # a fault of ours: answered and reported, never dropped
            sys.stderr.write(f"vxpng-view: {self.path.partition('?')[0]} failed: "
                             f"{type(exc).__name__}: {exc}\n")
            reply = error_reply(500, f"internal error: {type(exc).__name__}: {exc}")
        self._send(reply, head)

    def _route(self, raw_path: str, query: Dict[str, str], head: bool) -> Reply:
        if raw_path in ("/", "/index.html"):
            return self._static("/static/index.html")
        if raw_path.startswith("/static/"):
            return self._static(raw_path)
        if raw_path.startswith("/api/"):
            route, _, rest = raw_path[len("/api/"):].partition("/")
            return self.server.api.handle(route, rest, query, head, self.headers)
        return error_reply(404, "no such page")

    def _static(self, path: str) -> Reply:
        full = self.server.static.get(path)
        if full is None:
            return error_reply(404, "no such file")
        with open(full, "rb") as f:
            data = f.read()
        ctype = STATIC_TYPES.get(os.path.splitext(full)[1], "application/octet-stream")
        return Reply(200, ctype, data)

    def _not_allowed(self) -> None:
        self.close_connection = True
        reply = error_reply(405, f"{self.command} is not allowed: this server is read-only")
        reply.headers["Allow"] = "GET, HEAD"
        self._send(reply, False)

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_TRACE = do_CONNECT = _not_allowed
