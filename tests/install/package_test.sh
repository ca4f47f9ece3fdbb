#!/usr/bin/env bash
# What a school installs: the install layout, the menu entry and the Debian package.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tests velumar-check finds in a folder, one name a line, from its summary.
listed_tests() {
  "$work/usr/bin/velumar-check" "$1" | sed -n '/^Итого:$/,$ s/^  «\(.*\)» — .*/\1/p' | sort
}

cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/velumar bin/velumar-check libexec/velumar/prepare-classroom libexec/velumar/velumar-guard \
         share/applications/velumar.desktop \
         share/metainfo/org.velumar.Velumar.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar.svg share/icons/hicolor/48x48/apps/velumar.png \
         share/velumar/samples/README.md share/doc/velumar/copyright share/doc/velumar/changelog.gz \
         share/man/man1/velumar.1.gz share/man/man1/velumar-check.1.gz \
         share/man/ru/man1/velumar.1.gz share/man/ru/man1/velumar-check.1.gz \
         bin/velumar-editor share/applications/velumar-editor.desktop \
         share/metainfo/org.velumar.Velumar.Editor.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar-editor.svg \
         share/icons/hicolor/48x48/apps/velumar-editor.png \
         share/man/man1/velumar-editor.1.gz share/man/ru/man1/velumar-editor.1.gz; do
  [ -e "$work/usr/$f" ] || fail "not installed: $f"
done
[ "$(identify -format '%wx%h' "$work/usr/share/icons/hicolor/48x48/apps/velumar.png")" = 48x48 ] \
  || fail "the PNG icon is not 48 x 48"
