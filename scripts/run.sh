#!/usr/bin/env bash
# Installs what is missing, builds, and runs Mivu Touch. On a desktop session with a touchscreen it
# starts the application there. Anywhere else (no display, no touchscreen: a fresh machine, CI) it
# never touches the user's own display or pointer: the application runs on a private X server with
# a simulated touchscreen playing the recorded gesture tour, and the log, the pointer events the
# server received and a screenshot with the tray menu open are shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" build desktop
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
app="$build/apps/mivutouch/mivutouch"

# Whether udev knows a touchscreen among the input devices.
has_touchscreen() {
    local device
    for device in /sys/class/input/event*; do
        [ -e "$device" ] || continue
        udevadm info -q property -p "$device" 2>/dev/null | grep -qx 'ID_INPUT_TOUCHSCREEN=1' &&
            return 0
    done
    return 1
}

if [ -n "${DISPLAY:-}" ] && has_touchscreen && [ "${MIVU_SIMULATE:-}" != 1 ]; then
    exec "$app" "$@"
fi
exec bash "$root/scripts/simulated-desktop.sh" "$app" "$root/tests/data/recordings/tour.txt" \
    "$build/run"
