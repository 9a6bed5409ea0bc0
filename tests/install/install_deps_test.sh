#!/usr/bin/env bash
# Runs the real package step against a stubbed system: dpkg-query reports the packages named in
# MISSING as absent, id reports the user id in FAKE_UID, and apt-get, sudo and cmake only note their
# calls. PATH holds nothing else but the few tools the scripts use. Argument: the source folder.
set -euo pipefail

root=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"
cat > "$bin/dpkg-query" <<'EOF'
#!/bin/bash
for p in $MISSING; do [ "$p" = "${!#}" ] && exit 1; done
printf 'install ok installed'
EOF
cat > "$bin/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat > "$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >> "$CALLS"
EOF
cat > "$bin/cmake" <<'EOF'
#!/bin/bash
echo "cmake $*" >> "$CALLS"
EOF
# A sudo that lets this user in without a password; a sudo that does not is the same stub with
# SUDO_REFUSES set.
cat > "$work/sudo" <<'EOF'
#!/bin/bash
[ -z "${SUDO_REFUSES:-}" ] || exit 1
[ "$*" = "-n true" ] && exit 0
echo "sudo $1" >> "$CALLS"
exec "$@"
EOF
chmod +x "$bin/dpkg-query" "$bin/id" "$bin/apt-get" "$bin/cmake" "$work/sudo"
for tool in bash env grep dirname nproc mktemp; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done

build_packages=(cmake make g++ pkg-config juce-modules-source libjack-jackd2-dev)
test_packages=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libsoundtouch-dev xvfb xauth openbox jackd2
               xdotool x11-utils imagemagick python3 strace desktop-file-utils ardour)
install_missing="apt-get update -qq
apt-get install -y -qq"

# script | set | missing | uid | sudo (none, yes, refuses) | expected status | expected calls
cases=(
    "install-deps.sh|test||1000|none|0|"
    "install-deps.sh|build|${test_packages[*]}|1000|none|0|"
    "install-deps.sh|test|libgtest-dev xvfb|0|none|0|$install_missing libgtest-dev xvfb"
    "install-deps.sh|test|${build_packages[*]}|0|none|0|$install_missing ${build_packages[*]}"
    "install-deps.sh|build|cmake|1000|yes|0|sudo env
apt-get update -qq
sudo env
apt-get install -y -qq cmake"
    "install-deps.sh|build|cmake g++|1000|refuses|1|"
    "install-deps.sh|build|cmake g++|1000|none|1|"
    "install.sh||juce-modules-source|1000|none|1|"
    "run.sh||juce-modules-source|1000|none|1|"
    "test.sh||libgtest-dev|1000|refuses|1|"
)

for case in "${cases[@]}"; do
    IFS='|' read -r -d '' script set missing uid sudo status calls <<< "$case" || true
    calls=${calls%$'\n'}
    name="$script $set, missing '$missing', uid $uid, sudo $sudo"
    rm -f "$bin/sudo" "$work/calls"
    [ "$sudo" = none ] || cp "$work/sudo" "$bin/sudo"
    actual=0
    env -i PATH="$bin" HOME="$work/home" QEL_BUILD_DIR="$work/build" CALLS="$work/calls" MISSING="$missing" \
        FAKE_UID="$uid" SUDO_REFUSES="$([ "$sudo" = refuses ] && echo 1)" \
        bash "$root/scripts/$script" ${set:+"$set"} > "$work/out" 2>&1 || actual=$?
    touch "$work/calls"
    [ "$actual" = "$status" ] || { cat "$work/out"; fail "$name: exit status $actual, not $status"; }
    [ "$(cat "$work/calls")" = "$calls" ] || { cat "$work/calls"; fail "$name: other calls than expected"; }
    if [ "$status" != 0 ]; then
        line=$(grep -E '^apt-get install' "$work/out") || fail "$name: no apt-get line printed"
        [ "$line" = "apt-get install -y $missing" ] || fail "$name: prints '$line'"
    fi
done
echo "${#cases[@]} cases of missing packages, users and sudo: all as expected"
