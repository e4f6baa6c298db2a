#!/usr/bin/env bash
# End to end with real input on a display of its own: the program starts, Play asks for a clip that our
# own AVI writer saved, "&Play" loops it (screenshots of the player change over time), resized it keeps
# its buttons on its bottom edge and OK closes it, About opens the About box and Enter closes it, Esc ends
# the program with exit code 0.
# Usage: player_and_about_e2e.sh PROGRAM CLIP_MAKER
set -euo pipefail
program=$1
clip_maker=$2
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/own_display.sh"

# Four frames of different colours, saved at 4 frames per second by the program's own writer.
for colour in red lime blue yellow; do
    convert -size 48x36 "xc:$colour" -fill black -draw "rectangle 4,4 20,16" "BMP3:$work/$colour.bmp"
done
"$clip_maker" -r 4 -o "$work/clip.avi" "$work/red.bmp" "$work/lime.bmp" "$work/blue.bmp" "$work/yellow.bmp"
ffprobe -v error -show_entries stream=nb_frames -of csv=p=0 "$work/clip.avi" | grep -qx 4 || fail "the clip was not saved"

start_own_display 1024x768

# Started in the clip's folder: the chooser opens there and takes the plain file name.
(cd "$work" && exec "$program") &
app=$!

find_window() {  # title; prints the id of the visible window of the program with that title
    # A window that closes while xdotool looks at it (the chooser, just after Return) makes xdotool end
    # with an X error; looking again then finds the window that was asked for.
    local found="" attempt
    for attempt in $(seq 10); do
        found=$(timeout 10 xdotool search --all --sync --onlyvisible --pid "$app" --name "^$1\$" 2>/dev/null |
            head -n1) || true
        [ -n "$found" ] && break
        sleep 0.2
    done
    echo "$found"
}
keys_to() {  # window, keys...
    local window=$1
    shift
    xdotool windowfocus --sync "$window" key --delay 30 "$@"
}
mapped() {  # window
    xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"
}
unmapped() {  # window
    ! mapped "$1"
}
gone() {  # window; succeeds once the window is no longer mapped, within the deadline
    wait_until unmapped "$1"
}
# A checksum of what the screen shows inside a window's area (taken from the whole screen).
shot() {  # window
    local x y w h
    read -r x y w h < <(window_geometry "$1")
    import -silent -window root -crop "$((w))x$((h - 30))+$x+$y" +repage -depth 8 rgb:- | md5sum | cut -c1-32
}
# The colour at the middle of the player's picture area, as "R G B".
middle_colour() {  # window
    local x y w h
    read -r x y w h < <(window_geometry "$1")
    import -silent -window root -crop "1x1+$((x + w / 2))+$((y + (h - 30) / 2))" +repage -depth 8 rgb:- |
        od -An -tu1 | awk '{ print $1, $2, $3 }'
}
distinct_shots() {  # window, count, pause: for a picture that must stand
    local i
    for i in $(seq "$2"); do shot "$1"; sleep "$3"; done | sort -u | wc -l
}
# Takes shots until count different screens have been seen; prints how many were, and fails when that
# is fewer within the deadline.
shots_until_different() {  # window, count
    local until=$((SECONDS + deadline)) seen="" count=0
    while :; do
        seen=$(printf '%s\n%s\n' "$seen" "$(shot "$1")" | sed '/^$/d' | sort -u)
        count=$(wc -l <<<"$seen")
        [ "$count" -ge "$2" ] && break
        [ "$SECONDS" -lt "$until" ] || break
        sleep 0.1
    done
    echo "$count"
    [ "$count" -ge "$2" ]
}
# The player stands at its first (red) frame.
shows_red() {  # window
    local red green blue
    read -r red green blue <<<"$(middle_colour "$1")"
    [ "$red" -gt 200 ] && [ "$green" -lt 60 ] && [ "$blue" -lt 60 ]
}

main=$(find_window Reelsmith)
[ -n "$main" ] || fail "no main window"

# Play: the chooser, then the player standing at its first frame.
keys_to "$main" alt+y
chooser=$(find_window Open)
[ -n "$chooser" ] || fail "no chooser after Play"
xdotool windowfocus --sync "$chooser" type --delay 30 "clip.avi"
keys_to "$chooser" Return
player=$(find_window Animation)
[ -n "$player" ] || fail "no player after choosing the clip"
wait_until shows_red "$player" || fail "the player does not show the first (red) frame: $(middle_colour "$player")"
standing=$(distinct_shots "$player" 3 0.3)
[ "$standing" -eq 1 ] || fail "the clip moved before Play ($standing different screens)"

# "&Play": the four colours come round, again and again (the clip lasts one second).
keys_to "$player" alt+p
playing=$(shots_until_different "$player" 3) || fail "the clip did not play ($playing different screens)"
sleep 1  # past the clip's end
looping=$(shots_until_different "$player" 3) || fail "the clip did not loop ($looping different screens)"

# Resized, the player keeps Play and OK on its bottom edge: the screen shows the same 120 x 23 pixels of
# buttons at the bottom left as at the template's size, and a click there on OK closes the player.
button_strip() {  # window; a checksum of the buttons' pixels at its bottom left
    local x y w h
    read -r x y w h < <(window_geometry "$1")
    import -silent -window root -crop "120x23+$x+$((y + h - 23))" +repage -depth 8 rgb:- | md5sum | cut -c1-32
}
keys_to "$player" alt+p  # Play keeps the focus outline on the same button at every size
# The strip once it has stood still between two looks: the key's redraw is done.
strip_stands() {  # window
    local first
    first=$(button_strip "$1")
    sleep 0.2
    at_template=$(button_strip "$1")
    [ "$first" = "$at_template" ]
}
wait_until strip_stands "$player" || fail "the player's buttons did not stand still"
strip_is_the_templates() {  # window
    [ "$(button_strip "$1")" = "$at_template" ]
}
for size in "300 220" "180 400" "640 480"; do
    read -r width height <<<"$size"
    xdotool windowsize --sync "$player" "$width" "$height" || fail "resize to $size"
    wait_until strip_is_the_templates "$player" || fail "the buttons are not on the bottom edge at $size"
done
read -r x y w h < <(window_geometry "$player")
xdotool mousemove --sync "$((x + 90))" "$((y + h - 11))" click 1
gone "$player" || fail "a click on OK did not close the resized player"

# About, then Enter closes it.
keys_to "$main" alt+u
about=$(find_window "About Reelsmith")
[ -n "$about" ] || fail "no About box"
keys_to "$about" Return
gone "$about" || fail "Enter did not close the About box"

# The program is still there and ends on Esc with exit code 0.
kill -0 "$app" || fail "the program ended early"
keys_to "$main" Escape
expect_clean_exit
echo "ok"
