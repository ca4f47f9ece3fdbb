#!/usr/bin/env bash
# The package installed for real by dpkg, on a throwaway copy of this machine
# where systemd does not run (as in a chroot): an overlay of / in a private
# mount namespace, so the machine's own accounts, dpkg database and class
# folder never change. Needs root, a mount namespace
# of its own and overlayfs; exits 77 when one is missing (fails where CI is set).
# Usage: overlay_install.sh DEB
set -euo pipefail
. "$(dirname "$0")/../common/mustrun.sh"
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ "$(id -u)" -eq 0 ] || must_run_or_skip "not root"

if [ "${VELUMAR_IN_OVERLAY:-}" != 1 ]; then
  # In a chroot, say, whose root is no mount point, there is no namespace of its own.
  unshare --mount --propagation private true 2>/dev/null \
    || must_run_or_skip "no private mount namespace here"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/up" "$scratch/work" "$scratch/merged"
  status=0
  VELUMAR_IN_OVERLAY=1 unshare --mount --propagation private "$0" "$deb" "$scratch" || status=$?
  exit $status
fi

scratch=$2
m="$scratch/merged"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/up,workdir=$scratch/work" "$m" 2>/dev/null \
  || must_run_or_skip "no overlayfs here"
mount -t proc proc "$m/proc"
mount --rbind /dev "$m/dev"
# A fresh /run, as after a boot: no socket can be made on the overlay.
mount -t tmpfs -o mode=0755 tmpfs "$m/run"
[ ! -e "$m/var/lib/velumar" ] && ! getent group velumar >/dev/null && ! getent passwd velumar >/dev/null \
  || must_run_or_skip "this machine has the class folder, the account or the group already"
cp "$deb" "$m/tmp/velumar.deb"
# A sanitizers' build: their suppressions where the pupils' accounts read them
# (the source tree may lie in a folder closed to them).
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]] && [ -r "${BASH_REMATCH[1]}" ]; then
  install -m 0644 "${BASH_REMATCH[1]}" "$m/tmp/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/\/tmp\/lsan.supp}
fi
cp "$(dirname "$0")/../e2e/lib.sh" "$m/tmp/e2e-lib.sh"
cp "$(dirname "$0")/guarded_window_road.sh" "$m/tmp/guarded-window-road.sh"

# The rest runs inside the copy.
cat > "$m/tmp/velumar-inside.sh" <<'INSIDE'
set -eu
fail() { echo "FAIL: $*" >&2; exit 1; }
pupil() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
guard=/usr/libexec/velumar/velumar-guard
dir=/var/lib/velumar
socket=/run/velumar-guard.socket
install() { dpkg -i /tmp/velumar.deb >/tmp/dpkg.log 2>&1 || fail "dpkg -i: $(cat /tmp/dpkg.log)"; }
owned() { stat -c '%a %U:%G' "$1"; }
listing() { (cd "$1" && stat -c '%n %a %U:%G' . * | LC_ALL=C sort); }

# A first install where nothing of the package was: the service's account
# and group, no setgid, the closed class folder the service's; the socket
# enabled for the next boot, and no error for the systemd that is not there.
install
[ -d /run/systemd/system ] && fail "systemd runs here: this test is for a machine without it"
samples=$(cd /usr/share/velumar/samples && ls | grep -vx README.md | sort | tr '\n' ' ')
cp -r /usr/share/velumar/samples /tmp/samples
getent passwd velumar >/dev/null || fail "no account velumar"
[ "$(id -gn velumar)" = velumar ] && [ "$(id -u velumar)" -lt 1000 ] || fail "velumar: $(id velumar)"
[ "$(getent passwd velumar | cut -d: -f6,7)" = /nonexistent:/usr/sbin/nologin ] || fail "velumar: $(getent passwd velumar)"
! dpkg-statoverride --list $guard >/dev/null || fail "an override: $(dpkg-statoverride --list $guard)"
[ "$(owned $guard)" = "755 root:root" ] || fail "the guard is $(owned $guard)"
[ "$(owned $dir)" = "2770 velumar:velumar" ] || fail "class folder is $(owned $dir)"
for f in $samples Itog.mp3; do [ "$(owned $dir/$f)" = "660 velumar:velumar" ] || fail "$f is $(owned $dir/$f)"; done
[ -L /etc/systemd/system/sockets.target.wants/velumar-guard.socket ] || fail "the socket is not enabled"
# A pupil reaches nothing in it.
! pupil ls $dir >/dev/null 2>&1 || fail "a pupil lists the class folder"
! pupil cat $dir/Itog.mp3 >/dev/null 2>&1 || fail "a pupil reads the log"
# A teacher put in the group, as the README says, reads the log and edits a test.
useradd --no-create-home --shell /bin/sh uchitel && adduser --quiet uchitel velumar
teacher() { setpriv --reuid=uchitel --regid=uchitel --init-groups "$@"; }
teacher cat $dir/Itog.mp3 >/dev/null && teacher sh -c "printf '' >> $dir/${samples%% *}" \
  || fail "a teacher in the group cannot read the log or edit a test"
