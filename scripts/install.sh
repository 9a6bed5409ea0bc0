#!/usr/bin/env bash
# Installs the plug-ins and the program for the current user, without root: the VST3 bundle into
# ~/.vst3, the LV2 bundle into ~/.lv2, the program into ~/.local/bin as qel-tessivox, and its menu
# entry and icon under ~/.local/share. Builds the player's build first (only what is out of date)
# and installs its binaries stripped. QEL_INSTALL_BUILD names another build folder to install from.
# An earlier install is removed first, so no file of it stays inside the new bundles.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_INSTALL_BUILD:-${QEL_BUILD_DIR:-$root/build}/player}

bash "$root/scripts/build-player.sh" "$build" QelTessivox_Standalone QelTessivox_VST3 QelTessivox_LV2

# The packagers' install rules lay the files out under a prefix; this maps that tree into the
# folders where Linux hosts and desktops look for one user.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" --strip > /dev/null

bash "$root/scripts/uninstall.sh" > /dev/null
data=$HOME/.local/share
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin" "$data"
cp -R "$stage/lib/vst3/." "$HOME/.vst3/"
cp -R "$stage/lib/lv2/." "$HOME/.lv2/"
cp "$stage/bin/qel-tessivox" "$HOME/.local/bin/"
cp -R "$stage/share/." "$data/"
# The menu starts the program by its full path: ~/.local/bin joins PATH only at the next login.
sed -i "s|^Exec=.*|Exec=\"$HOME/.local/bin/qel-tessivox\"|" "$data/applications/qel-tessivox.desktop"

echo "Installed Qel Tessivox:"
echo "  VST3     $HOME/.vst3/Qel Tessivox.vst3"
echo "  LV2      $HOME/.lv2/Qel Tessivox.lv2"
echo "  program  $HOME/.local/bin/qel-tessivox"
echo "  menu     $data/applications/qel-tessivox.desktop"
echo "  icon     $data/icons/hicolor/256x256/apps/qel-tessivox.png"
