#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Reelsmith and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/app/reelsmith
