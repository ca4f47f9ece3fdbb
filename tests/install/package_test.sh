#!/usr/bin/env bash
# What a school installs: the install layout, the menu entry and the Debian package.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR GUARD_PROBE
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
probe=$3
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../common/mustrun.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tests velumar-check finds in a folder, one name a line, from its summary.
listed_tests() {
  "$work/usr/bin/velumar-check" "$1" | sed -n '/^Итого:$/,$ s/^  «\(.*\)» — .*/\1/p' | sort
}

cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/velumar bin/velumar-check libexec/velumar/prepare-classroom libexec/velumar/velumar-guard \
         share/applications/org.velumar.Velumar.desktop \
         share/metainfo/org.velumar.Velumar.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar.svg share/icons/hicolor/48x48/apps/velumar.png \
         bin/velumar-journal share/applications/org.velumar.Velumar.Journal.desktop \
         share/metainfo/org.velumar.Velumar.Journal.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar-journal.svg \
         share/man/man1/velumar-journal.1.gz share/man/ru/man1/velumar-journal.1.gz \
         share/velumar/samples/README.md share/doc/velumar/copyright share/doc/velumar/changelog.Debian.gz \
         share/man/man1/velumar.1.gz share/man/man1/velumar-check.1.gz \
         share/man/ru/man1/velumar.1.gz share/man/ru/man1/velumar-check.1.gz \
         bin/velumar-lab share/man/man1/velumar-lab.1.gz share/man/ru/man1/velumar-lab.1.gz \
         bin/velumar-editor share/applications/org.velumar.Velumar.Editor.desktop \
         share/metainfo/org.velumar.Velumar.Editor.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar-editor.svg \
         share/icons/hicolor/48x48/apps/velumar-editor.png \
         share/man/man1/velumar-editor.1.gz share/man/ru/man1/velumar-editor.1.gz \
         share/man/man8/velumar-guard.8.gz share/man/ru/man8/velumar-guard.8.gz \
         share/doc/velumar/README.md share/doc/velumar/teacher.md share/doc/velumar/pupil.md \
         share/doc/velumar/admin.md; do
  [ -e "$work/usr/$f" ] || fail "not installed: $f"
