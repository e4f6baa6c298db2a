#!/usr/bin/env bash
# The real reelsmith on a display of its own, driven by real key presses: Add three bitmaps through the
# chooser, Insert one before the second, Remove one, type a rate, Save, fail a Save, resize, Esc. The
# inserted bitmap and the first clip are named by full paths typed over the chooser's selected field.
# The clip must decode in FFmpeg to the expected frames in order, and the program must exit with 0.
# Two bitmaps dropped on the list as a file manager drops them join it in name order.
# Usage: end_to_end_check.sh PROGRAM ARTEFACT_DIR DROP_TOOL
set -euo pipefail
program=$(readlink -f "$1")
artefacts=$(mkdir -p "$2" && readlink -f "$2")
dropper=$(readlink -f "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for colour in red lime blue yellow; do
  convert -size 16x16 "xc:$colour" "BMP3:$colour.bmp"
done
mkdir elsewhere && mv yellow.bmp elsewhere/  # chosen by its full path, typed into the chooser
convert -size 16x16 xc:red PNG:renamed.bmp  # a PNG image under a bitmap's name
convert -size 16x16 xc:magenta BMP3:drop-a.bmp
convert -size 16x16 xc:cyan BMP3:drop-b.bmp

# A display of its own: focus and key presses are not shared with tests running beside this one.
cat >drive.sh <<'DRIVE'
set -euo pipefail
program=$1 artefacts=$2 dropper=$3
fail() { echo "FAILED: $*"; import -window root "$artefacts/end-to-end-failure.png" || true; kill "$pid" 2>/dev/null; exit 1; }
find_window() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1; }
wait_window() {
  for _ in $(seq 100); do w=$(find_window "$1"); [ -n "$w" ] && { echo "$w"; return; }; sleep 0.1; done
  fail "no window $1"
}
wait_gone() {
  for _ in $(seq 100); do [ -z "$(find_window "$1")" ] && return; sleep 0.1; done
  fail "window $1 stayed"
}
keys() { xdotool windowfocus --sync "$main" sleep 0.2 key --delay 80 "$@"; }
# The open and save choosers take a name relative to the folder they show, the current one, or a full path;
# with a third argument the field's text is selected first (Ctrl+A) and typed over, and the chooser is
# captured before Return as that file name.
choose() {
  local chooser; chooser=$(wait_window "$1")
  if [ -n "${3:-}" ]; then
    xdotool windowfocus --sync "$chooser" sleep 0.3 key ctrl+a type --delay 40 "$2"
    sleep 0.3; import -window "$chooser" "$artefacts/$3"
  else
    xdotool windowfocus --sync "$chooser" sleep 0.3 type --delay 40 "$2"
  fi
  xdotool sleep 0.2 key Return
  wait_gone "$1"
}

HOME=$(mktemp -d) "$program" &
pid=$!
main=$(wait_window Reelsmith)
sleep 0.5

for colour in red lime blue; do
  keys alt+a; choose Open "$colour.bmp"
done
# The list holds red, lime, blue with blue selected: select lime from the keyboard, then Insert yellow.
keys alt+b Up
keys alt+i; choose Open "$PWD/elsewhere/yellow.bmp" open-typed-over.png
# red, yellow, lime, blue with yellow selected: select red and remove it.
keys alt+b Home alt+r
# The rate field follows its label's mnemonic; "2" becomes "5".
keys alt+p End BackSpace 5
import -window "$main" "$artefacts/main-window.png"
keys alt+s; choose "Save As" "$PWD/clip.avi" save-typed-over.png
for _ in $(seq 50); do [ -s clip.avi ] && break; sleep 0.1; done
[ -s clip.avi ] || fail "no clip.avi"

# A save that fails says why in a message box over the main window (its error icon is drawn in red), the
# clip saved before stays as it was, and OK (Enter) closes the box and gives the main window back.
# The bitmaps' chooser opens where the last bitmap was chosen (elsewhere/), so the renamed PNG beside
# the others is one folder up.
cp clip.avi saved.avi
keys alt+a; choose Open ../renamed.bmp
keys alt+s; choose "Save As" clip.avi
box=""
for _ in $(seq 100); do
  box=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Reelsmith$' 2>/dev/null | grep -vx "$main" | head -1 || true)
  [ -n "$box" ] && break; sleep 0.1
