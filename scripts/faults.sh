#!/bin/bash
# Fault injection: runs each scenario below once per injection, making the
# k-th call of one kind fail (k = 1, 1+stride, ...) until a run makes no
# more calls of that kind, and checks every run:
#   - no signal and no hang;
#   - an exit status from the program's documented set (out of memory
#     only as the documented out-of-memory status), with a clear message;
#   - the inputs byte-identical, no file left behind beyond the outputs;
#   - exit 0 only with every output (standard output included) identical
#     to a run without faults;
#   - an output written whole or not at all (ATOMIC) either as it was or
#     identical to a run without faults; for Python, where a failed call is
#     made again, as the failed call left it: the second call writes into a
#     directory of its own, and its file must be identical to a run without
#     faults.
# Counting starts at main (Python: when the call under test starts), see
# tests/faults/fault_shim.c.
#
# usage: scripts/faults.sh [--all | --stride N] [--kinds "malloc new ..."]
#                          [--only NAME] [--caller TEXT] [--verbose]
#   --all        every k (the full sweep); the default tries k = 1 to 8,
#                then every fifth k
#   --kinds      the kinds to inject (default: all of them)
#   --only       run only the scenarios whose name holds NAME
#   --caller     count only calls made from an object whose path holds TEXT
# Builds in $BUILD_DIR (default ./build) when the shim or vxpng_empty_document is missing.
set -u
cd "$(dirname "$0")/.."
root=$PWD
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

stride=5
kinds="malloc calloc realloc new mmap madvise fopen fopen:EMFILE open open:EMFILE fread read
       fwrite fwrite:EPIPE write write:EPIPE fflush fclose close fseek ftell rename fsync"
only=""
caller=""
verbose=0
while [ $# -gt 0 ]; do
  case "$1" in
    --all) stride=1 ;;
    --stride) stride="$2"; shift ;;
    --kinds) kinds="$2"; shift ;;
    --only) only="$2"; shift ;;
    --caller) caller="$2"; shift ;;
    --verbose) verbose=1 ;;
    *) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done

shim="$build/tests/faults/libvxpng_faults.so"
if [ ! -f "$shim" ] || [ ! -x "$build/tools/vxpng_empty_document" ]; then
  BUILD_DIR="$build" ./scripts/build.sh >/dev/null || exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vxpng-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
pool="$work/pool"
mkdir -p "$pool"

# Programs by the name used in the scenarios.
declare -A program=(
  [vxpng]="$build/src/vxpng"
  [vxpng-annotate]="$build/src/annotate/vxpng-annotate"
  [vxpng-scan]="$build/src/vxpng-scan"
  [vxpng-edit]="$build/src/vxpng-edit"
  [vxpng-diff]="$build/src/vxpng-diff"
)
# Documented exit statuses, and those that out of memory may end with.
declare -A statuses=(
  [vxpng]="0 239 240 242 243 245"
  [vxpng-annotate]="0 1"
  [vxpng-scan]="0 1 3"
  [vxpng-edit]="0 1"
  [vxpng-diff]="0 2"
  [python]="0 1"
)
declare -A oom_statuses=(
  [vxpng]="0 242"
  [vxpng-annotate]="0 1"
  [vxpng-scan]="0 1 3"
  [vxpng-edit]="0 1"
  [vxpng-diff]="0 2"
  [python]="0 1"
)
# Filters: a write to standard output that fails with EPIPE means the reader
# has gone; they stop quietly with their usual status, and the output that
# nobody reads is not compared.
declare -A filter=([vxpng-scan]=1)
# What a failed run's message (for the scanner: also an error entry) must look like (extended regex on its
# standard output and standard error together).
declare -A message=(
  [vxpng]='^Access error: -[0-9]+, -[0-9]+$|^vxpng: '
  [vxpng-annotate]='^vxpng-annotate: '
  [vxpng-scan]='^vxpng-scan: |"status":"error"|^[^,]*,error,'
  [vxpng-edit]='^vxpng-edit: |^failed '
  [vxpng-diff]='^vxpng-diff: '
  [python]='^python: (MemoryError|OSError|VxPngError): '
)

