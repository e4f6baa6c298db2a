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

# Each program has its manual page, named in its own title, and every page of ours that a page's SEE
# ALSO names is installed.
for program in reelsmith reelsmith-make; do
  page=$prefix/share/man/man1/$program.1
  [ -f "$page" ] || { echo "missing man1/$program.1"; exit 1; }
  title=$(sed -n 's/^\.TH \([^ ]*\) 1 .*/\1/p' "$page")
  [ "$title" = "$(echo "$program" | tr '[:lower:]' '[:upper:]')" ] || { echo "$program.1 is titled '$title'"; exit 1; }
  for named in $(sed -n '/^\.SH SEE ALSO/,$s/^\.BR \(reelsmith[a-z-]*\) (1).*/\1/p' "$page"); do
    [ -f "$prefix/share/man/man1/$named.1" ] || { echo "$program.1 names $named(1), which is not installed"; exit 1; }
  done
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
