#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, the same tests under
# AddressSanitizer + UBSan, the concurrency tests under ThreadSanitizer, bounded fuzz runs, and the
# Windows build under Wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QEL_BUILD_DIR:-$root/build}
jobs=$(nproc)
fuzz_seconds=${QEL_FUZZ_SECONDS:-30}

bash "$root/scripts/install-deps.sh" test

test_targets=(qel_voice_tests qel_mapping_text_tests qel_update_response_tests qel_xml_guard_tests qel_processor_tests qel_editor_tests
              qel_midi_tests qel_take_tests qel_update_tests qel_concurrency_tests qel_app_tests)
summary=()
skips=()
total_passed=0
total_skipped=0

# Each test that ctest ran and found skipped, with the reason it printed: "name: reason".
skipped_tests() {
    awk '/^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; inside = 0; next }
         /: Skipped$/ { inside = 1; next }
         /^\[  SKIPPED \]/ { inside = 0; next }
         inside { reason = reason (reason == "" ? "" : " ") $0; next }
         /^Skip regular expression found in output/ { print name ": " (reason == "" ? "no reason given" : reason) }' "$1"
}

# A command that ctest runs inside, when set (the Windows tests run inside a Wine session).
ctest_wrapper=()

run_ctest() {
    local dir=$1 label=$2
    shift 2
    local log="$dir/ctest.log"
    ( cd "$dir" && "${ctest_wrapper[@]}" ctest --output-on-failure -j"$jobs" --timeout 600 "$@" ) 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    local line
    local -a skipped
    line=$(grep -E 'tests passed, [0-9]+ tests? failed' "$log" | tail -n 1)
    # ctest counts a skipped test among the passed ones.
    mapfile -t skipped < <(skipped_tests "$dir/Testing/Temporary/LastTest.log")
    summary+=("$label: $line, ${#skipped[@]} skipped")
    for entry in "${skipped[@]}"; do
        skips+=("  $label: $entry")
    done
    total_passed=$((total_passed + $(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$line") - ${#skipped[@]}))
    total_skipped=$((total_skipped + ${#skipped[@]}))
    return "$status"
}

echo "== Build and test (RelWithDebInfo)"
cmake -S "$root" -B "$build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build/release" -j"$jobs"
run_ctest "$build/release" "release"

echo "== AddressSanitizer + UBSan"
# qel_host_tests builds the VST3 and LV2 bundles it loads, so they carry the same instrumentation
# as the host that loads them.
test_targets+=(qel_host_tests)
cmake -S "$root" -B "$build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE=address,undefined \
      -DQEL_BUILD_BENCHMARKS=OFF
cmake --build "$build/asan" -j"$jobs" --target "${test_targets[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$build/asan" "asan+ubsan"

echo "== ThreadSanitizer (the tests where threads meet)"
cmake -S "$root" -B "$build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE=thread \
      -DQEL_BUILD_BENCHMARKS=OFF
cmake --build "$build/tsan" -j"$jobs" --target qel_concurrency_tests qel_take_tests qel_update_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$build/tsan" "tsan" -R '^(Concurrency|TakeWriter|ProcessorTake|UpdateChecker)'

echo "== Fuzzing (${fuzz_seconds} s per parser)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQEL_SANITIZE=address -DQEL_BUILD_FUZZERS=ON -DQEL_BUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$build/fuzz" -j"$jobs" --target fuzz_mappings_text fuzz_saved_state fuzz_xml_guard fuzz_update_response \
      fuzz_settings_file
fuzz_passed=0
for pair in mappings_text:fuzz_mappings_text saved_state:fuzz_saved_state xml_guard:fuzz_xml_guard \
            update_response:fuzz_update_response settings_file:fuzz_settings_file; do
    corpus=${pair%%:*}
    fuzzer=${pair##*:}
    work="$build/fuzz/corpus-$corpus"
    mkdir -p "$work"
    echo "-- $fuzzer"
    ( cd "$build/fuzz" && "./tests/fuzz/$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work" "$root/tests/fuzz/corpus/$corpus" )
    fuzz_passed=$((fuzz_passed + 1))
done
summary+=("fuzz: $fuzz_passed parsers fuzzed for ${fuzz_seconds} s each without a finding")

echo "== Windows (built with MinGW-w64, run under Wine)"
# A Release build of its own in build/windows, with the test programs, which run in a Wine prefix
# and display of their own, made anew by the user who runs this (Wine refuses another user's).
QEL_WINDOWS_TESTS=ON QEL_JOBS="$jobs" bash "$root/scripts/build-windows.sh"
ctest_wrapper=(bash "$root/tests/windows/with-wine.sh")
run_ctest "$root/build/windows" "windows (Wine)"
ctest_wrapper=()

echo
echo "== Summary"
printf '%s\n' "${summary[@]}"
# Every suite above stops the script on its first failure, so reaching here means none failed.
echo "total: $total_passed passed, 0 failed, $total_skipped skipped"
if ((total_skipped > 0)); then
    echo "skipped:"
    printf '%s\n' "${skips[@]}"
fi
