#!/usr/bin/env bash
# Builds targets of a player's build: optimised (Release), without the tests and the benchmarks, so
# it needs only the build packages, which are installed first when missing. A folder configured
# earlier keeps its configuration. Arguments: the build folder, then the targets.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift

bash "$root/scripts/install-deps.sh" build
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)" --target "$@"
