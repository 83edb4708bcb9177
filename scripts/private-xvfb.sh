# Sourced by the scripts that run the application on a private X server:
#   start_private_xvfb WORK_DIR
# starts Xvfb (1280x800) on a display number it picks itself, admitting only the clients with its
# own cookie, and exports DISPLAY and XAUTHORITY (WORK_DIR/Xauthority) for them. The server's
# process id is added to the caller's `pids` array, for its clean-up.
start_private_xvfb() {
    local work=$1 cookie deadline=$((SECONDS + 20))
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server reads every entry of its -auth file, whatever display the entry names.
    xauth -q -f "$work/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
    Xvfb -displayfd 3 -auth "$work/server.auth" -screen 0 1280x800x24 -nolisten tcp \
        3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    until [ -s "$work/display" ]; do
        [ $SECONDS -lt $deadline ] || { echo "Xvfb did not start" >&2; return 1; }
        sleep 0.1
    done
    export DISPLAY=":$(head -1 "$work/display")" XAUTHORITY="$work/Xauthority"
    xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
}
