# Shared by the scripts that drive the real program on Xvfb with xdotool.
# Source it, set `work` to a scratch folder (and `build` to the build folder)
# first; it sets `xvfb`, `app` and DISPLAY, and cleans up on exit.

# A UTF-8 locale whatever the caller has (C.UTF-8 is on every Debian): without
# one Qt puts the Cyrillic window titles into WM_NAME as Latin-1 and xdotool
# cannot find them.
export LC_ALL=C.UTF-8
unset LANGUAGE

cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${holder:-}" ] && { kill "$holder" 2>/dev/null || true; }
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  [ -n "${work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT

# Where a failure's screenshot goes; empty: none.
failure_shot=${failure_shot:-}
fail() {
  echo "FAIL: $*" >&2
  [ -n "${DISPLAY:-}" ] && [ -n "$failure_shot" ] && import -window root "$failure_shot" 2>/dev/null
  exit 1
}
step() { echo "-- $*"; }

# Installs the program from `build` into the scratch folder, as a school gets
# it; sets `velumar`.
install_program() {
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  velumar="$work/prefix/bin/velumar"
  [ -x "$velumar" ] || fail "installed program missing"
}

# Writes a test in Windows-1251 into the folder $1, named $2, with one
# question per right-answer number that follows.
make_test() {
  local room=$1 name=$2 k=0 r
  shift 2
  for r in "$@"; do
    k=$((k + 1))
    printf 'Вопрос %d: сколько будет %d + %d?\r\nОдин\r\nДва\r\nТри\r\nЧетыре\r\n%s\r\n' "$k" "$k" "$k" "$r"
  done | iconv -f UTF-8 -t WINDOWS-1251 > "$room/$name"
}

# A real X server with no window manager; `screen_size` (WIDTHxHEIGHT) is its size.
start_x() {
  Xvfb -displayfd 5 -screen 0 "${screen_size:-1280x1024}x24" -nolisten tcp 5>"$work/.display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/.display" ] && break; sleep 0.1; done
  [ -s "$work/.display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$work/.display")"
  export QT_QPA_PLATFORM=xcb
}

# Runs the program $1 in the folder $2, in the background; its pid is `app`.
start_program() {
  ( cd "$2" && exec "$1" ) &
  app=$!
}

# Waits for a visible top-level window whose title is exactly $1 (at most $2
# seconds, 15 by default), prints its id.
window() {
  local id=""
  for _ in $(seq $(( ${2:-15} * 10 ))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for \"$1\""
    sleep 0.1
  done
  fail "no window \"$1\""
}

# Waits at most 5 seconds for the program to end, by $1, with status 0.
ended() {
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then fail "the program still runs after $1"; fi
  wait "$app" || fail "the program ended with status $? after $1"
  app=
}

# Waits at most 10 seconds for the window titled $1 to go.
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$1\" stays open"
}

# Waits at most $3 seconds (10 by default) until the file $1 has $2 whole
# lines (ending in LF): the program appends the result line after its window shows.
lines_in() {
  local n=0
  for _ in $(seq $(( ${3:-10} * 20 ))); do
    n=$(tr -dc '\n' 2>/dev/null <"$1" | wc -c)
    [ "$n" -ge "$2" ] && return 0
    sleep 0.05
  done
  fail "$1 has $n lines after ${3:-10} s, not $2"
}

# Waits at most $2 seconds (10 by default) until the command $1 succeeds.
until_true() {
  for _ in $(seq $(( ${2:-10} * 20 ))); do
    eval "$1" && return 0
    sleep 0.05
  done
  fail "after ${2:-10} s still not: $1"
}

origin() { eval "$(xdotool getwindowgeometry --shell "$1")"; echo "$X $Y"; }

# Logical pixels to the screen's, under QT_SCALE_FACTOR.
scaled() { awk -v v="$1" -v f="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%d", v * f }'; }

click_at() {  # window, x, y (logical pixels inside it), [repeat]
  read -r ox oy < <(origin "$1")
  xdotool mousemove --sync $((ox + $(scaled "$2"))) $((oy + $(scaled "$3")))
  sleep 0.2
  xdotool click --repeat "${4:-1}" --delay 120 1
}

keys() {  # window, then xdotool key names
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.2
  shift
  xdotool key --delay 60 "$@"
}

type_into() {  # window, text
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
  # Letters the keymap lacks are bound for each key in turn: a slow client
  # that reads the map late sees the next letter, so give it time.
  xdotool type --delay 150 "$2"
  sleep 0.3
}

# The height of the test window's menu bar: its client area is 12720 x 10005
# twips (848 x 667 px) below it.
menu_height() {
  local height
  height=$(xdotool getwindowgeometry --shell "$1" |
    awk -F= -v f="${QT_SCALE_FACTOR:-1}" '/^HEIGHT/{printf "%d", $2 / f + 0.5}')
  echo $((height - 667))
}

# The green answer bars inside the test window: the answer frame at 32,200 px,
# the bars at 16,{32,96,160,232} px inside it, 41 px high.
answer_bar_y=(32 96 160 232)
click_answer() {  # test window, menu height, answer index 0..3
  click_at "$1" 420 $(($2 + 200 + ${answer_bar_y[$3]} + 20))
}
