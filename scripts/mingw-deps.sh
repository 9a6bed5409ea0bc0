#!/usr/bin/env bash
# Builds the static libpng and libjpeg that the framework needs for 64-bit Windows, and the
# Google Benchmark and SoundTouch that the voice's benchmarks need, from Debian's own source
# packages, into a prefix (default build/mingw/prefix) that later runs reuse: each is built once. The sources come through an apt configuration of this folder's own, made from the
# machine's Debian archive entry; the machine's apt sources and lists are never changed.
#   usage: scripts/mingw-deps.sh [work folder]    prints the prefix
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build/mingw}" && cd "${1:-$root/build/mingw}" && pwd)
prefix=$work/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${QEL_JOBS:-6}

if [ -f "$prefix/.complete" ] && [ -f "$prefix/.benchmarks-complete" ]; then
  echo "$prefix"
  exit 0
fi

# The main archive's entry as a source entry (the security archive serves no sources here).
write_source_list() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk 'BEGIN { RS = ""; FS = "\n" }
         $0 !~ /security/ {
           for (i = 1; i <= NF; i++) if ($i !~ /^#/) {
             sub (/^Types:.*/, "Types: deb-src", $i); print $i
           }
           exit
         }' /etc/apt/sources.list.d/debian.sources > "$apt/sources.list.d/debian.sources"
  else
    grep -h '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' > "$apt/sources.list"
  fi
}

fetch_sources() {
  apt=$work/apt
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/src"
  : > "$apt/sources.list"
  write_source_list
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1"
                 -o "APT::Sandbox::User=$(id -un)")
  apt-get "${options[@]}" -qq update
  (cd "$work/src" && apt-get "${options[@]}" -qq source --download-only libpng1.6 libjpeg-turbo benchmark soundtouch)
  (cd "$work/src" && for dsc in *.dsc; do
     dir=$(basename "$dsc" .dsc | sed 's/_\([^-]*\).*/-\1/')
     [ -d "$dir" ] || dpkg-source --no-check -x "$dsc" "$dir" > /dev/null
   done)
}

build_with_cmake() { # source folder, build folder, cmake options...
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DQEL_MINGW_PREFIX="$prefix" "$@" > "$build.log"
  cmake --build "$build" -j "$jobs" >> "$build.log"
  cmake --install "$build" >> "$build.log"
}

ls "$work"/src/libpng1.6-*/CMakeLists.txt "$work"/src/libjpeg-turbo-*/CMakeLists.txt "$work"/src/benchmark-*/CMakeLists.txt \
   "$work"/src/soundtouch-*/CMakeLists.txt > /dev/null 2>&1 || fetch_sources
mkdir -p "$prefix"

if [ ! -f "$prefix/.complete" ]; then
  build_with_cmake "$(echo "$work"/src/libjpeg-turbo-*/)" "$work/libjpeg-build" \
    -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  # The framework reads the library's internal header too, as Debian's own package installs it.
  cp "$(echo "$work"/src/libjpeg-turbo-*/)jpegint.h" "$prefix/include/"
  # The framework reads jpeglib.h inside a namespace, where MinGW's rpcndr.h guard would hide the
  # boolean type: declare it whatever was included before.
  sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* boolean always declared, whatever was included before */|' "$prefix/include/jconfig.h"
  grep -q 'boolean always declared' "$prefix/include/jconfig.h" || { echo "jconfig.h: no boolean guard found" >&2; exit 1; }

  build_with_cmake "$(echo "$work"/src/libpng1.6-*/)" "$work/libpng-build" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include

  touch "$prefix/.complete"
fi

if [ ! -f "$prefix/.benchmarks-complete" ]; then
  # Debian's source reads no version from git: the project's own is given instead.
  build_with_cmake "$(echo "$work"/src/benchmark-*/)" "$work/benchmark-build" \
    -DGIT_VERSION=0.0.0 -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF
  build_with_cmake "$(echo "$work"/src/soundtouch-*/)" "$work/soundtouch-build" -DBUILD_SHARED_LIBS=OFF -DSOUNDSTRETCH=OFF
  touch "$prefix/.benchmarks-complete"
fi

echo "$prefix"
