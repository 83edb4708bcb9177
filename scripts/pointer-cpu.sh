#!/usr/bin/env bash
# Measures what another pointer costs the running mivutouch. The application runs on a private X
# server (Xvfb, openbox, trayer as the system tray) in a temporary home, so neither the user's
# display nor their settings are touched, with no touchscreen unless --simulate gives one (the
# recording's touchscreens stay plugged in). First it is left alone for IDLE seconds, then
# another client moves a pointer of its own (a second master pointer, through XTest, as a mouse
# would) RATE times a second for SECONDS. For each phase the script prints, per thread of the
# application, the CPU time it took as a percentage of one core and its wake-ups (voluntary
# context switches), and the rate the other pointer reached. Not a test: it takes as long as it
# says. Goals: a 1000 Hz pointer costs at most 0.2 % of a core; idle, about one wake-up a minute.
#   pointer-cpu.sh [--app MIVUTOUCH] [--rate HZ] [--seconds N] [--idle N] [--simulate RECORDING]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app="$root/build/apps/mivutouch/mivutouch"
rate=1000
seconds=30
idle=60
simulate=()
condition="no touchscreen"
while [ $# -gt 0 ]; do
    case $1 in
        --app) app=$2; shift 2 ;;
        --rate) rate=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --idle) idle=$2; shift 2 ;;
        --simulate)
            simulate=(--simulate "$2" --start-after 1 --tail 86400)
            condition="a simulated touchscreen playing $2"
            shift 2
            ;;
        *) sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
[ -x "$app" ] || { echo "no application at $app: build first (bash scripts/run.sh)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DBUS_SESSION_BUS_ADDRESS=disabled:
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME WAYLAND_DISPLAY XDG_SESSION_TYPE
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

# The server picks a free display number itself and writes it to the fd.
# -noreset: the second master pointer outlives the client that makes it.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
# A desktop with a system tray, so that the application shows no window but its tray icon (the
# other pointer moves below the tray, over the bare root window).
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 xprop -root _NET_SUPPORTING_WM_CHECK
trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 20 sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"'
xinput create-master other
wait_for 20 xinput list --id-only "other XTEST pointer"
other_xtest_master=$(xinput list --id-only "other pointer")

"$app" "${simulate[@]}" >"$work/app.out" 2>&1 &
app_pid=$!
pids+=($app_pid)
log="$HOME/.local/state/MivuTouch/MivuTouch.log"
# Launched: the event filter has said whether it runs.
wait_for 30 grep -q "filter: " "$log" || { echo "the application did not start" >&2; cat "$work/app.out" >&2; exit 1; }
sleep 2

# Per thread: "tid name cpu-ticks voluntary-switches".
snapshot() {
    local task
    for task in /proc/"$app_pid"/task/*; do
        local tid=${task##*/}
        local stat name ticks switches
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        name=$(cat "$task/comm")
        # The fields after the parenthesised name: utime and stime are the 12th and 13th.
        ticks=$(awk '{ print $12 + $13 }' <<<"${stat##*) }")
        switches=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")
        echo "$tid ${name// /_} $ticks $switches"
    done
}

# Prints the difference of two snapshots over a phase of $3 seconds.
report() {
    local hz
    hz=$(getconf CLK_TCK)
    join <(sort "$1") <(sort "$2") | awk -v hz="$hz" -v s="$3" '
        # tid, then name, ticks and switches before and after.
        { cpu = ($6 - $3) / hz / s * 100; wakes = $7 - $4; tcpu += cpu; twakes += wakes
          if (cpu > 0 || wakes > 0)
              printf "  thread %-16s %6.3f %% of a core  %7d wake-ups (%.1f a minute)\n", $2, cpu, wakes, wakes * 60 / s
          else quiet++ }
        END { if (quiet) printf "  %d more threads without CPU time or wake-ups\n", quiet
              printf "  all threads             %6.3f %% of a core  %7d wake-ups (%.1f a minute)\n", tcpu, twakes, twakes * 60 / s }'
}

# Moves the other master pointer through XTest, RATE times a second for SECONDS; prints the rate
# reached.
move_other_pointer() {
    python3 - "$other_xtest_master" "$rate" "$seconds" <<'EOF'
import ctypes, sys, time
master, rate, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
xi = ctypes.CDLL("libXi.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xi.XIQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xi.XISetClientPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
major, minor = ctypes.c_int(2), ctypes.c_int(2)
xi.XIQueryVersion(display, ctypes.byref(major), ctypes.byref(minor))
# Our XTest events then come from the other master's XTest pointer: another device.
xi.XISetClientPointer(display, 0, master)
x11.XSync(display, 0)
start = time.monotonic()
moves = 0
while True:
    due = start + moves / rate
    now = time.monotonic()
    if now - start >= seconds:
        break
    if due > now:
        time.sleep(due - now)
    xtst.XTestFakeMotionEvent(display, -1, 100 + moves % 800, 100 + (moves // 800) % 500, 0)
    moves += 1
    if moves % 50 == 0:
        x11.XSync(display, 0)
    else:
        x11.XFlush(display)
x11.XSync(display, 0)
print("%.0f" % (moves / (time.monotonic() - start)))
EOF
}

echo "mivutouch $("$app" --version 2>/dev/null || true) on Xvfb $DISPLAY, $(nproc) cores, $condition"
grep -E "filter: |muisdeel van touchscreen overgenomen" "$log" | sed 's/^/  log: /'
xwininfo -root -tree | grep '("mivutouch" "MivuTouch")' | sed 's/^ */  window: /' || true

now() { date +%s.%N; }

snapshot >"$work/idle.before"
started=$(now)
sleep "$idle"
snapshot >"$work/idle.after"
took=$(echo "$(now) - $started" | bc)
echo "left alone for $idle s:"
report "$work/idle.before" "$work/idle.after" "$took"

snapshot >"$work/load.before"
started=$(now)
reached=$(move_other_pointer)
snapshot >"$work/load.after"
took=$(echo "$(now) - $started" | bc)
echo "another pointer moving at $reached Hz (asked $rate Hz) for $seconds s:"
report "$work/load.before" "$work/load.after" "$took"
kill -0 "$app_pid" 2>/dev/null || { echo "the application ended meanwhile" >&2; exit 1; }
