#!/usr/bin/env bash
# Seeds for the media window's fuzzer: the clips of the media tests, one per codec, and the unplayable files,
# and the animation control's small 8-bit clips (palette changes, dropped frames, damaged tails).
# Usage: media_open.sh [output folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../corpus-work/media_open"}
"$here/../../tests/media/make_clips.sh" "$out"
rm -f "$out/done"
"$here/avi_clip.sh" "$out"