done
[ -n "$box" ] || fail "no message box after a failed save"
sleep 0.3
import -window "$box" "$artefacts/save-failed-message.png"
convert "$artefacts/save-failed-message.png" -format %c histogram:info:- | grep -qi '#CC0000' || fail "no error icon in the message box"
cmp -s clip.avi saved.avi || fail "the failed save changed the clip"
xdotool windowfocus --sync "$box" sleep 0.2 key Return
for _ in $(seq 50); do xdotool search --all --onlyvisible --pid "$pid" --name '^Reelsmith$' | grep -qvx "$main" || break; sleep 0.1; done
xdotool search --all --onlyvisible --pid "$pid" --name '^Reelsmith$' | grep -qvx "$main" && fail "OK did not close the message box"
keys alt+b End alt+r  # the renamed PNG leaves the list again

# Over an entry, the list shows the entry's whole path in a tooltip (FLTK's pale yellow).
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 40)) $((Y + 95)) sleep 0.2 mousemove_relative --sync 2 0
sleep 1.5
import -window root -crop 600x200+$((X))+$((Y + 80)) +repage "$artefacts/list-tooltip.png"
convert "$artefacts/list-tooltip.png" -format %c histogram:info:- | grep -qi '#FFFF..' || fail "no tooltip over the list"
xdotool mousemove 0 0

# Two bitmaps dropped on the list, b before a, join it at its end as a then b; the save shows them.
"$dropper" "$main" $((X + 40)) $((Y + 100)) "file://$PWD/drop-b.bmp" "file://$PWD/drop-a.bmp" || fail "the drop"
keys alt+s; choose "Save As" dropped.avi
for _ in $(seq 50); do [ -s dropped.avi ] && break; sleep 0.1; done
[ -s dropped.avi ] || fail "no dropped.avi"

# The window manager is asked to keep the window at the template's size or larger.
xprop -id "$main" WM_NORMAL_HINTS | grep -q "minimum size: 270 by 176" || fail "no minimum size hint"

# Resizing: the list follows the window to 6 pixels from its right and bottom edges.
xdotool windowsize --sync "$main" 600 400 || fail "resize"
sleep 0.5
import -window "$main" "$artefacts/main-window-resized.png"
inside=$(convert "$artefacts/main-window-resized.png" -format '%[hex:p{585,385}]' info:)
[ "$inside" = "FFFFFF" ] || fail "the list does not reach the resized corner (pixel $inside)"

keys Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
DRIVE
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "skipped: xvfb-run is not installed to start a display of this test's own"
    exit 77  # the test's SKIP_RETURN_CODE
fi
HOME=$work xvfb-run -a -s "-screen 0 1280x1024x24" bash drive.sh "$program" "$artefacts" "$dropper"

probe=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,r_frame_rate,nb_frames \
  -of csv=p=0 clip.avi)
[ "$probe" = "rawvideo,16,16,5/1,3" ] || { echo "FAILED: clip is $probe"; exit 1; }

# Frames in list order: yellow, lime, blue. The 8-bit colour table may round a colour a little.
ffmpeg -nostdin -v error -i clip.avi -vf "crop=1:1:8:8" -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 >pixels.txt
expected=("255 255 0" "0 255 0" "0 0 255")
[ "$(wc -l <pixels.txt)" -eq 3 ] || { echo "FAILED: $(wc -l <pixels.txt) frames decoded"; exit 1; }
i=0
while read -r r g b; do
  read -r er eg eb <<<"${expected[$i]}"
  for pair in "$r $er" "$g $eg" "$b $eb"; do
    set -- $pair
    [ $(( ($1 - $2) * ($1 - $2) )) -le 400 ] || { echo "FAILED: frame $i is $r $g $b, not ${expected[$i]}"; exit 1; }
  done
  i=$((i + 1))
done <pixels.txt
echo "clip: $probe; frames: $(tr '\n' ';' <pixels.txt)"

# The clip saved after the drop: the three frames, then the dropped ones in name order (magenta, cyan).
dropped=$(ffmpeg -nostdin -v error -i dropped.avi -vf "crop=1:1:8:8" -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 |
  awk '{ printf "%s%s", sep, ($1 > 128 ? "1" : "0") ($2 > 128 ? "1" : "0") ($3 > 128 ? "1" : "0"); sep = " " }')
[ "$dropped" = "110 010 001 101 011" ] || { echo "FAILED: after the drop the frames are $dropped"; exit 1; }
