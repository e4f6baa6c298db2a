#!/usr/bin/env bash
# Seeds for the clip check's fuzzer: the clip reader's seeds, and FFmpeg's clips with sound and index.
# Usage: clip_check.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
bash "$(dirname "$0")/avi_clip.sh" "$out"
ffmpeg -v error -y -f lavfi -i "testsrc=size=8x6:rate=5" -f lavfi -i "sine=duration=0.6" -frames:v 3 \
  -c:v rawvideo -pix_fmt pal8 -c:a pcm_u8 -shortest "$out/ffmpeg-pal8-sound.avi"
ffmpeg -v error -y -f lavfi -i "testsrc=size=8x6:rate=5" -frames:v 2 -c:v mjpeg "$out/ffmpeg-mjpeg.avi"