done
# The guides' links lead to files beside them in the doc folder.
for doc in "$work"/usr/share/doc/velumar/*.md; do
  while IFS= read -r target; do
    case $target in http://*|https://*|mailto:*|"#"*) continue ;; esac
    [ -e "$(dirname "$doc")/${target%%#*}" ] || fail "$(basename "$doc") links to $target, not installed"
  done < <(grep -o '\](\([^)]*\))' "$doc" | sed 's/^\](\(.*\))$/\1/')
done
# The service's units beside the prefix, where Debian 12 keeps them under /usr.
for f in velumar-guard.socket velumar-guard.service; do
  [ -e "$work/lib/systemd/system/$f" ] || fail "not installed: lib/systemd/system/$f"
done
# Every icon in every size of the theme, each of its size.
for icon in velumar velumar-journal velumar-editor; do
  for size in 16 22 24 32 48 64 128 256; do
    png="$work/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] \
      || fail "no ${size}x${size} icon $icon"
  done
done
# Each menu entry is named for the id of its metadata, which launches it.
for m in org.velumar.Velumar org.velumar.Velumar.Journal org.velumar.Velumar.Editor; do
  grep -q "<launchable type=\"desktop-id\">$m.desktop</launchable>" \
    "$work/usr/share/metainfo/$m.metainfo.xml" || fail "$m.metainfo.xml does not launch $m.desktop"
  grep -q '<screenshot type="default">' "$work/usr/share/metainfo/$m.metainfo.xml" \
    || fail "$m.metainfo.xml has no screenshot"
done
journal="$work/usr/share/applications/org.velumar.Velumar.Journal.desktop"
grep -qx 'Name=Velumar results journal' "$journal" && grep -q '^Name\[ru\]=.*Велумар' "$journal" \
  || fail "the journal's menu entry does not say it belongs to Velumar"
desktop="$work/usr/share/applications/org.velumar.Velumar.desktop"
# The menu entry starts in the class folder when this account may enter it,
# and in the home folder otherwise (the guarded folder is closed to pupils);
# a working folder (Path=) would keep a launcher from starting it at all.
classroom=$(sed -n 's/^VELUMAR_CLASSROOM_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
grep -qx "Exec=sh -c \"cd $classroom 2>/dev/null; exec velumar\"" "$desktop" \
  || fail "menu entry does not start velumar in $classroom: $(grep '^Exec=' "$desktop")"
! grep -q '^Path=' "$desktop" || fail "menu entry names a working folder"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" "$journal" "$work/usr/share/applications/org.velumar.Velumar.Editor.desktop"
fi
# Its command, run on a scratch folder with a stand-in velumar that tells where it started.
start_line=$(sed -n "s|^Exec=sh -c \"\(.*\)\"\$|\1|p" "$desktop" | sed "s|$classroom|$work/menu-room|")
mkdir -p "$work/stub" "$work/menu-room" "$work/menu-home"
printf '#!/bin/sh\npwd\n' > "$work/stub/velumar"; chmod 0755 "$work/stub/velumar"
menu_start() {  # [RUNNER...]: the folder the menu entry starts velumar in, from $work/menu-home
  (cd "$work/menu-home" && PATH="$work/stub:$PATH" "$@" sh -c "$start_line" 2>&1)
}
[ "$(menu_start)" = "$work/menu-room" ] || fail "menu entry does not start in an open class folder"
mv "$work/menu-room" "$work/menu-gone"
[ "$(menu_start)" = "$work/menu-home" ] || fail "menu entry does not start without the class folder"
mv "$work/menu-gone" "$work/menu-room"
if [ "$(id -u)" -eq 0 ]; then  # a pupil outside the folder's group
  chmod 0711 "$work"; chmod 0777 "$work/menu-home" "$work/stub"; chmod 0770 "$work/menu-room"
  [ "$(menu_start setpriv --reuid=nobody --regid=nogroup --clear-groups)" = "$work/menu-home" ] \
    || fail "menu entry does not start for a pupil the class folder is closed to"
  chmod 0700 "$work"
fi
if command -v appstreamcli >/dev/null; then
  for m in org.velumar.Velumar org.velumar.Velumar.Journal org.velumar.Velumar.Editor; do
    appstreamcli validate --no-net --pedantic "$work/usr/share/metainfo/$m.metainfo.xml" >/dev/null \
      || appstreamcli validate --no-net "$work/usr/share/metainfo/$m.metainfo.xml"
  done
fi
"$work/usr/bin/velumar-check" "$work/usr/share/velumar/samples" >/dev/null || fail "the sample tests do not pass the checker"

# The installed samples are exactly the tests the program lists in samples/,
# whatever the path of the source tree (a dot in it once dropped them all).
expected=$(listed_tests "$source_dir/samples")
[ -n "$expected" ] || fail "the checker lists no test in $source_dir/samples"
installed=$(ls "$work/usr/share/velumar/samples" | grep -vx 'README.md' | sort)
[ "$installed" = "$expected" ] \
  || fail "installed samples ($(echo $installed)) differ from the listed tests ($(echo $expected))"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/pkg/velumar_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package built"
depends=$(dpkg-deb -f "$deb" Depends)
for need in adduser libqt6widgets6 libqt6svg6 qt6-qpa-plugins fonts-dejavu-core libpq5; do
  [[ "$depends" == *"$need"* ]] || fail "package does not depend on $need: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velumar ./usr/bin/velumar-check ./usr/bin/velumar-editor ./usr/libexec/velumar/velumar-guard \
         ./usr/bin/velumar-lab \
         ./lib/systemd/system/velumar-guard.socket ./lib/systemd/system/velumar-guard.service \
         ./usr/bin/velumar-journal ./usr/share/applications/org.velumar.Velumar.desktop \
         ./usr/share/applications/org.velumar.Velumar.Journal.desktop \
         ./usr/share/icons/hicolor/48x48/apps/velumar.png ./usr/share/doc/velumar/copyright; do
  grep -qx -- "$f" <<<"$files" || fail "package lacks $f"
done
packaged=$(sed -n 's|^\./usr/share/velumar/samples/\(.\+\)$|\1|p' <<<"$files" | grep -vx 'README.md' | sort)
[ "$packaged" = "$expected" ] \
  || fail "packaged samples ($(echo $packaged)) differ from the listed tests ($(echo $expected))"
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/velumar" | grep -q 'not stripped' && fail "the packaged program is not stripped"
# The SVG libraries come with the first picture, through the program's own
# module where the program looks for it: none of them is loaded to show the list.
module=$(grep -x -- './usr/lib/.*/velumar-pictures.so' <<<"$files" || fail "package lacks the picture module")
[ "$(realpath -m "/usr/bin/$(strings -el "$work/root/usr/bin/velumar" | grep -x '\.\./lib/.*velumar-pictures\.so')")" = "${module#.}" ] \
  || fail "the program looks for its picture module elsewhere than ${module#.}"
