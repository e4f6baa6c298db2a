#!/usr/bin/env bash
# A long save in the real program, on a display of its own and driven by xdotool: 120 bitmaps of
# 4000 x 3000 dropped on the list are saved over an existing clip, which takes far longer than it takes
# to see the progress and press Cancel, on any number of cores. The busy cursor shows over the main
# window at once, before the progress window "Saving clip.avi" comes; its text moves on while the main
# window's corner animation keeps playing; its Cancel button ends the save, the window goes, no message
# follows, the busy cursor is gone, the old clip's bytes and the folder are as they were, and the
# main window takes commands again. Its screenshots stay in ARTEFACT_DIR.
# Usage: save_progress_e2e.sh PROGRAM DROP_TOOL CURSOR_TOOL ARTEFACT_DIR
set -euo pipefail
program=$(readlink -f "$1")
dropper=$(readlink -f "$2")
cursor_tool=$(readlink -f "$3")
artefacts=$(mkdir -p "$4" && readlink -f "$4")
work=$(mktemp -d)
fail() {
    echo "FAIL: $*" >&2
    [ -n "$server" ] && import -window root "$artefacts/save-progress-failure.png" 2>/dev/null || true
    exit 1
}
source "$(dirname "$0")/own_display.sh"

# Two pictures, each listed sixty times under names of its own (hard links: no more room on disk).
cd "$work"
mkdir frames
convert -size 4000x3000 gradient:red-blue -swirl 90 BMP3:frames/swirl.bmp
convert -size 3000x4000 gradient:yellow-navy -rotate 90 BMP3:frames/bands.bmp
uris=()
for i in $(seq -w 1 120); do
    ln "frames/$([ $((10#$i % 2)) -eq 1 ] && echo swirl || echo bands).bmp" "frames/frame-$i.bmp"
    uris+=("file://$work/frames/frame-$i.bmp")
done
# The program saves in a folder of its own, which must hold the same afterwards.
mkdir out
printf 'RIFF\010\000\000\000AVI the clip saved before' >out/clip.avi
cp out/clip.avi clip-before
listing_before=$(ls -A out)

start_own_display 1280x1024

(cd "$work/out" && exec "$program") &
app=$!

find_window() {  # title pattern; the id of the program's visible window with that title, or nothing
    xdotool search --all --onlyvisible --pid "$app" --name "$1" 2>/dev/null | head -n1 || true
}
wait_window() {  # title pattern, what it is
    local found=""
    for _ in $(seq 200); do found=$(find_window "$1"); [ -n "$found" ] && break; sleep 0.05; done
    [ -n "$found" ] || fail "no $2"
    echo "$found"
}
crop_sum() {  # screenshot, "WIDTHxHEIGHT+X+Y"; a checksum of that part of it
    convert "$1" -crop "$2" +repage -depth 8 rgb:- | md5sum | cut -c1-32
}

main=$(wait_window '^Reelsmith$' "main window")
xdotool windowmove --sync "$main" 0 0 windowsize --sync "$main" 720 560
"$dropper" "$main" 200 300 "${uris[@]}" || fail "the drop of 120 bitmaps"

# The cursors that the main window shows when it is not busy: the display's own before any other, the
# rate field's I-beam, then the toolkit's arrow; any other is the busy cursor (whose theme may animate
# it). The pointer then rests over the main window beside the rate field, away from where the progress
# window goes.
not_busy=()
for place in "60 120" "125 45" "60 120"; do
    xdotool mousemove --sync $place
    sleep 0.3
    not_busy+=("$("$cursor_tool")") || fail "the cursor cannot be read"
done
is_busy() {  # cursor
    local other
    for other in "${not_busy[@]}"; do [ "$1" = "$other" ] && return 1; done
    return 0
}

