#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and checks it: every file
# the package must hold, lintian without errors, and the desktop entries valid.
# usage: package_test.sh BUILD_DIR SOURCE_DIR WITH_ARCHIVER(0|1)
set -euo pipefail
build=$1
source=$2
with_rar=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/kvestar_*_amd64.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#' > "$out/files"

expected=(/usr/bin/kvestar-desk /usr/bin/kvestar-pupil /usr/bin/kvestar-db
  /usr/lib/kvestar/kvestar-db-desk
  /usr/share/applications/kvestar-desk.desktop /usr/share/applications/kvestar-pupil.desktop
  /usr/share/icons/hicolor/scalable/apps/kvestar.svg
  /usr/share/man/man1/kvestar-db.1.gz /usr/share/man/man1/kvestar-desk.1.gz
  /usr/share/man/man1/kvestar-pupil.1.gz
  /usr/share/doc/kvestar/copyright /usr/share/doc/kvestar/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/kvestar.png")
done
[ "$with_rar" = 1 ] && expected+=(/usr/lib/kvestar/rar)
missing=0
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$out/files" || { echo "missing from the package: $f"; missing=1; }
done
[ $missing -eq 0 ] || exit 1

# The dependencies come from the binaries, not from a hand-written list.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libqt6widgets6*) ;;
  *) echo "Depends lacks the Qt libraries: $depends"; exit 1 ;;
esac

lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" > /dev/null 2>&1 || { echo "lintian reports errors"; exit 1; }
desktop-file-validate "$source/packaging/kvestar-desk.desktop" \
  "$source/packaging/kvestar-pupil.desktop"
echo "package checked: ${#expected[@]} files, Depends: $depends"
