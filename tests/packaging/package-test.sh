#!/usr/bin/env bash
# Builds the Debian package of a build tree, unpacks it into a scratch root and checks what a user
# gets: the program, its desktop entry, icon, man page and udev rule, the declared dependencies
# and the scripts that reload the udev rules.
#   package-test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/mivutouch_*_*.deb)
[ -f "$deb" ] || fail "no mivutouch_*.deb"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

for file in usr/bin/mivutouch usr/share/applications/mivutouch.desktop \
    usr/share/icons/hicolor/scalable/apps/mivutouch.svg usr/share/man/man1/mivutouch.1; do
    [ -f "$work/root/$file" ] || fail "missing /$file"
done
[ -x "$work/root/usr/bin/mivutouch" ] || fail "/usr/bin/mivutouch is not executable"
rules=$(find "$work/root/usr/lib/udev/rules.d" "$work/root/etc/udev/rules.d" \
    -name 70-mivutouch.rules 2>/dev/null | head -1 || true)
[ -n "$rules" ] || fail "no udev rule in /usr/lib/udev/rules.d or /etc/udev/rules.d"
grep -q 'TAG+="uaccess"' "$rules" || fail "the udev rule grants nothing"

desktop-file-validate "$work/root/usr/share/applications/mivutouch.desktop" ||
    fail "desktop entry does not validate"
grep -qx 'Exec=mivutouch' "$work/root/usr/share/applications/mivutouch.desktop" ||
    fail "desktop entry does not start mivutouch"
grep -q '<svg' "$work/root/usr/share/icons/hicolor/scalable/apps/mivutouch.svg" || fail "icon"
man -l "$work/root/usr/share/man/man1/mivutouch.1" 2>/dev/null | grep -q 'mivutouch' ||
    fail "man page does not format"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6network6 libudev1 libxcb-xtest0 qt6-qpa-plugins libqt6svg6; do
    [[ "$depends" == *"$package"* ]] || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = mivutouch ] || fail "package name"
for script in postinst postrm; do
    [ -x "$work/control/$script" ] || fail "no $script"
    grep -q 'udevadm control --reload-rules' "$work/control/$script" || fail "$script reloads nothing"
done

# The unpacked program runs from the scratch root.
version=$("$work/root/usr/bin/mivutouch" --version)
[[ "$version" == "mivutouch "* ]] || fail "--version said: $version"
echo "package ok: $(basename "$deb")"
