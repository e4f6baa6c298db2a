#!/usr/bin/env bash
# Runs a test program that opens windows. With a display of the caller's (DISPLAY set, as under xvfb-run)
# it runs there. Without one, as in a plain ctest, it gets a virtual display of its own, waited for with a
# deadline and ended after the test; where Xvfb is not installed, the test is skipped saying why.
# Listing a program's tests needs no display.
# Usage: with_display.sh PROGRAM [ARGUMENT...]
set -u
deadline=60  # seconds for Xvfb to take clients on a machine busy with builds

case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
[ -n "${DISPLAY:-}" ] && exec "$@"
if ! command -v Xvfb >/dev/null 2>&1; then
    # ctest reads this line as a skip (SKIP_REGULAR_EXPRESSION), as it reads GoogleTest's own.
    echo "[  SKIPPED ] no display to open windows on: DISPLAY is not set, and Xvfb is not installed to start one"
    exit 0
fi

work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb writes its display's number once it takes clients; the number is its own choice of a free one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
until=$((SECONDS + deadline))
until [ -s "$work/display" ]; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "with_display.sh: Xvfb ended before it took clients:" >&2
        cat "$work/xvfb.log" >&2
        server=""
        exit 1
    fi
    if [ "$SECONDS" -ge "$until" ]; then
        echo "with_display.sh: Xvfb took no clients within $deadline s" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
"$@"
status=$?
exit "$status"
