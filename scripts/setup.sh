#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Reelsmith need, skipping those present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev libx11-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  ffmpeg imagemagick python3 python3-pil
  xvfb xauth xdotool x11-utils fonts-dejavu-core fonts-dejavu-extra
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