! readelf -d "$work/root/usr/bin/velumar" | grep -q 'NEEDED.*libQt6Svg' \
  || fail "the program loads the SVG libraries at start-up"
if command -v lintian >/dev/null; then
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"
fi

# The service's units as installed: socket-activated, listening for every
# account, the service as its own account and within systemd's "OK" band.
units="$work/root/lib/systemd/system"
unit_has() {  # UNIT LINE...
  local unit=$1; shift
  for line in "$@"; do grep -qxF -- "$line" "$units/$unit" || fail "$unit lacks: $line"; done
}
unit_has velumar-guard.socket "ListenStream=/run/velumar-guard.socket" "SocketMode=0666" "WantedBy=sockets.target"
unit_has velumar-guard.service "ExecStart=/usr/libexec/velumar/velumar-guard" "User=velumar" "Group=velumar" \
  "UMask=0007" "ReadWritePaths=-/var/lib/velumar" "ProtectSystem=strict" "NoNewPrivileges=yes"
! grep -q '^PrivateUsers=yes' "$units/velumar-guard.service" \
  || fail "a user namespace of its own would hide the pupils' uids from the service"
if systemd-analyze --help 2>/dev/null | grep -q -- '--offline'; then
  rating=$(systemd-analyze security --offline=true "$units/velumar-guard.service" 2>&1 | tail -1)
  level=$(sed -n 's/.*: \([0-9][0-9]*\.[0-9]\) .*/\1/p' <<<"$rating")
  [ -n "$level" ] && [ "${level/./}" -le 20 ] || fail "systemd rates the unit above 2.0: $rating"
  echo "offline rating of the unit: $rating"
fi

# The install scripts: valid sh, and what they call is there on Debian 12
# without debhelper.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do sh -n "$work/control/$script" || fail "$script is not valid sh"; done
for line in 'account="velumar"' 'adduser --system --quiet --ingroup "$account" --no-create-home \' \
            'dpkg-statoverride --remove "$guard"' '"$helper" "$dir" "$samples" "$account"' \
            'deb-systemd-helper enable "$socket" >/dev/null || true'; do
  grep -qF -- "$line" "$work/control/postinst" || fail "postinst lacks: $line"
done
grep -qF 'deb-systemd-invoke stop velumar-guard.socket velumar-guard.service' "$work/control/prerm" \
  || fail "prerm does not stop the service"
grep -qF 'deb-systemd-helper purge "$socket"' "$work/control/postrm" || fail "postrm purge forgets nothing"

