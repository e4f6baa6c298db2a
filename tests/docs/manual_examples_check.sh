#!/usr/bin/env bash
# Every command in the EXAMPLES section of the manual pages runs as printed, against small files of the
# kinds the commands name, and succeeds; each clip that they write is one the animation control plays.
# The line that the page shows for a save is the one the program prints.
# Usage: manual_examples_check.sh DOCS_DIR PROGRAM_DIR   (PROGRAM_DIR holds reelsmith and reelsmith-make)
set -euo pipefail
docs=$(readlink -f "$1")
programs=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The commands of a page's EXAMPLES, one a line, with the page's "\-" as the dash it prints.
examples() {  # page
  awk '/^\.SH / { inside = ($2 == "EXAMPLES") } inside && /^\.EE/ { block = 0 }
       inside && block { print } inside && /^\.EX/ { block = 1 }' "$1" | sed 's/\\-/-/g'
}

# What the examples name: three bitmaps of a ring, drawn frames as PNG files, an animated GIF and a short
# video.
for i in 0 1 2; do
  convert -size 32x32 xc:white -fill "rgb($((i * 100)),40,200)" -draw "circle 16,16 16,$((4 + i * 4))" "BMP3:ring$i.bmp"
done
mkdir frames
for i in 1 2 3 4; do
  convert -size 48x32 xc:navy -fill gold -draw "rectangle $((i * 8)),4 $((i * 8 + 10)),28" "frames/logo-$i.png"
done
convert -delay 10 -size 24x24 xc:white -fill black -draw "rectangle 2,2 12,12" \
        -delay 20 -size 24x24 xc:white -fill black -draw "rectangle 12,12 22,22" -loop 0 spinner.gif
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -pix_fmt yuv420p intro.mp4

mkdir bin
ln -s "$programs/reelsmith" "$programs/reelsmith-make" bin/
export PATH="$work/bin:$PATH"
count=0
for page in "$docs"/*.1; do
  while IFS= read -r command; do
    [ -n "$command" ] || continue
    echo "$(basename "$page"): $command"
    status=0
    bash -c "$command" > output.txt 2>&1 || status=$?
    [ "$status" -eq 0 ] || { cat output.txt; fail "'$command' of $(basename "$page") exited $status"; }
    count=$((count + 1))
  done < <(examples "$page")
done
[ "$count" -gt 0 ] || fail "no examples found"

# The line that ends a save, as the page prints it: three frames of 40 x 30 of which one has a colour
# outside the twenty static ones.
printed=$(sed -n '/^reelsmith-make: wrote /p' "$docs/reelsmith-make.1" | sed 's/\\(mu/×/g')
for colour in red lime orange; do convert -size 40x30 "xc:$colour" "BMP3:$colour.bmp"; done
said=$(reelsmith-make -v -o out.avi red.bmp lime.bmp orange.bmp 2>&1)
[ "$said" = "$printed" ] || fail "reelsmith-make.1 prints the line of a save as '$printed'; the program says '$said'"

for clip in *.avi; do
  reelsmith-make --check "$clip" > check.txt || { cat check.txt; fail "the animation control would not play $clip"; }
done
echo "ok: $count examples; clips: $(ls *.avi | tr '\n' ' ')"
