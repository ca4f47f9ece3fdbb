#!/usr/bin/env bash
# A pupil takes a whole test with the keyboard only, in real windows on a
# real X server, from the installed program; the line logged is the one a
# mouse would give.
# Usage: keys_road.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
failure_shot="$build/e2e-keys-failure.png"
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

install_program

room="$work/klass"
mkdir -p "$room"
make_test "$room" Klaviatura 1 1 1 1

start_x
start_program "$velumar" "$room"

step "the list has the keyboard: Enter picks the first test"
list=$(window "Велумар 2.0")
sleep 0.5
keys "$list" Down Return

step "the surname, typed"
prompt=$(window "Велумар")
type_into "$prompt" "Клавишин"
keys "$prompt" Return

step "F10 opens the menu, Escape closes it; 0 flashes the questions left"
test=$(window "Велумар v2.0")
sleep 0.5
keys "$test" F10
sleep 0.5
keys "$test" Escape
sleep 0.3
keys "$test" 0

step "answers 1, 2 (a held key: one answer), keypad 1, 1"
sleep 0.5
keys "$test" 1
sleep 0.5
# Held for a second: the X server repeats it, and only the first press counts.
xdotool keydown 2; sleep 1; xdotool keyup 2
sleep 0.5
# The keypad's 1 with Num Lock on, as a pupil's keyboard has it.
xdotool key Num_Lock
sleep 0.2
keys "$test" KP_1
xdotool key Num_Lock
sleep 0.5
# One question must be left after the held key; if the held 2 had answered
# twice, the test has ended already.
xdotool search --onlyvisible --name "^Велумар v2.0\$" >/dev/null 2>&1 ||
  fail "the held key answered more than one question"
keys "$test" 1

step "the results window; the line in the log"
results=$(window "Form5")
gone "Велумар v2.0"
lines_in "$room/Itog.mp3" 1
line=$(iconv -f WINDOWS-1251 -t UTF-8 "$room/Itog.mp3")
[[ "$line" =~ ^Клавишин\ Оценка\ 4\ Время\ 0\ минут\ [0-9]+\ секунд$'\r'$ ]] || fail "line reads \"$line\""

step "Tab to the exit spot, Enter ends the program"
keys "$results" Tab Return
ended "Enter on the exit spot"

echo "PASS: a whole test with the keyboard only"
