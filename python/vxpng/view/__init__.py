"""vxpng-view: a capture set in the browser, served from this machine.

``python3 -m vxpng.view PATH...`` or ``vxpng-view PATH...``; see
:mod:`vxpng.view.cli`. :mod:`vxpng._render`, below this package and the core
package both, holds the colour maps, range and records tree the page and the
notebook preview share."""
