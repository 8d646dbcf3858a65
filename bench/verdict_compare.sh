#!/bin/sh
# What the stream checks cost: load times per decode path (vxpng_path_bench)
# of this tree against a baseline commit, both Release builds, run in
# alternation in this one run. Prints each build's median milliseconds and
# the ratio tree/baseline (the median of the rounds' ratios).
#
#   bench/verdict_compare.sh BASELINE_COMMIT    # ROUNDS=7 REPS=15 by default
#
# The baseline's sources are exported to a temporary directory (git
# archive) and built there with this tree's vxpng_path_bench; both builds
# and the sources are removed afterwards.
set -eu
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 BASELINE_COMMIT" >&2; exit 2; }
rounds="${ROUNDS:-7}"
reps="${REPS:-15}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-verdict.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/base"
git archive "$1" | tar -x -C "$work/base"
cp bench/path_bench.cpp "$work/base/bench/"
grep -q vxpng_path_bench "$work/base/bench/CMakeLists.txt" ||
  printf 'add_executable(vxpng_path_bench path_bench.cpp)\ntarget_link_libraries(vxpng_path_bench PRIVATE vxpng)\n' \
    >>"$work/base/bench/CMakeLists.txt"
for side in base tree; do
  src=.
  [ "$side" = base ] && src="$work/base"
  cmake -S "$src" -B "$work/build-$side" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF \
    -DVXPNG_PYTHON=OFF >/dev/null
  cmake --build "$work/build-$side" -j "${JOBS:-6}" --target vxpng_path_bench >/dev/null
done

i=0
while [ "$i" -lt "$rounds" ]; do
  # The order alternates so that drift on the machine affects both alike.
  if [ $((i % 2)) -eq 0 ]; then order="base tree"; else order="tree base"; fi
  for side in $order; do
    "$work/build-$side/bench/vxpng_path_bench" "$reps" | sed "s/^/$i $side /" >>"$work/times"
  done
  i=$((i + 1))
done

awk '
  { t[$3, $1, $2] = $4; if (!($3 in seen)) { seen[$3] = 1; names[n++] = $3 } rounds = $1 + 1 }
  function median(a, k,    i, j, x) {
    for (i = 1; i < k; i++) for (j = i; j > 0 && a[j - 1] > a[j]; j--) { x = a[j]; a[j] = a[j - 1]; a[j - 1] = x }
    return k % 2 ? a[int(k / 2)] : (a[k / 2 - 1] + a[k / 2]) / 2
  }
  END {
    printf "%-22s %10s %10s %12s\n", "case", "base ms", "tree ms", "tree/base"
    for (c = 0; c < n; c++) {
      name = names[c]
      for (r = 0; r < rounds; r++) { b[r] = t[name, r, "base"]; s[r] = t[name, r, "tree"]; q[r] = s[r] / b[r] }
      printf "%-22s %10.3f %10.3f %12.3f\n", name, median(b, rounds), median(s, rounds), median(q, rounds)
    }
  }' "$work/times"
