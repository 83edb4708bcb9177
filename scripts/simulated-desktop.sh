#!/usr/bin/env bash
# Runs mivutouch on a private X server (Xvfb, openbox, trayer as the system tray) with a simulated
# touchscreen that plays RECORDING, in a temporary home, so that neither the user's display and
# pointer nor their settings, log or autostart entries are touched. Prints the application's log
# and the pointer events the X server received, saves a screenshot of the desktop with the tray
# menu open, and ends when the recording has played.
#   simulated-desktop.sh MIVUTOUCH RECORDING OUTPUT_DIR
set -euo pipefail
app=$1
recording=$2
out=$3
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${MIVU_KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
unset XDG_SESSION_TYPE
# No session bus: Qt then shows the tray icon through XEmbed in trayer and starts no bus daemon.
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# Waits until a command succeeds, polling, for at most $1 seconds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

source "$(dirname "$0")/private-xvfb.sh"
start_private_xvfb "$work"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 xprop -root _NET_SUPPORTING_WM_CHECK
trayer --edge top --align right --widthtype request --height 24 --transparent false \
    --tint 0x303030 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 20 xprop -root _NET_SUPPORTING_WM_CHECK
wait_for 20 sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"'

"$app" --simulate "$recording" --start-after 5 --tail 2 >"$work/app.out" 2>&1 &
app_pid=$!
pids+=($app_pid)

# The tray icon, once embedded: its absolute position and size.
icon_geometry() {
    xwininfo -root -tree | sed -n 's/.*"MivuTouch": ("mivutouch" "MivuTouch")  \([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]*  +\([-0-9]*\)+\([-0-9]*\).*/\1 \2 \3 \4/p' | head -1
}
if wait_for 20 sh -c "xwininfo -root -tree | grep -q '(\"mivutouch\" \"MivuTouch\")'"; then
    read -r w h x y <<<"$(icon_geometry)"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    # The menu is a popup window of its own, larger than the icon.
    if wait_for 5 sh -c "xwininfo -root -tree | grep '(\"mivutouch\" \"MivuTouch\")' | grep -qv ' ${w}x${h}+'"; then
        import -window root "$out/tray-menu.png"
        echo "Screenshot with the tray menu open: $out/tray-menu.png"
    fi
    xdotool key Escape
    xdotool mousemove 640 400
else
    echo "The tray icon did not appear" >&2
fi

# Every pointer event the server receives from now on, from any device.
stdbuf -oL xinput test-xi2 --root >"$work/events.txt" 2>&1 &
pids+=($!)
status=0
wait "$app_pid" || status=$?

echo "== log ($HOME/.local/state/MivuTouch/MivuTouch.log)"
cat "$HOME/.local/state/MivuTouch/MivuTouch.log" 2>/dev/null || true
if [ -s "$work/app.out" ]; then
    echo "== standard error"
    cat "$work/app.out"
fi
echo "== pointer events the X server received (master pointer and keyboard, in order)"
# One line per event of the master devices (device 2 and 3): type, button or key, root position.
awk '
    function flush() {
        if ((device == "2" || device == "3") && type != "" && type !~ /^Raw|DeviceChanged|Enter|Leave|Focus/) {
            if (type == "Motion") print type, root; else print type, detail, root
        }
        type = ""
    }
    /^EVENT type/ { flush(); type = $4; gsub(/[()]/, "", type); device = ""; detail = ""; root = ""; next }
    /^    device:/ { device = $2 }
    /^    detail:/ { detail = $2 }
    /^    root:/ { root = $2 }
    END { flush() }' "$work/events.txt" | uniq -c | sed 's/^ *//'
exit $status
