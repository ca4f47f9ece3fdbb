#!/bin/sh
# guarded.sh SERVICE COMMAND...: starts the exam service on the working
# folder, runs COMMAND with VELUMAR_PROBE_SOCKET naming its socket, stops it.
# As root the service runs as nobody, as it refuses root.
set -u
service=$1
shift
socket=$(mktemp -u /tmp/velumar-probe-XXXXXX.socket)
as=""
if [ "$(id -u)" = 0 ]; then
  as="setpriv --reuid=65534 --regid=65534 --clear-groups --"
fi
$as "$service" --socket "$socket" --folder "$PWD" &
pid=$!
i=0
while [ ! -S "$socket" ] && [ $i -lt 100 ]; do
  sleep 0.05
  i=$((i + 1))
done
VELUMAR_PROBE_SOCKET=$socket "$@"
status=$?
kill "$pid"
wait "$pid"
rm -f "$socket"
exit $status
