#!/usr/bin/env bash
# A pupil's program is killed (SIGKILL) with question 12 on screen; started
# again, it continues the same test at question 12, with the same order, the
# same right count and the time it had, and the finished test leaves no
# saved state behind. The installed program, real windows on Xvfb.
# Usage: resume_road.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
failure_shot="$build/e2e-resume-failure.png"
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

install_program

# 30 questions, every right answer is 1.
room="$work/klass"
mkdir -p "$room"
make_test "$room" Dlinny $(for _ in $(seq 30); do printf '1 '; done)

saved_dir="$room/.velumar-unfinished"
state_file() { ls "$saved_dir"/*.state 2>/dev/null | head -1; }
field() { sed -n "s/^$1=//p" "$(state_file)"; }
# Waits at most 10 s for the saved state's field $1 to satisfy the test $2 $3.
wait_field() {
  for _ in $(seq 100); do
    if [ -n "$(state_file)" ]; then
      local v; v=$(field "$1")
      [ -n "$v" ] && [ "$v" "$2" "$3" ] && return 0
    fi
    sleep 0.1
  done
  fail "saved $1 is \"$( [ -n "$(state_file)" ] && field "$1")\", expected $2 $3"
}

# Picks the test and types the surname; the prompt's window id stays in `prompt`.
begin() {
  local list
  list=$(window "Велумар 2.0")
  sleep 0.5
  click_at "$list" 40 44 2
  prompt=$(window "Велумар")
  gone "Велумар 2.0"
  type_into "$prompt" "Ёжиков"
  keys "$prompt" Return
}

# Answer at position p: 1 (right) on odd positions, 2 (wrong) on even ones.
answer_at() {  # test window, menu height, position
  click_answer "$1" "$2" $(( $3 % 2 == 1 ? 0 : 1 ))
  wait_field position -eq $(( $3 + 1 ))
}

start_x
start_program "$velumar" "$room"

step "first run: answer questions 1 to 11"
begin
test=$(window "Велумар v2.0")
menu=$(menu_height "$test")
for p in $(seq 11); do
  sleep 0.3
  answer_at "$test" "$menu" "$p"
done
[ "$(field right)" = 6 ] || fail "right count $(field right) after 11 answers"

step "the clock is saved every 5 seconds without an answer"
used_before=$(field used)
wait_field used -ge $(( used_before + 5 ))
sleep 0.5
order=$(field order)
answers=$(field answers)
used=$(field used)
[ "$(echo "$answers" | tr ',' '\n' | wc -l)" -eq 11 ] || fail "answers saved: $answers"

step "SIGKILL with question 12 on screen"
kill -KILL "$app"
wait "$app" 2>/dev/null || true
app=
[ "$(field position)" = 12 ] || fail "position $(field position) after the kill"

step "second run: the same pupil and test continue at question 12"
start_program "$velumar" "$room"
restarted=$(date +%s)
begin
# The notice has the prompt's title; wait for a window other than the prompt.
notice=""
for _ in $(seq 100); do
  for id in $(xdotool search --onlyvisible --name "^Велумар\$" 2>/dev/null); do
    [ "$id" != "$prompt" ] && notice=$id
  done
  [ -n "$notice" ] && break
  sleep 0.1
done
[ -n "$notice" ] || fail "no notice of the unfinished test"
keys "$notice" Return
test=$(window "Велумар v2.0")
menu=$(menu_height "$test")

# Still as it was killed until the next save...
[ "$(field position)" = 12 ] && [ "$(field order)" = "$order" ] || fail "state changed at the start"
# ...then the clock runs on from the saved time, not from zero.
wait_field used -ge $(( used + 5 ))
now_used=$(field used)
[ "$now_used" -le $(( used + $(date +%s) - restarted + 2 )) ] || fail "time jumped: $used then $now_used"
[ "$(field order)" = "$order" ] || fail "a new order after the restart"
[ "$(field position)" = 12 ] || fail "position $(field position) after the restart"

step "question 12 is answered where the first run left off"
answer_at "$test" "$menu" 12
[ "$(field order)" = "$order" ] || fail "order changed"
[ "$(field answers)" = "$answers,2" ] || fail "answers now $(field answers), were $answers"
[ "$(field right)" = 6 ] || fail "right count $(field right)"

step "the rest of the test"
for p in $(seq 13 29); do
  sleep 0.2
  answer_at "$test" "$menu" "$p"
done
click_answer "$test" "$menu" 1  # the 30th, wrong
window "Form5" >/dev/null
gone "Велумар v2.0"
lines_in "$room/Itog.mp3" 1
until_true '[ -z "$(state_file)" ]' || fail "the finished test left its saved state"

# 15 of 30 right: grade 3; the time includes the first run's.
line=$(iconv -f WINDOWS-1251 -t UTF-8 < "$room/Itog.mp3")
[[ "$line" =~ ^Ёжиков\ Оценка\ 3\ Время\ ([0-9]+)\ минут\ ([0-9]+)\ секунд$'\r'$ ]] || fail "log line \"$line\""
logged=$(( BASH_REMATCH[1] * 60 + BASH_REMATCH[2] ))
[ "$logged" -ge "$now_used" ] || fail "logged time $logged is less than the saved $now_used"

echo "PASS: a killed test continues where it stopped"