# Fixtures, shared by the scenarios.
cp samples/sample.png "$pool/sample.png"
cp samples/sample-records.json "$pool/doc.json"
# Two PNGs without annotation, 32x32: 16-bit grey to annotate, 8-bit RGB
# as the output a run replaces.
/usr/bin/python3 - "$pool" <<'EOF' || exit 1
import os, struct, sys, zlib
def plain(path, depth, colour, channels):
    row = 32 * channels * depth // 8
    rows = b"".join(b"\0" + bytes((x * 37 + y * 11 + 5) & 255 for x in range(row)) for y in range(32))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, depth, colour, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
plain(os.path.join(sys.argv[1], "plain.png"), 16, 0, 1)
plain(os.path.join(sys.argv[1], "out.png"), 8, 2, 3)
EOF
# The document of an image without records: every record given as "".
"$build/tools/vxpng_empty_document" >"$pool/empty.json" || exit 1
"${program[vxpng-annotate]}" "$pool/plain.png" "$pool/empty.json" "$pool/bare.png" || exit 1
# A small tree for the scanner: an annotated and a bare image, a
# subdirectory and a file that is no PNG.
mkdir -p "$pool/tree/sub"
cp "$pool/sample.png" "$pool/tree/a.png"
cp "$pool/bare.png" "$pool/tree/sub/b.png"
echo "not a picture" >"$pool/tree/notes.txt"
# For the editor: a second annotated file, and the scanner's table of the
# sample with one member changed (the run's copies keep the pool's times).
cp "$pool/sample.png" "$pool/copy.png"
(cd "$pool" && "${program[vxpng-scan]}" --format csv sample.png) |
  sed 's/VX200-000137/VX200-FAULTS/' >"$pool/table.csv" || exit 1

# Where the Python package is imported from: the build tree's module beside
# the sources of python/ (or $VXPNG_PYTHONPATH).
python_path="${VXPNG_PYTHONPATH:-$build/python:$root/python}"

# A file cut into parts (a vxPT table), which loads by its parts when a
# worker of the decoder's pool is idle: the sample's picture and records.
PYTHONPATH="$python_path" /usr/bin/python3 -c 'import sys, vxpng
vxpng.imwrite(sys.argv[2], vxpng.imread(sys.argv[1]), vxpng.immeta(sys.argv[1]), threads=2, parts=4)' \
  "$pool/sample.png" "$pool/parts.png" || exit 1

failures=0
declare -A hits=() sites=() outcomes=()
scenario_count=0

# How a written file differs from the fault-free run's: its size and the
# first differing byte.
differs() {
  echo "$(wc -c <"$2") bytes, $(cmp "$1" "$2" 2>&1 | sed "s|$work/||g;q")"
}

fail() {
  failures=$((failures + 1))
  echo "FAIL $name [$kind k=$k]: $*"
  if [ "$verbose" = 1 ]; then
    echo "  status $rc; stdout tail:"; tail -n 3 "$work/out" | sed 's/^/    /'
    echo "  stderr:"; sed 's/^/    /' "$work/err"
  fi
}

# Runs the command in a fresh copy of the scenario's inputs; leaves the
# status in rc and the outputs in $work/out, $work/err and $work/run (and
# what a Python call made again after its failure wrote, in $work/retry).
run_case() {
  rm -rf "$work/run" "$work/retry"
  cp -a "$work/fixture" "$work/run"
  mkdir "$work/retry"
  : >"$work/report"
  # The outer redirection keeps the shell's own note of a signal out of the way.
  (cd "$work/run" && exec timeout -k 5 60 env "$@" >"$work/out" 2>"$work/err") 2>/dev/null
  rc=$?
}

pending() {
  echo "pending: $2 (not in the default run yet)"
}

