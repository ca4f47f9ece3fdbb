#!/usr/bin/env bash
# Boots a Debian root under a real systemd (systemd-nspawn --boot) and runs
# one script in it as root once multi-user.target is reached, then powers the
# container off. Inside, socket units, systemctl, journalctl, real accounts
# and runuser behave as on a classroom PC.
#
#   boot_run.sh [--files DIR] ROOT SCRIPT [SECONDS]
#
# ROOT is never written: the boot runs on an overlay whose upper layer is
# thrown away afterwards. --files DIR lays DIR's tree over the root first
# (DIR/root/pkg.deb appears as /root/pkg.deb); folders that exist in the root
# keep the root's owner and mode. SECONDS bounds each boot (default 300). A
# script may reboot the container (systemctl reboot): it boots again and the
# script runs anew, its files of the boot before still there.
# Prints what the script wrote (stdout and stderr) and exits with its status;
# 124 when the boot outlasted SECONDS; 125 when no boot is possible here (not
# root, no systemd-nspawn, no systemd in ROOT): the caller's skip.
# VELUMAR_BOOT_NSPAWN adds systemd-nspawn options, split as words, e.g.
# "--network-namespace-path=/run/netns/NAME" or "--network-bridge=BRIDGE".
# SIGUSR1 cuts the power: every process of the boot is killed at once (its
# cgroup), nothing is shut down, and the exit status is 137. SIGTERM or
# SIGINT kills the boot the same way and exits 143: nothing is left running.
set -euo pipefail
usage="usage: boot_run.sh [--files DIR] ROOT SCRIPT [SECONDS]"
files=
if [ "${1:-}" = --files ]; then files=${2:?$usage}; shift 2; fi
root=${1:?$usage} script=${2:?$usage} limit=${3:-300}
cannot() { echo "boot_run: $*" >&2; exit 125; }
[ "$(id -u)" -eq 0 ] || cannot "needs root"
command -v systemd-nspawn >/dev/null || cannot "no systemd-nspawn (package systemd-container)"
[ -x "$root/lib/systemd/systemd" ] || cannot "$root has no systemd (systemd, systemd-sysv and dbus in it)"
[ -r "$script" ] || { echo "boot_run: no script $script" >&2; exit 2; }

