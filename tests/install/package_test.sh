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
for f in bin/velumar bin/velumar-check libexec/velumar/prepare-classroom \
         share/applications/velumar.desktop \
         share/metainfo/org.velumar.Velumar.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar.svg share/icons/hicolor/48x48/apps/velumar.png \
         share/velumar/samples/README.md share/doc/velumar/copyright share/doc/velumar/changelog.gz \
         share/man/man1/velumar.1.gz share/man/man1/velumar-check.1.gz \
         share/man/ru/man1/velumar.1.gz share/man/ru/man1/velumar-check.1.gz; do
  [ -e "$work/usr/$f" ] || fail "not installed: $f"
done
[ "$(identify -format '%wx%h' "$work/usr/share/icons/hicolor/48x48/apps/velumar.png")" = 48x48 ] \
  || fail "the PNG icon is not 48 x 48"
desktop="$work/usr/share/applications/velumar.desktop"
grep -qx 'Exec=velumar' "$desktop" || fail "menu entry does not start velumar"
grep -q '^Path=/' "$desktop" || fail "menu entry has no working folder"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$work/usr/share/metainfo/org.velumar.Velumar.metainfo.xml" >/dev/null \
    || appstreamcli validate --no-net "$work/usr/share/metainfo/org.velumar.Velumar.metainfo.xml"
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
for need in libqt6widgets6 libqt6svg6 qt6-qpa-plugins fonts-dejavu-core; do
  [[ "$depends" == *"$need"* ]] || fail "package does not depend on $need: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velumar ./usr/bin/velumar-check ./usr/share/applications/velumar.desktop \
         ./usr/share/icons/hicolor/48x48/apps/velumar.png ./usr/share/doc/velumar/copyright; do
  grep -qx -- "$f" <<<"$files" || fail "package lacks $f"
done
packaged=$(sed -n 's|^\./usr/share/velumar/samples/\(.\+\)$|\1|p' <<<"$files" | grep -vx 'README.md' | sort)
[ "$packaged" = "$expected" ] \
  || fail "packaged samples ($(echo $packaged)) differ from the listed tests ($(echo $expected))"
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/velumar" | grep -q 'not stripped' && fail "the packaged program is not stripped"
if command -v lintian >/dev/null; then
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"
fi

# The package's postinst, run against scratch classroom folders: the same script
# and helper, with the three paths pointing into the unpacked package.
dpkg-deb -e "$deb" "$work/control"
sh -n "$work/control/postinst" || fail "postinst is not valid sh"
postinst() {  # FOLDER [SAMPLES]: runs the package's postinst on that classroom folder
  local samples=${2:-$work/root/usr/share/velumar/samples}
  sed -e "s#^dir=.*#dir=\"$1\"#" -e "s#^helper=\"#helper=\"$work/root#" \
      -e "s#^samples=.*#samples=\"$samples\"#" "$work/control/postinst" > "$work/postinst"
  grep -q "^dir=\"$1\"" "$work/postinst" || fail "postinst has no dir= line to point elsewhere"
  sh "$work/postinst" configure ""
}
mode() { stat -c %a "$1"; }
rooms="$work/rooms"
mkdir "$rooms"

# First install: a new folder with the samples, open to every pupil, whatever root's umask.
(umask 077; postinst "$rooms/new") || fail "postinst failed on a new folder"
[ "$(mode "$rooms/new")" = 1777 ] || fail "new classroom folder is $(mode "$rooms/new"), not 1777"
[ "$(mode "$rooms/new/Itog.mp3")" = 666 ] && [ ! -s "$rooms/new/Itog.mp3" ] \
  || fail "new log is not an empty 0666 file"
[ "$(ls "$rooms/new" | grep -vx Itog.mp3 | sort)" = "$expected" ] \
  || fail "new folder does not hold exactly the sample tests: $(ls "$rooms/new")"
for t in $expected; do [ "$(mode "$rooms/new/$t")" = 644 ] || fail "sample $t is $(mode "$rooms/new/$t")"; done

# Upgrade: an administrator's modes and the log's lines stay as they are.
mkdir -m 0770 "$rooms/admin"; printf 'Old line\r\n' > "$rooms/admin/Itog.mp3"; chmod 0660 "$rooms/admin/Itog.mp3"
postinst "$rooms/admin" || fail "postinst failed on an existing folder"
[ "$(mode "$rooms/admin"):$(mode "$rooms/admin/Itog.mp3")" = 770:660 ] \
  || fail "postinst changed the admin's modes: $(mode "$rooms/admin"):$(mode "$rooms/admin/Itog.mp3")"
[ "$(cat "$rooms/admin/Itog.mp3")" = $'Old line\r' ] || fail "postinst changed the log"
[ "$(ls "$rooms/admin")" = Itog.mp3 ] || fail "postinst added files to an existing folder"

# A missing log in a group folder gets the folder's read and write bits.
mkdir "$rooms/group"; chmod 2770 "$rooms/group"
(umask 077; postinst "$rooms/group") || fail "postinst failed on a group folder"
[ "$(mode "$rooms/group")" = 2770 ] && [ "$(mode "$rooms/group/Itog.mp3")" = 660 ] \
  || fail "group folder: $(mode "$rooms/group") with log $(mode "$rooms/group/Itog.mp3"), not 2770 with 660"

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
echo "PASS: install layout, package and classroom folder"
