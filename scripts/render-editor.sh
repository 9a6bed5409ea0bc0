#!/usr/bin/env bash
# Renders the editor of the standalone program to docs/editor.png (three voices sounding) and
# docs/mappings.png (the same editor with its learned mappings open).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" --target qel_render_editor -j4

mkdir -p "$root/docs"
"$build/tests/qel_render_editor" "$root/docs/editor.png" "$root/docs/mappings.png"
echo "wrote docs/editor.png and docs/mappings.png"