# The class folder's helper, on scratch folders. The service is a bare
# number here (nothing added to /etc/passwd), and so is the pupil of the
# earlier version whose helper left files with his uid.
helper="$work/root/usr/libexec/velumar/prepare-classroom"
samples="$work/root/usr/share/velumar/samples"
rooms="$work/rooms"
mkdir "$rooms"
listing() {  # FOLDER: each entry, its owner, group and mode; the folder itself as "."
  (cd "$1" && find . -printf '%p %u:%g %m\n' | sed 's|^\./||' | LC_ALL=C sort)
}
own() { find "$1" -maxdepth 0 -printf '%m %u:%g\n'; }  # names, or numbers where there is none
prepare() { "$helper" "$1" "$samples" "${2:-$service}"; }
# Without root no file can be given to another account.
[ "$(id -u)" -eq 0 ] || must_run_or_skip "the class folder's owners need root"
service=64210 pupil=64211
printf 'secret\n' > "$work/secret"; chmod 0600 "$work/secret"
secret_before=$(stat -c '%a %U:%G %s' "$work/secret")

# A first install: the service's folder, closed to everyone else whatever
# root's umask, with the samples and an empty log, each 0660.
(umask 077; prepare "$rooms/new") || fail "the helper failed on a new folder"
{ echo ". $service:$service 2770"; echo "Itog.mp3 $service:$service 660"
  for t in $expected; do echo "$t $service:$service 660"; done; } | LC_ALL=C sort > "$work/want"
[ "$(listing "$rooms/new")" = "$(cat "$work/want")" ] \
  || fail "new folder: $(diff <(listing "$rooms/new") "$work/want")"
[ ! -s "$rooms/new/Itog.mp3" ] || fail "the new log is not empty"

# The earlier version's guarded folder, as its setgid helper left it: the
# folder and the tests root's, a journal and unfinished tests the pupil's.
# Each case: how it was made, then the listing after.
old="$rooms/old"
mkdir -m 2770 "$old"; chgrp "$service" "$old"; chmod 2770 "$old"
printf 'Old line\r\n' > "$old/Itog.mp3"
printf 'test\n' > "$old/Физика"; printf 'test\n' > "$old/Только-чтение"
printf 'record\n' > "$old/Журнал.csv"
mkdir "$old/.velumar-unfinished"; printf 'state\n' > "$old/.velumar-unfinished/a.state"
mkdir "$old/Архив"; printf 'test\n' > "$old/Архив/Старый"
chgrp -R "$service" "$old"
chmod 0660 "$old/Itog.mp3" "$old/Журнал.csv" "$old/.velumar-unfinished/a.state" "$old/Архив/Старый"
chmod 0640 "$old/Физика"; chmod 0440 "$old/Только-чтение"; chmod 2770 "$old/.velumar-unfinished" "$old/Архив"
chown "$pupil" "$old/Журнал.csv" "$old/.velumar-unfinished" "$old/.velumar-unfinished/a.state"
# What a member of the group could plant: links out, a second name, a pipe.
ln -s "$work/secret" "$old/Ссылка"
ln -s "$work/secret" "$old/.velumar-unfinished/b.state"
ln "$work/secret" "$old/Второе-имя"
mkfifo -m 0660 "$old/Канал"
prepare "$old" 2>"$work/warning" || fail "the helper failed on the earlier guarded folder: $(cat "$work/warning")"
cat > "$work/want" <<WANT
. $service:$service 2770
.velumar-unfinished $service:$service 2770
.velumar-unfinished/a.state $service:$service 660
.velumar-unfinished/b.state root:$service 777
Itog.mp3 $service:$service 660
Архив root:$service 2770
Архив/Старый root:$service 660
Второе-имя root:root 600
Журнал.csv $service:$service 660
Канал root:$service 660
Ссылка root:$service 777
Только-чтение $service:$service 640
Физика $service:$service 640
WANT
[ "$(listing "$old")" = "$(LC_ALL=C sort "$work/want")" ] \
  || fail "earlier guarded folder: $(diff <(listing "$old") <(LC_ALL=C sort "$work/want"))"
