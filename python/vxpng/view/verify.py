"""The --verify pass of vxpng-view: the set scanned again in the background,
every picture decoded, while the page is served; the page polls its
progress and marks each damaged picture as its batch comes in."""

from __future__ import annotations

import sys
import threading
from typing import Any, Dict, List, Optional

from .catalog import Catalog

# The columns of a verified row the page takes as they come in.
_SHOWN = ("status", "code", "error", "picture_code", "picture_error")


class _Stopped(Exception):
    """Ends a pass the server no longer waits for, between two batches."""


def _cells(columns: Dict[str, Any], name: str) -> List[Any]:
    values = columns[name]
    if isinstance(values, tuple):  # (values, mask of missing cells)
        return [None if m else int(v) for v, m in zip(*values)]
    return list(values)


class Verification:
    """Runs ``catalog.verify()`` on a thread of its own (started by
    ``start``) and keeps what the page is told: the rows verified so far,
    each row's outcome, and whether the pass has ended (or failed)."""

    def __init__(self, catalog: Catalog, batch: int = 64) -> None:
        self.catalog, self.batch = catalog, batch
        self.total = len(catalog.files)
        self.done = 0
        self.finished = False
        self.failure: Optional[str] = None
        self.rows: Dict[str, List[Any]] = {name: [] for name in _SHOWN}
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread: Optional[threading.Thread] = None

    def start(self) -> None:
        self._thread = threading.Thread(target=self._run, name="vxpng-view verify", daemon=True)
        self._thread.start()

    def stop(self) -> None:
        """Ends the pass after the batch it is at (the server is closing);
        does not wait for it."""
        self._stop.set()

    def join(self, timeout: Optional[float] = None) -> None:
        if self._thread is not None:
            self._thread.join(timeout)

    def _progress(self, columns: Dict[str, Any], done: int) -> None:
        if self._stop.is_set():
            raise _Stopped()
        with self._lock:
            for name in _SHOWN:
                self.rows[name] += _cells(columns, name)
            self.done = done

    def _run(self) -> None:
        try:
            self.catalog.verify(self._progress, self.batch)
        except _Stopped:
            pass
        except Exception as exc:  # reported on the page and on stderr, never dropped
            sys.stderr.write(f"vxpng-view: --verify stopped: {type(exc).__name__}: {exc}\n")
            with self._lock:
                self.failure = f"{type(exc).__name__}: {exc}"
        with self._lock:
            self.finished = True

    def state(self, since: int = 0) -> Dict[str, Any]:
        """Progress, and the outcome of the rows from ``since`` on that have
        been verified (as columns named as the scan's)."""
        with self._lock:
            since = max(0, min(since, self.done))
            return {"verify": True, "total": self.total, "done": self.done,
                    "finished": self.finished, "failure": self.failure, "from": since,
                    "rows": {name: values[since:self.done] for name, values in self.rows.items()}}
