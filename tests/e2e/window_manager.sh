#!/usr/bin/env bash
# Under a real window manager: a list with no tests closes with Alt+F4 and
# ends the program; the test window and the help window stay where the
# program put them: their Motif hints offer no move, a drag of the title bar
# does nothing, and a move asked for by another program is undone. No window
# of the program can be minimised: the hints offer neither the function nor
# the button, and a minimising asked for all the same is undone.
# Usage: window_manager.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C.UTF-8  # xdotool finds Cyrillic titles only in a UTF-8 locale
unset LANGUAGE

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
failure_shot="$build/e2e-window-manager-failure.png"
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
velumar="$build/bin/velumar"
[ -x "$velumar" ] || fail "program missing"

room="$work/klass"
mkdir -p "$room"
make_test "$room" Proba 1 1 1

start_x
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
cleanup_wm() { kill "$wm" 2>/dev/null; cleanup; }
trap cleanup_wm EXIT
# Openbox names itself on the root window once it manages windows.
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
sleep 0.5
step "a folder with no tests: Alt+F4 closes the list and ends the program"
mkdir -p "$work/empty"
start_program "$velumar" "$work/empty"
list=$(window "Велумар 2.0")
sleep 0.5
keys "$list" alt+F4
ended "Alt+F4 on an empty list"

# Whether the window $1 is on screen (mapped, not iconic).
shown() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }

# $1 window id, $2 its title, $3 "close" when it has a close box.
not_minimised() {
  step "$2: the hints offer no minimising or maximising"
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed 's/.*= //')
  IFS=', ' read -r flags functions decorations _ <<<"$hints"
  (( flags & 1 )) || fail "$2: the Motif hints name no functions: $hints"
  (( flags & 2 )) || fail "$2: the Motif hints name no decorations: $hints"
  (( functions & 1 )) && fail "$2: the Motif hints allow every function: $hints"
  (( functions & 0x18 )) && fail "$2: the Motif hints allow minimising or maximising: $hints"
  (( decorations & 1 )) && fail "$2: the Motif hints ask for every decoration: $hints"
  (( decorations & 0x60 )) && fail "$2: the Motif hints ask for minimise or maximise buttons: $hints"
  if [ "${3:-}" != close ]; then
    (( functions & 0x20 )) && fail "$2: the Motif hints allow closing: $hints"
  fi
  step "$2: a minimising is undone"
  xdotool windowminimize "$1"
  for _ in $(seq 50); do shown "$1" || break; sleep 0.02; done
  for _ in $(seq 50); do shown "$1" && break; sleep 0.1; done
  shown "$1" || fail "$2: stays minimised"
}

start_program "$velumar" "$room"

list=$(window "Велумар 2.0")
not_minimised "$list" "the list"
keys "$list" Down Return
prompt=$(window "Велумар")
type_into "$prompt" "Петрова"
keys "$prompt" Return
test=$(window "Велумар v2.0")
sleep 1

# Where the window's client area is on the screen (xwininfo, unlike xdotool,
# is not misled by the frame the window manager puts around it).
position() { xwininfo -id "$1" | awk '/Absolute upper-left [XY]/{printf "%s ", $4}'; }

# $1 window id, $2 its title.
stays() {
  step "$2: the hints offer no move"
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed 's/.*= //')
  IFS=', ' read -r flags functions _ <<<"$hints"
  (( flags & 1 )) || fail "$2: the Motif hints name no functions: $hints"
  (( functions & 4 )) && fail "$2: the Motif hints allow moving: $hints"
  (( functions & 1 )) && fail "$2: the Motif hints allow every function: $hints"
  allowed=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
  [[ $allowed == *_NET_WM_ACTION_MOVE* ]] && fail "$2: the window manager allows moving: $allowed"

  before=$(position "$1")
  step "$2: a drag of the title bar leaves it where it is"
  read -r x y <<<"$before"
  xdotool mousemove --sync $((x + 100)) $((y - 8)) mousedown 1
  sleep 0.2
  for i in 1 2 3 4 5; do xdotool mousemove --sync $((x + 100 + 30 * i)) $((y - 8 + 20 * i)); sleep 0.05; done
  xdotool mouseup 1
  sleep 0.5
  [ "$(position "$1")" = "$before" ] || fail "$2: dragged from $before to $(position "$1")"

  step "$2: a move asked for by another program is undone"
  xdotool windowmove "$1" 5 5
  sleep 1
  [ "$(position "$1")" = "$before" ] || fail "$2: moved from $before to $(position "$1")"
}
stays "$test" "the test window"
not_minimised "$test" "the test window"

menu=$(menu_height "$test")
read -r x y <<<"$(position "$test")"
xdotool mousemove --sync $((x + 30)) $((y + menu / 2)) click 1; sleep 0.4
xdotool key --delay 80 Down Down Return
help=$(window "Помощь")
sleep 0.5
stays "$help" "the help window"
not_minimised "$help" "the help window"

echo "PASS: an empty list closes; the test window and the help window stay put"