xdotool windowfocus --sync "$main" key alt+s
chooser=$(wait_window '^Save As$' "save chooser")
xdotool windowfocus --sync "$chooser" sleep 0.3 type --delay 30 clip.avi
xdotool key Return
# The pointer crosses the rate field and comes back, which must not take the busy cursor away.
xdotool mousemove --sync 125 45 sleep 0.05 mousemove --sync 60 120

# The busy cursor comes first: at the latest when the progress window has appeared.
busy=""
progress=""
for _ in $(seq 400); do
    is_busy "$("$cursor_tool")" && busy=yes
    progress=$(find_window '^Saving clip\.avi$')
    [ -n "$progress" ] && break
    sleep 0.02
done
[ -n "$progress" ] || fail "no progress window during the save"
[ -n "$busy" ] || fail "no busy cursor over the main window before the progress window"
is_busy "$("$cursor_tool")" || fail "the busy cursor went from the main window while the progress window is up"
echo "busy cursor, then the progress window"

# The progress window's text moves on, and the corner animation (at the main window's top left) plays.
read -r px py pw ph < <(window_geometry "$progress")
import -silent -window root "$artefacts/save-progress-first.png"
first_text=$(crop_sum "$artefacts/save-progress-first.png" "$((pw - 24))x40+$((px + 12))+$((py + 8))")
first_corner=$(crop_sum "$artefacts/save-progress-first.png" "48x48+0+24")
advanced="" animated=""
for _ in $(seq 40); do
    [ -n "$(find_window '^Saving clip\.avi$')" ] || fail "the save ended before its progress was seen moving"
    import -silent -window root "$work/later.png"
    [ "$(crop_sum "$work/later.png" "$((pw - 24))x40+$((px + 12))+$((py + 8))")" != "$first_text" ] && advanced=yes
    [ "$(crop_sum "$work/later.png" "48x48+0+24")" != "$first_corner" ] && animated=yes
    [ -n "$advanced" ] && [ -n "$animated" ] && break
    sleep 0.05
done
cp "$work/later.png" "$artefacts/save-progress-later.png"
[ -n "$advanced" ] || fail "the progress window's text did not move on"
[ -n "$animated" ] || fail "the main window's animation stood still during the save"
echo "the progress moved on and the animation played"

# Cancel, at the window's bottom right.
xdotool mousemove --sync "$((px + pw - 52))" "$((py + ph - 25))" click 1
for _ in $(seq 200); do [ -z "$(find_window '^Saving clip\.avi$')" ] && break; sleep 0.05; done
[ -z "$(find_window '^Saving clip\.avi$')" ] || fail "the progress window stayed after Cancel"
sleep 0.3
import -silent -window root "$artefacts/save-progress-cancelled.png"
cmp -s out/clip.avi clip-before || fail "the cancelled save changed the old clip"
[ "$(ls -A out)" = "$listing_before" ] || fail "the cancelled save left files: $(ls -A out | tr '\n' ' ')"

# No message box, the busy cursor gone from the main window (the pointer is where the progress window
# was), and the main window takes commands again: Save opens its chooser.
# (A tooltip of the list, under the pointer, has no title.)
others=$(xdotool search --all --onlyvisible --pid "$app" --name '.' 2>/dev/null | grep -vx "$main" || true)
[ -z "$others" ] || fail "a window besides the main window after the cancel: $(xdotool getwindowname $others)"
restored=""
for _ in $(seq 100); do is_busy "$("$cursor_tool")" || { restored=yes; break; }; sleep 0.05; done
[ -n "$restored" ] || fail "the busy cursor stayed after the save"
xdotool windowfocus --sync "$main" key alt+s
chooser=$(wait_window '^Save As$' "save chooser after the cancel")
xdotool windowfocus --sync "$chooser" key Escape
for _ in $(seq 100); do [ -z "$(find_window '^Save As$')" ] && break; sleep 0.05; done

xdotool windowfocus --sync "$main" key Escape
expect_clean_exit
echo "ok"
