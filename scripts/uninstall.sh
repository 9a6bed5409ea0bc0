#!/usr/bin/env bash
# Removes what scripts/install.sh put in place, and nothing else: the settings in ~/.config/Qel,
# the learned mappings and the takes in ~/Music belong to the player and stay.
set -euo pipefail

installed=(
  "$HOME/.vst3/Qel Tessivox.vst3"
  "$HOME/.lv2/Qel Tessivox.lv2"
  "$HOME/.local/bin/qel-tessivox"
  "$HOME/.local/share/applications/qel-tessivox.desktop"
  "$HOME/.local/share/icons/hicolor/256x256/apps/qel-tessivox.png"
)

for path in "${installed[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -rf -- "$path"
    echo "Removed $path"
  fi
done
