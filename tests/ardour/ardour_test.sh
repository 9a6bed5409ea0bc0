#!/usr/bin/env bash
# Installs for one user into a HOME of its own, lets Ardour 7 scan the installed plug-ins, and runs
# session_test.lua in Ardour's headless Lua interpreter: to build, render and save a session at
# 44.1 kHz and one at 48 kHz, and to reopen the second and render again. Arguments: the source folder, the release build
# folder.
set -euo pipefail

root=$1 release=$2
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

export QEL_INSTALL_BUILD=$release

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.config/ardour7/scripts"

bash "$root/scripts/install.sh" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }

# Ardour offers its "None (Dummy)" audio backend only when its settings stop hiding it; the
# session's tone comes from a Lua generator in Ardour's script folder.
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
cp "$here/test_tone.lua" "$HOME/.config/ardour7/scripts/"

# Ardour scans VST3 plug-ins with its own scanner and trusts the result only when the cache file is
# newer, in whole seconds, than the plug-in's library: let the second of the install pass first.
sleep 1.1
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner "$HOME/.vst3/Qel Tessivox.vst3" \
    > "$work/scan.log" 2>&1 || { cat "$work/scan.log"; fail "Ardour's VST3 scanner refused the installed bundle"; }

ardour7-lua "$here/session_test.lua" create "$work/session-44k" 44100 || fail "the new session at 44.1 kHz"
ardour7-lua "$here/session_test.lua" create "$work/session" 48000 || fail "the new session at 48 kHz"
ardour7-lua "$here/session_test.lua" reopen "$work/session" || fail "the reopened session"
echo "Ardour 7 renders through the installed VST3 and LV2, before and after reopening the session"
