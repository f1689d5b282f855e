#!/usr/bin/env bash
# The Debian package, built from this build by scripts/package: lintian finds
# no errors, the metainfo and desktop entry validate, the files are where the
# desktop looks, its dependencies come from the libraries it links, and the
# packaged program, unpacked into a scratch root, starts to its window.
set -euo pipefail
source_dir=$1 build_dir=$2
work=$(mktemp -d /tmp/quorvane-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

deb=$(NO_BUILD=1 BUILD_DIR=$build_dir DIST_DIR=$work/dist "$source_dir/scripts/package" | tail -n1)
[ -f "$deb" ] || fail "scripts/package made no package"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian"; fail "lintian reports errors"; }
grep '^W:' "$work/lintian" || true

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/quorvane usr/lib/quorvane/web-extensions/libquorvane-page-ipc.so \
  usr/share/applications/com.quorvane.desktop.desktop usr/share/metainfo/com.quorvane.desktop.metainfo.xml \
  usr/share/dbus-1/services/com.quorvane.desktop.service usr/share/quorvane/installed-by-package-manager \
  usr/share/icons/hicolor/32x32/apps/com.quorvane.desktop.png \
  usr/share/icons/hicolor/128x128/apps/com.quorvane.desktop.png \
  usr/share/icons/hicolor/256x256/apps/com.quorvane.desktop.png \
  usr/share/doc/quorvane-desktop/copyright; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/com.quorvane.desktop.metainfo.xml" >"$work/appstream" 2>&1 ||
  { cat "$work/appstream"; fail "appstreamcli does not accept the metainfo"; }
desktop-file-validate "$root/usr/share/applications/com.quorvane.desktop.desktop" || fail "desktop entry"
grep -qx 'Exec=/usr/bin/quorvane --gapplication-service' "$root/usr/share/dbus-1/services/com.quorvane.desktop.service" ||
  fail "the D-Bus service does not start /usr/bin/quorvane"
grep -qx 'Name=com.quorvane.desktop' "$root/usr/share/dbus-1/services/com.quorvane.desktop.service" ||
  fail "the D-Bus service is not named after the application"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 libarchive13 libsoup-3.0-0; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# The packaged program from its own tree; it finds its extension beside
# itself and knows that it is not to update itself.
"$source_dir/tests/integration/shipped_executable.sh" "$root/usr/bin/quorvane" "$root/usr/lib/quorvane/web-extensions"
