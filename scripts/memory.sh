#!/usr/bin/env bash
# Reports the resident size of mivutouch on a private X server (Xvfb, openbox, trayer) in a
# temporary home: after the start with no touchscreen, then every minute of MINUTES (default 10)
# of simulated touching (the gesture tour played over and over). Goal: under 40 MB, no growth.
# Not a test: it takes as long as it says. Build first (bash scripts/run.sh builds build/).
#   memory.sh [MINUTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
app="$root/build/apps/mivutouch/mivutouch"
[ -x "$app" ] || { echo "build first: bash scripts/run.sh" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DBUS_SESSION_BUS_ADDRESS=disabled:
unset XDG_CONFIG_HOME XDG_STATE_HOME WAYLAND_DISPLAY XDG_SESSION_TYPE
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

source "$(dirname "$0")/private-xvfb.sh"
start_private_xvfb "$work"
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)

rss() { awk '/^VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$1/status"; }

# The start, with no touchscreen (this machine's hidraw nodes, usually none).
"$app" >/dev/null 2>&1 &
idle=$!
pids+=($idle)
sleep 5
echo "after start, no touchscreen: $(rss $idle)"
kill -TERM $idle
wait $idle || true

# The tour over and over, each copy shifted by its length plus a pause, for the whole run.
awk -v total=$((minutes * 60 + 30)) '
    /^E:/ { time[n] = $2 + 0; sub(/^E: [0-9.]+ /, ""); line[n++] = $0; next }
    { print }
    END {
        span = time[n - 1] + 1
        for (offset = 0; offset < total; offset += span)
            for (i = 0; i < n; ++i) printf "E: %013.6f %s\n", time[i] + offset, line[i]
    }' "$root/tests/data/recordings/tour.txt" >"$work/long.txt"
"$app" --simulate "$work/long.txt" --start-after 1 >/dev/null 2>&1 &
busy=$!
pids+=($busy)
sleep 5
echo "touching, after 0 min: $(rss $busy)"
for minute in $(seq "$minutes"); do
    sleep 60
    echo "touching, after $minute min: $(rss $busy)"
done
kill -TERM $busy
wait $busy || true
