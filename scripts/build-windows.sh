#!/usr/bin/env bash
# Builds Qel Tessivox for 64-bit Windows on Debian 12, in one command: installs what is missing
# (install-deps.sh windows), builds MinGW's libpng and libjpeg once (mingw-deps.sh), then the
# program and the VST3 plug-in in Release, stripped and importing only Windows' own DLLs, and
# the installer from installer/*.nsi when there is one. Prints the paths of what it made.
#   QEL_WINDOWS_TESTS=ON   also builds the portable test programs (run them with ctest under Wine)
#                          and the voice's benchmarks (build/windows/bench/qel_voice_bench.exe)
#   QEL_JOBS=n             parallel compile jobs (default 6)
#   QEL_MINGW_DIR=folder   where MinGW's libpng and libjpeg are built and kept (default build/mingw),
#                          so that CI stages and clean builds can share them
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
jobs=${QEL_JOBS:-6}
tests=${QEL_WINDOWS_TESTS:-OFF}
triple=x86_64-w64-mingw32

bash "$root/scripts/install-deps.sh" windows
prefix=$(bash "$root/scripts/mingw-deps.sh" "${QEL_MINGW_DIR:-$root/build/mingw}" | tail -n 1)

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DQEL_MINGW_PREFIX="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS="$tests" -DQEL_BUILD_BENCHMARKS="$tests" "${launcher[@]}" > "$build.configure.log"
targets=(QelTessivox_Standalone QelTessivox_VST3)
[ "$tests" = ON ] && targets+=(qel_windows_tests qel_voice_bench)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Stripped copies beside the build, where the installer and the tests take them from.
artefacts=$build/source/QelTessivox_artefacts/Release
bundle=$build/Qel\ Tessivox.vst3
program=$build/Qel\ Tessivox.exe
rm -rf "$bundle"
cp -R "$artefacts/VST3/Qel Tessivox.vst3" "$bundle"
cp "$artefacts/Standalone/Qel Tessivox.exe" "$program"
library=$bundle/Contents/x86_64-win/Qel\ Tessivox.vst3
$triple-strip "$library" "$program"

# Windows' own DLLs only: a MinGW runtime DLL would be missing on the player's machine.
for binary in "$library" "$program"; do
  if $triple-objdump -p "$binary" | grep -iE 'DLL Name: (lib(stdc\+\+|gcc|winpthread)|zlib|libpng|libjpeg)'; then
    echo "$binary needs a MinGW DLL" >&2
    exit 1
  fi
done

version=$(sed -n 's/^project (QelTessivox VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
installer=
for script in "$root"/installer/*.nsi; do
  [ -f "$script" ] || continue
  installer=$build/Qel\ Tessivox\ $version\ Setup.exe
  makensis -V2 -DQEL_VERSION="$version" -DQEL_PROGRAM="$program" -DQEL_VST3_BUNDLE="$bundle" \
           -DQEL_LICENSE="$root/LICENSE" -DQEL_OUTFILE="$installer" "$script"
done

echo "Plug-in:   $bundle"
echo "Program:   $program"
if [ -n "$installer" ]; then
  echo "Installer: $installer"
else
  echo "Installer: none (no installer/*.nsi)"
fi
