#!/usr/bin/env bash
# Seeds for the bitmap decoder fuzzer: every fixture the decoder tests generate, valid and hostile.
# Usage: bmp_decoder.sh OUTPUT_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/../../tests/bmp/make_bmp_fixtures.py" "$work"
mkdir -p "$out"
cp "$work"/*.bmp "$out"/
