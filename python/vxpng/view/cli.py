"""vxpng-view PATH...: serves a capture set to the browser."""

from __future__ import annotations

import argparse
import html
import os
import pathlib
import signal
import sys
import tempfile
import threading
import webbrowser
from typing import List, Optional

from .. import __version__
from ..errors import VxPngError

USAGE_EXIT = 2


def parse(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="vxpng-view", add_help=False,
        description="Look at PNG captures in the browser: a table of the set, each picture "
                    "colour-mapped beside its records.")
    # The same options, in the same words, as the other programs.
    parser.add_argument("-h", "--help", action="help", help="print this help and exit")
    parser.add_argument("--version", action="version", version=f"vxpng-view {__version__}",
                        help="print the library version and exit")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="files, directories (every *.png under them) or glob patterns")
    parser.add_argument("--port", type=int, default=0,
                        help="port to listen on (default: a free one)")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1, this machine only)")
    parser.add_argument("--no-browser", action="store_true",
                        help="only print the address (with its token); open no browser")
    parser.add_argument("--verify", action="store_true",
                        help="also decode every picture (in the background, progress on the "
                             "page): a damaged picture is an error; default: records only")
    parser.add_argument("--verbose", action="store_true", help="log every request on stderr")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error(f"--port: {args.port} is not a port number (0 to 65535)")
    return args


def redirect_page(url: str, directory: str) -> str:
    """Writes a page that forwards to ``url`` into ``directory`` (readable by
    this user alone) and returns its file:// address. The browser is started
    on it, so the token never appears in the browser's command line, which
    other users of the machine can list."""
    os.chmod(directory, 0o700)
    path = os.path.join(directory, "vxpng-view.html")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        target = html.escape(url, quote=True)
        f.write(f'<!doctype html><meta charset="utf-8"><meta http-equiv="refresh" '
                f'content="0;url={target}"><p><a href="{target}">vxpng-view</a></p>\n')
    return pathlib.Path(path).as_uri()


def main(argv: Optional[List[str]] = None) -> int:
    args = parse(argv)
    from .catalog import Catalog
    from .server import ViewServer

    if args.host != "127.0.0.1":
        print(f"vxpng-view: warning: listening on {args.host}, not 127.0.0.1: anyone who can "
              "reach that address and learns the token can read these captures",
              file=sys.stderr)
    try:
        catalog = Catalog(args.paths)
    except (ValueError, VxPngError) as exc:
        print(f"vxpng-view: {exc}", file=sys.stderr)
        return USAGE_EXIT
    try:
        server = ViewServer(catalog, args.host, args.port, verbose=args.verbose)
    except OSError as exc:
        catalog.close()
        print(f"vxpng-view: cannot listen on {args.host}:{args.port}: {exc.strerror or exc}",
              file=sys.stderr)
        return 1
    verification = None
    if args.verify:
        from .verify import Verification
        verification = server.api.verification = Verification(catalog)
    # SIGTERM ends the server as Ctrl-C does, so the private page is removed:
    # it asks the serving loop to stop (from a thread of its own, as the loop
    # runs on this one) rather than raising wherever this thread happens to
    # be. Taken before the address is printed, so a client that has read
    # the address can end the server cleanly at once.
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(
        target=server.shutdown, name="vxpng-view stop", daemon=True).start())
    if verification is not None:
        verification.start()
    url = server.url()
    print(f"vxpng-view: {len(catalog.frame)} files at {url}", flush=True)
    with tempfile.TemporaryDirectory(prefix="vxpng-view.") as private:
        try:
            if not args.no_browser and not webbrowser.open(redirect_page(url, private)):
                print("vxpng-view: no browser could be started; open the address above",
                      file=sys.stderr)
            server.serve_forever()
        except KeyboardInterrupt:
            pass
        finally:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)  # a second one ends it at once
            server.server_close()
            if verification is not None:
                verification.stop()
            if verification is None or verification.finished:
                catalog.close()
            # else the pass still reads below the roots: the system closes them
    if any(t is not threading.current_thread() for t in threading.enumerate()):
        # Work still running (the --verify pass, a connection's decode) may
        # be on native threads, which the interpreter's own exit would wait
        # on or race with: the process ends here, its output written and its
        # private page removed.
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
