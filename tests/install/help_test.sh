#!/usr/bin/env bash
# --help and --version of every program answer on stdout with exit status 0,
# with no display at all, naming the program rather than the path it was
# started by.
# Nothing goes to stderr, not even Qt's notes on a session without
# XDG_RUNTIME_DIR (a text console, cron, ssh).
# Usage: help_test.sh PROGRAM...
set -euo pipefail
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
for program in "$@"; do
  name=$(basename "$program")
  for option in --help -h --version; do
    status=0
    timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
      "$program" "$option" >"$out" 2>"$err" </dev/null || status=$?
    [ "$status" -eq 0 ] || { echo "FAIL: $name $option: exit status $status" >&2; cat "$out" >&2; exit 1; }
    [ ! -s "$err" ] || { echo "FAIL: $name $option wrote to stderr:" >&2; cat "$err" >&2; exit 1; }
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
