# Sourced by the end-to-end scripts once they have made their folder work (removed at their end) and
# defined fail: a virtual display of their own, so that the windows, pointer and focus of tests running
# beside them stay apart, a fresh home folder, and the program (app) and display (server) ended at exit.
server=""
app=""
# How long a busy machine may take to start a server, map or close a window, or draw what is due.
deadline=20
# Runs a command again and again until it succeeds; fails when it has not within the deadline.
wait_until() {  # command...
    local until=$((SECONDS + deadline))
    until "$@"; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.05
    done
}
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_own_display() {  # WIDTHxHEIGHT; sets DISPLAY and HOME
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "skipped: Xvfb is not installed to start a display of this test's own"
        exit 77  # the test's SKIP_RETURN_CODE
    fi
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
    server=$!
    wait_until test -s "$work/display" || fail "Xvfb did not start within $deadline s"
    export DISPLAY=":$(head -n1 "$work/display")"
    export HOME="$work/home"
    mkdir -p "$HOME"
}

# A window's place and size on the screen, as "X Y WIDTH HEIGHT".
window_geometry() {  # window
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                             /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

ended() {  # process
    ! kill -0 "$1" 2>/dev/null
}

# Once the program has been asked to end: it ends within the deadline, with exit code 0.
expect_clean_exit() {
    local status=0
    wait_until ended "$app" || fail "the program did not end within $deadline s"
    wait "$app" || status=$?
    app=""
    [ "$status" -eq 0 ] || fail "exit code $status"
}
