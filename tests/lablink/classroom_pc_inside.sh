#!/bin/sh
# One PC of the classroom test (classroom_test.cpp), run as root inside a
# booted Debian 12 root whose only network is the PC's namespace of the test
# lab. /root/velumar.deb, /root/server.crt, /root/accounts (the pupils'
# logins, the same on every PC, as network accounts are) and
# /usr/local/bin/guard-probe are there, and the host's control folder is
# bound at /root/ctl.
#
# The host drives the PC: it writes the steps 1.sh, 2.sh, ... and each runs
# here in its turn with the helpers below, its output going to N.out and its
# status to N.rc (each file whole when it appears), until the host writes
# "end". Ten idle minutes end it too.
set -eu
ctl=/root/ctl
dir=/var/lib/velumar
socket=/run/velumar-guard.socket
# A pupil's program talking to the installed service.
probe() { who=$1; shift; runuser -u "$who" -- /usr/local/bin/guard-probe "$socket" "$@" 2>&1; }
# The wall clock, which the host shares: when a reply came.
now() { date +%s.%N; }
waitfor() {  # SECONDS COMMAND...
  n=$(($1 * 10)); shift
  while [ $n -gt 0 ]; do "$@" && return 0; n=$((n - 1)); sleep 0.1; done
  return 1
}
outboxed() { ls -A "$dir/.velumar-lab/outbox" 2>/dev/null | wc -l; }
logs() { journalctl -u velumar-guard -u velumar-lab-link --no-pager | tail -n 40; }
put() {  # FILE TEXT: the file whole or not at all
  printf '%s\n' "$2" >"$ctl/$1.tmp" && mv "$ctl/$1.tmp" "$ctl/$1"
}

if ! dpkg -i /root/velumar.deb >/tmp/dpkg.log 2>&1; then
  put booted "dpkg: $(tail -n 20 /tmp/dpkg.log)"
  exit 1
fi
while read -r login; do
  useradd --create-home --shell /bin/sh "$login"
done </root/accounts
put booted ok

n=1
idle=0
while [ $idle -lt 6000 ]; do
  if [ -f "$ctl/$n.sh" ]; then
    status=0
    # shellcheck source=/dev/null
    (. "$ctl/$n.sh") >"$ctl/$n.out.tmp" 2>&1 </dev/null || status=$?
    mv "$ctl/$n.out.tmp" "$ctl/$n.out"
    put $n.rc $status
    n=$((n + 1))
    idle=0
  elif [ -e "$ctl/end" ]; then
    echo "OK after $((n - 1)) steps"
    exit 0
  else
    idle=$((idle + 1))
    sleep 0.1
  fi
done
echo "FAIL: no step for ten minutes"
exit 1
