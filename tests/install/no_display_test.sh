#!/usr/bin/env bash
# Started where no display can be opened, the program says so in one Russian
# line and fails, instead of Qt's abort with advice to reinstall.
# Usage: no_display_test.sh VELUMAR
set -euo pipefail
velumar=$1
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
cases=(
  "no display at all|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
  "an X display nobody serves|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711"
  "a platform plugin that does not exist|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=nosuch"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -ra setting <<<"${c#*|}"
  status=0
  timeout 20 env "${setting[@]}" "$velumar" 2>"$err" </dev/null >/dev/null || status=$?
  [ "$status" -eq 1 ] || { echo "FAIL ($name): exit status $status, not 1" >&2; cat "$err" >&2; exit 1; }
  [ "$(wc -l <"$err")" -eq 1 ] && grep -q 'нужен графический сеанс' "$err" \
    || { echo "FAIL ($name): not one clear line:" >&2; cat "$err" >&2; exit 1; }
done
echo "PASS: no display, one line"
