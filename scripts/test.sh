#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Reelsmith and runs the whole test suite under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build

# Toolkits write preference files under HOME: every run gets a fresh one.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j "$(nproc)"
