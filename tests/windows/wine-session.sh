# A headless Windows of the test's own, under Wine: sourced by the Windows tests.
#
#   wine_session_start DIR   a new Wine prefix in DIR/prefix for the user "Zoë Łukasiewicz", HOME in
#                            DIR/home, a null sound card and an Xvfb display of its own; exports
#                            WINE64, WINEPREFIX, DISPLAY...
#   wine_session_stop        stops the prefix's Wine server and the display (by their PIDs)
#   wine_windows_path FILE   the Windows path of a Linux file (Wine's Z: drive)
#   wine_user_folder         the Linux folder of the Windows user's profile (C:\users\<name>)
#
# Wine refuses a prefix that another user owns, so the prefix is always made anew by the user who
# runs the test, as root in CI and as a normal user at a desk alike.

wine_session_start() {
    local dir=$1
    WINE64=$(dpkg -L wine64 2> /dev/null | grep '/wine64$' | head -n 1)
    if [[ ! -x $WINE64 ]]; then
        echo "wine64 is not installed (bash scripts/install-deps.sh windows)" >&2
        return 1
    fi
    WINESERVER=${WINE64%/*}/wineserver64
    export WINE64 WINESERVER

    mkdir -p "$dir/home"
    export HOME=$dir/home
    # Wine names files in the Unix locale's encoding: UTF-8, whatever the caller's (CI may have none).
    export LC_ALL=C.UTF-8
    # Wine names the profile folder (C:\users\<name>, with AppData and Music) after the user: one
    # beyond ASCII, so every path the program makes there goes through letters such as ë and ł.
    export USER="Zoë Łukasiewicz" LOGNAME="Zoë Łukasiewicz"
    export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_MUSIC_DIR

    # No sound card here: a null ALSA device gives Windows a default output and input, which run
    # faster than real time (no clock), so the tests count blocks rather than time them.
    cat > "$dir/alsa-null.conf" << 'EOF'
pcm.!default { type null }
ctl.!default { type null }
EOF
    export ALSA_CONFIG_PATH=$dir/alsa-null.conf

    # Xvfb picks a free display number and writes it to the descriptor it is given.
    local ready=$dir/display
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$ready" > "$dir/xvfb.log" 2>&1 &
    WINE_SESSION_XVFB_PID=$!
    local i
    for ((i = 0; i < 300; ++i)); do
        [[ -s $ready ]] && break
        kill -0 "$WINE_SESSION_XVFB_PID" 2> /dev/null || break
        sleep 0.1
    done
    if [[ ! -s $ready ]]; then
        echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
        return 1
    fi
    export DISPLAY=:$(tr -d '[:space:]' < "$ready")

    "$WINE64" wineboot -i > "$dir/wineboot.log" 2>&1 || {
        echo "wineboot failed: $(cat "$dir/wineboot.log")" >&2
        return 1
    }
    # With no window manager, Wine would wait for one at every window's close.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f > /dev/null 2>&1
}

wine_session_stop() {
    if [[ -n ${WINEPREFIX:-} && -n ${WINESERVER:-} ]]; then
        "$WINESERVER" -k 2> /dev/null || true
        "$WINESERVER" -w 2> /dev/null || true
    fi
    if [[ -n ${WINE_SESSION_XVFB_PID:-} ]]; then
        kill "$WINE_SESSION_XVFB_PID" 2> /dev/null || true
        wait "$WINE_SESSION_XVFB_PID" 2> /dev/null || true
        WINE_SESSION_XVFB_PID=
    fi
}

wine_windows_path() {
    local path
    path=$(readlink -f "$1")
    printf 'Z:%s' "${path//\//\\}"
}

wine_user_folder() {
    local users=$WINEPREFIX/drive_c/users name
    for name in "$users"/*; do
        [[ -d $name/AppData ]] && { printf '%s' "$name"; return 0; }
    done
    return 1
}
