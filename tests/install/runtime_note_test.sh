#!/usr/bin/env bash
# A window program started without XDG_RUNTIME_DIR (su, sudo, a bare X
# session) opens without Qt's note about it on the terminal: nothing of the
# program's is kept there. Usage: runtime_note_test.sh PROGRAM...
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for program in "$@"; do
  name=$(basename "$program")
  err=$scratch/$name.err
  ( cd "$scratch" && exec env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
      "$program" </dev/null >/dev/null 2>"$err" ) &
  pid=$!
  # The note comes while the application starts; the window is up well within this.
  sleep 3
  kill "$pid" 2>/dev/null || { echo "FAIL ($name): ended by itself:" >&2; cat "$err" >&2; exit 1; }
  wait "$pid" 2>/dev/null || true
  if grep -q XDG_RUNTIME_DIR "$err"; then
    echo "FAIL ($name): said on the terminal:" >&2; cat "$err" >&2; exit 1
  fi
done
echo "PASS: no runtime-folder note"
