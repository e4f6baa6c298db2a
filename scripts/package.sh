#!/usr/bin/env bash
# Builds the Debian package reelsmith_VERSION_ARCH.deb from the committed tree (HEAD as git archive gives
# it: nothing uncommitted goes in) with Debian's own tools: debian/, dpkg-buildpackage and debhelper,
# with the dependencies that dpkg-shlibdeps finds. lintian must find no error and no warning (what it may
# say of the package and why stands in debian/reelsmith.lintian-overrides). Installs what building it
# takes (scripts/setup.sh package) and leaves the package in OUT_DIR, dist/ by default.
# Usage: scripts/package.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
scripts/setup.sh package

# The package's version is the program's, which its --version and manual pages give.
version=$(dpkg-parsechangelog -S Version)
program_version=$(sed -n 's/^project(Reelsmith VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$program_version" ]; then
  echo "package: debian/changelog is at $version, the program (CMakeLists.txt) at $program_version" >&2
  exit 1
fi
[ -z "$(git status --porcelain --untracked-files=no)" ] || echo "package: uncommitted changes are left out of the package"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir=$work/reelsmith-$version
git archive --prefix="reelsmith-$version/" HEAD | tar -x -C "$work"
echo "package: building reelsmith $version from $(git rev-parse --short HEAD)"
if ! (cd "$source_dir" && DEB_BUILD_OPTIONS="noautodbgsym parallel=$(nproc)" \
        dpkg-buildpackage --build=binary --no-sign >"$work/build.log" 2>&1); then
  tail -n 40 "$work/build.log"
  echo "package: dpkg-buildpackage failed" >&2
  exit 1
fi
deb=reelsmith_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
lintian --fail-on error,warning "$work/$deb"
cp "$work/$deb" "$out/"
echo "package: $out/$deb"
