#!/bin/sh
# Run by boot_install.sh as root inside a booted Debian 12 root (systemd as
# PID 1), with /root/earlier.deb (the setgid helper's package), /root/velumar.deb
# and /usr/local/bin/guard-probe. The upgrade of a class that used the earlier package,
# then remove, install again and purge, as on a pupil's PC.
set -eu
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "-- $*"; }
dir=/var/lib/velumar
guard=/usr/libexec/velumar/velumar-guard
socket=/run/velumar-guard.socket
unit=velumar-guard
owned() { stat -c '%a %U:%G' "$1"; }
dpkg_do() { dpkg "$@" >/tmp/dpkg.log 2>&1 || fail "dpkg $*: $(cat /tmp/dpkg.log)"; }
probe() { who=$1; shift; runuser -u "$who" -- /usr/local/bin/guard-probe "$socket" "$@" 2>&1; }
service_user() {
  pid=$(systemctl show -p MainPID --value $unit.service)
  [ "$pid" != 0 ] && ps -o user= -p "$pid" | tr -d ' '
}

step "the earlier package, and a class that used it: results, a journal and a test left midway"
dpkg_do -i /root/earlier.deb
[ "$(dpkg-statoverride --list $guard)" = "root velumar 2755 $guard" ] || fail "no setgid override before the upgrade"
useradd --create-home --shell /bin/sh uchitel && adduser --quiet uchitel velumar
useradd --create-home --shell /bin/sh uchenik1 && useradd --create-home --shell /bin/sh uchenik2
test=$(cd $dir && ls | grep -vx Itog.mp3 | head -1)
# The earlier helper, run by the pupils themselves: one test to the end (answers past
# the last one end the helper), one left midway.
answers() { i=0; while [ $i -lt "$1" ]; do echo "answer 1"; i=$((i + 1)); done; }
{ printf 'hello 1\nopen %s\nbegin Петров\n' "$test"; answers 100; } | runuser -u uchenik1 -- $guard >/dev/null 2>&1 || true
{ printf 'hello 1\nopen %s\nbegin Сидорова\n' "$test"; answers 3; printf 'quit\n'; } | runuser -u uchenik2 -- $guard >/dev/null 2>&1 || true
[ "$(grep -c . $dir/Itog.mp3)" = 1 ] || fail "the earlier helper logged no line"
[ -n "$(ls -A $dir/.velumar-unfinished)" ] || fail "the earlier helper left no unfinished test"
# The teacher's own test and root's test of mode 0640; a link and a second name root made.
teacher_test="$dir/Учителя"; cp "$dir/$test" "$teacher_test"; chown uchitel:velumar "$teacher_test"; chmod 0640 "$teacher_test"
chmod 0640 "$dir/$test"
ln -s /etc/shadow "$dir/Ссылка"
ln /etc/issue "$dir/Второе-имя"
mkfifo -m 0660 "$dir/Канал"
before_log=$(md5sum <$dir/Itog.mp3)
shadow_before=$(owned /etc/shadow); issue_before=$(owned /etc/issue)
find $dir -printf '%P %u:%g %m\n' | sort >/tmp/before
echo "before the upgrade:"; cat /tmp/before

step "the upgrade: the service's account, no setgid, the folder the service's"
dpkg_do -i /root/velumar.deb
! dpkg-statoverride --list $guard >/dev/null || fail "the setgid override stayed: $(dpkg-statoverride --list $guard)"
[ "$(owned $guard)" = "755 root:root" ] || fail "the guard is $(owned $guard)"
getent passwd velumar >/dev/null || fail "no account velumar"
[ "$(id -g velumar)" = "$(getent group velumar | cut -d: -f3)" ] || fail "velumar's own group is not the class group"
[ "$(id -u velumar)" -lt 1000 ] || fail "velumar is no system account: uid $(id -u velumar)"
[ "$(getent passwd velumar | cut -d: -f7)" = /usr/sbin/nologin ] || fail "velumar has a login shell"
find $dir -printf '%P %u:%g %m\n' | sort >/tmp/after
echo "after the upgrade:"; cat /tmp/after
expect() {  # ENTRY OWNER:GROUP MODE
  line=$(grep "^$1 " /tmp/after | sed "s|^$1 ||")
  [ "$line" = "$2 $3" ] || fail "$1 is '$line', not '$2 $3'"
}
expect "" velumar:velumar 2770
expect Itog.mp3 velumar:velumar 660
expect "$test" velumar:velumar 640
expect Учителя uchitel:velumar 640
expect .velumar-unfinished velumar:velumar 2770
expect Ссылка root:velumar 777
expect Второе-имя root:root 644
expect Канал root:velumar 660
for f in $dir/.velumar-unfinished/* $dir/*.csv; do
  [ -e "$f" ] || continue
  [ "$(stat -c %U "$f")" = velumar ] || fail "${f#$dir/} still belongs to $(stat -c %U "$f")"
done
[ -z "$(find $dir \( -user uchenik1 -o -user uchenik2 \) -print)" ] || fail "a pupil still owns: $(find $dir -user uchenik1 -o -user uchenik2)"
[ "$(md5sum <$dir/Itog.mp3)" = "$before_log" ] || fail "the upgrade changed the log"
[ "$(owned /etc/shadow):$(owned /etc/issue)" = "$shadow_before:$issue_before" ] || fail "the upgrade followed a link"

step "the socket listens, for every account; a pupil's connection starts the service as velumar"
[ "$(systemctl is-enabled $unit.socket)" = enabled ] || fail "the socket is $(systemctl is-enabled $unit.socket)"
[ "$(systemctl is-active $unit.socket)" = active ] || fail "the socket is $(systemctl is-active $unit.socket)"
[ "$(stat -c '%F %a %U' $socket)" = "socket 666 root" ] || fail "$socket is $(stat -c '%F %a %U' $socket)"
$guard --check || fail "$guard is no service"
[ "$(systemctl is-active $unit.service)" = inactive ] || fail "the service runs before anybody connects"
# systemd made the socket, so the kernel names root as its peer; the service,
# started by the connection, lists the class's tests within its sandbox.
probe uchenik1 "hello 2" list >/tmp/probe || fail "a pupil cannot talk to the service: $(cat /tmp/probe)"
[ "$(sed -n 1,2p /tmp/probe)" = "$(printf 'peer root\nhello 2')" ] || fail "the service's greeting: $(cat /tmp/probe)"
sed -n 3p /tmp/probe | grep -q "^tests .*$test" || fail "the service does not list $test: $(cat /tmp/probe)"
for _ in $(seq 50); do [ "$(systemctl is-active $unit.service)" = active ] && break; sleep 0.1; done
[ "$(systemctl is-active $unit.service)" = active ] || fail "the connection did not start the service: $(systemctl status $unit.service | tail -5)"
for _ in $(seq 50); do [ "$(service_user)" = velumar ] && break; sleep 0.1; done
[ "$(service_user)" = velumar ] || fail "the service runs as '$(service_user)'"
pid=$(systemctl show -p MainPID --value $unit.service)
# A pupil can neither signal it, limit it, nor read its memory or surroundings.
for sig in TERM STOP KILL; do
  ! runuser -u uchenik1 -- kill -$sig "$pid" 2>/dev/null || fail "a pupil sent SIG$sig to the service"
done
! runuser -u uchenik1 -- prlimit --pid "$pid" --nofile=1:1 2>/dev/null || fail "a pupil set the service's limits"
for f in mem environ fd/0; do
  ! runuser -u uchenik1 -- head -c1 "/proc/$pid/$f" >/dev/null 2>&1 || fail "a pupil reads /proc/$pid/$f"
done
[ "$(sed -n 's/^Max open files *\([0-9]*\) .*/\1/p' /proc/$pid/limits)" = 4096 ] \
  || fail "the service's limits are not the unit's: $(grep 'open files' /proc/$pid/limits)"
