#!/usr/bin/env bash
# --help and --version of every program answer on stdout with exit status 0,
# with no display at all, naming the program rather than the path it was
# started by.
# Usage: help_test.sh PROGRAM...
set -euo pipefail
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for program in "$@"; do
  name=$(basename "$program")
  for option in --help -h --version; do
    status=0
    timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" \
      >"$out" 2>/dev/null </dev/null || status=$?
    [ "$status" -eq 0 ] || { echo "FAIL: $name $option: exit status $status" >&2; cat "$out" >&2; exit 1; }
    if [ "$option" = --version ]; then
      expected="^$name [0-9]+\.[0-9]+"
    else
      expected="^Использование: $name "
    fi
    head -n 1 "$out" | grep -Eq "$expected" \
      || { echo "FAIL: $name $option: first line is not /$expected/:" >&2; cat "$out" >&2; exit 1; }
    ! grep -q "$(dirname "$program")" "$out" \
      || { echo "FAIL: $name $option names its path:" >&2; cat "$out" >&2; exit 1; }
  done
done
echo "PASS: help and version of $#"
