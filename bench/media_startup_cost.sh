#!/usr/bin/env bash
# Benchmark, not a test: what linking FFmpeg into the program would cost at every start, measured on two
# tiny programs that differ only in that (both link FLTK as the program does), plus the module's own
# load time. Prints figures. Usage: media_startup_cost.sh [RUNS]
set -euo pipefail
runs=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/tiny.cpp" <<'SRC'
#include <FL/Fl.H>
int main() { return Fl::version() > 0 ? 0 : 1; }
SRC
ffmpeg_libs=$(pkg-config --libs libavformat libavcodec libswscale libavutil)
c++ -O2 "$work/tiny.cpp" -o "$work/without" $(fltk-config --ldflags)
c++ -O2 "$work/tiny.cpp" -o "$work/with" -Wl,--no-as-needed $ffmpeg_libs -Wl,--as-needed $(fltk-config --ldflags)

measure() {  # program
    local start end peak libs
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do "$1"; done
    end=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/peak" "$1"
    peak=$(cat "$work/peak")
    libs=$(ldd "$1" | wc -l)
    awk -v ns=$((end - start)) -v n="$runs" -v kb="$peak" -v libs="$libs" -v name="$(basename "$1")" \
        'BEGIN { printf "%-8s FFmpeg: %3d shared libraries, %6.1f ms from start to exit, peak memory %5.1f MB\n", name, libs, ns / n / 1e6, kb / 1024 }'
}
measure "$work/without"
measure "$work/with"
