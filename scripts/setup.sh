#!/usr/bin/env bash
# Installs the Debian packages that Reelsmith needs, skipping those present: `run` (the default) for
# building and running the program, `test` for the whole test suite as well, `bench` for the fidelity
# benchmark too, `package` for building its Debian package.
# Usage: scripts/setup.sh [run|test|bench|package]
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the program and running it on a desktop (the dialogs' font, DejaVu Sans Condensed, is in
# fonts-dejavu-extra).
run_packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev libx11-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  fonts-dejavu-core fonts-dejavu-extra x11-utils
)
# The test suite: its sanitizer builds, the outside tools that check the program's files and windows,
# and a virtual display to run it on. llvm brings llvm-symbolizer, which names the functions in a
# sanitizer's report and which ThreadSanitizer runs for every report it matches against its
# suppressions: without it each such report warns on the program's error output, which tests compare.
test_packages=(
  libgtest-dev googletest
  clang libclang-rt-14-dev llvm valgrind
  ffmpeg imagemagick librsvg2-bin python3 python3-pil
  xvfb xauth xdotool
)

# The fidelity benchmark (bench/fidelity_bench.py): its peers, butteraugli, numpy for its measures and
# a package of desktop backgrounds whose photographs make its photo-like sets.
bench_packages=(
  pngquant libjxl-devtools python3-numpy mate-backgrounds
)

# Building the Debian package (scripts/package.sh): Debian's packaging tools. The package's own build
# dependencies are read from debian/control (apt-get build-dep), so that they are named in one place.
package_tools=(dpkg-dev debhelper lintian git)

mode=${1:-run}
case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  package) packages=("${package_tools[@]}") ;;
  *) echo "usage: $0 [run|test|bench|package]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
build_deps_missing() { [ "$mode" = package ] && ! dpkg-checkbuilddeps debian/control >/dev/null 2>&1; }
if [ ${#missing[@]} -eq 0 ] && ! build_deps_missing; then exit 0; fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: installing packages needs root or sudo: ${missing[*]:-the build dependencies}" >&2; exit 1; }
  sudo="sudo"
fi
$sudo apt-get update -qq
# Recommended packages stay out: every package the project needs is named above or in debian/control.
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if build_deps_missing; then
  echo "Installing the build dependencies of debian/control"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./
fi
