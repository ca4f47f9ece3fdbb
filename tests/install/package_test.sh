#!/usr/bin/env bash
# What a school installs: the install layout, the menu entry and the Debian package.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/velumar bin/velumar-check share/applications/velumar.desktop \
         share/metainfo/org.velumar.Velumar.metainfo.xml \
         share/icons/hicolor/scalable/apps/velumar.svg share/icons/hicolor/48x48/apps/velumar.png \
         share/velumar/samples/Geografiya share/velumar/samples/Matematika; do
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

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/pkg/velumar_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package built"
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libqt6svg6 qt6-qpa-plugins fonts-dejavu-core; do
  [[ "$depends" == *"$need"* ]] || fail "package does not depend on $need: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velumar ./usr/bin/velumar-check ./usr/share/applications/velumar.desktop \
         ./usr/share/icons/hicolor/48x48/apps/velumar.png; do
  grep -qx -- "$f" <<<"$files" || fail "package lacks $f"
done
dpkg-deb -e "$deb" "$work/control"
sh -n "$work/control/postinst" || fail "postinst is not valid sh"
grep -q 'chmod 0666' "$work/control/postinst" || fail "postinst must open the log to every pupil"
echo "PASS: install layout and package"