desktop="$work/usr/share/applications/velumar.desktop"
# The menu entry starts in the class folder when this account may enter it,
# and in the home folder otherwise (the guarded folder is closed to pupils);
# a working folder (Path=) would keep a launcher from starting it at all.
classroom=$(sed -n 's/^VELUMAR_CLASSROOM_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
grep -qx "Exec=sh -c \"cd $classroom 2>/dev/null; exec velumar\"" "$desktop" \
  || fail "menu entry does not start velumar in $classroom: $(grep '^Exec=' "$desktop")"
! grep -q '^Path=' "$desktop" || fail "menu entry names a working folder"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" "$work/usr/share/applications/velumar-editor.desktop"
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
  for m in org.velumar.Velumar org.velumar.Velumar.Editor; do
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
for need in adduser libqt6widgets6 libqt6svg6 qt6-qpa-plugins fonts-dejavu-core; do
  [[ "$depends" == *"$need"* ]] || fail "package does not depend on $need: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velumar ./usr/bin/velumar-check ./usr/bin/velumar-editor ./usr/libexec/velumar/velumar-guard \
         ./usr/share/applications/velumar.desktop \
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

# The package's install scripts, run against scratch classroom folders: the
# same scripts and helper, with the paths pointing into the unpacked package,
# the class group an existing one, and the helper's override kept in the
# unpacked tree's own dpkg database (dpkg-statoverride --root), so that the
# machine's groups and dpkg database are never touched.
dpkg-deb -e "$deb" "$work/control"
guard=/usr/libexec/velumar/velumar-guard
for line in 'group="velumar"' "guard=\"$guard\"" \
            'getent group "$group" >/dev/null || addgroup --system "$group"' \
            'dpkg-statoverride --list "$guard" >/dev/null ||' \
            'dpkg-statoverride --update --add root "$group" 2755 "$guard"' \
            '"$helper" "$dir" "$samples" "$group"'; do
  grep -qF -- "$line" "$work/control/postinst" || fail "postinst lacks: $line"
done
grep -qF 'dpkg-statoverride --remove "$guard"' "$work/control/postrm" || fail "postrm keeps the override"
for script in postinst postrm; do sh -n "$work/control/$script" || fail "$script is not valid sh"; done
if [ "$(id -u)" -eq 0 ]; then
  group=nogroup; keep_update=true
else  # an ordinary account can give its files only its own group, and no file to root
  group=$(id -gn); keep_update=false
fi
gid=$(getent group "$group" | cut -d: -f3)
# SCRIPT STATROOT: the package's script in $work/SCRIPT, pointed at the scratch
# paths ($dir, $samples, $install_group where set) and at STATROOT's database.
rewrite() {
  local edits=(-e "s#^dir=.*#dir=\"${dir-}\"#" -e "s#^helper=\"#helper=\"$work/root#"
               -e "s#^samples=.*#samples=\"${samples-}\"#" -e "s#^group=.*#group=\"${install_group-}\"#"
               -e "s#addgroup --system#false#" -e "s#dpkg-statoverride #dpkg-statoverride --root $2 #")
  $keep_update || edits+=(-e "s#--update ##")
  sed "${edits[@]}" "$work/control/$1" > "$work/$1"
  ! grep -q addgroup "$work/$1" || fail "$1 would still make a group"
  [ "$(grep -o 'dpkg-statoverride [^ ]*' "$work/$1" | sort -u)" = "dpkg-statoverride --root" ] \
    || fail "$1 would still change the machine's dpkg database"
}
postinst() {  # FOLDER [SAMPLES [STATROOT]]: runs the package's postinst on that classroom folder
  local dir=$1 samples=${2:-$work/root/usr/share/velumar/samples} install_group=${GROUP_FOR_TEST:-$group}
  rewrite postinst "${3:-$work/root}"
  grep -q "^dir=\"$1\"" "$work/postinst" || fail "postinst has no dir= line to point elsewhere"
  sh "$work/postinst" configure ""
}
mode() { stat -c %a "$1"; }
owned() { stat -c '%a %G' "$1"; }
override() { dpkg-statoverride --root "$1" --list "$guard" || true; }
mkdir -p "$work/root/var/lib/dpkg"
rooms="$work/rooms"
mkdir "$rooms"

# First install: the guarded folder, closed to all but the class group
# whatever root's umask, with the samples and an empty log for the group;
# the guard helper setgid to the group. The group by name and by number.
(umask 077; postinst "$rooms/new") || fail "postinst failed on a new folder"
(umask 077; GROUP_FOR_TEST=$gid postinst "$rooms/new-by-number") || fail "postinst failed with a group number"
for room in "$rooms/new" "$rooms/new-by-number"; do
  [ "$(owned "$room")" = "2770 $group" ] || fail "new classroom folder is $(owned "$room"), not 2770 $group"
  [ "$(owned "$room/Itog.mp3")" = "660 $group" ] && [ ! -s "$room/Itog.mp3" ] \
    || fail "new log is not an empty file of mode 660 for $group: $(owned "$room/Itog.mp3")"
  [ "$(ls "$room" | grep -vx Itog.mp3 | sort)" = "$expected" ] \
    || fail "new folder does not hold exactly the sample tests: $(ls "$room")"
  for t in $expected; do [ "$(owned "$room/$t")" = "660 $group" ] || fail "sample $t is $(owned "$room/$t")"; done
  if [ "$(id -u)" -eq 0 ]; then
    [ "$(stat -c %U "$room"):$(stat -c %U "$room/Itog.mp3")" = root:root ] || fail "new folder not root's"
  fi
done
[ "$(override "$work/root")" = "root $group 2755 $guard" ] \
  || fail "the guard helper's override is '$(override "$work/root")', not root $group 2755"
if [ "$(id -u)" -eq 0 ]; then
  [ "$(stat -c '%a %U:%G' "$work/root$guard")" = "2755 root:$group" ] \
    || fail "the guard helper is $(stat -c '%a %U:%G' "$work/root$guard"), not 2755 root:$group"
fi

# The packaged guard helper serves the new folder, and refuses an open one.
guard_list() { printf 'hello 1\nlist\nquit\n' | "$work/root$guard" --folder "$1" | sed -n 's/^tests //p'; }
[ "$(guard_list "$rooms/new" | tr ' ' '\n' | sort)" = "$expected" ] \
  || fail "the guard helper does not list the samples of the new folder: $(guard_list "$rooms/new")"
mkdir -m 1777 "$rooms/open-for-guard"
[ -z "$(guard_list "$rooms/open-for-guard")" ] || fail "the guard helper serves a folder anybody may write to"

# An administrator's own override of the helper stays; purge removes it, once or twice.
mkdir -p "$work/admin-root/var/lib/dpkg" "$work/admin-root${guard%/*}"
cp "$work/root$guard" "$work/admin-root$guard"
dpkg-statoverride --root "$work/admin-root" --add "$(id -un)" "$group" 0750 "$guard"
postinst "$rooms/admin-override" "" "$work/admin-root" || fail "postinst failed with an admin's override"
[ "$(override "$work/admin-root")" = "$(id -un) $group 750 $guard" ] \
  || fail "postinst replaced the admin's override: $(override "$work/admin-root")"
rewrite postrm "$work/admin-root"
sh "$work/postrm" remove && [ -n "$(override "$work/admin-root")" ] || fail "postrm remove dropped the override"
rewrite postrm "$work/root"
for run in 1 2; do sh "$work/postrm" purge || fail "postrm purge failed (run $run)"; done
[ -z "$(override "$work/root")" ] || fail "purge left the override: $(override "$work/root")"

# Upgrade: an administrator's modes and the log's lines stay as they are, and
# so does an open 1777 folder of an earlier version, with its own tests.
mkdir -m 0770 "$rooms/admin"; printf 'Old line\r\n' > "$rooms/admin/Itog.mp3"; chmod 0660 "$rooms/admin/Itog.mp3"
mkdir -m 1777 "$rooms/open"; printf 'Old line\r\n' > "$rooms/open/Itog.mp3"; chmod 0666 "$rooms/open/Itog.mp3"
printf 'a test\n' > "$rooms/open/Физика"; chmod 0644 "$rooms/open/Физика"
for room in admin open; do
  before=$(cd "$rooms/$room" && stat -c '%n %a %U:%G %s' . *)
  postinst "$rooms/$room" || fail "postinst failed on an existing $room folder"
  after=$(cd "$rooms/$room" && stat -c '%n %a %U:%G %s' . *)
  [ "$after" = "$before" ] || fail "postinst changed the existing $room folder: $before -> $after"
  [ "$(cat "$rooms/$room/Itog.mp3")" = $'Old line\r' ] || fail "postinst changed the log in $room"
done
[ "$(mode "$rooms/admin"):$(mode "$rooms/admin/Itog.mp3")" = 770:660 ] || fail "admin's modes changed"

# A missing log in an existing folder gets the folder's group (not the class
# group) and its read and write bits.
folder_group=$group; [ "$(id -u)" -ne 0 ] || folder_group=daemon
mkdir "$rooms/group"; chgrp "$folder_group" "$rooms/group"; chmod 0770 "$rooms/group"
(umask 077; postinst "$rooms/group") || fail "postinst failed on a group folder"
[ "$(mode "$rooms/group")" = 770 ] && [ "$(owned "$rooms/group/Itog.mp3")" = "660 $folder_group" ] \
  || fail "group folder: $(mode "$rooms/group") with log $(owned "$rooms/group/Itog.mp3"), not 770 with 660 $folder_group"

# A pupil's links in place of the log: root neither follows nor replaces them.
printf 'secret\n' > "$work/secret"; chmod 0600 "$work/secret"
for target in "$work/secret" "$work/planted"; do
  room="$rooms/link-${target##*/}"
  mkdir -m 1777 "$room"; ln -s "$target" "$room/Itog.mp3"
  postinst "$room" || fail "postinst failed on a planted link to $target"
  [ -L "$room/Itog.mp3" ] && [ "$(readlink "$room/Itog.mp3")" = "$target" ] \
    || fail "postinst replaced the planted link"
done
[ "$(mode "$work/secret"):$(cat "$work/secret")" = 600:secret ] \
  || fail "postinst followed the link: the root-only file is now $(mode "$work/secret")"
[ ! -e "$work/planted" ] || fail "postinst created the dangling link's target"

# The classroom folder itself a link another user planted: not followed.
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$work/victim"
  ln -s "$work/victim" "$rooms/planted-folder" && chown -h nobody "$rooms/planted-folder"
  postinst "$rooms/planted-folder" 2>/dev/null || fail "postinst failed on a planted folder link"
  [ -z "$(ls -A "$work/victim")" ] || fail "postinst followed a planted folder link: $(ls "$work/victim")"
fi

# A folder root cannot make, or samples it cannot copy, are a warning naming
# the cause, never a failed install, never silence.
touch "$work/not-a-folder"
mkdir "$work/no-samples"
for c in "$work/not-a-folder/klass|" "$rooms/unfilled|$work/no-samples"; do
  postinst "${c%|*}" ${c#*|} 2>"$work/warning" || fail "postinst failed the install over ${c%|*}"
  grep -q 'ВНИМАНИЕ' "$work/warning" && [ "$(wc -l <"$work/warning")" -ge 2 ] \
    || fail "postinst gave no warning with a cause for ${c%|*}: $(cat "$work/warning")"
done
[ ! -e "$rooms/unfilled" ] || fail "postinst left a classroom folder with no samples"
# The package installed for real, on a throwaway copy of the machine.
status=0
bash "$(dirname "$0")/overlay_install.sh" "$deb" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "the package does not install as it should"
echo "PASS: install layout, package and classroom folder"
