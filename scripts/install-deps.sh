#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Only packages that are missing are installed, so nothing already present is upgraded.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-14-dev pkg-config
  juce-modules-source libjack-jackd2-dev
  libgtest-dev libbenchmark-dev libsoundtouch-dev
  xvfb xauth openbox jackd2 xdotool x11-utils imagemagick python3 strace
  desktop-file-utils ardour
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
