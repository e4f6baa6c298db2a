#!/usr/bin/env bash
# Seeds for the frame decoding's fuzzer: small images, an animation with delays and short videos.
# Usage: frame_decoder.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
convert -size 6x5 xc:red -fill blue -draw 'point 2,2' "$out/still.png"
convert -size 6x5 xc:red -fill blue -draw 'point 2,2' PNG8:"$out/indexed.png"
convert -size 6x5 xc:lime "$out/still.jpg"
convert -delay 10 -size 6x5 xc:red -delay 25 -size 6x5 xc:blue "$out/anim.gif"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x12:rate=5" -frames 4 -c:v mpeg4 "$out/clip.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x12:rate=5" -frames 3 -c:v rawvideo -pix_fmt pal8 "$out/clip.avi"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x12:rate=5" -frames 3 -plays 0 -f apng "$out/anim.apng"
# The formats whose structure the frame decoding walks itself besides FFmpeg: a Matroska segment, MPEG-TS
# packets (GIF blocks and PNG chunks are in the files above).
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x12:rate=5" -frames 3 -c:v mpeg4 "$out/clip.mkv"
ffmpeg -v error -y -f lavfi -i "testsrc=size=16x12:rate=5" -frames 3 -c:v mpeg4 "$out/clip.ts"
