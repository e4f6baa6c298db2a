#!/usr/bin/env bash
# The Debian package on brand-new machines (minimal Debian 12 roots, as scripts/fresh-machine-test.sh
# makes them):
#   1. In one, scripts/package.sh builds the package from the committed tree; only its own set-up
#      installs anything there, so a build dependency that debian/control forgets fails here.
#   2. In another, apt-get install ./reelsmith_*.deb must bring every library the programs need: the
#      package's files are in place, reelsmith answers --version and --help without a display, and
#      reelsmith-make makes a clip of a bitmap and a PNG (which only the media module reads) that the
#      animation control plays.
#   3. Removing it (purge, then autoremove of what it brought) must leave nothing behind: no file that
#      dpkg -L named, and /usr as it was before the install.
# Needs root (or sudo). TMPDIR and KEEP=1 as for scripts/fresh-machine-test.sh. Usage: scripts/package-test.sh
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
source "$project/scripts/fresh-root.sh"
fresh_root_as_root "$@"

fail() {
  echo "package-test: $*" >&2
  exit 1
}

step "building the package in a brand-new root"
make_fresh_root build "$project"
in_root "$fresh_root" "scripts/package.sh /dist" > "$fresh_work/package.log" 2>&1 ||
  { tail -n 40 "$fresh_work/package.log"; fail "scripts/package.sh failed"; }
grep -v "running with root privileges" "$fresh_work/package.log" | tail -n 3
debs=("$fresh_root"/dist/reelsmith_*.deb)
[ -f "${debs[0]}" ] || fail "no reelsmith_*.deb in dist/"

step "installing, using and removing it in another"
make_fresh_root install
mkdir -p "$fresh_root/check"
cp "${debs[0]}" "$fresh_root/check/"
cat > "$fresh_root/check/check.sh" <<'CHECK'
set -euo pipefail
cd /check
fail() { echo "package-test: $*" >&2; exit 1; }
apt-get update -qq
find /usr -xdev | sort > usr-before
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ./reelsmith_*.deb > install.log 2>&1
dpkg -L reelsmith | sort > owned
for file in /usr/bin/reelsmith /usr/bin/reelsmith-make /usr/share/man/man1/reelsmith.1.gz \
            /usr/share/man/man1/reelsmith-make.1.gz /usr/share/bash-completion/completions/reelsmith-make \
            /usr/share/applications/reelsmith.desktop /usr/share/icons/hicolor/scalable/apps/reelsmith.svg; do
  grep -qx "$file" owned && [ -f "$file" ] || fail "the package does not install $file"
done
module=$(grep '/reelsmith/libreelsmith-media\.so$' owned) || fail "the package has no media module"
[ -f "$module" ] || fail "$module is not installed"

version=$(dpkg-query -W -f='${Version}' reelsmith)
[ "$(reelsmith --version | head -n 1)" = "reelsmith (Reelsmith) $version" ] || fail "reelsmith --version: $(reelsmith --version 2>&1)"
[ "$(reelsmith --help | tail -n 1)" = "Reelsmith $version" ] || fail "reelsmith --help: $(reelsmith --help 2>&1)"

# A 4 x 4 bitmap of 24 bits and a 4 x 4 PNG.
base64 -d > frame.bmp <<<'Qk1mAAAAAAAAADYAAAAoAAAABAAAAAQAAAABABgAAAAAADAAAAAAAAAAAAAAAAAAAAAAAAAAAAD/AAD/AAD/AAD/AAD/AAD/AAD/AAD/AAD/AAD/AAD/AAD//wAAAAD/AAD/AAD/'
base64 -d > frame.png <<<'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAF0lEQVQI12Nk+M8AB0wMDAguI7oMHAAAbX0DBMoJpUwAAAAASUVORK5CYII='
reelsmith-make -v -r 2 -o clip.avi frame.bmp frame.png || fail "reelsmith-make could not make a clip"
reelsmith-make --check clip.avi > check.txt || { cat check.txt; fail "the animation control would not play the clip"; }
tail -n 1 check.txt

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq reelsmith > remove.log
DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -qq >> remove.log
left=$(while read -r path; do if [ -e "$path" ] && [ ! -d "$path" ]; then echo "$path"; fi; done < owned)
[ -z "$left" ] || fail "removing the package left: $left"
find /usr -xdev | sort > usr-after
diff usr-before usr-after > usr-changes || { cat usr-changes; fail "removing the package left /usr changed"; }
echo "package-test: installed, used and removed without a trace"
CHECK
in_root "$fresh_root" "bash /check/check.sh" || fail "the installed package failed its check"
