#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# One package a line, grouped by what needs it, so additions merge cleanly.
set -euo pipefail

packages=(
    # toolchain and test frameworks
    cmake
    ninja-build
    g++
    clang
    libclang-rt-14-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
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
    desktop-file-utils
    dpkg-dev
)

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
