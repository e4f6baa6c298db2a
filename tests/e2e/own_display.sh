# Sourced by the end-to-end scripts once they have made their folder work (removed at their end) and
# defined fail: a virtual display of their own, so that the windows, pointer and focus of tests running
# beside them stay apart, a fresh home folder, and the program (app) and display (server) ended at exit.
server=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_own_display() {  # WIDTHxHEIGHT; sets DISPLAY and HOME
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
    server=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"
    export HOME="$work/home"
    mkdir -p "$HOME"
}

# A window's place and size on the screen, as "X Y WIDTH HEIGHT".
window_geometry() {  # window
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                             /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# Once the program has been asked to end: it ends within five seconds, with exit code 0.
expect_clean_exit() {
    local status=0
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end"
    wait "$app" || status=$?
    app=""
    [ "$status" -eq 0 ] || fail "exit code $status"
}
