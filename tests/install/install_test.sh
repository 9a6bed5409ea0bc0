#!/usr/bin/env bash
# Installs for one user into a HOME of its own over an older install, installs again over a damaged
# one and over dangling links, uninstalls, and installs for a package under DESTDIR. The install
# is made from the tests' build folder (the player's own build is the same sources optimised).
# Arguments: the source folder, the build folder, the built program, VST3 library and LV2 library.
set -euo pipefail

root=$1 release=$2 program=$3 vst3_library=$4 lv2_library=$5
vst3_bundle=$(dirname "$(dirname "$(dirname "$vst3_library")")")
lv2_bundle=$(dirname "$lv2_library")

fail() { echo "FAIL: $*" >&2; exit 1; }

export QEL_INSTALL_BUILD=$release

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"

files_in() { (cd "$1" && find . -not -type d | sort); }

# What an install holds: the build's files, with the binaries stripped of their symbols and debug
# information, which stay in the build folder.
stripped=$work/stripped
mkdir -p "$stripped"
cp -R "$vst3_bundle" "$lv2_bundle" "$stripped/"
cp "$program" "$stripped/qel-tessivox"
while IFS= read -r -d '' binary; do
    strip "$binary"
    size=$(stat -c %s "$binary")
    ((size < 15 * 1024 * 1024)) || fail "$binary is $size bytes stripped; is the build optimised?"
done < <(find "$stripped" -type f \( -name '*.so' -o -name qel-tessivox \) -print0)

# The player's files, and another maker's plug-in and program, which no script may touch.
mkdir -p "$HOME/.config/Qel" "$HOME/Music/Qel Tessivox" "$HOME/.vst3/Other.vst3" "$HOME/.local/bin"
echo settings > "$HOME/.config/Qel/Qel Tessivox.settings"
echo ui > "$HOME/.config/Qel/plugin_ui.settings"
echo QELMAP v1 > "$HOME/.config/Qel/midi_mappings.qelmap"
echo take > "$HOME/Music/Qel Tessivox/Take 2026-01-01 10-00-00.wav"
echo other > "$HOME/.vst3/Other.vst3/other.so"
echo other > "$HOME/.local/bin/other"
before=$(files_in "$HOME")

# An older install: its library, a file the new bundles no longer have, an older program.
old_vst3="$HOME/.vst3/Qel Tessivox.vst3/Contents/x86_64-linux"
mkdir -p "$old_vst3" "$HOME/.lv2/Qel Tessivox.lv2"
echo old > "$old_vst3/Qel Tessivox.so"
echo old > "$old_vst3/Retired.so"
echo old > "$HOME/.lv2/Qel Tessivox.lv2/retired.ttl"
printf '#!/bin/sh\necho old\n' > "$HOME/.local/bin/qel-tessivox"

check_installed() {
    diff -r "$stripped/Qel Tessivox.vst3" "$HOME/.vst3/Qel Tessivox.vst3" || fail "$1: the VST3 bundle differs from the build's, stripped"
    diff -r "$stripped/Qel Tessivox.lv2" "$HOME/.lv2/Qel Tessivox.lv2" || fail "$1: the LV2 bundle differs from the build's, stripped"
    cmp "$stripped/qel-tessivox" "$HOME/.local/bin/qel-tessivox" || fail "$1: the program differs from the build's, stripped"
    [ -x "$HOME/.local/bin/qel-tessivox" ] || fail "$1: the program is not executable"
    local entry="$HOME/.local/share/applications/qel-tessivox.desktop"
    desktop-file-validate "$entry" || fail "$1: desktop-file-validate refuses the menu entry"
    grep -qx "Exec=\"$HOME/.local/bin/qel-tessivox\"" "$entry" || fail "$1: the menu entry does not start the installed program"
    grep -qx "Icon=qel-tessivox" "$entry" || fail "$1: the menu entry names another icon"
    local icon="$HOME/.local/share/icons/hicolor/256x256/apps/qel-tessivox.png"
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG 256x256" ] || fail "$1: the icon is not a 256x256 PNG"
}

