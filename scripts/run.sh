#!/usr/bin/env bash
# Installs what is missing, builds the standalone program (the player's optimised build) and starts it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}/player

bash "$root/scripts/build-player.sh" "$build" QelTessivox_Standalone
exec "$build/source/QelTessivox_artefacts/Release/Standalone/Qel Tessivox" "$@"
