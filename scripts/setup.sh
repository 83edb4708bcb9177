#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing:
#   setup.sh [GROUP...]    (no group: all of them)
# build: the application and its tools (scripts/run.sh adds desktop, its private X session);
# test: the test suite, its servers and device mocks; fuzz: the libFuzzer toolchain; bench: the
# benchmarks. One package a line, in the group that needs it, so additions merge cleanly.
set -euo pipefail

build=(
    # toolchain
    cmake
    ninja-build
    g++
    nlohmann-json3-dev
    # Qt 6: run loop, settings store, tray, windows, network
    qt6-base-dev
    qt6-base-dev-tools
    qt6-qpa-plugins
    qt6-svg-dev
    # X11: displays, events, cursor, windows, raw input
    libx11-dev
    libx11-xcb-dev
    libxcb1-dev
    libxcb-randr0-dev
    libxcb-xtest0-dev
    libxcb-xfixes0-dev
    libxcb-xinput-dev
    libxcb-res0-dev
    libxcb-ewmh-dev
    libxcb-icccm4-dev
    libxrandr-dev
    libxtst-dev
    libxfixes-dev
    libxi-dev
    libxres-dev
    # Linux input: hidraw, evdev, hot-plug
    libudev-dev
    # accessibility and signatures
    libatspi2.0-dev
    at-spi2-core
    libssl-dev
    # the Debian package
    dpkg-dev
)

desktop=(
    # a private X session with a window manager and a tray, and what looks at it
    xvfb
    xauth
    openbox
    trayer
    x11-utils
    xinput
    xdotool
    imagemagick
)

test=(
    # test frameworks
    libgtest-dev
    libgmock-dev
    # test servers and device mocks
    xvfb
    xauth
    openbox
    xserver-xorg-core
    xserver-xorg-video-dummy
    x11-xserver-utils
    x11-utils
    xinput
    xdotool
    xcompmgr
    trayer
    dbus
    dbus-x11
    python3
    openssl
    umockdev
    libumockdev-dev
    imagemagick
    # the package checks
    desktop-file-utils
    lintian
)

fuzz=(
    clang
    libclang-rt-14-dev
)

bench=(
    libbenchmark-dev
    valgrind
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build desktop test fuzz bench)
packages=()
for group in "${groups[@]}"; do
    case "$group" in
        build | desktop | test | fuzz | bench) ;;
        *) echo "setup.sh: unknown group $group (build, desktop, test, fuzz or bench)" >&2; exit 2 ;;
    esac
    declare -n members=$group
    packages+=("${members[@]}")
    unset -n members
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
