#!/usr/bin/env bash
# Makes the clips the media tests play: a short test pattern in each codec that FFmpeg can write into
# an AVI here, plus files that are not playable videos. Usage: make_clips.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

# 10 frames at 5 frames per second, every frame different (the pattern moves and counts).
source=(-f lavfi -i "testsrc=size=64x48:rate=5:duration=2")
encode() {  # name, codec options...
    local name=$1
    shift
    ffmpeg -nostdin -loglevel error -y "${source[@]}" "$@" "$name.avi.part"
    mv "$name.avi.part" "$name.avi"
}
encode rawvideo-pal8 -c:v rawvideo -pix_fmt pal8 -f avi
encode rawvideo-bgr24 -c:v rawvideo -pix_fmt bgr24 -f avi
encode mjpeg -c:v mjpeg -q:v 3 -f avi
encode mpeg4 -c:v mpeg4 -q:v 3 -f avi
encode msvideo1 -c:v msvideo1 -f avi
encode cinepak -c:v cinepak -f avi
encode zmbv -c:v zmbv -pix_fmt pal8 -f avi
# With sound beside the pictures: an interleaved clip whose index the demuxer may follow.
ffmpeg -nostdin -loglevel error -y "${source[@]}" -f lavfi -i "sine=duration=2" -c:v rawvideo -pix_fmt pal8 \
    -c:a pcm_s16le -f avi rawvideo-pal8-sound.avi.part
mv rawvideo-pal8-sound.avi.part rawvideo-pal8-sound.avi
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if grep -q ' libx264 ' <<<"$encoders"; then
    encode h264 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f avi
fi

# Not playable: a text file, an empty file, a PNG under an AVI name, a header cut off.
printf 'This is not a video.\n' > text.avi
: > empty.avi
ffmpeg -nostdin -loglevel error -y "${source[@]}" -frames:v 1 -f image2 -c:v png picture.png
mv picture.png png-renamed.avi
head -c 200 rawvideo-bgr24.avi > cut-in-header.avi
# Cut in the middle of the frames: the frames before the cut play.
size=$(stat -c %s mjpeg.avi)
head -c $((size / 2)) mjpeg.avi > cut-in-frames.avi

# Decoders that hold pictures back to reorder B-frames: 10 frames at 10 frames per second, each of
# other colours all over, so that every picture is told from the others.
source=(-f lavfi -i "color=black:size=64x48:rate=10:duration=1,format=rgb24,geq=r='mod(N*97+X*4\,256)':g='mod(N*53+Y*5\,256)':b='mod(N*151+X+Y\,256)'")
encode mpeg4-bframes -c:v mpeg4 -bf 2 -q:v 2 -f avi
if grep -q ' libx264 ' <<<"$encoders"; then
    encode h264-bframes -c:v libx264 -pix_fmt yuv420p -qp 8 -f avi
    encode h264-444-bframes -c:v libx264 -pix_fmt yuv444p -qp 8 -f avi
fi

touch done
