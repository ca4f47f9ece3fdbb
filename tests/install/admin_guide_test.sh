#!/usr/bin/env bash
# Every ```sh block of docs/admin.md, run as written, in order, as root in a
# Debian 12 root booted under systemd, with the built package beside it under
# its own name. Markers in HTML comments: "проверка: не запускать: WHY" and
# "проверка: перед этим: CMD" before a block, "проверка: после: CMD" after
# it. Skips (exit 77, a failure where CI is set) where no boot is possible.
# Usage: admin_guide_test.sh SOURCE_DIR DEB PROBE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/mustrun.sh"
source_dir=$1 deb=$2 probe=$3
guide=$source_dir/docs/admin.md
cache=${VELUMAR_TEST_CACHE:-/var/cache/velumar-tests}
[ "$(id -u)" -eq 0 ] || must_run_or_skip "not root"
command -v systemd-nspawn >/dev/null || must_run_or_skip "no systemd-nspawn (scripts/deps test installs it)"
status=0
root=$(bash "$here/boot_root.sh" "$cache/boot" "$deb") || status=$?
[ "$status" -ne 77 ] || must_run_or_skip "no debootstrap (scripts/deps test installs it)"
[ "$status" -eq 0 ] || { echo "FAIL: no Debian root to boot" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
files=$scratch/files
blocks=$files/root/admin-guide
mkdir -p "$blocks" "$files/usr/local/bin"
# The package as the build names it: the guide's command must say that name.
name=$(dpkg-deb -f "$deb" Package)_$(dpkg-deb -f "$deb" Version)_$(dpkg-deb -f "$deb" Architecture).deb
cp "$deb" "$files/root/$name"
install -m 0755 "$probe" "$files/usr/local/bin/guard-probe"

# Block N: N.sh the commands, N.line where it starts, N.before and N.after
# the markers' commands; N.skip for a block not to run.
awk -v out="$blocks" '
  function marker(kind,   text) {
    text = $0
    sub("^[ \t]*<!-- проверка: " kind ": ", "", text); sub("[ \t]*-->[ \t]*$", "", text)
    return text
  }
  /^[ \t]*<!-- проверка: перед этим: .* -->[ \t]*$/ { before = before marker("перед этим") "\n"; next }
  /^[ \t]*<!-- проверка: не запускать: .* -->[ \t]*$/ { skip = 1; next }
  /^[ \t]*<!-- проверка: после: .* -->[ \t]*$/ {
    if (n == 0) { print "an after-marker before any block, line " NR > "/dev/stderr"; exit 1 }
    printf "%s\n", marker("после") >> (out "/" n ".after"); next
  }
  /^[ \t]*<!-- проверка:/ { print "an unknown marker, line " NR ": " $0 > "/dev/stderr"; exit 1 }
  inside && /^[ \t]*```[ \t]*$/ { inside = 0; close(out "/" n ".sh"); next }
  inside { line = $0; if (substr(line, 1, indent) ~ /^ *$/) line = substr(line, indent + 1)
           print line > (out "/" n ".sh"); next }
  /^[ \t]*```sh[ \t]*$/ {
    n++; inside = 1; match($0, /^ */); indent = RLENGTH
    print NR > (out "/" n ".line"); printf "" > (out "/" n ".sh")
    if (skip) print "" > (out "/" n ".skip")
    if (before != "") printf "%s", before > (out "/" n ".before")
    skip = 0; before = ""; next
  }
  END { if (inside) { print "a block never closed" > "/dev/stderr"; exit 1 } }
' "$guide" || { echo "FAIL: cannot read the blocks of $guide" >&2; exit 1; }
count=$(ls "$blocks" | grep -c '\.sh$' || true)
[ "$count" -gt 0 ] || { echo "FAIL: no block in $guide" >&2; exit 1; }

status=0
bash "$here/../common/boot_run.sh" --files "$files" "$root" "$here/admin_guide_inside.sh" 300 || status=$?
[ "$status" -ne 125 ] || must_run_or_skip "no boot here"
exit "$status"
