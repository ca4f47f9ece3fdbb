#!/usr/bin/env bash
# The package installed for real by dpkg, on a throwaway copy of this machine:
# an overlay of / in a private mount namespace, so the machine's own groups,
# dpkg database and class folder never change. Needs root, a mount namespace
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
[ ! -e "$m/var/lib/velumar" ] && ! getent group velumar >/dev/null \
  || must_run_or_skip "this machine has the class folder or group already"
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
install() { dpkg -i /tmp/velumar.deb >/tmp/dpkg.log 2>&1 || fail "dpkg -i: $(cat /tmp/dpkg.log)"; }
owned() { stat -c '%a %U:%G' "$1"; }
listed() { printf 'hello 1\nlist\nquit\n' | "$@" "$guard" | sed -n 's/^tests //p'; }

# A first install: the group, the setgid helper, the closed class folder.
install
samples=$(cd /usr/share/velumar/samples && ls | grep -vx README.md | sort | tr '\n' ' ')
cp -r /usr/share/velumar/samples /tmp/samples
getent group velumar >/dev/null || fail "no group velumar"
[ "$(dpkg-statoverride --list $guard)" = "root velumar 2755 $guard" ] || fail "override: $(dpkg-statoverride --list $guard)"
[ "$(owned $guard)" = "2755 root:velumar" ] || fail "helper is $(owned $guard)"
[ "$(owned $dir)" = "2770 root:velumar" ] || fail "class folder is $(owned $dir)"
for f in $samples Itog.mp3; do [ "$(owned $dir/$f)" = "660 root:velumar" ] || fail "$f is $(owned $dir/$f)"; done
# A pupil reaches nothing in it but through the helper.
! pupil ls $dir >/dev/null 2>&1 || fail "a pupil lists the class folder"
! pupil cat $dir/Itog.mp3 >/dev/null 2>&1 || fail "a pupil reads the log"
[ "$(listed pupil | tr ' ' '\n' | sort | tr '\n' ' ')" = "$samples" ] \
  || fail "the helper does not list the samples for a pupil: $(listed pupil)"
# A teacher put in the group, as the README says, reads the log and edits a test.
useradd --no-create-home --shell /bin/sh uchitel && adduser --quiet uchitel velumar
teacher() { setpriv --reuid=uchitel --regid=uchitel --init-groups "$@"; }
teacher cat $dir/Itog.mp3 >/dev/null && teacher sh -c "printf '' >> $dir/${samples%% *}" \
  || fail "a teacher in the group cannot read the log or edit a test"
# Two pupils take a test in the program's own windows.
bash /tmp/guarded-window-road.sh || fail "the guarded mode's window road"

# An upgrade keeps an administrator's own modes of the helper and of the folder.
dpkg-statoverride --remove $guard && dpkg-statoverride --update --add root velumar 2750 $guard
chmod 2750 $dir
install
[ "$(owned $guard):$(owned $dir)" = "2750 root:velumar:2750 root:velumar" ] \
  || fail "an upgrade undid the admin's modes: $(owned $guard), $(owned $dir)"

# Purge drops the override and keeps the group and the folder.
dpkg --purge velumar >/tmp/dpkg.log 2>&1 || fail "dpkg --purge: $(cat /tmp/dpkg.log)"
! dpkg-statoverride --list $guard >/dev/null || fail "purge kept the override"
getent group velumar >/dev/null && [ -d $dir ] || fail "purge removed the group or the folder"

# An open folder of an earlier version stays open (the helper refuses it) until
# converted with the README's commands.
rm -r $dir && mkdir -m 1777 $dir && (cd /tmp/samples && cp $samples $dir) && : > $dir/Itog.mp3
chmod 0644 $dir/* && chmod 0666 $dir/Itog.mp3
before=$(cd $dir && stat -c '%n %a %U:%G' . *)
install
[ "$(cd $dir && stat -c '%n %a %U:%G' . *)" = "$before" ] || fail "an install changed the open folder"
[ -z "$(listed pupil)" ] || fail "the helper serves a folder anybody may write to"
chown -R root:velumar $dir && chmod 2770 $dir && find $dir -maxdepth 1 -type f -exec chmod 0660 {} +
[ -n "$(listed pupil)" ] || fail "the converted folder is not served to a pupil"
! pupil cat $dir/Itog.mp3 >/dev/null 2>&1 || fail "a pupil reads the converted folder's log"
echo "PASS: dpkg install, upgrade, purge and the README's folder commands"
INSIDE
chroot "$m" bash /tmp/velumar-inside.sh
