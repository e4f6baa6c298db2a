#!/usr/bin/env bash
# Configures and builds Reelsmith into build/ (or the folder given), passing further arguments to CMake.
# TARGET, when set, names the one target to build (and what it needs) instead of all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" ${TARGET:+--target "$TARGET"}
