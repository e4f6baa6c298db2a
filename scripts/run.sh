#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Reelsmith (the program alone, not its tests) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh build -DREELSMITH_TESTS=OFF
# The program's windows need an X display (a desktop session, or Xwayland under Wayland).
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "run: no X display to show Reelsmith on${DISPLAY:+ (cannot open $DISPLAY)}; start it from a desktop session" >&2
  exit 1
fi
exec build/app/reelsmith
