#!/usr/bin/env bash
# The package under a real systemd: a Debian 12 root booted in a container
# by tests/common/boot_run.sh, on a throwaway overlay of a cached root.
# Inside, boot_inside.sh upgrades a class from the earlier setgid package
# EARLIER_COMMIT, then removes, installs and purges. Needs root,
# systemd-nspawn, debootstrap and the network to Debian's archive once for the
# cached root; skips (exit 77, a failure where CI is set) without them.
# INSIDE, when given, runs instead of boot_inside.sh with the same files.
# Usage: boot_install.sh SOURCE_DIR DEB PROBE [EARLIER_COMMIT [INSIDE]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/mustrun.sh"
source_dir=$1 deb=$2 probe=$3 earlier_commit=${4:-c227373} inside=${5:-$here/boot_inside.sh}
cache=${VELUMAR_TEST_CACHE:-/var/cache/velumar-tests}
[ "$(id -u)" -eq 0 ] || must_run_or_skip "not root"
command -v systemd-nspawn >/dev/null || must_run_or_skip "no systemd-nspawn (scripts/deps test installs it)"
status=0
root=$(bash "$here/boot_root.sh" "$cache/boot" "$deb") || status=$?
[ "$status" -ne 77 ] || must_run_or_skip "no debootstrap (scripts/deps test installs it)"
[ "$status" -eq 0 ] || { echo "FAIL: no Debian root to boot" >&2; exit 1; }
status=0
earlier=$(bash "$here/earlier_package.sh" "$source_dir" "$earlier_commit" "$cache/earlier") || status=$?
[ "$status" -ne 77 ] || must_run_or_skip "commit $earlier_commit is not in this clone"
[ "$status" -eq 0 ] || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What the test brings, laid over the root for the boot.
up="$scratch/files"
mkdir -p "$up/root" "$up/usr/local/bin" "$up/etc"
cp "$deb" "$up/root/velumar.deb"; cp "$earlier" "$up/root/earlier.deb"
install -m 0755 "$probe" "$up/usr/local/bin/guard-probe"
# A sanitizers' build: their options and suppressions for every program
# inside, the install scripts' helper among them.
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]] && [ -r "${BASH_REMATCH[1]}" ]; then
  install -m 0644 "${BASH_REMATCH[1]}" "$up/etc/velumar-lsan.supp"
  LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/\/etc\/velumar-lsan.supp}
fi
if [ -n "${ASAN_OPTIONS:-}${LSAN_OPTIONS:-}${UBSAN_OPTIONS:-}" ]; then
  install -d -m 0755 "$up/etc/systemd" "$up/etc/systemd/system.conf.d"
  printf '[Manager]\nDefaultEnvironment="ASAN_OPTIONS=%s" "LSAN_OPTIONS=%s" "UBSAN_OPTIONS=%s"\n' \
    "${ASAN_OPTIONS:-}" "${LSAN_OPTIONS:-}" "${UBSAN_OPTIONS:-}" >"$up/etc/systemd/system.conf.d/sanitizers.conf"
  # LeakSanitizer stops the world with ptrace, which the service's system-call
  # filter refuses: the service's leaks are for the guard tests to find.
  # (A drop-in beside the unit, where the package's removal leaves it alone.)
  dropins="$up/usr/lib/systemd/system/velumar-guard.service.d"
  install -d -m 0755 "$up/usr/lib" "$up/usr/lib/systemd" "$up/usr/lib/systemd/system" "$dropins"
  printf '[Service]\nEnvironment="ASAN_OPTIONS=%s:detect_leaks=0"\n' "${ASAN_OPTIONS:-}" >"$dropins/sanitizers.conf"
fi
status=0
bash "$here/../common/boot_run.sh" --files "$up" "$root" "$inside" 300 || status=$?
[ "$status" -ne 125 ] || must_run_or_skip "no boot here"
exit "$status"
