#!/usr/bin/env bash
# velumar_class_bench against the installed package under a real systemd: a
# Debian 12 root booted in a container (tests/common/boot_run.sh), the
# package installed, the service started by its socket as on a pupil's PC.
# Needs root, systemd-nspawn and debootstrap (the root is cached as for the
# install tests). Prints the driver's lines.
# Usage: class_booted.sh SOURCE_DIR DEB DRIVER
set -euo pipefail
source_dir=$1 deb=$2 driver=$3
cache=${VELUMAR_TEST_CACHE:-/var/cache/velumar-tests}
root=$(bash "$source_dir/tests/install/boot_root.sh" "$cache/boot" "$deb")
scratch=$(mktemp -d /tmp/velumar-class-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
up=$scratch/files
mkdir -p "$up/root" "$up/usr/local/bin"
cp "$deb" "$up/root/velumar.deb"
install -m 0755 "$driver" "$up/usr/local/bin/velumar_class_bench"
cat >"$scratch/inside.sh" <<'INSIDE'
#!/bin/sh
set -eu
dpkg -i /root/velumar.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
dir=/var/lib/velumar
# A test of N questions, six lines each, CR LF.
sample() {
  k=1
  while [ $k -le "$2" ]; do
    printf 'Вопрос %d\r\nОтвет 1\r\nОтвет 2\r\nОтвет 3\r\nОтвет 4\r\n%d\r\n' $k $((k % 4 + 1))
    k=$((k + 1))
  done >"$dir/$1"
  chown velumar:velumar "$dir/$1"; chmod 0660 "$dir/$1"
}
sample Тест 30
for k in 1 2 3 4; do sample "Длинный$k" 100; done
bench() {
  # A fresh service for each run, started by the first connection.
  systemctl stop velumar-guard.service 2>/dev/null
  velumar_class_bench --socket /run/velumar-guard.socket --unit velumar-guard.service \
    --test Тест --run "$1"
}
for run in quiet one three; do bench $run; done
# The one account's flood, each part alone.
for part in answers lines connects; do
  printf '%s alone: ' "$part"
  VELUMAR_BENCH_FLOOD=$part bench one
done
systemctl show -p MemoryPeak,MemoryCurrent velumar-guard.service || true
INSIDE
bash "$source_dir/tests/common/boot_run.sh" --files "$up" "$root" "$scratch/inside.sh" 900
