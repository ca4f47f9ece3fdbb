#!/usr/bin/env bash
# What a screen reader reads over AT-SPI, on a session bus of its own: each
# window a frame named for what it is, each label by its own text (not the
# title of the frame around it), the answers with their numbers.
# Usage: screen_reader.sh BUILD_DIR ATSPI_TREE
set -euo pipefail
if [ -z "${VELUMAR_OWN_BUS:-}" ]; then
  # The buses' daemons may outlive the session by a moment: they get a file
  # of their own to write to, not the pipe ctest waits on.
  out=$(mktemp)
  status=0
  VELUMAR_OWN_BUS=1 dbus-run-session -- bash "$0" "$@" >"$out" 2>&1 </dev/null || status=$?
  cat "$out"
  rm -f "$out"
  exit "$status"
fi

build="$(cd "$1" && pwd)"
tree="$2"
work="$(mktemp -d)"
failure_shot="$build/e2e-screen-reader-failure.png"
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
velumar="$build/bin/velumar"
[ -x "$velumar" ] || fail "program missing"

room="$work/klass"
mkdir -p "$room"
make_test "$room" Sluh 1 2 3

start_x
# As with a screen reader running: Qt speaks AT-SPI, on an accessibility bus
# already up (the reader's first call starts it) when the program starts.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$tree" Велумар >/dev/null 2>&1 || true
start_program "$velumar" "$room"

# Reads the tree until it has the line $1 (a grep -E pattern, at most 10 s).
hears() {
  local heard=""
  for _ in $(seq 20); do
    heard=$("$tree" Велумар 2>/dev/null) || true
    grep -qE "$1" <<<"$heard" && return 0
    sleep 0.5
  done
  printf '%s\n' "$heard" >&2
  fail "a screen reader does not hear: $1"
}
# Not one line of the tree matches $1.
never() {
  local heard
  heard=$("$tree" Велумар) || fail "no tree"
  if grep -E "$1" <<<"$heard" >&2; then fail "a screen reader hears: $1"; fi
}

step "the list: a frame named for what it is, the help by its text"
list=$(window "Велумар 2.0")
hears $'^1\tframe\tВыбор теста$'
hears $'\tlabel\tВыбор теста - двойной .клик. или стрелки вверх/вниз и .Enter.$'
never $'^1\tfiller\t'
keys "$list" Down Return
prompt=$(window "Велумар")
type_into "$prompt" "Слухов"
keys "$prompt" Return

step "the test window: captions by their own text, answers with their numbers"
test=$(window "Велумар v2.0")
hears $'^1\tframe\tОкно теста$'
hears $'\tlabel\tВопрос №$'
hears $'\tlabel\tВерных ответов$'
hears $'\tpush button\tОтвет 1: Один$'
never $'\tlabel\tВыберите правильный ответ$'
never $'^1\tfiller\t'

echo "PASS: a screen reader hears every window and control by its own name"
