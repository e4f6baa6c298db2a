#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Reelsmith (the first time without its tests) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
# A first build leaves the tests out, which makes it quicker; a build folder configured before (by
# scripts/test.sh, say) keeps its own setting, so that its next build still builds the tests.
if [ -f build/CMakeCache.txt ]; then
  scripts/build.sh build
else
  scripts/build.sh build -DREELSMITH_TESTS=OFF
fi
# The program's windows need an X display (a desktop session, or Xwayland under Wayland).
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "run: no X display to show Reelsmith on${DISPLAY:+ (cannot open $DISPLAY)}; start it from a desktop session" >&2
  exit 1
fi
exec build/app/reelsmith