[ "$(systemctl is-active $unit.service)" = active ] || fail "the service went"
grep -q '^CapEff:[[:space:]]*0*$' /proc/$pid/status || fail "the service has capabilities: $(grep CapEff /proc/$pid/status)"
grep -q '^NoNewPrivs:[[:space:]]*1$' /proc/$pid/status || fail "the service may gain privileges"
! runuser -u uchenik1 -- cat $dir/Itog.mp3 >/dev/null 2>&1 || fail "a pupil reads the log"
runuser -u uchitel -- cat $dir/Itog.mp3 >/dev/null || fail "the teacher cannot read the log"
# SIGTERM saves and ends it cleanly; the next pupil starts it again.
systemctl stop $unit.service
[ "$(systemctl show -p Result --value $unit.service)" = success ] \
  || fail "the service did not end cleanly: $(journalctl -u $unit.service | tail -5)"
probe uchenik2 "hello 2" >/tmp/probe && [ "$(sed -n 2p /tmp/probe)" = "hello 2" ] \
  || fail "a pupil cannot talk to the service after a stop: $(cat /tmp/probe)"
for _ in $(seq 50); do [ "$(service_user)" = velumar ] && break; sleep 0.1; done
[ "$(service_user)" = velumar ] || fail "the service did not start again"

step "systemd's own rating of the installed unit"
analysis=$(systemd-analyze security $unit.service | tail -1)
echo "$analysis"
level=$(echo "$analysis" | sed -n 's/.*: \([0-9][0-9]*\.[0-9]\) .*/\1/p')
[ -n "$level" ] || fail "no exposure level in: $analysis"
[ "$(echo "$level" | tr -d .)" -le 20 ] || fail "exposure $level is above 2.0"
offline=$(systemd-analyze security --offline=true /lib/systemd/system/$unit.service | tail -1)
echo "offline: $offline"

step "an administrator's disabling stays over an upgrade"
systemctl disable --quiet $unit.socket
dpkg_do -i /root/velumar.deb
[ "$(systemctl is-enabled $unit.socket)" = disabled ] || fail "the upgrade enabled the socket again"
systemctl enable --quiet $unit.socket

step "remove: the service stops, the socket goes, the class and its results stay"
dpkg_do -r velumar
[ "$(systemctl is-active $unit.socket)" != active ] || fail "the socket still listens"
[ "$(systemctl is-active $unit.service)" != active ] || fail "the service still runs"
[ ! -e $socket ] || fail "$socket is left"
[ "$(md5sum <$dir/Itog.mp3)" = "$before_log" ] && getent passwd velumar >/dev/null || fail "remove took the results or the account"

step "installed again: listening again"
dpkg_do -i /root/velumar.deb
[ "$(systemctl is-active $unit.socket)" = active ] || fail "the socket does not listen after a new install"

step "purge: nothing of systemd's state is left; the account, the folder and the results stay"
dpkg_do --purge velumar
[ -z "$(find /etc/systemd/system -name "$unit.*")" ] || fail "purge left $(find /etc/systemd/system -name "$unit.*")"
[ -z "$(find /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked -name "*$unit*" 2>/dev/null)" ] \
  || fail "purge left deb-systemd-helper's state"
[ "$(md5sum <$dir/Itog.mp3)" = "$before_log" ] && getent passwd velumar >/dev/null || fail "purge took the results or the account"
echo "PASS: upgrade from the setgid package, the service under systemd, remove, install, purge"