# scenario NAME INPUTS OUTPUTS ATOMIC -- PROGRAM ARGS...
#   INPUTS  fixture files copied into the run's directory; each must be
#           byte-identical afterwards unless it is also in ATOMIC
#   OUTPUTS files (and "-" for standard output) that must be identical to
#           a run without faults whenever the run exits 0
#   ATOMIC  files that must be as before the run or identical to a run
#           without faults, whatever the run's status
#   PROGRAM@TEXT counts only the calls made from an object whose path holds
#           TEXT in this scenario (as --caller does for every scenario)
scenario() {
  name="$1" inputs="$2" outputs="$3" atomic="$4"
  shift 5
  local tool="$1" scenario_caller="$caller"
  shift
  case "$tool" in *@*) [ -z "$scenario_caller" ] && scenario_caller="${tool#*@}"; tool="${tool%@*}" ;; esac
  case "$name" in *"$only"*) ;; *) return ;; esac
  local exe="${program[$tool]:-}"
  local key="$tool" env_arm=()
  if [ "$tool" = python ]; then
    exe=/usr/bin/python3
    env_arm=(VXPNG_FAULT_ARM=manual "PYTHONPATH=$python_path" "VXPNG_FAULT_RETRY_DIR=$work/retry")
    set -- "$root/tests/faults/python_call.py" "$@"
  fi
  if [ ! -x "$exe" ]; then
    echo "skip $name: $exe is not built"
    return
  fi
  scenario_count=$((scenario_count + 1))
  rm -rf "$work/fixture"
  mkdir "$work/fixture"
  local f
  for f in $inputs; do cp -a "$pool/$f" "$work/fixture/$f"; done

  # The run without faults gives the outputs to compare with.
  kind=none k=0
  run_case "${env_arm[@]}" "$exe" "$@"
  if [ "$rc" != 0 ]; then
    fail "fails without faults"
    return
  fi
  rm -rf "$work/ref"
  cp -a "$work/run" "$work/ref"
  cp "$work/out" "$work/ref.stdout"
  local allowed_files
  allowed_files=" $inputs $outputs $atomic "

  local kind_entry errno_name
  for kind_entry in $kinds; do
    kind="${kind_entry%%:*}"
    errno_name=""
    [ "$kind_entry" != "$kind" ] && errno_name="${kind_entry#*:}"
    k=1
    while :; do
      local env=("${env_arm[@]}" "LD_PRELOAD=$shim" "VXPNG_FAULT_KIND=$kind" "VXPNG_FAULT_AT=$k"
                 "VXPNG_FAULT_REPORT=$work/report")
      [ -n "$errno_name" ] && env+=("VXPNG_FAULT_ERRNO=$errno_name")
      [ -n "$scenario_caller" ] && env+=("VXPNG_FAULT_CALLER=$scenario_caller")
      run_case "${env[@]}" "$exe" "$@"
      local hit=""
      read -r hit <"$work/report"
      case "$hit" in "hit "*) ;; *) break ;; esac
      hits[$key]=$(( ${hits[$key]:-0} + 1 ))
      sites[$key]+="${hit##* }"$'\n'
      outcomes[$key]+="$rc"$'\n'
      check_run "$key"
      # The first calls of a kind are each tried, whatever the stride: a
      # kind that is called a few times has no call left out.
      if [ "$k" -lt 8 ]; then k=$((k + 1)); else k=$((k + stride)); fi
    done
  done
}

check_run() {
  local key="$1" allowed
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then fail "hung"; return; fi
  if [ "$rc" -gt 128 ] && [ "$rc" -le 192 ]; then fail "killed by signal $((rc - 128))"; return; fi
  allowed="${statuses[$key]}"
  case "$kind" in malloc|calloc|realloc|new|mmap) allowed="${oom_statuses[$key]}" ;; esac
  case " $allowed " in *" $rc "*) ;; *) fail "status $rc, not one of: $allowed" ;; esac
  if [ "$rc" != 0 ] && ! { cat "$work/out"; echo; cat "$work/err"; } | grep -Eq -- "${message[$key]}"; then
    fail "status $rc without a clear message"
  fi
  local f
  for f in $inputs; do
    case " $atomic " in *" $f "*) continue ;; esac
    diff -r -q "$pool/$f" "$work/run/$f" >/dev/null 2>&1 || fail "input $f changed"
  done
  local left="" path
  for path in "$work/run"/* "$work/run"/.[!.]* "$work/run"/..?*; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    case " $allowed_files " in *" ${path##*/} "*) ;; *) left+=" ${path##*/}" ;; esac
  done
  [ -n "$left" ] && fail "left behind:$left"
  for f in $atomic; do
    if [ -e "$work/retry/$f" ] && ! cmp -s "$work/ref/$f" "$work/retry/$f"; then
      fail "the call made again after the failure wrote $f wrong ($(differs "$work/ref/$f" "$work/retry/$f"); $hit)"
    fi
    if [ -e "$work/run/$f" ]; then
      cmp -s "$work/ref/$f" "$work/run/$f" && continue
      case " $inputs " in *" $f "*) cmp -s "$pool/$f" "$work/run/$f" && continue ;; esac
      fail "$f is neither as it was nor complete (status $rc, $(differs "$work/ref/$f" "$work/run/$f"); $hit;" \
        "$(head -c 300 "$work/err" | tr '\n' ' '))"
    else
      case " $inputs " in *" $f "*) fail "$f removed" ;; esac
    fi
  done
  local gone=0
  if [ "$errno_name" = EPIPE ] && [ -n "${filter[$key]:-}" ]; then
    gone=1
    [ -s "$work/err" ] && fail "reader gone, but a message on stderr"
  fi
  if [ "$rc" = 0 ]; then
    for f in $outputs $atomic; do
      if [ "$f" = - ]; then
        [ "$gone" = 1 ] && continue
        cmp -s "$work/ref.stdout" "$work/out" || fail "exit 0 but standard output differs"
      else
        cmp -s "$work/ref/$f" "$work/run/$f" || fail "exit 0 but $f is not complete"
      fi
    done
  fi
}

