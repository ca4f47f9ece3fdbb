#!/bin/sh
# Run by boot_install.sh as root inside a booted Debian 12 root, twice: a
# pupil begins a test under the installed package, the PC goes off and
# comes back after the test's deadline. The test has then timed out at its
# deadline, once, in the log and the journal.
#
# The container shares the host's clock, which a test must not set, so the
# 31 minutes the PC stands off are put into the test's saved state instead:
# between the boots its wall-clock marks are moved 31 minutes back, as the
# service would have left them had the last save been 31 minutes earlier.
# The boot clock and the boot id are the real ones of the two boots.
set -eu
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "-- $*"; }
dir=/var/lib/velumar
states=$dir/.velumar-unfinished
socket=/run/velumar-guard.socket
unit=velumar-guard
mark=/root/poweroff-test
off=$((31 * 60))
probe() { who=$1; shift; runuser -u "$who" -- /usr/local/bin/guard-probe "$socket" "$@" 2>&1; }
surname=Полякова

if [ ! -e $mark ]; then
  step "first boot: the package, a pupil begins a test and answers two questions"
  dpkg -i /root/velumar.deb >/tmp/dpkg.log 2>&1 || fail "dpkg -i: $(cat /tmp/dpkg.log)"
  useradd --create-home --shell /bin/sh uchenik9
  test=$(cd $dir && ls | grep -vx Itog.mp3 | grep -v '\.' | head -1)
  [ -n "$test" ] || fail "no test in $dir"
  before=$(date +%s)
  probe uchenik9 "hello 2" "open $test" "begin $surname" "answer 0" "answer 1" >/tmp/probe \
    || fail "the pupil cannot begin: $(cat /tmp/probe)"
  grep -q '^answered' /tmp/probe || fail "no answer taken: $(cat /tmp/probe)"
  # The PC is switched off: systemd stops the service, which saves the test.
  systemctl stop $unit.service
  state=$(ls $states/*.state 2>/dev/null | head -1)
  [ -n "$state" ] || fail "no saved test: $(ls -la $states)"
  grep -q "^boot=$(tr -d '-' </proc/sys/kernel/random/boot_id)\$" "$state" \
    || fail "the state does not name this boot: $(cat "$state")"
  # Its marks 31 minutes back (the checksum line made good again).
  wall=$(sed -n 's/^walltime=//p' "$state")
  saved=$(sed -n 's/^saved=//p' "$state")
  earlier=$(date -u -d "@$(( $(date -u -d "$saved" +%s) - off ))" +%Y-%m-%dT%H:%M:%SZ)
  sed -e "s/^walltime=.*/walltime=$((wall - off * 1000))/" -e "s/^saved=.*/saved=$earlier/" \
    -e '/^sha256=/d' "$state" >/tmp/state
  echo "sha256=$(sha256sum </tmp/state | cut -d' ' -f1)" >>/tmp/state
  cat /tmp/state >"$state"
  echo "$before $(tr -d '-' </proc/sys/kernel/random/boot_id) $test" >$mark
  step "off for 31 minutes, on again"
  systemctl reboot
  sleep 120
  fail "no reboot"
fi

read -r before first_boot test <$mark
step "second boot: the pupil comes back; the test has timed out at its deadline"
[ "$(tr -d '-' </proc/sys/kernel/random/boot_id)" != "$first_boot" ] || fail "the same boot id again"
[ "$(systemctl is-active $unit.service)" = inactive ] || fail "the service runs before anybody connects"
probe uchenik9 "hello 2" >/tmp/probe || fail "the pupil cannot reach the service: $(cat /tmp/probe)"
journal="$dir/Журнал.csv"
found=0
for _ in $(seq 100); do
  found=$(grep -c ";$surname;" "$journal" 2>/dev/null || true)
  found=${found:-0}  # no journal yet
  [ "$found" -ge 1 ] && break
  sleep 0.1
done
sleep 1  # a second record would come within a tick or two
record=$(grep ";$surname;" "$journal" || true)
[ "$(echo "$record" | grep -c .)" = 1 ] || fail "not one record of $surname: $(cat "$journal")"
echo "$record" | grep -q ';время вышло' || fail "not a time-out: $record"
# The deadline: the begin (moved 31 minutes back) plus 30 minutes.
when=$(echo "$record" | cut -d';' -f2)
offset=$(echo "$record" | cut -d';' -f3 | sed 's/^UTC//')
at=$(date -d "$when $offset" +%s)
expected=$((before - off + 30 * 60))
[ "$at" -ge $((expected - 5)) ] && [ "$at" -le $((expected + 10)) ] \
  || fail "recorded at $when $offset, not at the deadline $(date -d "@$expected")"
lines=$(iconv -f CP1251 -t UTF-8 <$dir/Itog.mp3 | grep -c "^$surname " || true)
[ "$lines" = 1 ] || fail "$lines log lines of $surname"
iconv -f CP1251 -t UTF-8 <$dir/Itog.mp3 | grep -q "^$surname Оценка 2 Время 30 минут 0 секунд" \
  || fail "the log line: $(iconv -f CP1251 -t UTF-8 <$dir/Itog.mp3 | grep "^$surname")"
[ -z "$(ls $states/*.state 2>/dev/null)" ] || fail "the timed-out test is still saved"
echo "PASS: powered off past the deadline, the test timed out at it, once"