# Where systemd does not run, root starts the service in the foreground under
# its account; two pupils take a test in the program's own windows.
$guard --check || fail "$guard is no service"
# Its account may not make files in /run: the socket lies in a folder of
# its own, and the program's fixed name leads there.
mkdir -m 0755 /run/velumar-guard && chown velumar:velumar /run/velumar-guard
setpriv --reuid=velumar --regid=velumar --init-groups -- $guard --socket /run/velumar-guard/socket &
service=$!
for _ in $(seq 50); do [ -S /run/velumar-guard/socket ] && break; sleep 0.1; done
[ -S /run/velumar-guard/socket ] || fail "the service does not listen in /run/velumar-guard"
ln -sfn /run/velumar-guard/socket $socket
bash /tmp/guarded-window-road.sh || fail "the guarded mode's window road"
kill -TERM $service && wait $service || fail "the service did not end cleanly on SIGTERM"
rm -f $socket && rm -r /run/velumar-guard

# Installed again over itself: an administrator's modes of the folder stay,
# and so does his override of the guard unless it gives a setuid or setgid bit.
chmod 2750 $dir
dpkg-statoverride --update --add root velumar 0750 $guard
install
[ "$(owned $dir)" = "2750 velumar:velumar" ] || fail "an upgrade undid the admin's modes: $(owned $dir)"
[ "$(dpkg-statoverride --list $guard)" = "root velumar 750 $guard" ] && [ "$(owned $guard)" = "750 root:velumar" ] \
  || fail "an upgrade undid the admin's override: $(dpkg-statoverride --list $guard), $(owned $guard)"
for setbit in 2750 4755; do
  dpkg-statoverride --remove $guard && dpkg-statoverride --update --add root velumar $setbit $guard
  install
  ! dpkg-statoverride --list $guard >/dev/null && [ "$(owned $guard)" = "755 root:root" ] \
    || fail "a $setbit override stayed: $(dpkg-statoverride --list $guard), $(owned $guard)"
done
chmod 2770 $dir

# Remove and purge keep the account, the folder and the results.
printf 'Old line\r\n' >> $dir/Itog.mp3
dpkg -r velumar >/tmp/dpkg.log 2>&1 || fail "dpkg -r: $(cat /tmp/dpkg.log)"
dpkg --purge velumar >/tmp/dpkg.log 2>&1 || fail "dpkg --purge: $(cat /tmp/dpkg.log)"
getent passwd velumar >/dev/null && getent group velumar >/dev/null || fail "purge removed the account or the group"
grep -q 'Old line' $dir/Itog.mp3 || fail "purge took the results"
[ ! -e /etc/systemd/system/sockets.target.wants/velumar-guard.socket ] || fail "purge left the socket enabled"

# An open folder of an earlier version stays open until converted with the
# README's commands.
rm -r $dir && mkdir -m 1777 $dir && (cd /tmp/samples && cp $samples $dir) && : > $dir/Itog.mp3
chmod 0644 $dir/* && chmod 0666 $dir/Itog.mp3
before=$(listing $dir)
install
[ "$(listing $dir)" = "$before" ] || fail "an install changed the open folder"
chown -R velumar:velumar $dir && chmod 2770 $dir && find $dir -maxdepth 1 -type f -exec chmod 0660 {} +
! pupil cat $dir/Itog.mp3 >/dev/null 2>&1 || fail "a pupil reads the converted folder's log"
teacher cat $dir/Itog.mp3 >/dev/null || fail "the teacher cannot read the converted folder's log"

# A class folder that cannot be made is a warning with its cause, never a failed install.
dpkg --purge velumar >/dev/null 2>&1
rm -r $dir && : > $dir
dpkg -i /tmp/velumar.deb >/tmp/dpkg.log 2>&1 || fail "the install failed over a file in place of the folder: $(cat /tmp/dpkg.log)"
grep -q 'ВНИМАНИЕ' /tmp/dpkg.log && grep -q '^velumar: ' /tmp/dpkg.log || fail "no warning with a cause: $(cat /tmp/dpkg.log)"
echo "PASS: dpkg install without systemd, reinstall, remove, purge and the README's folder commands"
INSIDE
chroot "$m" bash /tmp/velumar-inside.sh