# ---- Scenarios: one line each ---------------------------------------------
#        name            inputs                       outputs                   atomic     command
scenario vxpng-sample    "sample.png"                 "- sample.json sample.raw" ""        -- vxpng sample.png
scenario vxpng-bare      "bare.png"                   "- bare.json bare.raw"    ""         -- vxpng bare.png
scenario vxpng-parts     "parts.png"                  "- parts.json parts.raw"  ""         -- vxpng parts.png
scenario annotate-new    "plain.png doc.json"         ""                        "new.png"  -- vxpng-annotate plain.png doc.json new.png
scenario annotate-over   "plain.png doc.json out.png" ""                        "out.png"  -- vxpng-annotate plain.png doc.json out.png
scenario annotate-empty  "plain.png empty.json out.png" ""                     "out.png"  -- vxpng-annotate plain.png empty.json out.png
scenario annotate-self   "sample.png doc.json"        ""                        "sample.png" -- vxpng-annotate sample.png doc.json sample.png
scenario py-imread       "sample.png"                "-"                       ""         -- python imread sample.png
scenario py-immeta       "sample.png"                "-"                       ""         -- python immeta sample.png
scenario py-imread-parts "parts.png"                 "-"                       ""         -- python imread parts.png
scenario py-imwrite      "sample.png out.png"        ""                        "out.png"  -- python imwrite out.png sample.png
scenario py-annotate     "plain.png sample.png out.png" ""                     "out.png"  -- python annotate plain.png sample.png out.png

scenario scan-tree       "tree"                      "-"                       ""         -- vxpng-scan -j 2 tree
scenario scan-csv        "tree"                      "-"                       ""         -- vxpng-scan --format csv tree

scenario edit-set        "sample.png"                "-"                       "sample.png" -- vxpng-edit -j 1 --set DEVICE_INFO.dev_serial=FAULTS sample.png
scenario edit-batch      "sample.png bare.png copy.png" "-"                    "sample.png bare.png copy.png" -- vxpng-edit -j 2 --keep-going --create --set ENV_INFO.illuminance=7 sample.png bare.png copy.png
scenario edit-backup     "sample.png"                "- sample.png_original"   "sample.png" -- vxpng-edit --backup --delete DRIVER_INFO sample.png
scenario edit-table      "sample.png table.csv"      "-"                       "sample.png" -- vxpng-edit --from-table table.csv
scenario diff-pair       "sample.png copy.png"       "-"                       ""         -- vxpng-diff --pictures sample.png copy.png
# pandas and NumPy, which build vxpng.update's report, crash on some failed
# allocations of their own: only the native half's calls are failed.
scenario py-update       "sample.png"                "-"                       "sample.png" -- python@_vxpng update sample.png

# ---- Figures --------------------------------------------------------------
echo "fault injection: stride $stride, kinds: $(echo $kinds)"
printf '%-16s %10s %8s  %s\n' program injections sites "outcomes (status x runs)"
for key in "${!hits[@]}"; do
  printf '%-16s %10s %8s  %s\n' "$key" "${hits[$key]}" \
    "$(printf '%s' "${sites[$key]}" | sort -u | grep -c .)" \
    "$(printf '%s' "${outcomes[$key]}" | sort -n | uniq -c | awk '{printf "%s x%s  ", $2, $1}')"
done | sort
if [ "$scenario_count" = 0 ]; then
  echo "no scenario ran"
  exit 1
fi
if [ ${#hits[@]} = 0 ]; then
  echo "no call was made that could fail: nothing was tested"
  exit 1
fi
if [ "$failures" != 0 ]; then
  echo "$failures failed runs"
  exit 1
fi
echo "all runs clean"
