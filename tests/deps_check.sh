#!/bin/sh
# The list of Debian packages (scripts/packages.txt) and scripts/deps.sh's
# tiers, installing nothing:
# - the list is well formed: each package once, each word of what the build
#   looks for in a known form and given once, every base a tier;
# - `deps.sh --list TIER` prints exactly the tier's own packages and those of
#   the tiers it builds on, for every tier and with no tier ("all"), in the
#   list's order; "build" holds no Python, test or browser package, and
#   each tier builds on those the scripts expect below it;
# - an unknown tier or a second argument gives the usage line (naming every
#   tier) and status 2; a base the list lacks, a clear line and status 4;
# - setup.py reads the list (its version query runs the look-ups).
#
#   tests/deps_check.sh SOURCE
set -eu
source="$(realpath "${1:-$(dirname "$0")/..}")"
deps="$source/scripts/deps.sh"
list="$source/scripts/packages.txt"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "deps check: $*" >&2; exit 1; }

# The list read independently of deps.sh: for each tier (and "" for no
# argument) the packages deps.sh must print, one a line, in the list's order.
/usr/bin/python3 - "$list" "$work" <<'EOF'
import pathlib, re, sys
lines = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8").splitlines()
work = pathlib.Path(sys.argv[2])
tiers, order, finds = {}, [], {}
tier = None
for number, line in enumerate(lines, 1):
    where = f"packages.txt:{number}"
    words = line.split()
    if not words or words[0].startswith("#"):
        continue
    head = re.fullmatch(r"\[([a-z0-9-]+)(?::((?: [a-z0-9-]+)+))?\]", line)
    if line.startswith("["):
        assert head, f"{where}: not a tier line: {line}"
        tier = head.group(1)
        assert tier not in tiers, f"{where}: tier {tier} twice"
        tiers[tier] = ((head.group(2) or "").split(), [])
        continue
    assert tier, f"{where}: a package before the first tier"
    package = words[0]
    assert re.fullmatch(r"[a-z0-9][a-z0-9+.-]+", package), f"{where}: not a package: {package}"
    assert package not in order, f"{where}: {package} twice"
    order.append(package)
    tiers[tier][1].append(package)
    for what in words[1:]:
        assert re.fullmatch(r"(program|cmake|pkg-config|header|python):[^ ]+", what), \
            f"{where}: not a form of what the build looks for: {what}"
        assert what not in finds, f"{where}: {what} given for {finds.get(what)} too"
        finds[what] = package
for name, (bases, _) in tiers.items():
    for base in bases:
        assert base in tiers, f"tier {name}: no tier {base}"


def closure(name, seen):
    if name not in seen:
        seen.add(name)
        for base in tiers[name][0]:
            closure(base, seen)
    return seen


for name in tiers:
    wanted = closure(name, set())
    packages = [p for t in tiers if t in wanted for p in tiers[t][1]]
    (work / f"want-{name}").write_text("".join(p + "\n" for p in sorted(packages,
                                                                        key=order.index)))
(work / "tiers").write_text("".join(t + "\n" for t in tiers))
for name, (bases, _) in tiers.items():
    assert not any(name in closure(base, set()) for base in bases), f"tier {name} builds on itself"
# What the scripts rely on: "build" is the library and the tools alone;
# each tier has those below it; "all" (no argument) is every tier but the
# extras, which add to it.
assert not closure("build", set()) & {"python", "test", "browser", "lint"}, "build: too much"
for name, below in [("python", {"build"}), ("test", {"python"}), ("browser", {"test"}),
                    ("all", {"build", "python", "test", "browser", "lint"}),
                    ("deb", {"python"}), ("package", {"all", "deb"}), ("hardening", {"all"}), ("bench", {"all"}),
                    ("cross-aarch64", {"all"}), ("cross-s390x", {"all"})]:
    assert below <= closure(name, set()), f"tier {name} lacks {below}"
EOF

for tier in $(cat "$work/tiers"); do
  "$deps" --list "$tier" >"$work/got" || fail "deps.sh --list $tier: status $?"
  diff -u "$work/want-$tier" "$work/got" >&2 || fail "deps.sh --list $tier: other packages"
done
"$deps" --list >"$work/got"
diff -u "$work/want-all" "$work/got" >&2 || fail "deps.sh --list: not the tier all"

# Misuse: the usage line and status 2, naming every tier.
for args in "nosuch" "--list nosuch" "build test" "--list build test"; do
  status=0
  "$deps" $args >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "deps.sh $args: status $status, not 2"
  [ ! -s "$work/out" ] || fail "deps.sh $args: printed to standard output"
  grep -q "^usage: .*deps.sh \[--list\] \[$(paste -s -d '|' "$work/tiers" | sed 's/|/ | /g')\]$" \
    "$work/err" || fail "deps.sh $args: $(cat "$work/err")"
done

# A tier built on one the list lacks.
mkdir "$work/broken"
cp "$deps" "$work/broken/deps.sh"
printf '[build: nosuch]\ncmake\n' >"$work/broken/packages.txt"
status=0
"$work/broken/deps.sh" --list build >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 4 ] || fail "a missing base: status $status, not 4"
grep -q "deps.sh: .*packages.txt has no tier nosuch" "$work/err" || fail "a missing base: $(cat "$work/err")"

# A missing package, run by a user without sudo: one line naming the
# command to run as root, status 2 (as root: the line alone, without
# installing; as a user: with sudo off PATH).
mkdir "$work/user" "$work/bin"
printf '[build]\nvxpng-no-such-package\n' >"$work/user/packages.txt"
cp "$deps" "$work/user/deps.sh"
chmod -R a+rX "$work"
for tool in sh awk sed grep id dirname realpath cat dpkg-query; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
status=0
if [ "$(id -u)" -eq 0 ]; then
  setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$work/bin" \
    "$work/user/deps.sh" build >"$work/out" 2>"$work/err" || status=$?
else
  env PATH="$work/bin" "$work/user/deps.sh" build >"$work/out" 2>"$work/err" || status=$?
fi
[ "$status" -eq 2 ] || fail "no sudo: status $status, not 2 ($(cat "$work/err"))"
[ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "no sudo: not one line: $(cat "$work/out" "$work/err")"
grep -qx "deps.sh: installing Debian packages needs root and there is no sudo; as root, run: $work/user/deps.sh build" \
  "$work/err" || fail "no sudo: $(cat "$work/err")"

# setup.py finds every package it names in the list.
version="$(sed -n 's/^project(vxpng VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")"
[ "$(cd "$source" && /usr/bin/python3 setup.py --version 2>/dev/null)" = "$version" ] ||
  fail "setup.py --version: not $version"
echo "deps check passed"
