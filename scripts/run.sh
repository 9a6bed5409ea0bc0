#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build/release" -j"$(nproc)" --target QelTessivox_Standalone
exec "$build/release/source/QelTessivox_artefacts/RelWithDebInfo/Standalone/Qel Tessivox" "$@"