scratch=$(mktemp -d /tmp/velumar-boot.XXXXXX)
cgroups=()
finish() {
  local g
  for g in "${cgroups[@]}"; do
    # A boot killed a moment ago may still be dying.
    for _ in $(seq 50); do
      [ -n "$(find "$g" -name cgroup.procs -exec cat {} + 2>/dev/null)" ] || break
      sleep 0.1
    done
    find "$g" -mindepth 1 -depth -type d -exec rmdir {} + 2>/dev/null || true
    rmdir "$g" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap finish EXIT
up=$scratch/up
mkdir "$up" "$scratch/work" "$scratch/merged"
[ -z "$files" ] || cp -a "$files/." "$up/"

# The script runs as a oneshot unit pulled in by multi-user.target; its end,
# good or bad, powers the container off. Output and status land in the upper
# layer, where this side reads them after (appended: every Exec line of the
# unit opens the file anew).
mkdir -p "$up/usr/local/sbin" "$up/etc/systemd/system/multi-user.target.wants" "$up/var/log"
install -m 0755 "$script" "$up/usr/local/sbin/velumar-boot-script"
cat >"$up/etc/systemd/system/velumar-boot.service" <<'UNIT'
[Unit]
Description=The test script of a booted root
After=multi-user.target
SuccessAction=poweroff
FailureAction=poweroff
[Service]
Type=oneshot
TimeoutStartSec=infinity
ExecStart=/usr/local/sbin/velumar-boot-script
ExecStopPost=/bin/sh -c 'echo "$EXIT_STATUS" >/var/log/velumar-boot.status'
StandardOutput=append:/var/log/velumar-boot.out
StandardError=inherit
UNIT
ln -s ../velumar-boot.service "$up/etc/systemd/system/multi-user.target.wants/velumar-boot.service"
# An upper folder hides the mode of the root's folder of that name.
while IFS= read -r -d '' d; do
  rel=${d#"$up"}
  if [ -L "$root$rel" ]; then
    # A folder here would hide the link (lib -> usr/lib) and break the root.
    echo "boot_run: $rel is a link in the root: put the files under where it leads" >&2
    exit 2
  elif [ -d "$root$rel" ]; then
    chown --reference="$root$rel" "$d" && chmod --reference="$root$rel" "$d"
  fi
done < <(find "$up" -mindepth 1 -type d -print0)

# The container's systemd gets a cgroup of this boot alone in each hierarchy
# it uses, so boots at the same time never see each other's units.
name="velumar-boot-$$-$RANDOM"
for h in /sys/fs/cgroup/unified /sys/fs/cgroup/systemd /sys/fs/cgroup; do
  if [ -f "$h/cgroup.procs" ] && mkdir "$h/$name" 2>/dev/null; then cgroups+=("$h/$name"); fi
done
extra=()
[ -z "${VELUMAR_BOOT_NSPAWN:-}" ] || read -r -a extra <<<"$VELUMAR_BOOT_NSPAWN"
# Every process of the boot at once: the cgroup's own kill where there is
# one, else (cgroup v1 alone) its processes a few rounds, for any forked
# meanwhile.
power_cut() {
  local g
  for g in "${cgroups[@]}"; do
    if [ -f "$g/cgroup.kill" ]; then
      echo 1 >"$g/cgroup.kill" && return 0
    fi
  done
  for _ in 1 2 3 4 5; do
    for g in "${cgroups[@]}"; do
      find "$g" -name cgroup.procs -exec cat {} + 2>/dev/null |
        while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done
    done
    sleep 0.1
  done
  [ "${#cgroups[@]}" -gt 0 ] || kill -9 "$boot" 2>/dev/null || true
}
cut=
status=0
# The overlay lives in a mount namespace of its own: nothing to unmount after.
# The bpf system call stays allowed, so IPAddressDeny= works as on a PC.
# A subshell around it, whose stderr takes the shell's note of a killed job.
(VELUMAR_BOOT_CGROUPS="${cgroups[*]}" unshare --mount --propagation private bash -euc '
  scratch=$1 root=$2 limit=$3; shift 3
  for g in $VELUMAR_BOOT_CGROUPS; do echo $$ >"$g/cgroup.procs" 2>/dev/null || true; done
  mount -t overlay overlay -o "lowerdir=$root,upperdir=$scratch/up,workdir=$scratch/work" "$scratch/merged"
  # A container that reboots ends systemd-nspawn with 133: it boots again,
  # as a PC would, on the same layers (a few times at most).
  for _ in 1 2 3 4; do
    status=0
    timeout "$limit" systemd-nspawn -q -D "$scratch/merged" --boot --register=no --keep-unit \
      --system-call-filter=bpf "$@" </dev/null || status=$?
    [ "$status" -eq 133 ] || exit "$status"
  done
' boot_run "$scratch" "$root" "$limit" "${extra[@]}" >"$scratch/console" 2>&1 || exit $?) 2>/dev/null &
boot=$!
# In the background and waited for, so that a signal is handled at once.
trap 'cut=power; power_cut' USR1
trap 'cut=stop; power_cut' TERM INT
for _ in $(seq 1000); do
  status=0
  wait "$boot" || status=$?
  # A wait a signal broke off: the boot is still there (perhaps dying).
  kill -0 "$boot" 2>/dev/null || break
done
trap - USR1 TERM INT
cat "$up/var/log/velumar-boot.out" 2>/dev/null || true
if [ -n "$cut" ]; then
  echo "boot_run: the boot was killed (SIGUSR1: a power cut; SIGTERM: stopped)" >&2
  [ "$cut" = power ] && exit 137
  exit 143
fi
if [ ! -s "$up/var/log/velumar-boot.status" ]; then
  if [ "$status" -eq 124 ]; then
    echo "boot_run: the boot outlasted $limit s; the container's last lines:" >&2
  else
    echo "boot_run: the script never ended (systemd-nspawn: $status); the container's last lines:" >&2
  fi
  tail -n 20 "$scratch/console" >&2
  exit 124
fi
result=$(cat "$up/var/log/velumar-boot.status")
# A script killed by a signal has its name there, not a number.
[[ $result =~ ^[0-9]+$ ]] || { echo "boot_run: the script ended by signal $result" >&2; exit 1; }
exit "$result"
