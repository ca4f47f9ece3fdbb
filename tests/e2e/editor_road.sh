#!/usr/bin/env bash
# A teacher writes a test from an empty editor window, never seeing the file
# format, and saves it; the pupil's program takes it. Real windows on a real
# X server, from the installed programs.
# Usage: editor_road.sh BUILD_DIR
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
failure_shot="$build/e2e-editor-failure.png"
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

install_program
editor="$work/prefix/bin/velumar-editor"
check="$work/prefix/bin/velumar-check"
room="$work/klass"
mkdir -p "$room"

start_x
start_program "$editor" "$room"
main=$(window "Новый тест — Редактор тестов")

step "two questions typed: text, Enter, four answers, Enter, Space for the right one"
question() {  # text, four answers; the first answer is the right one
  type_into "$main" "$1"; keys "$main" Return
  for a in "$2" "$3" "$4" "$5"; do type_into "$main" "$a"; keys "$main" Return; done
  keys "$main" space
}
question "Сколько ног у паука?" "8" "6" "10" "4"
keys "$main" ctrl+Return
question "Столица Кубы?" "Гавана" "Лима" "Кито" "Сантьяго"
window "Новый тест\\*? — Редактор тестов" >/dev/null

step "Ctrl+S asks for a name; the test is written"
keys "$main" ctrl+s
dialog=$(window "Сохранить тест")
type_into "$dialog" "$room/Proba"
keys "$dialog" Return
window "Proba — Редактор тестов" >/dev/null
[ -f "$room/Proba" ] || fail "no test written"

step "the pupil's checker loads it, Windows-1251 with CR LF, both right answers first"
report=$("$check" "$room/Proba") || fail "the test would not load: $report"
grep -q "Вопросов: 2, кодировка: Windows-1251" <<<"$report" || fail "unexpected report: $report"
expected=$(printf 'Сколько ног у паука?\r\n8\r\n6\r\n10\r\n4\r\n1\r\nСтолица Кубы?\r\nГавана\r\nЛима\r\nКито\r\nСантьяго\r\n1\r\n' |
           iconv -f UTF-8 -t WINDOWS-1251 | od -An -tx1)
[ "$(od -An -tx1 "$room/Proba")" = "$expected" ] || fail "the file is not what was typed: $(iconv -f WINDOWS-1251 -t UTF-8 "$room/Proba")"

step "saved, it closes without asking"
keys "$main" ctrl+q
ended "Ctrl+Q on a saved test"
echo "PASS"
