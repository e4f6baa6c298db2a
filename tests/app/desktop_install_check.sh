#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that a desktop menu would find the program and its icon.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for program in reelsmith reelsmith-make; do
  [ -x "$prefix/bin/$program" ] || { echo "missing bin/$program"; exit 1; }
done

entry=$prefix/share/applications/reelsmith.desktop
[ -f "$entry" ] || { echo "missing desktop entry"; exit 1; }
field() { sed -n "s/^$1=//p" "$entry"; }
[ "$(sed -n 1p "$entry")" = "[Desktop Entry]" ] || { echo "entry does not start with its group"; exit 1; }
[ "$(field Type)" = "Application" ] || { echo "Type is not Application"; exit 1; }
[ "$(field Name)" = "Reelsmith" ] || { echo "Name is not Reelsmith"; exit 1; }
[ -x "$prefix/bin/$(field Exec | cut -d' ' -f1)" ] || { echo "Exec does not name an installed program"; exit 1; }
field Categories | grep -Eq '(^|;)(AudioVideo|Graphics);' || { echo "no main menu category"; exit 1; }

icon=$prefix/share/icons/hicolor/scalable/apps/$(field Icon).svg
[ -f "$icon" ] || { echo "Icon does not name an installed icon"; exit 1; }
# librsvg, which draws the icons of desktop menus, must render it at menu size with more than a few colours.
rsvg-convert -w 48 -h 48 "$icon" -o "$prefix/icon.png" || { echo "icon cannot be drawn"; exit 1; }
colours=$(convert "$prefix/icon.png" -format '%k' info:)
[ "$colours" -gt 4 ] || { echo "icon renders as $colours colours"; exit 1; }
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
