#!/usr/bin/env bash
# Installs the Debian packages of one set:
#   build  what building and running the program and the plug-ins need (scripts/run.sh, install.sh)
#   test   those and what the tests, sanitizers, fuzzers and benchmarks add (scripts/test.sh)
#   windows  what building for 64-bit Windows, its installer and its tests under Wine need
#            (scripts/build-windows.sh); dpkg-dev unpacks the source packages of its libraries,
#            googletest is the test framework as source, built for Windows with the tests
# Only packages that are missing are installed, so nothing already present is upgraded. Without
# root or a sudo the user may use (asked for a password only at a terminal), it prints the one
# command that installs what is missing and stops, before anything is built.
set -euo pipefail

build=(cmake make g++ pkg-config juce-modules-source libjack-jackd2-dev)
test=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libsoundtouch-dev
      xvfb xauth openbox jackd2 xdotool x11-utils imagemagick python3 strace desktop-file-utils ardour)
windows=(cmake make juce-modules-source dpkg-dev googletest g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis)

case ${1:-} in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  *) echo "usage: $0 build|test|windows" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo > /dev/null && { sudo -n true 2> /dev/null || { [ -t 0 ] && sudo -v; }; }; then
  as_root=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
