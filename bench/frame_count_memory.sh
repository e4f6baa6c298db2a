#!/bin/sh
# Peak resident memory of reelsmith-make against the number of frames: one 64x48 bitmap named N times
# (hard links, so that no name is a symbolic link), and a GIF of long delays, whose few pictures
# each stand for many frames. Prints the peak at each count and the cost of each frame added between
# the smallest and the largest count, which is what the save holds for a frame.
#   bench/frame_count_memory.sh BUILD_DIR [COUNT...]   (default counts: 1000 10000 100000)
set -eu
# 100,000 names are more than the default stack lets a command line hold.
ulimit -s 262144
build=${1:?usage: frame_count_memory.sh BUILD_DIR [COUNT...]}
shift
[ $# -gt 0 ] || set -- 1000 10000 100000
make="$(cd "$build" && pwd)/app/reelsmith-make"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 64x48 plasma:fractal -type truecolor "BMP3:$work/frame.bmp"

# Peak resident kilobytes of a command, from GNU time.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

first="" ; firstCount=0; last=""; lastCount=0
for count in "$@"; do
    dir="$work/frames$count"
    mkdir "$dir"
    # A file holds some 65,000 links at most: a copy of the frame for every 50,000 names.
    python3 -c 'import os, shutil, sys
work, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(count):
    base = "%s/frame%d.bmp" % (work, i // 50000)
    if not os.path.exists(base): shutil.copy("%s/frame.bmp" % work, base)
    os.link(base, "%s/%06d.bmp" % (folder, i))' "$work" "$dir" "$count"
    # The names go through a response of find and xargs would split them: one command line instead.
    kb=$(cd "$dir" && peak "$make" -r 25 -o "$work/clip.avi" ./*.bmp)
    echo "bitmaps $count frames: peak $kb kB"
    [ -n "$first" ] || { first=$kb; firstCount=$count; }
    last=$kb; lastCount=$count
    rm -rf "$dir"
done
if [ "$lastCount" -gt "$firstCount" ]; then
    echo "bitmaps: $(( (last - first) * 1024 / (lastCount - firstCount) )) bytes a frame added"
fi

# A GIF of two pictures shown 655.35 s each: at 25 frames a second, 32,767 frames of the clip each.
convert -size 64x48 -delay 65535 plasma:fractal plasma:fractal "$work/long.gif"
for rate in 1 25; do
    kb=$(peak "$make" -r $rate -o "$work/clip.avi" "$work/long.gif")
    echo "long GIF at $rate a second ($(( 2 * 65535 * rate / 100 )) frames): peak $kb kB"
done
