#!/usr/bin/env bash
# Installs the Debian packages Horavox needs to build, run and test.
# Usage: scripts/deps.sh [run|test|bench]
set -euo pipefail
mode=${1:-run}
pkgs=(cmake ninja-build g++ pkg-config
      qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev libxcb1-dev libxcb-xfixes0-dev
      libespeak-ng-dev espeak-ng espeak-ng-data libpulse-dev libpocketsphinx-dev pocketsphinx-en-us
      fonts-liberation fonts-dejavu-core pulseaudio-utils cmark-gfm)
if [ "$mode" = test ] || [ "$mode" = bench ]; then
  pkgs+=(xvfb x11-utils xdotool imagemagick sox xcompmgr trayer openbox pulseaudio faketime
         clang libclang-rt-14-dev qt6-base-private-dev
         desktop-file-utils appstream dpkg-dev file binutils)
fi
# The references the benchmarks measure beside the program: xclock, hyperfine.
[ "$mode" = bench ] && pkgs+=(x11-apps hyperfine time)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
