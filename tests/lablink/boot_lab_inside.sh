#!/bin/sh
# Run by the lab's booted-root test as root inside a booted Debian 12 root
# (systemd as PID 1) whose only network is a PC's namespace of the test lab.
# /root/velumar.deb, /root/server.crt (the lab server's certificate),
# /root/key (what velumar-lab add-computer gave), /root/lab.env (DB, PORT,
# TEST) and /usr/local/bin/guard-probe are there. The PC joins the lab as the
# admin's guide says, and the sandbox of both services is looked at.
set -eu
fail() {
  echo "FAIL: $*"
  journalctl -u velumar-guard -u velumar-lab-link -u velumar-guard.socket --no-pager | tail -n 40
  ls -laR /var/lib/velumar/.velumar-lab /run/velumar-lab-link 2>&1 | head -n 20
  exit 1
}
step() { echo "-- $*"; }
. /root/lab.env
dir=/var/lib/velumar
socket=/run/velumar-guard.socket
dropins=/etc/systemd/system/velumar-lab-link.service.d
probe() { who=$1; shift; runuser -u "$who" -- /usr/local/bin/guard-probe "$socket" "$@" 2>&1; }
exposure() { systemd-analyze security "$1" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'; }
waitfor() {  # SECONDS COMMAND...
  n=$(($1 * 5)); shift
  while [ $n -gt 0 ]; do "$@" && return 0; n=$((n - 1)); sleep 0.2; done
  return 1
}

dpkg -i /root/velumar.deb >/tmp/dpkg.log 2>&1 || fail "dpkg: $(cat /tmp/dpkg.log)"
useradd --create-home --shell /bin/sh labpc-uchenik
useradd --create-home --shell /bin/sh labpc-drugoy

step "not joined: the link stays idle, the service is as on any PC"
systemctl start velumar-lab-link.service || true
[ "$(systemctl show -p ActiveState --value velumar-lab-link.service)" != active ] || fail "the link runs on a PC that has not joined"
probe labpc-uchenik "hello 2" list | grep -q '^tests' || fail "no list before joining"

step "velumar-lab join"
velumar-lab join --ca /root/server.crt "$(cat /root/key)" || fail "join failed"
[ "$(stat -c '%a %U' /etc/velumar/lab/password)" = "600 velumar" ] || fail "the password file is $(stat -c '%a %U' /etc/velumar/lab/password)"
runuser -u labpc-uchenik -- cat /etc/velumar/lab/password >/dev/null 2>&1 && fail "a pupil reads the PC's password"
runuser -u labpc-uchenik -- cat /etc/velumar/lab/connection >/dev/null 2>&1 && fail "a pupil reads the PC's connection"

step "join left the link's only address and started it; the service anew"
grep -qx "IPAddressAllow=$DB" "$dropins/database.conf" || fail "the link's drop-in is: $(cat "$dropins/database.conf" 2>&1)"
waitfor 10 systemctl is-active --quiet velumar-lab-link.service || fail "the link does not run"
systemctl show -p Wants --value velumar-guard.socket | grep -q velumar-lab-link.service || fail "the service's socket does not bring the link up"
systemctl restart velumar-guard.socket
waitfor 10 test -S /run/velumar-lab-link/link.socket || fail "the link has no socket"

step "both sandboxes"
for unit in velumar-lab-link.service velumar-guard.service; do
  e=$(exposure $unit)
  echo "$unit: exposure $e"
  awk -v e="$e" 'BEGIN { exit !(e != "" && e <= 1.0) }' || fail "$unit's exposure is '$e'"
done
[ "$(systemctl show -p PrivateNetwork --value velumar-guard.service)" = yes ] || fail "the service has the network"
[ "$(systemctl show -p PrivateNetwork --value velumar-lab-link.service)" = no ] || fail "the link has no network"

step "the published test reaches the PC's list"
waitfor 20 test -f "$dir/$TEST" || fail "the published test did not arrive: $(journalctl -u velumar-lab-link --no-pager | tail -5)"
probe labpc-uchenik "hello 2" list | grep -q "$TEST" || fail "the list lacks the published test"

step "a pupil takes it; the record goes to the lab"
out=$(probe labpc-uchenik "hello 2" "open $TEST" "begin Петров" "answer 0" "answer 0" "answer 0")
echo "$out" | grep -q '^question 1 3 ' || fail "no begin: $out"
echo "$out" | grep -q ' answered$' || fail "the test did not end: $out"
waitfor 10 sh -c "[ -z \"\$(ls -A $dir/.velumar-lab/outbox)\" ]" || fail "the record stays in the outbox: $(journalctl -u velumar-lab-link --no-pager | tail -5)"

step "the link reaches only the database's addresses"
rm "$dropins/database.conf"
systemctl daemon-reload
systemctl restart velumar-lab-link.service
# The root itself reaches the server; the link, with no address allowed, does not.
timeout 5 bash -c "exec 3<>/dev/tcp/$DB/$PORT" || fail "the server is not reachable from this PC at all"
sleep 3
out=$(probe labpc-drugoy "hello 2" "open $TEST" "begin Сидоров")
echo "$out" | grep -q '^error limit Нет%20связи' || fail "a begin went on with the link shut off: $out"
journalctl -u velumar-lab-link --no-pager | grep -q "cannot reach the lab's database" || fail "the link did not say it is cut off"
echo "OK"