[ "$(cat "$old/Itog.mp3")" = $'Old line\r' ] || fail "the helper changed the log"
[ "$(stat -c '%a %U:%G %s' "$work/secret")" = "$secret_before" ] || fail "the helper followed a link or a second name"
grep -q 'Второе-имя' "$work/warning" || fail "no word of the file left alone for its second name"
# Run again (a second configure), nothing changes.
before=$(listing "$old")
prepare "$old" 2>/dev/null || fail "the helper failed on a folder it had prepared"
[ "$(listing "$old")" = "$before" ] || fail "a second run changed: $(diff <(echo "$before") <(listing "$old"))"

# Other guarded modes an administrator chose: the owner gets what he needs,
# nothing else changes. And folders that are no guarded folder: untouched,
# only a missing log made with the folder's group and read and write bits.
#   name|mode|group|mode after|owner:group after|log after
cases=(
  "group-reads|2750|$service|2750|$service:$service|640 $service:$service"
  "owner-nothing|2070|$service|2770|$service:$service|660 $service:$service"
  "open|1777|root|1777|root:root|666 root:root"
  "other-group|0770|daemon|770|root:daemon|660 root:daemon"
  "others-read|2775|$service|2775|root:$service|664 root:$service"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name mode group after owners log <<<"$c"
  room="$rooms/$name"
  mkdir "$room"; chgrp "$group" "$room"; chmod "$mode" "$room"
  printf 'test\n' > "$room/Тест"; chown "$pupil:$group" "$room/Тест"; chmod 0644 "$room/Тест"
  (umask 077; prepare "$room") || fail "the helper failed on the $name folder"
  [ "$(own "$room")" = "$after $owners" ] \
    || fail "$name folder: $(own "$room"), not $after $owners"
  [ "$(own "$room/Itog.mp3")" = "$log" ] \
    || fail "$name folder's new log: $(own "$room/Itog.mp3"), not $log"
  want_test="$pupil:$group"; [ "$owners" != "$service:$service" ] || want_test="$service:$service"
  [ "$(own "$room/Тест")" = "644 $want_test" ] \
    || fail "$name folder's test: $(own "$room/Тест"), not 644 $want_test"
done

# A pupil's links in place of the log of an open folder: root neither
# follows nor replaces them. The class folder itself a link another user
# planted: not followed.
for target in "$work/secret" "$work/planted"; do
  room="$rooms/link-${target##*/}"
  mkdir -m 1777 "$room"; ln -s "$target" "$room/Itog.mp3"
  prepare "$room" || fail "the helper failed on a planted link to $target"
  [ -L "$room/Itog.mp3" ] && [ "$(readlink "$room/Itog.mp3")" = "$target" ] || fail "the helper replaced the planted link"
done
[ "$(stat -c '%a %U:%G %s' "$work/secret")" = "$secret_before" ] || fail "the helper followed the planted log"
[ ! -e "$work/planted" ] || fail "the helper created the dangling link's target"
mkdir "$work/victim"
ln -s "$work/victim" "$rooms/planted-folder" && chown -h nobody "$rooms/planted-folder"
! prepare "$rooms/planted-folder" 2>/dev/null || fail "the helper accepted a planted folder link"
[ -z "$(ls -A "$work/victim")" ] || fail "the helper followed a planted folder link: $(ls "$work/victim")"

# What the helper cannot do is said with its cause, and leaves no half folder.
touch "$work/not-a-folder"
mkdir "$work/no-samples"
for c in "$work/not-a-folder/klass|$samples|$service" "$rooms/unfilled|$work/no-samples|$service" \
         "$rooms/no-account|$samples|velumar-nobody-has" "$rooms/as-root|$samples|0"; do
  IFS='|' read -r room from account <<<"$c"
  status=0
  "$helper" "$room" "$from" "$account" 2>"$work/warning" || status=$?
  [ "$status" -eq 1 ] && grep -q '^velumar: ' "$work/warning" || fail "no failure with a cause for $room: $(cat "$work/warning")"
  [ ! -e "$room" ] || [ "$room" = "$work/not-a-folder/klass" ] || fail "the helper left $room"
done

echo "PASS: install layout, package, units, classroom folder"
