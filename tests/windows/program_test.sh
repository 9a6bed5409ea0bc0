#!/usr/bin/env bash
# The Windows program under Wine, for a user whose name goes beyond ASCII, on a null sound card:
# it restores the processor state its settings hold, its window shows, a close request as Windows
# sends it (taskkill) ends it within 5 s, and its settings in %APPDATA% then hold that state.
#   program_test.sh PROGRAM_EXE
set -uo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-program-test-XXXXXX")
pid=
finish() {
    [[ -n $pid ]] && kill "$pid" 2> /dev/null
    wine_session_stop
    rm -rf "$work"
}
trap finish EXIT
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

# The framework's state block (a magic number, the size, the XML) in its own base-64 form, which
# the settings file holds; and back to the XML.
state_codec() {
    python3 - "$@" << 'EOF'
import struct, sys
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
if sys.argv[1] == "encode":
    xml = sys.argv[2].encode() + b"\0"
    block = struct.pack("<ii", 0x21324356, len(xml)) + xml
    bits = int.from_bytes(block, "little")
    print(f"{len(block)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range(len(block) * 8 // 6 + 1)))
else:
    size, _, text = sys.argv[2].partition(".")
    bits = sum(table.index(c) << (6 * i) for i, c in enumerate(text))
    block = (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
    magic, length = struct.unpack("<ii", block[:8])
    if magic == 0x21324356:
        print(block[8:8 + length].rstrip(b"\0").decode())
EOF
}

user=$(wine_user_folder)
settings="$user/AppData/Roaming/Qel/Qel Tessivox.settings"
planted=$(state_codec encode '<Parameters><PARAM id="INTERVAL_B" value="5"/><PARAM id="CENTS_C" value="17"/><PARAM id="DRYWET" value="80"/></Parameters>')
mkdir -p "$(dirname "$settings")"
cat > "$settings" << EOF
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="filterState" val="$planted"/>
</PROPERTIES>
EOF

check "the user folder is named beyond ASCII" test "${user##*/}" = "Zoë Łukasiewicz"

"$WINE64" "$program" > "$work/program.log" 2>&1 &
pid=$!

main_window() { xdotool search --onlyvisible --name '^Qel Tessivox$' 2> /dev/null | head -n 1; }
window=
for ((i = 0; i < 600; ++i)); do
    window=$(main_window)
    [[ -n $window ]] || ! kill -0 "$pid" 2> /dev/null && break
    sleep 0.1
done
check "the window shows" test -n "$window"
[[ -n $window ]] && echo "  $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

"$WINE64" taskkill /IM "Qel Tessivox.exe" > "$work/taskkill.log" 2>&1
asked=$(date +%s%N)
while kill -0 "$pid" 2> /dev/null && (($(date +%s%N) - asked < 30000000000)); do sleep 0.05; done
ms=$((($(date +%s%N) - asked) / 1000000))
echo "  taskkill: $(tr -d '\r' < "$work/taskkill.log")"
echo "  ended ${ms} ms after the close request"
check "a close request ends the program within 5 s" test "$ms" -le 5000
if kill -0 "$pid" 2> /dev/null; then
    echo "  the program's windows then:"
    xwininfo -root -tree | grep -F '"' | sed 's/^/    /'
    kill "$pid"
    wait "$pid" 2> /dev/null
else
    wait "$pid" 2> /dev/null
    check "the program quits cleanly" test "$?" -eq 0
fi
pid=

saved=$(sed -nE 's/.*<VALUE name="filterState" val="([^"]*)".*/\1/p' "$settings")
xml=$(state_codec decode "$saved")
echo "  saved state: ${xml:0:300}"
has_value() { grep -Eq "<PARAM id=\"$1\" value=\"$2(\.0+)?\"" <<< "$xml"; }
check "the saved state holds the restored interval" has_value INTERVAL_B 5
check "the saved state holds the restored cents" has_value CENTS_C 17
check "the saved state holds the restored mix" has_value DRYWET 80
# The planted state names three parameters; the program's own names them all.
names() { grep -q "<PARAM id=\"$1\"" <<< "$xml"; }
check "the state is the program's own, saved on quit" names INTERVAL_A

echo "$failures failed"
((failures == 0))