bash "$root/scripts/install.sh" > "$work/install.log" || { cat "$work/install.log"; fail "install over an older install"; }
check_installed "install over an older install"
installed=$(files_in "$HOME")

# A damaged install: a library cut short and a file that does not belong in the bundle.
truncate -s 100 "$HOME/.vst3/Qel Tessivox.vst3/Contents/x86_64-linux/Qel Tessivox.so"
echo stray > "$HOME/.lv2/Qel Tessivox.lv2/stray.ttl"
bash "$root/scripts/install.sh" > "$work/install.log" || { cat "$work/install.log"; fail "second install"; }
check_installed "second install"
[ "$(files_in "$HOME")" = "$installed" ] || fail "a second install left other files than the first"

# Dangling links where the install puts its files, as a moved or deleted target leaves them.
install_paths=(
    "$HOME/.vst3/Qel Tessivox.vst3"
    "$HOME/.lv2/Qel Tessivox.lv2"
    "$HOME/.local/bin/qel-tessivox"
    "$HOME/.local/share/applications/qel-tessivox.desktop"
    "$HOME/.local/share/icons/hicolor/256x256/apps/qel-tessivox.png"
)
plant_dangling_links() {
    for path in "${install_paths[@]}"; do
        rm -rf -- "$path"
        ln -s "$work/gone" "$path"
    done
}
plant_dangling_links
bash "$root/scripts/install.sh" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install over dangling links"; }
check_installed "install over dangling links"
[ "$(files_in "$HOME")" = "$installed" ] || fail "an install over dangling links left other files than the first"

bash "$root/scripts/uninstall.sh" > "$work/uninstall.log"
after=$(files_in "$HOME")
[ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after") || true; fail "uninstall left or removed other files"; }
bash "$root/scripts/uninstall.sh" > "$work/uninstall.log" || fail "a second uninstall failed"
plant_dangling_links
bash "$root/scripts/uninstall.sh" > "$work/uninstall.log" || fail "uninstall of dangling links failed"
for path in "${install_paths[@]}"; do
    [ ! -L "$path" ] || fail "uninstall left the dangling link $path"
done

# A package: the same rules under DESTDIR with the prefix /usr, stripped as packagers are told to
# install it; without --strip the binaries keep their debug information.
DESTDIR=$work/package cmake --install "$release" --prefix /usr --strip > /dev/null
expected=$( (cd "$vst3_bundle/.." && find "Qel Tessivox.vst3" -not -type d | sed 's|^|./usr/lib/vst3/|')
            (cd "$lv2_bundle/.." && find "Qel Tessivox.lv2" -not -type d | sed 's|^|./usr/lib/lv2/|')
            printf '%s\n' ./usr/bin/qel-tessivox ./usr/share/applications/qel-tessivox.desktop \
                          ./usr/share/icons/hicolor/256x256/apps/qel-tessivox.png)
[ "$(files_in "$work/package")" = "$(sort <<< "$expected")" ] || { diff <(sort <<< "$expected") <(files_in "$work/package") || true; fail "the package holds other files"; }
diff -r "$stripped/Qel Tessivox.vst3" "$work/package/usr/lib/vst3/Qel Tessivox.vst3" || fail "package: the VST3 bundle differs"
diff -r "$stripped/Qel Tessivox.lv2" "$work/package/usr/lib/lv2/Qel Tessivox.lv2" || fail "package: the LV2 bundle differs"
cmp "$stripped/qel-tessivox" "$work/package/usr/bin/qel-tessivox" || fail "package: the program differs"
desktop-file-validate "$work/package/usr/share/applications/qel-tessivox.desktop" || fail "package: the menu entry is refused"
grep -qx "Exec=qel-tessivox" "$work/package/usr/share/applications/qel-tessivox.desktop" || fail "package: the menu entry does not start qel-tessivox from PATH"
DESTDIR=$work/unstripped cmake --install "$release" --prefix /usr > /dev/null
cmp "$program" "$work/unstripped/usr/bin/qel-tessivox" || fail "package without --strip: the program differs from the build's"
echo "install, reinstall, install over dangling links, uninstall and package install: all as expected"
