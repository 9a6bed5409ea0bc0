#!/usr/bin/env bash
# Runs a command inside a headless Windows of its own (tests/windows/wine-session.sh): a new Wine
# prefix and display, stopped and removed when the command ends. The command's status is returned.
#   with-wine.sh ctest --test-dir build/windows ...
set -uo pipefail

source "$(dirname "$0")/wine-session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-wine-XXXXXX")
finish() {
    wine_session_stop
    rm -rf "$work"
}
trap finish EXIT

wine_session_start "$work" || exit 1
"$@"
