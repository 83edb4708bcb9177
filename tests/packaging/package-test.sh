#!/usr/bin/env bash
# Builds the Debian package of a build tree, unpacks it into a scratch root and checks what a user
# gets: the programs and their man pages, the desktop entry, icon, udev rule and its helper, the
# copyright file and changelog, the declared dependencies, the scripts that reload the udev rules
# and the debug symbols split off by build id; lintian must find nothing to warn about.
#   package-test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/mivutouch_*_*.deb)
[ -f "$deb" ] || fail "no mivutouch_*.deb"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
echo "build prefix: $(cache_value CMAKE_INSTALL_PREFIX)"

for file in usr/share/applications/mivutouch.desktop usr/share/icons/hicolor/scalable/apps/mivutouch.svg \
    usr/share/doc/mivutouch/copyright usr/share/doc/mivutouch/changelog.gz \
    usr/lib/udev/rules.d/70-mivutouch.rules usr/libexec/mivutouch/mivutouch-verify; do
    [ -f "$root/$file" ] || fail "missing /$file"
done
[ ! -e "$root/etc" ] || fail "files under /etc: $(cd "$root" && find etc -type f)"

# Every program a user or a bug report needs, each with a man page that formats.
for program in mivutouch mivutouch-hid mivutouch-replay mivutouch-synth; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not an executable"
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "no man page $program.1.gz"
    man -l "$page" 2>/dev/null | grep -q "$program" || fail "man page $program.1 does not format"
    "$root/usr/bin/$program" --help >/dev/null || fail "$program --help"
done

# The udev rule imports its helper by the path the package installs it to.
rules=$root/usr/lib/udev/rules.d/70-mivutouch.rules
helper=$(sed -n 's/^IMPORT{program}="\([^ "]*\) .*/\1/p' "$rules")
[ "$helper" = /usr/lib/udev/mivutouch-udev-id ] || fail "the rule imports '$helper'"
[ -x "$root$helper" ] || fail "no helper at $helper"
grep -q 'TAG+="uaccess"' "$rules" || fail "the udev rule grants nothing"

desktop-file-validate "$root/usr/share/applications/mivutouch.desktop" ||
    fail "desktop entry does not validate"
grep -qx 'Exec=mivutouch' "$root/usr/share/applications/mivutouch.desktop" ||
    fail "desktop entry does not start mivutouch"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/mivutouch.svg" || fail "icon"
zcat "$root/usr/share/doc/mivutouch/changelog.gz" | head -1 |
    grep -q "^mivutouch ($(dpkg-deb -f "$deb" Version)) " || fail "changelog names another version"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6network6 libudev1 libxcb-xtest0 qt6-qpa-plugins libqt6svg6; do
    [[ "$depends" == *"$package"* ]] || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = mivutouch ] || fail "package name"
homepage=$(dpkg-deb -f "$deb" Homepage)
[ "$homepage" = "https://$(cache_value MIVU_VENDOR_HOST)/" ] ||
    fail "Homepage $homepage is not the vendor host $(cache_value MIVU_VENDOR_HOST)"
# The build number rides in the Version, where the updater's verifier reads it.
pkgversion=$(dpkg-deb -f "$deb" Version)
[[ "$pkgversion" =~ ^[0-9][0-9.]*\+[0-9]+$ ]] || fail "Version $pkgversion carries no build number"
for script in postinst postrm; do
    [ -x "$work/control/$script" ] || fail "no $script"
    grep -q 'udevadm control --reload-rules' "$work/control/$script" || fail "$script reloads nothing"
done

# The programs are stripped; their debug information is in the -dbgsym package under their build
# ids.
dbgsym=$(ls "$work"/out/mivutouch-dbgsym_*.ddeb 2>/dev/null || true)
[ -f "$dbgsym" ] || fail "no mivutouch-dbgsym package: $(ls "$work/out")"
dpkg-deb -x "$dbgsym" "$work/dbgsym"
for program in usr/bin/mivutouch usr/bin/mivutouch-hid usr/lib/udev/mivutouch-udev-id; do
    id=$(readelf -n "$root/$program" | sed -n 's/^ *Build ID: //p')
    [ -n "$id" ] || fail "/$program has no build id"
    [ -f "$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
        fail "no debug information for /$program (build id $id)"
    ! readelf -S "$root/$program" | grep -q '\.symtab' || fail "/$program is not stripped"
done

# lintian: no error and no warning (informational tags are allowed).
lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.txt"; then
    fail "lintian"
fi

# The unpacked program runs from the scratch root.
version=$("$root/usr/bin/mivutouch" --version)
[[ "$version" == "mivutouch "* ]] || fail "--version said: $version"
echo "package ok: $(basename "$deb")"
