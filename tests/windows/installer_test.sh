#!/usr/bin/env bash
# The Windows installer run silently under Wine, as a player's machine would run it: every file
# where it belongs, the Start-menu shortcut and the entry in the installed-apps list; a second
# install replaces the first; the uninstaller then removes all of it and nothing of the player's.
#   installer_test.sh SETUP_EXE|FOLDER PROGRAM_EXE VST3_BUNDLE VERSION HOST_TESTS_EXE
# Given a folder, the one installer in it (*Setup.exe) is tested.
set -uo pipefail

setup=$1 program=$2 bundle=$3 version=$4 host=$5
if [[ -d $setup ]]; then
    installers=("$setup"/*Setup.exe)
    if [[ ${#installers[@]} -ne 1 || ! -f ${installers[0]} ]]; then
        echo "FAILED: not one installer in $setup: ${installers[*]}"
        exit 1
    fi
    setup=${installers[0]}
fi
echo "installer: $setup"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-installer-test-XXXXXX")
trap 'wine_session_stop; rm -rf "$work"' EXIT
wine_session_start "$work" || exit 1

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

# Polls a condition for up to a minute: the uninstaller returns at once and works on in a copy.
eventually() {
    local i
    for ((i = 0; i < 600; ++i)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

drive_c=$WINEPREFIX/drive_c
user=$(wine_user_folder)
program_folder="$drive_c/Program Files/Qel Tessivox"
installed_bundle="$drive_c/Program Files/Common Files/VST3/Qel Tessivox.vst3"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Qel Tessivox.lnk"
uninstaller="$program_folder/Uninstall Qel Tessivox.exe"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Qel Tessivox'

# What the player made before: settings and mappings under %APPDATA%, a take in the Music folder.
player_files=("$user/AppData/Roaming/Qel/midi_mappings.qelmap"
              "$user/AppData/Roaming/Qel/Qel Tessivox.settings"
              "$user/Music/Qel Tessivox/Take 1.wav")
for f in "${player_files[@]}"; do
    mkdir -p "$(dirname "$f")"
    echo "the player's own: $f" > "$f"
done
printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="windowX" val="100"/>\n</PROPERTIES>\n' > "${player_files[1]}"

# Every file and folder of the Windows drive that an install may touch, and the installed apps.
# The users' folders are the player's: the program run from the install writes there.
machine_state() {
    (cd "$drive_c" && find . -path ./windows -prune -o -path ./users -prune -o -print | LC_ALL=C sort)
    "$WINE64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 2> /dev/null | grep -i '^HKEY' | LC_ALL=C sort
}
machine_state > "$work/before"

registry_value() {
    "$WINE64" reg query "$uninstall_key" /v "$1" /reg:64 2> /dev/null | tr -d '\r' |
        sed -nE "s/^ +$1 +REG_[A-Z]+ +//p"
}

same_file() { cmp -s "$1" "$2"; }
installed_tree_is_the_build() { diff -r "$bundle" "$installed_bundle" > /dev/null; }
shortcut_leads_to_the_program() {
    # The link keeps the target's path in the system's code page and in UTF-16.
    [[ -f $shortcut ]] && { strings "$shortcut"; strings -el "$shortcut"; } | grep -F 'C:\Program Files\Qel Tessivox\Qel Tessivox.exe' > /dev/null
}
value_is() { [[ $(registry_value "$1") == "$2" ]] || { echo "  $1 is '$(registry_value "$1")', not '$2'"; return 1; }; }
size_is_the_installed_size() {
    local kb installed
    kb=$(($(registry_value EstimatedSize)))
    installed=$(du -sk --apparent-size "$program_folder" "$installed_bundle" | awk '{ s += $1 } END { print s }')
    echo "  EstimatedSize: $kb KB, installed: $installed KB"
    ((kb > 0 && kb >= installed * 9 / 10 && kb <= installed * 11 / 10))
}

echo "-- silent install"
check "the installer ends well" "$WINE64" "$setup" /S
check "the program is in Program Files" same_file "$program" "$program_folder/Qel Tessivox.exe"
check "the whole VST3 bundle is in Common Files\\VST3" installed_tree_is_the_build
check "the uninstaller is beside the program" test -f "$uninstaller"
check "the Start-menu shortcut starts the program" shortcut_leads_to_the_program
check "installed apps: name" value_is DisplayName "Qel Tessivox"
check "installed apps: version" value_is DisplayVersion "$version"
check "installed apps: publisher" value_is Publisher "Qel"
check "installed apps: icon" value_is DisplayIcon 'C:\Program Files\Qel Tessivox\Qel Tessivox.exe'
check "installed apps: uninstall" value_is UninstallString '"C:\Program Files\Qel Tessivox\Uninstall Qel Tessivox.exe"'
check "installed apps: quiet uninstall" value_is QuietUninstallString '"C:\Program Files\Qel Tessivox\Uninstall Qel Tessivox.exe" /S'
check "installed apps: size" size_is_the_installed_size

# As a player meets it: a host loads the plug-in where hosts scan and plays a tone through it, and
# the Start-menu shortcut starts the program, which a close request ends.
plays_in_a_host() {
    QEL_VST3_PLUGIN='C:\Program Files\Common Files\VST3\Qel Tessivox.vst3\Contents\x86_64-win\Qel Tessivox.vst3' \
        "$WINE64" "$host" --gtest_filter='WindowsVst3Host.AToneComesBack*' > "$work/host.log" 2>&1 ||
        { cat "$work/host.log"; return 1; }
}
check "a VST3 host plays a tone through the installed plug-in" plays_in_a_host
# The program in this prefix: other tests run it in prefixes of their own.
program_runs() {
    local pid
    for pid in $(pgrep -u "$(id -u)" -f 'Qel Tessivox\.exe'); do
        tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}
program_ended() { ! program_runs; }
shortcut_starts_the_program() {
    "$WINE64" start 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Qel Tessivox.lnk' > "$work/start.log" 2>&1 &&
        eventually program_runs && eventually xdotool search --onlyvisible --name '^Qel Tessivox$' > /dev/null &&
        "$WINE64" taskkill /IM "Qel Tessivox.exe" > /dev/null && eventually program_ended
}
check "the shortcut starts the installed program" shortcut_starts_the_program

echo "-- installing again replaces the earlier install"
echo "an older version's file" > "$installed_bundle/Contents/x86_64-win/old.dll"
echo "an older program" > "$program_folder/Qel Tessivox.exe"
check "the installer ends well" "$WINE64" "$setup" /S
check "the program is the new one" same_file "$program" "$program_folder/Qel Tessivox.exe"
check "the bundle holds nothing of the older one" installed_tree_is_the_build
check "one entry in installed apps" test "$("$WINE64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /reg:64 | grep -c 'Qel Tessivox')" -eq 1

# Every file of the users' folders, with its content.
player_state() {
    (cd "$drive_c/users" && find . -path '*/Temp' -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum)
}

echo "-- silent uninstall"
player_state > "$work/player-before"
uninstalled() { [[ ! -e $program_folder && ! -e $installed_bundle && ! -e $shortcut ]] && ! registry_value DisplayName | grep . > /dev/null; }
check "the uninstaller starts" "$WINE64" "$uninstaller" /S
check "the program, bundle, shortcut and entry go" eventually uninstalled
"$WINESERVER" -w
machine_state > "$work/after"
check "nothing is left of the install" diff "$work/before" "$work/after"
player_state > "$work/player-after"
check "the player's files stay as they were" diff "$work/player-before" "$work/player-after"
for f in "${player_files[@]}"; do
    check "still there: ${f#"$drive_c"/}" test -f "$f"
done

echo "$failures failed"
((failures == 0))
