#!/usr/bin/env bash
# A Debian 12 root that boots under systemd (for tests/common/boot_run.sh),
# with the libraries the package DEB needs and any PACKAGE named after it
# installed, but not the package: made once with debootstrap and apt, kept
# in CACHE, one root for each set of packages (the sanitizers' build has its
# own); a root unused for a day goes when a new one is made. Prints the
# root's path. Exits 77 when debootstrap is missing (scripts/deps test
# installs it).
# Usage: boot_root.sh CACHE DEB [PACKAGE...]
set -euo pipefail
cache=$1 deb=$2
shift 2
command -v debootstrap >/dev/null || { echo "no debootstrap" >&2; exit 77; }
# Package names only: versions are those of Debian 12 itself.
needs=$({ dpkg-deb -f "$deb" Depends | tr ',' '\n'; printf '%s\n' "$@"; } |
  sed 's/(.*)//; s/|.*//; s/ //g' | grep . | sort -u | tr '\n' ' ')
key=$(echo "bookworm systemd systemd-sysv dbus procps $needs" | md5sum | cut -c1-12)
root="$cache/root-$key"
mkdir -p "$cache"
# One maker at a time: test runs of several build trees share the cache.
exec 9>"$cache/.lock"
flock 9
if [ -x "$root/lib/systemd/systemd" ] && [ -f "$root/.complete" ]; then
  touch "$root/.complete"
  echo "$root"
  exit 0
fi
find "$cache" -mindepth 2 -maxdepth 2 -path "$cache/root-*/.complete" -mtime +0 -printf '%h\0' | xargs -0r rm -rf
# What an interrupted run left goes first.
rm -rf "$root.tmp"
# The machine's own mirror, as its apt is set up; debootstrap's own otherwise.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
# shellcheck disable=SC2086
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,procps bookworm "$root.tmp" $mirror \
  >"$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$root.tmp/etc/resolv.conf" 2>/dev/null || true
# shellcheck disable=SC2086
chroot "$root.tmp" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $needs \
  >"$cache/apt.log" 2>&1 || { tail -n 20 "$cache/apt.log" >&2; exit 1; }
chroot "$root.tmp" apt-get clean
touch "$root.tmp/.complete"
rm -rf "$root"
mv "$root.tmp" "$root"
echo "$root"
