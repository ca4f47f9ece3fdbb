#!/usr/bin/env bash
# Run by overlay_install.sh inside the throwaway copy, with the package just
# installed and its service listening: two pupils, each with an account of his
# own, take a test in the installed program's windows on a real X server. The
# program finds the class folder closed to them and works through the service,
# which no process of theirs runs; each line is logged.
set -euo pipefail
work="$(mktemp -d)"
# shellcheck source=../e2e/lib.sh
. /tmp/e2e-lib.sh
dir=/var/lib/velumar
log="$dir/Itog.mp3"

# The teacher's short test, as the teacher would add it.
make_test "$dir" Proba 1 1 1
chown velumar:velumar "$dir/Proba" && chmod 0660 "$dir/Proba"

start_x
chmod 0755 "$work"
for account in uchenik1 uchenik2; do
  useradd --create-home --shell /bin/sh "$account"
  surname="Ученикова-$account"
  step "$account starts the program from the menu's command"
  setpriv --reuid="$account" --regid="$account" --init-groups \
    env HOME="/home/$account" sh -c 'cd /var/lib/velumar 2>/dev/null; exec velumar' &
  app=$!

  step "the list, from the service, without the SVG libraries; End and Enter pick Proba"
  list=$(window "Велумар 2.0")
  sleep 0.5
  ! grep -q 'libQt6Svg' "/proc/$app/maps" || fail "the SVG libraries are loaded before any picture"
  ! pgrep -u "$account" -f velumar-guard >/dev/null || fail "a guard runs with the uid of $account"
  keys "$list" End Return

  step "the surname; three right answers with the keys"
  prompt=$(window "Велумар")
  type_into "$prompt" "$surname"
  keys "$prompt" Return
  test=$(window "Велумар v2.0")
  for _ in 1 2 3; do
    sleep 0.5
    keys "$test" 1
  done

  step "the results, the picture from the installed module, the line in the log"
  results=$(window "Form5")
  grep -q '/usr/lib/.*velumar-pictures\.so' "/proc/$app/maps" \
    || fail "the installed picture module is not loaded"
  line=""
  for _ in $(seq 50); do
    line=$(iconv -f WINDOWS-1251 -t UTF-8 "$log" | tail -1)
    [[ "$line" == "$surname "* ]] && break
    sleep 0.1
  done
  [[ "$line" =~ ^"$surname"\ Оценка\ 5\ Время\ 0\ минут\ [0-9]+\ секунд$'\r'$ ]] \
    || fail "the log's last line reads \"$line\""
  keys "$results" Tab Return
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  wait "$app" || fail "the program of $account ended with status $?"
  app=
done
[ "$(iconv -f WINDOWS-1251 -t UTF-8 "$log" | grep -c '^Ученикова-uchenik')" = 2 ] \
  || fail "the log does not hold one line of each pupil"
echo "PASS: two pupils' tests in the guarded mode's windows, both logged"
