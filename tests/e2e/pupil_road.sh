#!/usr/bin/env bash
# A pupil takes a whole test in real windows on a real X server, with real
# pointer and key events, from the installed program.
# Usage: pupil_road.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
failure_shot="$build/e2e-failure.png"
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

install_program

# A classroom folder: two tests, and a log that already has a line.
room="$work/klass"
mkdir -p "$room"
make_test "$room" Proba 1 1 1
make_test "$room" Vtoroy 2 2 2 2
printf 'Old line\r\n' > "$room/Itog.mp3"
before=$(stat -c %s "$room/Itog.mp3")

start_x
start_program "$velumar" "$room"

step "the list shows the two tests, without the SVG libraries; double-click the first"
list=$(window "Велумар 2.0")
sleep 0.5
! grep -q 'libQt6Svg' "/proc/$app/maps" || fail "the SVG libraries are loaded before any picture"
# The list is at 8,32 px; its first row is the first test, "Proba".
click_at "$list" 40 44 2

step "the surname prompt; an empty surname is refused"
prompt=$(window "Велумар")
gone "Велумар 2.0"
keys "$prompt" Return
warning=$(window "Внимание!")
keys "$warning" Return
gone "Внимание!"

step "a Cyrillic surname is typed"
prompt=$(window "Велумар")
type_into "$prompt" "Ёжиков"
keys "$prompt" Return

step "the test window: answer 1, 2, 1 (every right answer is 1)"
test=$(window "Велумар v2.0")
menu=$(menu_height "$test")
[ "$menu" -ge 0 ] && [ "$menu" -lt 80 ] || fail "unexpected test window menu height $menu"
for answer in 0 1 0; do
  sleep 0.5
  click_answer "$test" "$menu" "$answer"
done

step "the results window, its picture drawn by the installed picture module"
results=$(window "Form5")
gone "Велумар v2.0"
grep -q "$work/prefix/.*/velumar-pictures.so" "/proc/$app/maps" \
  || fail "the installed picture module is not loaded"
lines_in "$room/Itog.mp3" 2

expected_prefix=$(printf 'Old line\r\nЁжиков Оценка 3 Время 0 минут ' | iconv -f UTF-8 -t WINDOWS-1251 | od -An -tx1 | tr -d ' \n')
actual=$(od -An -tx1 "$room/Itog.mp3" | tr -d ' \n')
case "$actual" in
  "$expected_prefix"*) ;;
  *) fail "log bytes differ: $actual" ;;
esac
tail_bytes=$(tail -c +$((before + 1)) "$room/Itog.mp3" | iconv -f WINDOWS-1251 -t UTF-8)
[[ "$tail_bytes" =~ ^Ёжиков\ Оценка\ 3\ Время\ 0\ минут\ [0-9]+\ секунд$'\r'$ ]] || fail "line reads \"$tail_bytes\""
[ "$(grep -c $'\r$' "$room/Itog.mp3")" -eq 2 ] || fail "lines must end in CR LF"

step "the journal has the result with its answers, and the teacher's export lists it"
journal="$room/Журнал.csv"
# Its record follows the log's line, a moment later: its header and one record.
lines_in "$journal" 3
[ -f "$journal" ] || fail "no journal beside the log"
[ "$(grep -c . "$journal")" -eq 3 ] || fail "the journal should hold its two header lines and one record"
record=$(sed -n 3p "$journal" | tr -d '\r')
IFS=';' read -r -a field <<<"$record"
[ "${field[3]}" = Proba ] || fail "journal test name: ${field[3]}"
[ "${field[7]}" = Ёжиков ] || fail "journal surname: ${field[7]}"
[ "${field[4]}" = "$(sha256sum "$room/Proba" | cut -d' ' -f1)" ] || fail "journal fingerprint: ${field[4]}"
# Asked in a shuffled order: every file place once, the answers 1, 2, 1 as clicked.
[[ "${field[16]}" =~ ^[1-3]=1\+\ [1-3]=2-\ [1-3]=1\+$ ]] || fail "journal answers: ${field[16]}"
[ "$(tr ' ' '\n' <<<"${field[16]}" | cut -d= -f1 | sort | tr -d '\n')" = 123 ] \
  || fail "journal answer places: ${field[16]}"
"$work/prefix/bin/velumar-journal" --export "$work/out.csv" "$room" 2>"$work/export.err" \
  || fail "the export failed: $(cat "$work/export.err")"
grep -q 'Ёжиков' "$work/out.csv" && grep -q 'Proba' "$work/out.csv" \
  || fail "the export lacks the result: $(cat "$work/out.csv")"

step "a click on the picture away from the exit spot does nothing"
click_at "$results" 60 300
sleep 0.7
kill -0 "$app" 2>/dev/null || fail "the program ended from a click beside the exit spot"

step "the exit spot ends the program"
# The exit spot at 3240,2400 twips, 375 x 435: its centre is 228,174 px.
click_at "$results" 228 174
ended "a click on the exit spot"

step "another program holds the log locked: the window stays live and tells"
holder_bin="$build/tests/common/velumar_lock_holder"
[ -x "$holder_bin" ] || fail "lock helper missing"
"$holder_bin" "$room/Itog.mp3" >"$work/held" &
holder=$!
for _ in $(seq 50); do [ -s "$work/held" ] && break; sleep 0.1; done
[ -s "$work/held" ] || fail "the helper did not take the lock"
logged=$(md5sum <"$room/Itog.mp3")
start_program "$velumar" "$room"
list=$(window "Велумар 2.0")
sleep 0.5
click_at "$list" 40 44
keys "$list" Down Return
prompt=$(window "Велумар")
type_into "$prompt" "Zamkov"
keys "$prompt" Return
test=$(window "Велумар v2.0")
menu=$(menu_height "$test")
for _ in 1 2 3 4; do
  sleep 0.5
  click_answer "$test" "$menu" 1
done
results=$(window "Form5")
gone "Велумар v2.0"
sleep 0.5
# While the line waits for the lock, a click on the exit spot is answered at once.
click_at "$results" 228 174
ask=$(window "Велумар" 2)
keys "$ask" Return  # the default: stay
gone "Велумар"
kill -0 "$app" 2>/dev/null || fail "the program left although the pupil chose to stay"
# After the wait the pupil is told, with the retry; nothing has been written meanwhile.
told=$(window "Велумар" 10)
[ "$(md5sum <"$room/Itog.mp3")" = "$logged" ] || fail "the locked log changed"
[ "$(grep -c . "$journal")" -eq 4 ] || fail "the free journal should have the second record"
keys "$told" Return
gone "Велумар"

step "the lock is gone: the retry writes the line once, and the exit asks nothing"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=
# "Записать результат ещё раз" at 7260,1020 twips, 2955 x 375: its centre is 582,80 px.
click_at "$results" 582 80
done_box=$(window "Велумар" 5)
keys "$done_box" Return
gone "Велумар"
tail_bytes=$(tail -n 1 "$room/Itog.mp3" | iconv -f WINDOWS-1251 -t UTF-8)
[[ "$tail_bytes" =~ ^Zamkov\ Оценка\ 5\ Время\ 0\ минут\ [0-9]+\ секунд$'\r'$ ]] || fail "line reads \"$tail_bytes\""
[ "$(grep -c . "$room/Itog.mp3")" -eq 3 ] || fail "the log should have three lines"
[ "$(grep -c . "$journal")" -eq 4 ] || fail "the journal record must not be written twice"
click_at "$results" 228 174
ended "a click on the exit spot"

echo "PASS: the whole road in real windows"
