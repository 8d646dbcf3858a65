"""Runs one call of the Python package under the fault shim (scripts/faults.sh).

    python3 python_call.py imread IN.png | immeta IN.png | imwrite OUT.png FROM.png
                         | annotate IN.png RECORDS_FROM.png OUT.png | update FILE.png

The shim starts counting when the call starts (vxpng_fault_arm) and stops
when it returns (vxpng_fault_disarm), so the interpreter's start-up and
imports and this runner's own digest are left alone. The call's result is
printed as a digest, compared with a run without faults on exit 0. A call
that fails must raise MemoryError, OSError or vxpng.VxPngError: the message
goes to standard error, the same call is made again (the shim fails only
once) and must succeed, showing the interpreter still usable; exit 1.
Any other exception is a fault: exit 3; a second call that fails, exit 4.

The call made again writes its file into $VXPNG_FAULT_RETRY_DIR (under the
same name) when that is set, not over the output: the output is left as the
failed call left it, for the sweep to judge, and the sweep compares the
second call's file with a run without faults on its own.
"""
import ctypes
import hashlib
import json
import os
import shutil
import sys

import numpy
import vxpng

# The package imports its modules at first use: the runner's imports, done
# before the shim counts (as numpy's).
CALLS = (vxpng.imread, vxpng.immeta, vxpng.imwrite, vxpng.annotate, vxpng.update)


def shim(name):
    """Calls the shim's function name; a run without the shim has none."""
    function = getattr(ctypes.CDLL(None), name, None)
    if function is not None:
        function()


def arm():
    shim("vxpng_fault_arm")


def disarm():
    shim("vxpng_fault_disarm")


def output(path, again):
    """Where a call writes path: in the retry directory when made again."""
    retry_dir = os.environ.get("VXPNG_FAULT_RETRY_DIR")
    if again and retry_dir:
        return os.path.join(retry_dir, os.path.basename(path))
    return path


def call(name, args, again=False):
    if name == "imread":
        return vxpng.imread(args[0])
    if name == "immeta":
        return vxpng.immeta(args[0])
    if name == "imwrite":
        out, source = args
        picture = vxpng.imread(source)
        arm()
        return vxpng.imwrite(output(out, again), picture)
    if name == "annotate":
        source, records_from, out = args
        records = vxpng.immeta(records_from)
        arm()
        return vxpng.annotate(source, records, output(out, again))
    if name == "update":
        # In place: made again, on a copy in the retry directory.
        target = output(args[0], again)
        if target != args[0]:
            shutil.copy2(args[0], target)
        import pandas  # noqa: F401  (the runner's import, as numpy's: not the call's)
        arm()
        report = vxpng.update(target, {"DEVICE_INFO.dev_serial": "FAULTS"})
        failed = report[report["outcome"] == "failed"]
        if len(failed):
            raise OSError(failed["error"].iloc[0])
        return list(report["outcome"])
    raise SystemExit("unknown call " + name)


def documented(error):
    """The documented class the error belongs to, with its own class if a subclass."""
    for base in (MemoryError, OSError, vxpng.VxPngError):
        if isinstance(error, base):
            if type(error) is base:
                return base.__name__
            return "%s: %s" % (base.__name__, type(error).__name__)
    return type(error).__name__


def digest(value):
    if isinstance(value, numpy.ndarray):
        return "%s %s %s" % (value.dtype, value.shape, hashlib.sha256(value.tobytes()).hexdigest())
    try:
        return json.dumps(value, sort_keys=True, default=repr)
    except (TypeError, ValueError):
        return repr(value)


def main():
    name, args = sys.argv[1], sys.argv[2:]
    # Programs the runner's imports start (pandas asks `uname -p`) run
    # without the shim: their reports would come before the call's.
    os.environ.pop("LD_PRELOAD", None)
    if name not in ("imwrite", "annotate", "update"):
        arm()
    try:
        try:
            value = call(name, args)
        finally:
            disarm()
        result = digest(value)
    except (MemoryError, OSError, vxpng.VxPngError) as error:
        print("python: %s: %s" % (documented(error), error), file=sys.stderr)
        try:
            call(name, args, again=True)
        except Exception as again:
            print("python: unusable after the failure: %r" % again, file=sys.stderr)
            return 4
        return 1
    except Exception as error:  # any other exception is a fault of its own
        print("python: unexpected %s: %s" % (type(error).__name__, error), file=sys.stderr)
        return 3
    try:
        print(result, flush=True)
    except OSError as error:  # the interpreter's own write of the result failed
        print("python: OSError: writing the result: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
